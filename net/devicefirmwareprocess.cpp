#include "devicefirmwareprocess.h"

#include "protocol/imageheader.h"
#ifdef LENS_DESKTOP_CONNECTIVITY
#include "desktopconnectivity.h"
#endif
#include "firmwarechecksum.h"
#include "netlog.h"
#include "replyguard.h"

#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTextDocument>
#include <QTimer>

#include <cmath>
#include <limits>
#ifdef Q_OS_LINUX
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>
#endif

#ifndef LENS_SERVER_ORIGIN
#define LENS_SERVER_ORIGIN "https://firmware.zemtar.com"
#endif
#ifndef LENS_PROBE_URL
#define LENS_PROBE_URL "https://www.bing.com/"
#endif

namespace {

// What the network thread may hold of the image before it is taken into its
// buffer: small beside the image, large enough not to slow the download.
constexpr qint64 kFirmwareReadAheadBytes = 64 * 1024;

// Only one client exists in the program; the last reported reachability
// belongs to the program, not to an instance.
bool g_reachable = true;
// Deadlines a test set for the built-in endpoints; 0: as built.
int g_queryDeadlineMs = 0;
int g_downloadDeadlineMs = 0;

QString networkErrorName(QNetworkReply::NetworkError error)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(int(error));
}

// Letters, digits and "-._~" stay as they are, so ordinary values give the
// same URL as an unescaped join; anything else cannot change the request.
QString component(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QNetworkRequest requestFor(const QUrl &url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    return request;
}

// An error page, a redirect or a body cut short is not a picture or a
// firmware image.
bool isCompleteDownload(QNetworkReply *reply, const QByteArray &body)
{
    if (reply->error() != QNetworkReply::NoError || body.isEmpty())
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299)
        return false;
    if (reply->hasRawHeader("Content-Length")) {
        // A compressed body is announced by its compressed length.
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        bool ok = false;
        const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (ok && (encoding.isEmpty() || encoding == "identity") && length != body.size())
            return false;
    }
    return true;
}

// An aborted reply (a limit ended it) is closed: nothing to read.
QByteArray bodyOf(QNetworkReply *reply)
{
    return reply->isOpen() ? reply->readAll() : QByteArray();
}

// A JSON value as the server wrote it, for a sentence.
QString jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    const QByteArray text = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

} // namespace

DeviceFirmwareProcess::DeviceFirmwareProcess(QObject *parent)
    : DeviceFirmwareProcess(builtInEndpoints(), parent)
{
}

DeviceFirmwareProcess::DeviceFirmwareProcess(const Endpoints &endpoints, QObject *parent)
    : QObject(parent)
    , m_endpoints(endpoints)
{
    qRegisterMetaType<DeviceFirmwareProcess::GetServerMsg>("DeviceFirmwareProcess::GetServerMsg");

    QString origin = endpoints.origin;
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    m_baseUrl = origin + QStringLiteral("/zemtar/pc");

    m_manager = new QNetworkAccessManager(this);

    m_probeTimer = new QTimer(this);
    m_probeTimer->setInterval(endpoints.probeIntervalMs);
    connect(m_probeTimer, &QTimer::timeout, this, &DeviceFirmwareProcess::onTimerTimeout);
#ifdef LENS_DESKTOP_CONNECTIVITY
    if (endpoints.askDesktop && endpoints.probeIntervalMs > 0) {
        m_desktop = new DesktopConnectivity(this);
        connect(m_desktop, &DesktopConnectivity::stateChanged, this, &DeviceFirmwareProcess::updateProbe);
    }
#endif
    updateProbe();
}

DeviceFirmwareProcess::~DeviceFirmwareProcess()
{
    shutdown();
}

namespace {

#ifdef Q_OS_LINUX
// Threads of this process that serve access managers (the kernel keeps 15
// bytes of Qt's thread name).
QSet<QString> networkThreads()
{
    QSet<QString> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccessM"))
            found.insert(task);
    }
    return found;
}
#endif

