/*
 * Carries one lens through an update for a bench run, over either a HID link (startHid) or a lens
 * volume (startUdisk, with a NoLink protocol), each building an UpdateSession through makeSession.
 * One of the two start calls must come before go(), which reads the session without a check. The
 * session's signals and the consent answers in ask() end in finish(), which records the result,
 * fault, outcome and duration once and emits finished(). readyChanged() and left() tell the caller
 * when the lane can take its turn or has lost its lens, and line() reports the result as text or
 * JSON.
 */
#include "benchlane.h"

#include "clilog.h"
#include "exitcode.h"
#include "hid/hiddeviceprocess.h"
#include "lensfinder.h"
#include "protocol/updateprocess.h"
#include "session/cachedoffer.h"
#include "terminal.h"
#include "udisk/udiskdeviceaccess.h"
#include "updatereport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

// The link of a lens volume's session: it has no HID lens to talk to.
class NoLink : public DeviceInterface
{
public:
    // Every write fails and every read yields nothing, so the protocol over a lens volume never
    // reaches a lens.
    int writeData(const QByteArray &) override { return -1; }
    int readData(QByteArray &) override { return 0; }
};

} // namespace

BenchLane::BenchLane(const CliOptions &options, Terminal *terminal, ModelOfferCache *cache, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_terminal(terminal)
    , m_offers(new CachedOffer(cache, this))
{
}

// The HID link is stopped and waited for before the protocol it feeds through receiveData is
// deleted; NoLink goes last because the protocol was built on it.
BenchLane::~BenchLane()
{
    // The session and the protocol go before the link they write to.
    delete m_session;
    m_session = nullptr;
    if (m_hid) {
        m_hid->stop();
        m_hid->wait();
    }
    delete m_protocol;
    delete m_hid;
    delete m_noLink;
}

void BenchLane::makeSession(UdiskAccess *udisk)
{
    // udisk is null for a HID lane; m_protocol must already be set by the caller.
    m_session = new UpdateSession(m_protocol, m_offers, udisk, this);
    UpdateSession::Limits limits;
    limits.restartWaitMs = m_options.restartTimeoutMs;
    m_session->setLimits(limits);
    m_session->setFrontEnd(QStringLiteral("terminal"));
    m_session->setConsentPort(this);
    connect(m_session, &UpdateSession::refused, this, &BenchLane::onRefused);
    connect(m_session, &UpdateSession::stateChanged, this, [this](UpdateSession::State state) {
        // m_started marks that bytes may have reached the lens; from here a problem no longer ends
        // the lane, and onEnded() starts to count.
        if (state == UpdateSession::Transferring || state == UpdateSession::Writing)
            m_started = true;
    });
    connect(m_session, &UpdateSession::offerChanged, this, &BenchLane::readyChanged);
    connect(m_session, &UpdateSession::lensChanged, this, &BenchLane::readyChanged);
    connect(m_session, &UpdateSession::updateEnded, this, &BenchLane::onEnded);
    connect(m_session, &UpdateSession::problem, this, [this](UpdateSession::Fault) {
        emit readyChanged();
        // A problem ends the lane only during its turn and before any transfer; outside the turn
        // it only changes readiness.
        if (m_turn && !m_started && !isFinished())
            finish(Result::Failed, m_session->lastFault(), QString());
    });
}

void BenchLane::startHid(const QByteArray &path, const QString &usbSerial)
{
    m_path = path;
    m_usbSerial = usbSerial;
    m_hid = new HidDeviceProcess;
    m_protocol = new UpdateProcess(m_hid);
    makeSession(nullptr);
    connect(m_hid, &HidDeviceProcess::receiveData, m_protocol, &UpdateProcess::cmdReceive);
    // connectState may repeat the same state; only a change counts, and only an up link sets
    // m_everUp, which isGone() and the unreachable timer need.
    connect(m_hid, &HidDeviceProcess::connectState, this, [this](bool connected) {
        if (connected == m_linkUp)
            return;
        m_linkUp = connected;
        if (!connected)
            return;
        m_everUp = true;
        m_session->lensList()->hidConnected();
    });
    connect(m_hid, &HidDeviceProcess::deviceRemoved, this, [this] {
        m_linkUp = false;
        m_session->lensList()->hidRemoved();
        if (isGone())
            emit left();
    });
    m_hid->requestOpenPath(LensFinder::VendorId, LensFinder::ProductId, m_path, m_usbSerial);
    // A lens on the bus that cannot be opened (no access to its node) is
    // not waited for for ever: the lenses behind it go on.
    QTimer::singleShot(UpdateSession::Limits().identityMs, this, [this] {
        if (m_everUp)
            return;
        m_unreachable = true;
        emit readyChanged();
    });
}

void BenchLane::stopLink()
{
    if (m_hid)
        m_hid->stop();
}

void BenchLane::followTo(const QByteArray &path)
{
    // A link that is already up or a lane without HID ignores the new path.
    if (!m_hid || m_linkUp)
        return;
    if (path != m_path)
        qCDebug(lcCli) << "lens back at another path";
    m_path = path;
    // Also a wake-up: the bench's own look at the bus does not depend on
    // the link hearing of the arrival.
    m_hid->requestOpenPath(LensFinder::VendorId, LensFinder::ProductId, m_path, m_usbSerial);
}

void BenchLane::startUdisk(const QString &root, std::function<UdiskDevice *(const QString &)> deviceFor)
{
    m_root = root;
    // The session needs a protocol; it has nothing to talk to.
    m_noLink = new NoLink;
    m_protocol = new UpdateProcess(m_noLink);
    makeSession(new UdiskDeviceAccess(std::move(deviceFor), this));
}

// Used only by a lens-volume lane (m_root set); an empty list means the lens left, and a non-empty
// one counts as the link being up.
void BenchLane::setUdiskLenses(const QList<LensRecord> &lenses)
{
    if (!m_session || m_root.isEmpty())
        return;
    m_linkUp = !lenses.isEmpty();
    m_everUp = m_everUp || m_linkUp;
    m_session->lensList()->setVolumes(lenses, lenses.size());
    if (isGone())
        emit left();
}

bool BenchLane::linkUp() const
{
    return m_linkUp;
}

bool BenchLane::isReady() const
{
    // A finished or unreachable lane, or a session that has settled as NoOffer, Unidentified or
    // Failed, is ready, since waiting longer changes nothing.
    if (isFinished() || m_unreachable)
        return true;
    if (!m_session)
        return false;
    const UpdateSession::State state = m_session->state();
    if (state == UpdateSession::NoOffer || state == UpdateSession::Unidentified
        || state == UpdateSession::Failed)
        return true;
    const LensRecord lens = m_session->lens();
    // A lens the catalogue does not know is asked about nothing.
    return lens.isPresent() && (m_session->hasOffer() || lens.modelCode.isEmpty());
}

bool BenchLane::isGone() const
{
    // Gone only if the link was once up, is down now and no update is running; a lens that never
    // showed up is not gone.
    if (!m_session || m_linkUp || !m_everUp)
        return false;
    return !m_session->updating();
}

void BenchLane::go()
{
    // Runs at most once; m_sinceTurn starts the duration that finish() records.
    if (m_turn || isFinished())
        return;
    m_turn = true;
    m_sinceTurn.start();
    m_target = m_session->lens();
    // No lens, an unreachable node and a link that never came up give LensSilent; no lens
    // otherwise gives the session's last fault, or LensGone if it has none.
    if (!m_target.isPresent() && m_unreachable && !m_everUp) {
        finish(Result::Failed, UpdateSession::LensSilent, QString());
        return;
    }
    if (!m_target.isPresent()) {
        const UpdateSession::Fault fault = m_session->lastFault();
        finish(Result::Failed, fault == UpdateSession::None ? UpdateSession::LensGone : fault, QString());
        return;
    }
    // Asked as soon as the offer is known, as `update` asks; the lens going
    // or changing before ends it through refused().
    m_asked = true;
    m_session->startWhenOffered();
}

// Answered as `update` answers, without a word until the lens's line.
void BenchLane::ask(const Request &request, std::function<void(bool yes)> answer)
{
    switch (request.question) {
    case Question::Reinstall:
        // Refusing a reinstall is remembered so that the Declined refusal it causes is reported in
        // onRefused() as up to date, not as failed.
        m_leftAlone = !m_options.allowReinstall;
        return answer(m_options.allowReinstall);
    case Question::Downgrade:
        if (!m_options.allowOlder)
            m_why = tr("降级需要 --allow-older。");
        return answer(m_options.allowOlder);
    case Question::Update:
        break;
    }
    // The terminal is asked only without --yes and with a terminal on input; otherwise the update
    // is accepted.
    if (!m_options.assumeYes && Terminal::inputIsTerminal()
        && !m_terminal->ask(
            tr("把 %1（%2）从 %3 更新到 %4？")
                .arg(m_target.modelName, m_target.serialNumber, m_target.version, request.offer.version),
            false, true)) {
        m_why = tr("回答了“否”。");
        return answer(false);
    }
    answer(true);
}

void BenchLane::onRefused(UpdateSession::Fault fault)
{
    if (!m_turn || isFinished())
        return;
    // Declined splits by cause: a refused reinstall is UpToDate with "leftAlone", any other no (a
    // downgrade or a "no" answer) is Failed with "refused".
    if (fault != UpdateSession::Declined)
        finish(Result::Failed, fault, QString());
    else if (m_leftAlone)
        finish(Result::UpToDate, UpdateSession::None, QStringLiteral("leftAlone"));
    else
        finish(Result::Failed, UpdateSession::None, QStringLiteral("refused"));
}

void BenchLane::onEnded(UpdateSession::Fault fault)
{
    // An end before any transfer or writing is ignored; failures before that come through problem
    // or refused.
    if (!m_started || isFinished())
        return;
    // NotBack means the image was written but the lens did not come back with the new version,
    // reported as NotConfirmed.
    if (fault == UpdateSession::None)
        finish(Result::Updated, fault, QStringLiteral("succeeded"));
    else if (fault == UpdateSession::NotBack)
        finish(Result::NotConfirmed, fault, QString());
    else
        finish(Result::Failed, fault, QString());
}

UpdateSession::InterruptResult BenchLane::interrupt()
{
    // Asked counts too: an image still on its way must start nothing.
    if (!m_session || !m_asked || isFinished())
        return UpdateSession::InterruptResult::Idle;
    return m_session->interrupt();
}

void BenchLane::abandon(UpdateSession::Fault fault)
{
    if (isFinished())
        return;
    // A lane abandoned before its turn takes the turn now, so its duration is near zero and the
    // lens it had is named in its line.
    if (!m_turn) {
        m_turn = true;
        m_sinceTurn.start();
        m_target = m_session ? m_session->lens() : LensRecord();
    }
    finish(Result::Failed, fault, QString());
}

void BenchLane::finish(Result result, UpdateSession::Fault fault, const QString &outcome)
{
    // The first result stays; later calls from signals or abandon() change nothing.
    if (isFinished())
        return;
    m_result = result;
    m_fault = fault;
    m_durationMs = m_sinceTurn.isValid() ? m_sinceTurn.elapsed() : 0;
    // The outcome comes from the caller, else "interrupted", else UpdateReport's wording for the
    // exit code the fault maps to, with ServerUnreachable kept apart from general failure.
    if (!outcome.isEmpty())
        m_outcome = outcome;
    else if (fault == UpdateSession::Interrupted)
        m_outcome = QStringLiteral("interrupted");
    else
        m_outcome = UpdateReport::outcome(fault == UpdateSession::ServerUnreachable
                ? int(ExitCode::ServerUnreachable)
                : int(ExitCode::Failure),
            fault, m_started);
    // A lane that failed before seeing a lens still names one that appeared later.
    if (!m_target.isPresent() && m_session)
        m_target = m_session->lens();
    qCDebug(lcCli) << "bench: lens ended" << result << fault;
    emit finished();
}

QString BenchLane::line(bool json) const
{
    const QString offered = m_session && m_session->hasOffer() ? m_session->offer().version : QString();
    const LensRecord now = m_session ? m_session->lens() : LensRecord();
    if (json) {
        // The shared report's JSON is parsed back and extended with serialNumber (null when
        // empty), durationMs and, for an update with the lens present, versionAfter.
        QJsonObject object
            = QJsonDocument::fromJson(UpdateReport::jsonText(m_target, offered, m_outcome, m_fault).toUtf8())
                  .object();
        object.insert(QStringLiteral("serialNumber"),
            m_target.serialNumber.isEmpty() ? QJsonValue(QJsonValue::Null)
                                            : QJsonValue(m_target.serialNumber));
        object.insert(QStringLiteral("durationMs"), m_durationMs);
        if (m_result == Result::Updated && now.isPresent())
            object.insert(QStringLiteral("versionAfter"), now.version);
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    QString who = m_target.modelName.isEmpty() ? tr("未识别的镜头") : m_target.modelName;
    // The lens is placed by serial number, else by volume root, else by HID path.
    const QString where = !m_target.serialNumber.isEmpty() ? m_target.serialNumber
        : !m_root.isEmpty()                                ? m_root
                                                           : QString::fromLocal8Bit(m_path);
    who += QStringLiteral(" (") + where + QLatin1Char(')');
    const QString seconds = QString::number(double(m_durationMs) / 1000.0, 'f', 1);
    switch (m_result) {
    case Result::Updated:
        return tr("%1：已更新 %2 → %3（%4 秒）").arg(who, m_target.version, now.version, seconds);
    case Result::UpToDate:
        return tr("%1：已是最新（%2）").arg(who, m_target.version);
    case Result::NotConfirmed:
        return tr("%1：已写入 %2，但未能确认新版本（%3 秒）").arg(who, offered, seconds);
    case Result::Failed:
    case Result::Pending:
        break;
    }
    // Failed and Pending end here; without a fault the reason is the one set in ask(), which may
    // be empty.
    const QString why = m_fault != UpdateSession::None ? UpdateSession::sentence(m_fault) : m_why;
    return tr("%1：失败。%2").arg(who, why);
}
