/*
 * Adapts the shared HTTP client to OfferSource. request() starts a latest-version query, the
 * client's signals become offered(), imageProgress(), imageArrived() and failed(), and forget()
 * clears the client. Every forwarded signal is dropped while m_asked is false, so work the window
 * starts through the same client reaches no consumer of offers. m_error keeps the current query's
 * transport error and is reset by each request(); it tells an unreachable server from one without
 * firmware.
 */
#include "serveroffers.h"

#include "devicefirmwareprocess.h"

#include <QMetaEnum>

ServerOffers::ServerOffers(DeviceFirmwareProcess *client, QObject *parent)
    : OfferSource(parent)
    , m_client(client)
{
    connect(m_client, &DeviceFirmwareProcess::queryFailed, this,
        [this](QNetworkReply::NetworkError error) { m_error = error; });
    connect(m_client, &DeviceFirmwareProcess::hasDeviceMessage, this, [this] {
        if (!m_asked)
            return;
        Offer offer;
        offer.model = m_client->model();
        offer.nickname = m_client->nickname();
        offer.version = m_client->latestVersion();
        offer.releaseNotes = m_client->releaseNotes().trimmed();
        offer.source = m_client->firmwareUrl();
        offer.size = m_client->expectedFirmwareSize();
        emit offered(offer);
    });
    connect(
        m_client, &DeviceFirmwareProcess::fileDownloadProcess, this, [this](qint64 received, qint64 total) {
            if (m_asked)
                emit imageProgress(received, total);
        });
    connect(m_client, &DeviceFirmwareProcess::deviceFirmwareFinished, this, [this] {
        if (m_asked && !m_client->firmwareData().isEmpty())
            emit imageArrived(m_client->firmwareData(), m_client->firmwareSha256());
    });
    connect(m_client, &DeviceFirmwareProcess::getServerMessage, this,
        [this](DeviceFirmwareProcess::GetServerMsg message) {
            if (!m_asked)
                return;
            if (message == DeviceFirmwareProcess::FirmwareEmpty) {
                emit failed(DownloadFailed, QString());
            } else if (message == DeviceFirmwareProcess::ReplyParseError
                || message == DeviceFirmwareProcess::ReplyRejected) {
                // A reply too large, too slow or under an HTTP error is the
                // server's failure, as is a server that cannot be reached.
                if (!m_client->queryFailure().isEmpty()) {
                    // A failure sentence from the client is passed on whatever transport error was
                    // recorded.
                    emit failed(Unreachable, m_client->queryFailure());
                    return;
                }
                // Errors below the HTTP layer: the server was not reached.
                const bool unreachable = m_error != QNetworkReply::NoError
                    && int(m_error) < int(QNetworkReply::ContentAccessDenied);
                const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(m_error);
                // The error's enum name, e.g. "HostNotFoundError", becomes the detail; with no
                // error the detail stays empty.
                emit failed(unreachable ? Unreachable : NoFirmware,
                    m_error == QNetworkReply::NoError ? QString() : QString::fromLatin1(name));
            }
        });
}

void ServerOffers::request(const LensRecord &lens)
{
    m_asked = true;
    m_error = QNetworkReply::NoError;
    // A lens in U-disk mode has no serial number of its own.
    const QString serial = lens.link == LensRecord::Link::Udisk ? lens.modelCode + QStringLiteral("0000000")
                                                                : lens.serialNumber;
    // For a U-disk lens the serial sent is the model code followed by seven zeros, e.g. "X1"
    // becomes "X10000000".
    m_client->requestLatestFirmware(lens.modelCode, serial, lens.version);
}

void ServerOffers::forget()
{
    m_asked = false;
    // m_asked is cleared first, so anything the client emits while clearing is not forwarded.
    m_client->clearDeviceInfo();
}

void ServerOffers::fetchImage()
{
    if (m_asked)
        m_client->downloadFirmware();
}

bool ServerOffers::fetchesOnRequest() const
{
    return m_client->endpoints().fetchOnRequest;
}