// Deleting an access manager waits for its network thread to finish its
// event loop, but the thread is detached and frees its own OpenSSL state
// (random generators of the TLS contexts) only as it leaves, after that.
// A process that ended in between would leave that state behind, so the
// thread's end is waited for, within a bound.
void deleteManager(QNetworkAccessManager *manager, bool used)
{
#ifdef Q_OS_LINUX
    const QSet<QString> before = used ? networkThreads() : QSet<QString>();
    delete manager;
    if (before.isEmpty())
        return;
    const QDeadlineTimer deadline(2000);
    while (networkThreads().contains(before) && !deadline.hasExpired())
        QThread::usleep(500);
#else
    Q_UNUSED(used)
    delete manager;
#endif
}

} // namespace

void DeviceFirmwareProcess::shutdown()
{
    ++m_generation;
    if (m_probeTimer)
        m_probeTimer->stop();
    if (!m_manager)
        return;
    // Probes are not kept anywhere else; every reply is the manager's child.
    const auto replies = m_manager->findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies) {
        // abort() reports "finished" at once: not to our handlers any more.
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
    deleteManager(m_manager, m_managerUsed);
    m_manager = nullptr;
}

DeviceFirmwareProcess::Endpoints DeviceFirmwareProcess::builtInEndpoints()
{
    Endpoints endpoints;
    endpoints.origin = QStringLiteral(LENS_SERVER_ORIGIN);
    endpoints.probeUrl = QUrl(QStringLiteral(LENS_PROBE_URL));
    if (g_queryDeadlineMs > 0)
        endpoints.queryDeadlineMs = g_queryDeadlineMs;
    if (g_downloadDeadlineMs > 0)
        endpoints.downloadDeadlineMs = g_downloadDeadlineMs;
    endpoints.askDesktop = true;
    return endpoints;
}

void DeviceFirmwareProcess::setBuiltInDeadlines(int queryDeadlineMs, int downloadDeadlineMs)
{
    g_queryDeadlineMs = qMax(0, queryDeadlineMs);
    g_downloadDeadlineMs = qMax(0, downloadDeadlineMs);
}

bool DeviceFirmwareProcess::lastReportedReachability()
{
    return g_reachable;
}

void DeviceFirmwareProcess::resetReachability()
{
    g_reachable = true;
}

DeviceFirmwareProcess::Endpoints DeviceFirmwareProcess::endpoints() const
{
    return m_endpoints;
}

QString DeviceFirmwareProcess::baseUrl() const
{
    return m_baseUrl;
}

void DeviceFirmwareProcess::requestLatestFirmware(
    const QString &model, const QString &serialNumber, const QString &version)
{
    // Only the newest query may store fields and start downloads.
    abandon(m_reply);
    if (!m_manager)
        return;

    const QString text = m_baseUrl + QStringLiteral("/v1/firmware/latest/version/")
        + component(model.toUpper()) + QStringLiteral("?sn=") + component(serialNumber.toUpper())
        + QStringLiteral("&ver=") + component(version);
    const QUrl url(text, QUrl::TolerantMode);

    m_managerUsed = true;
    m_queryFailure.clear();
    m_reply = m_manager->get(requestFor(url, m_endpoints.queryTimeoutMs));
    ReplyGuard::install(m_reply, m_endpoints.maxQueryBytes, m_endpoints.queryDeadlineMs);
    connect(m_reply, &QNetworkReply::finished, this, &DeviceFirmwareProcess::deviceInformationHandle);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DeviceFirmwareProcess::replyError);
    qCDebug(lcNet).noquote() << "latest version query:" << url.toString();
}

