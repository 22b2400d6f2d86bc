/*
 * Reports the lenses for the list and check commands. run keeps the lenses and the HID count and
 * picks a path: list prints everything at once and finishes with Success, while check walks a
 * queue one lens at a time. For each lens it asks the server through a ServerOffers that is
 * created once; onOffered and onOfferFailed put the answer into m_answer and call queryNext.
 * queryNext stores the answer of the lens in m_current, then starts the next one. Once the queue
 * is empty, it prints the JSON (when asked) and emits finished with an exit code drawn from every
 * answer.
 */
#include "lensreport.h"

#include "clilog.h"
#include "exitcode.h"
#include "net/devicefirmwareprocess.h"
#include "net/serveroffers.h"
#include "offersetup.h"
#include "protocol/versionhelper.h"
#include "session/updatesession.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Errors below the HTTP layer (connection, host, TLS, time-out, proxy):
// the server was not reached at all.
bool isUnreachable(QNetworkReply::NetworkError error)
{
    // Relies on Qt's numbering: connection errors (1–99) and proxy errors (101–199) lie below
    // ContentAccessDenied (201), and HTTP-level errors lie above it.
    return error != QNetworkReply::NoError && int(error) < int(QNetworkReply::ContentAccessDenied);
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

// What failed, in plain words; Qt's enum names mean nothing to a user.
QString LensReport::unreachableText(QNetworkReply::NetworkError error)
{
    // NoError and the HTTP-level errors give an empty string, which serverFailure passes on
    // unchanged.
    if (!isUnreachable(error))
        return QString();
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return LensReport::tr("无法连接固件服务器：找不到服务器的名称。");
    case QNetworkReply::SslHandshakeFailedError:
        return LensReport::tr("无法连接固件服务器：服务器的证书不受信任。");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return LensReport::tr("无法连接固件服务器：服务器没有应答。");
    case QNetworkReply::RemoteHostClosedError:
        return LensReport::tr("无法连接固件服务器：服务器出错，关闭了连接。");
    // Covers the other below-HTTP errors, such as ConnectionRefusedError.
    default:
        return LensReport::tr("无法连接固件服务器：没有连接。");
    }
}

LensReport::LensReport(const CliOptions &options, Terminal *terminal, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_terminal(terminal)
{
}

void LensReport::run(const QList<LensRecord> &lenses, int hidCount)
{
    m_lenses = lenses;
    m_hidCount = hidCount;
    // Any command other than List is run as check.
    if (m_options.command == CliOptions::Command::List)
        runList();
    else
        runCheck();
}

QString LensReport::jsonText(QJsonObject root)
{
    // Raised whenever a key changes meaning or goes away.
    root.insert(QStringLiteral("schemaVersion"), 1);
    // The key is inserted last, so it replaces any schemaVersion already in root; trimmed() drops
    // the trailing newline of the indented JSON.
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)).trimmed();
}

QJsonObject LensReport::listObject(const QJsonArray &lenses, int hidCount)
{
    QJsonObject root;
    root.insert(QStringLiteral("lenses"), lenses);
    // The HID count as given, which can exceed the number of HID entries in lenses because only
    // one HID lens is read.
    root.insert(QStringLiteral("hidLensesAttached"), hidCount);
    return root;
}

QString LensReport::linkName(const LensRecord &lens)
{
    return lens.link == LensRecord::Link::Hid ? QStringLiteral("hid") : QStringLiteral("udisk");
}

QString LensReport::describe(const LensRecord &lens) const
{
    QStringList lines;
    // The serial line appears only for HID and the volume line only for U-disk, so the two blocks
    // differ in length.
    lines << (lens.link == LensRecord::Link::Hid ? tr("镜头（HID）") : tr("镜头（U 盘模式）"));
    lines << QStringLiteral("  ") + tr("产品型号 ： ") + lens.modelName;
    lines << QStringLiteral("  ") + tr("型号代码 ： ") + lens.modelCode;
    if (lens.link == LensRecord::Link::Hid)
        lines << QStringLiteral("  ") + tr("序列号  ： ") + lens.serialNumber;
    lines << QStringLiteral("  ") + tr("当前版本 ： ") + lens.version;
    if (lens.link == LensRecord::Link::Udisk)
        lines << QStringLiteral("  ") + tr("卷 ： ") + lens.volumeRoot;
    return lines.join(QLatin1Char('\n'));
}