void DeviceFirmwareProcess::deviceInformationHandle()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    const QByteArray body = bodyOf(reply);
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;

    m_queryFailure = guardFailure(reply);
    if (!m_queryFailure.isEmpty()) {
        qCInfo(lcNet).noquote() << "latest version reply ended:" << m_queryFailure;
        emit getServerMessage(ReplyParseError);
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QueryReply read = readQueryReply(status.isValid() ? status.toInt() : 0, body);
    if (read.outcome != InfoReceived) {
        m_queryFailure = read.failure;
        qCInfo(lcNet).noquote() << "latest version reply:" << read.why;
        emit getServerMessage(read.outcome);
        return;
    }
    m_vendor = read.vendor;
    m_model = read.model;
    m_nickname = read.nickname;
    m_img = read.img;
    m_dat = read.dat;
    m_version = read.version;
    m_cameraVersion = read.cameraVersion;
    m_content = read.content;
    // The bytes of the previous reply belong to another offer.
    ++m_generation;
    m_pictureData.clear();
    m_firmwareData.clear();
    m_firmwareSha256.clear();
    m_firmwareFailure = read.announcementFailure;
    m_expectedSha256 = read.expectedSha256;
    m_expectedSize = read.expectedSize;
    m_firmwareRequested = false;

    if (m_endpoints.fetchOnRequest) {
        abandon(m_pictureReply);
        abandon(m_firmwareReply);
    } else {
        startDownload(Download::Picture, m_img);
        downloadFirmware();
    }

    emit hasDeviceMessage();
    emit getServerMessage(InfoReceived);
}

DeviceFirmwareProcess::QueryReply DeviceFirmwareProcess::readQueryReply(
    int httpStatus, const QByteArray &body)
{
    QueryReply reply;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject object = document.object();
    const int code = object.value(QStringLiteral("code")).toInt();
    // The server answers a model it does not know with 404 and a JSON code
    // of 404; any other HTTP error is the server's, not the model's.
    if (httpStatus != 0 && (httpStatus < 200 || httpStatus > 299) && !(httpStatus == 404 && code == 404)) {
        reply.outcome = ReplyRejected;
        reply.failure = tr("固件服务器出错：HTTP 状态 %1。").arg(httpStatus);
        reply.why = QStringLiteral("HTTP status %1").arg(httpStatus);
        return reply;
    }
    if (parseError.error != QJsonParseError::NoError) {
        reply.why = QStringLiteral("not JSON: ") + parseError.errorString();
        return reply;
    }
    reply.outcome = ReplyRejected;
    if (!document.isObject()) {
        reply.why = QStringLiteral("not a JSON object");
        return reply;
    }
    if (code != 200) {
        reply.why = QStringLiteral("rejected, code %1").arg(code);
        return reply;
    }
    const QJsonObject data = object.value(QStringLiteral("data")).toObject();
    // Without a version nothing can be judged against the lens, and nothing
    // is fetched for it.
    reply.version = data.value(QStringLiteral("version")).toString().trimmed();
    if (reply.version.isEmpty()) {
        reply.failure = tr("固件服务器的回复没有可用的版本。");
        reply.why = QStringLiteral("without a version");
        return reply;
    }
    reply.outcome = InfoReceived;
    reply.vendor = data.value(QStringLiteral("vendor")).toString();
    reply.model = data.value(QStringLiteral("model")).toString();
    reply.nickname = data.value(QStringLiteral("nickname")).toString();
    reply.img = data.value(QStringLiteral("img")).toString();
    reply.dat = data.value(QStringLiteral("dat")).toString();
    reply.cameraVersion = data.value(QStringLiteral("camera_version")).toString();
    reply.content = data.value(QStringLiteral("content")).toString();
    reply.announcementFailure = readAnnouncement(data, &reply.expectedSha256, &reply.expectedSize);
    return reply;
}

void DeviceFirmwareProcess::downloadFirmware()
{
    if (m_firmwareRequested)
        return;
    m_firmwareRequested = true;
    if (m_firmwareFailure.isEmpty()) {
        startDownload(Download::Firmware, m_dat);
    } else {
        // Bytes that cannot be checked are not fetched at all.
        qCWarning(lcNet).noquote() << "firmware refused:" << m_firmwareFailure;
        abandon(m_firmwareReply);
        reportEmptyLater(Download::Firmware);
    }
}

void DeviceFirmwareProcess::replyError(QNetworkReply::NetworkError error)
{
    qCInfo(lcNet).noquote() << "latest version query failed:" << networkErrorName(error);
    emit queryFailed(error);
}

void DeviceFirmwareProcess::onTimerTimeout()
{
    if (!m_manager)
        return;
    m_managerUsed = true;
    QNetworkReply *reply = m_manager->get(requestFor(m_endpoints.probeUrl, m_endpoints.queryTimeoutMs));
    ReplyGuard::install(reply, m_endpoints.maxProbeBytes, m_endpoints.queryDeadlineMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { probeFinished(reply); });
}

void DeviceFirmwareProcess::probeFinished(QNetworkReply *reply)
{
    // Any body proves the network, whatever its status; a few KiB of it
    // are enough, and the guard ends the request there.
    const ReplyGuard *guard = ReplyGuard::of(reply);
    const bool reachable = reply->bytesAvailable() > 0 || (guard && guard->received() > 0);
    if (!reachable && reply->error() != QNetworkReply::NoError)
        qCDebug(lcNet).noquote() << "probe failed:" << networkErrorName(reply->error());
    // The desktop's word, come meanwhile, outranks a late probe.
    if (m_probeTimer->isActive())
        reportReachability(reachable);
    reply->deleteLater();
}

void DeviceFirmwareProcess::setProbeWanted(bool wanted)
{
    m_probeWanted = wanted;
    updateProbe();
}

void DeviceFirmwareProcess::updateProbe()
{
#ifdef LENS_DESKTOP_CONNECTIVITY
    // Nothing is probed while the desktop is asked (an answer is a moment away).
    const DesktopConnectivity::State desktop = m_desktop ? m_desktop->state() : DesktopConnectivity::Unknown;
    if (desktop != DesktopConnectivity::Unknown) {
        m_probeTimer->stop();
        if (desktop != DesktopConnectivity::Asking)
            reportReachability(desktop == DesktopConnectivity::Online);
        return;
    }
#endif
    if (!m_probeWanted || m_endpoints.probeIntervalMs <= 0 || !m_manager)
        m_probeTimer->stop();
    else if (!m_probeTimer->isActive())
        m_probeTimer->start();
}

void DeviceFirmwareProcess::reportReachability(bool reachable)
{
    if (reachable != g_reachable) {
        g_reachable = reachable;
        emit networkConnectStatus(reachable);
    }
}

void DeviceFirmwareProcess::startDownload(Download kind, const QString &url)
{
    QPointer<QNetworkReply> &slot = kind == Download::Picture ? m_pictureReply : m_firmwareReply;
    abandon(slot);

    const bool picture = kind == Download::Picture;
    const QUrl address(url);
    // Firmware that anyone on the path could swap is not firmware to flash.
    if (address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || address.host().isEmpty()) {
        qCDebug(lcNet).noquote() << (picture ? "picture" : "firmware") << "address is not https:" << url;
        reportEmptyLater(kind);
        return;
    }

    if (!m_manager)
        return;
    QNetworkRequest request = requestFor(address, m_endpoints.downloadTimeoutMs);
    // A redirect could lead off https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_managerUsed = true;
    QNetworkReply *reply = m_manager->get(request);
    slot = reply;
    connect(reply, &QNetworkReply::finished, this, [this, kind, reply] { downloadFinished(kind, reply); });
    ReplyGuard *guard
        = ReplyGuard::install(reply, picture ? m_endpoints.maxPictureBytes : m_endpoints.maxFirmwareBytes,
            downloadDeadline(picture ? FirmwareChecksum::noSize : m_expectedSize));
    // The length the reply names (within the limit) gives the time it may take.
    connect(reply, &QNetworkReply::metaDataChanged, guard, [this, guard, reply] {
        bool ok = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok)
            guard->extendDeadline(downloadDeadline(announced));
    });
    if (kind == Download::Firmware) {
        // The image is read into its one buffer as it comes, so that it is
        // never held twice (by the reply and by a copy read at the end).
        m_firmwareBuffer = QByteArray();
        m_firmwareHash.reset();
        // Nor piled up on its way: the network thread reads no further ahead.
        reply->setReadBufferSize(kFirmwareReadAheadBytes);
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            bool ok = false;
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            if (ok && announced > m_firmwareBuffer.size() && announced <= m_endpoints.maxFirmwareBytes
                && reply == m_firmwareReply)
                m_firmwareBuffer.reserve(int(announced));
        });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            if (reply == m_firmwareReply)
                takeFirmwareBytes(reply);
        });
        connect(reply, &QNetworkReply::downloadProgress, this, &DeviceFirmwareProcess::fileDownloadProcess);
    }
}