QJsonObject LensReport::lensJson(const LensRecord &lens) const
{
    QJsonObject object;
    object.insert(QStringLiteral("link"), linkName(lens));
    // Not known: null, never "".
    object.insert(QStringLiteral("modelName"), textOrNull(lens.modelName));
    object.insert(QStringLiteral("modelCode"), textOrNull(lens.modelCode));
    object.insert(QStringLiteral("serialNumber"), textOrNull(lens.serialNumber));
    object.insert(QStringLiteral("version"), textOrNull(lens.version));
    // The key is always present; it is null for a HID lens.
    object.insert(QStringLiteral("volume"),
        lens.link == LensRecord::Link::Udisk ? QJsonValue(lens.volumeRoot) : QJsonValue(QJsonValue::Null));
    return object;
}

void LensReport::runList()
{
    const QList<LensRecord> &lenses = m_lenses;
    const int hidCount = m_hidCount;
    if (m_options.json) {
        QJsonArray array;
        for (const LensRecord &lens : lenses)
            array.append(lensJson(lens));
        m_terminal->print(jsonText(listObject(array, hidCount)));
    } else {
        QStringList blocks;
        for (const LensRecord &lens : lenses)
            blocks << describe(lens);
        m_terminal->print(blocks.join(QStringLiteral("\n\n")));
    }
    // Goes to stderr so that it never mixes into the JSON on stdout.
    if (hidCount > 1)
        m_terminal->printError(tr("有 %1 个 HID 镜头连接着；一次只能读取其中一个。").arg(hidCount));
    // Listing always ends with Success, even when lenses is empty.
    emit finished(ExitCode::Success);
}

ServerOffers *LensReport::serverOffers()
{
    // Made on first use and then reused for every lens that check asks about.
    if (m_offers)
        return m_offers;
    DeviceFirmwareProcess::Endpoints endpoints = OfferSetup::serverEndpoints(m_options);
    // Nothing is fetched with a reply, and check never asks for the image.
    endpoints.fetchOnRequest = true;
    m_client = new DeviceFirmwareProcess(endpoints, this);
    // Why the server was not reached, as update says it.
    connect(m_client, &DeviceFirmwareProcess::queryFailed, this,
        [this](QNetworkReply::NetworkError error) { m_networkError = error; });
    m_offers = new ServerOffers(m_client, this);
    connect(m_offers, &OfferSource::offered, this, &LensReport::onOffered);
    connect(m_offers, &OfferSource::failed, this,
        [this](OfferSource::Failure failure) { onOfferFailed(failure); });
    return m_offers;
}

void LensReport::startQuery(const LensRecord &lens)
{
    // Set before the request so that the answer, through whichever signal, is stored against this
    // lens.
    m_current = lens;
    m_answer = Answer();
    m_networkError = QNetworkReply::NoError;
    qCDebug(lcCli) << "asking the server for" << lens.modelCode << lens.version;
    serverOffers()->request(lens);
}

void LensReport::onOffered(const OfferSource::Offer &offer)
{
    // answered is what tells queryNext that this is an offer and not a failure.
    m_answer.answered = true;
    m_answer.offer = offer;
    queryNext();
}

void LensReport::onOfferFailed(OfferSource::Failure failure)
{
    // A detail line is added only for ServerUnreachable; other faults carry just their sentence.
    m_answer.fault = UpdateSession::offerFault(failure);
    m_answer.sentence = UpdateSession::sentence(m_answer.fault);
    // The line update prints below the same sentence.
    if (m_answer.fault == UpdateSession::ServerUnreachable)
        m_answer.detail = serverFailure(m_client, m_networkError);
    queryNext();
}

QString LensReport::serverFailure(const DeviceFirmwareProcess *client, QNetworkReply::NetworkError error)
{
    // The client's own failure text comes first, then the text for the error code; both can be
    // empty.
    if (client && !client->queryFailure().isEmpty())
        return client->queryFailure();
    return unreachableText(error);
}

QString LensReport::comparisonText(const QString &latest, const QString &installed) const
{
    // If compareVersion returns 1, as for a newer offer, the result is "newer"; any value other
    // than 0, 1 or -1 gives "notComparable".
    switch (VersionHelper().compareVersion(latest, installed)) {
    case 0:
        return QStringLiteral("same");
    case 1:
        return QStringLiteral("newer");
    case -1:
        return QStringLiteral("older");
    default:
        return QStringLiteral("notComparable");
    }
}

void LensReport::runCheck()
{
    // The queue is a copy that queryNext takes from, so m_lenses stays whole.
    m_queue = m_lenses;
    queryNext();
}