void DeviceFirmwareProcess::takeFirmwareBytes(QNetworkReply *reply)
{
    const qint64 available = reply->bytesAvailable();
    const qint64 room = m_endpoints.maxFirmwareBytes - m_firmwareBuffer.size();
    if (available <= 0 || room < 0)
        return;
    // One more byte than allowed is enough to tell an image beyond the limit.
    const int wanted = int(qMin(available, room + 1));
    const int at = m_firmwareBuffer.size();
    m_firmwareBuffer.resize(at + wanted);
    const qint64 got = reply->read(m_firmwareBuffer.data() + at, wanted);
    m_firmwareBuffer.resize(at + int(qMax<qint64>(got, 0)));
    // Hashed while the rest is on its way: nothing is left to do at the end.
    m_firmwareHash.add(m_firmwareBuffer.constData() + at, qMax<qint64>(got, 0));
}

void DeviceFirmwareProcess::downloadFinished(Download kind, QNetworkReply *reply)
{
    reply->deleteLater();
    const bool picture = kind == Download::Picture;
    (picture ? m_pictureReply : m_firmwareReply) = nullptr;

    QByteArray body;
    if (picture) {
        body = bodyOf(reply);
    } else {
        if (reply->isOpen())
            takeFirmwareBytes(reply);
        body = std::move(m_firmwareBuffer);
        m_firmwareBuffer = QByteArray();
    }
    if (!picture && ReplyGuard::reasonOf(reply) != ReplyGuard::Within)
        m_firmwareFailure = guardFailure(reply);
    if (!isCompleteDownload(reply, body)) {
        qCInfo(lcNet).noquote() << (picture ? "picture" : "firmware")
                                << "download not usable:" << networkErrorName(reply->error()) << "status"
                                << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                                << "bytes" << body.size();
        emit getServerMessage(picture ? PictureEmpty : FirmwareEmpty);
        return;
    }
    if (picture) {
        m_pictureData = body;
        emit devicePictureFinished();
        emit getServerMessage(PictureReceived);
    } else {
        // The one pass over the image, made as it came: the check, the
        // attempt record and the log all use this value.
        const QString sha256 = m_firmwareHash.finish();
        const QString refusal
            = FirmwareChecksum::check(body.size(), sha256, m_expectedSize, m_expectedSha256);
        if (!refusal.isEmpty()) {
            // Never offered, never kept: a damaged or replaced image.
            m_firmwareFailure = refusal;
            qCWarning(lcNet).noquote() << "firmware refused:" << refusal;
            emit getServerMessage(FirmwareEmpty);
            return;
        }
        m_firmwareData = body;
        m_firmwareSha256 = sha256;
        emit deviceFirmwareFinished();
        emit getServerMessage(FirmwareReceived);
    }
}

int DeviceFirmwareProcess::downloadDeadline(qint64 bytes) const
{
    if (m_endpoints.downloadDeadlineMs <= 0)
        return 0;
    qint64 ms = m_endpoints.downloadDeadlineMs;
    if (bytes > 0 && m_endpoints.slowestBytesPerSecond > 0)
        ms += bytes * 1000 / m_endpoints.slowestBytesPerSecond;
    return int(qMin<qint64>(ms, std::numeric_limits<int>::max()));
}

QString DeviceFirmwareProcess::guardFailure(const QNetworkReply *reply)
{
    switch (ReplyGuard::reasonOf(reply)) {
    case ReplyGuard::TooLarge:
        return tr("固件服务器的回复太大。");
    case ReplyGuard::PastDeadline:
        return tr("固件服务器没有在 %1 秒内回复完。")
            .arg(QString::number(double(ReplyGuard::of(reply)->deadlineMs()) / 1000.0, 'g', 4));
    case ReplyGuard::Within:
        break;
    }
    return QString();
}

void DeviceFirmwareProcess::abandon(QPointer<QNetworkReply> &reply)
{
    if (!reply)
        return;
    QNetworkReply *old = reply;
    reply = nullptr;
    // Only our own handlers; the manager keeps its bookkeeping.
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

void DeviceFirmwareProcess::reportEmptyLater(Download kind)
{
    const bool picture = kind == Download::Picture;
    QTimer::singleShot(0, this, [this, picture, generation = m_generation] {
        if (generation == m_generation)
            emit getServerMessage(picture ? PictureEmpty : FirmwareEmpty);
    });
}

QString DeviceFirmwareProcess::readAnnouncement(const QJsonObject &data, QString *sha256, qint64 *size)
{
    sha256->clear();
    *size = FirmwareChecksum::noSize;
    QString refusal;
    const QString sha256Key = QStringLiteral("sha256");
    if (data.contains(sha256Key)) {
        const QJsonValue value = data.value(sha256Key);
        if (value.isString() && FirmwareChecksum::isSha256Text(value.toString()))
            *sha256 = value.toString().toLower();
        else
            refusal = FirmwareChecksum::malformedSha256(jsonText(value));
    }
    const QString sizeKey = QStringLiteral("size");
    if (data.contains(sizeKey)) {
        const QJsonValue value = data.value(sizeKey);
        const double number = value.toDouble(-1);
        // Whole numbers up to 2^53 are exact in a JSON number.
        if (value.isDouble() && number >= 0 && number <= 9007199254740992.0 && std::floor(number) == number)
            *size = qint64(number);
        else if (refusal.isEmpty())
            refusal = FirmwareChecksum::malformedSize(jsonText(value));
    }
    return refusal;
}

void DeviceFirmwareProcess::clearDeviceInfo()
{
    ++m_generation;
    abandon(m_reply);
    abandon(m_pictureReply);
    abandon(m_firmwareReply);
    m_vendor.clear();
    m_model.clear();
    m_nickname.clear();
    m_img.clear();
    m_dat.clear();
    m_version.clear();
    m_content.clear();
    m_pictureData.clear();
    m_firmwareData.clear();
    m_firmwareSha256.clear();
    m_firmwareBuffer = QByteArray();
    m_expectedSize = FirmwareChecksum::noSize;
    m_expectedSha256.clear();
    m_firmwareFailure.clear();
    m_queryFailure.clear();
    m_firmwareRequested = true;
}

QString DeviceFirmwareProcess::vendor() const
{
    return m_vendor;
}

QString DeviceFirmwareProcess::model() const
{
    return m_model;
}

QString DeviceFirmwareProcess::nickname() const
{
    return m_nickname;
}

QString DeviceFirmwareProcess::pictureUrl() const
{
    return m_img;
}

QString DeviceFirmwareProcess::firmwareUrl() const
{
    return m_dat;
}

QByteArray DeviceFirmwareProcess::pictureData() const
{
    return m_pictureData;
}

QByteArray DeviceFirmwareProcess::firmwareData() const
{
    return m_firmwareData;
}

QString DeviceFirmwareProcess::firmwareSha256() const
{
    return m_firmwareSha256;
}

QString DeviceFirmwareProcess::latestVersion() const
{
    return m_version.toLower();
}

QString DeviceFirmwareProcess::cameraVersion() const
{
    return m_cameraVersion;
}

qint64 DeviceFirmwareProcess::expectedFirmwareSize() const
{
    return m_expectedSize;
}

QString DeviceFirmwareProcess::expectedFirmwareSha256() const
{
    return m_expectedSha256;
}

QString DeviceFirmwareProcess::firmwareFailure() const
{
    return m_firmwareFailure;
}

QString DeviceFirmwareProcess::queryFailure() const
{
    return m_queryFailure;
}

QString DeviceFirmwareProcess::releaseNotes()
{
    m_content = plainText(m_content);
    return m_content;
}

QString DeviceFirmwareProcess::plainText(const QString &html)
{
    QTextDocument document;
    // Without a GUI application the default font has no size, and the HTML
    // importer warns about it on stderr; any real size is fine for plain text.
    QFont font = document.defaultFont();
    font.setPointSize(12);
    document.setDefaultFont(font);
    document.setHtml(html);
    return document.toPlainText();
}

QString DeviceFirmwareProcess::firmwareImageModelName() const
{
    return imageModelName(m_firmwareData, m_nickname);
}

QString DeviceFirmwareProcess::imageModelName(const QByteArray &image, const QString &nickname)
{
    return ImageHeader::modelName(image, nickname);
}