void LensReport::queryNext()
{
    // Store the answer of the lens just asked about.
    if (m_current.isPresent()) {
        // Nothing of one lens's answer is left for the next one.
        if (m_offers)
            m_offers->forget();
        // A default LensRecord, as restored at the end of this block, marks that no answer is
        // waiting to be stored; on the first call from runCheck, nothing is stored.
        const OfferSource::Offer &offer = m_answer.offer;
        QJsonObject object = lensJson(m_current);
        if (m_answer.answered) {
            object.insert(QStringLiteral("latestVersion"), textOrNull(offer.version));
            object.insert(QStringLiteral("releaseNotes"), offer.releaseNotes);
            const QString comparison = comparisonText(offer.version, m_current.version);
            object.insert(QStringLiteral("comparison"), comparison);
            // true only for "newer"; "same", "older" and "notComparable" all give false.
            object.insert(QStringLiteral("updateAvailable"), comparison == QLatin1String("newer"));
            object.insert(QStringLiteral("error"), QJsonValue(QJsonValue::Null));
            if (comparison == QLatin1String("newer"))
                m_updateAvailable = true;
        } else {
            // Every key present; what the server did not say is null.
            object.insert(QStringLiteral("latestVersion"), QJsonValue(QJsonValue::Null));
            object.insert(QStringLiteral("releaseNotes"), QJsonValue(QJsonValue::Null));
            object.insert(QStringLiteral("comparison"), QJsonValue(QJsonValue::Null));
            object.insert(QStringLiteral("updateAvailable"), QJsonValue(QJsonValue::Null));
            QJsonObject error;
            error.insert(QStringLiteral("code"), UpdateSession::faultName(m_answer.fault));
            // The reason when there is one, as update's JSON gives it.
            error.insert(
                QStringLiteral("message"), m_answer.detail.isEmpty() ? m_answer.sentence : m_answer.detail);
            object.insert(QStringLiteral("error"), error);
            // Network failures are flagged on their own so that they can outrank other failures at
            // the end.
            if (m_answer.fault == UpdateSession::ServerUnreachable)
                m_networkFailed = true;
            else
                m_checkExit = ExitCode::Failure;
        }
        m_checkResults.append(object);
        // Text is printed lens by lens as each answer is stored; JSON is collected and printed
        // once at the end.
        if (!m_options.json) {
            QStringList lines;
            lines << describe(m_current);
            if (m_answer.answered) {
                lines << QStringLiteral("  ") + tr("最新版本 ： ") + offer.version;
                const int compared = VersionHelper().compareVersion(offer.version, m_current.version);
                lines << QStringLiteral("  ")
                        + (compared == 0         ? tr("镜头已是最新固件。")
                                : compared == -1 ? tr("服务器提供的版本比镜头中的旧。")
                                : compared == 1  ? tr("有可用的更新。")
                                                : tr("服务器提供的版本无法与镜头中的版本比较。"));
                if (!offer.releaseNotes.isEmpty()) {
                    lines << QStringLiteral("  ") + tr("更新说明：");
                    const QStringList notes = offer.releaseNotes.split(QLatin1Char('\n'));
                    for (const QString &note : notes)
                        lines << QStringLiteral("    ") + note;
                }
            } else {
                // For a lens that is not in the catalogue the sentence is empty, so only the
                // detail line shows.
                for (const QString &line : { m_answer.sentence, m_answer.detail }) {
                    if (!line.isEmpty())
                        lines << QStringLiteral("  ") + line;
                }
            }
            m_terminal->print(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        }
        // Cleared so that the answer is not stored a second time on the next call.
        m_current = LensRecord();
    }

    while (!m_queue.isEmpty()) {
        const LensRecord lens = m_queue.takeFirst();
        // No server query: the answer is filled in here and stored by the recursive queryNext,
        // which then moves to the next lens, one level deeper for each unknown lens in a row.
        if (lens.modelCode.isEmpty()) {
            // The catalogue does not know this lens; the window does not
            // offer it either.
            m_current = lens;
            m_answer = Answer();
            m_answer.detail = tr("型号 %1 不在镜头目录中。").arg(lens.modelName);
            m_answer.fault = UpdateSession::NotInCatalogue;
            queryNext();
            return;
        }
        // Only one query is in flight; the rest wait until its signal calls queryNext again.
        startQuery(lens);
        return;
    }

    // The same shape as list's object, with the check keys added to each lens.
    if (m_options.json)
        m_terminal->print(jsonText(listObject(m_checkResults, m_hidCount)));
    // A failure says more than "no update": a script cannot tell either way.
    int exitCode = m_networkFailed ? int(ExitCode::ServerUnreachable) : m_checkExit;
    // With --exit-status and every lens "same" or "older", the code is NoUpdate (10); a single
    // "newer" lens keeps it at Success (0).
    if (exitCode == ExitCode::Success && m_options.exitStatus && !m_updateAvailable)
        exitCode = ExitCode::NoUpdate;
    emit finished(exitCode);
}
