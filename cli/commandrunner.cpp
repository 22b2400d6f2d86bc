#include "commandrunner.h"

#include "clilog.h"
#include "exitcode.h"
#include "lensfinder.h"
#include "lensreport.h"
#include "net/devicefirmwareprocess.h"
#include "offersetup.h"
#include "protocol/updateprocess.h"
#include "terminal.h"
#include "udisk/udiskdeviceaccess.h"
#include "updatereport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kHidLookGraceMs = 2000;

} // namespace

CommandRunner::CommandRunner(const CliOptions &options, Terminal *terminal, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_terminal(terminal)
    , m_consent(options, terminal)
{
    m_waitTimer.setSingleShot(true);
    // Once the wait is over, what is known is reported as soon as the HID
    // link has looked once (a few milliseconds after the start).
    connect(&m_waitTimer, &QTimer::timeout, this, [this] {
        m_waitOver = true;
        onFinderChanged();
        // A HID link that never gets to its first attempt does not keep
        // the command waiting.
        QTimer::singleShot(kHidLookGraceMs, this, &CommandRunner::lensesFound);
    });
}

CommandRunner::~CommandRunner() = default;

void CommandRunner::start()
{
    m_terminal->setTextToStderr(m_options.json && m_options.command == CliOptions::Command::Update);

    OfferSource *offers = OfferSetup::noOffers(this);
    if (m_options.command == CliOptions::Command::Update) {
        const OfferSetup::UpdateOffers update = OfferSetup::forUpdate(m_options, this);
        if (!update.source) {
            m_terminal->printError(update.error);
            finish(update.exitCode);
            return;
        }
        if (!update.fileLine.isEmpty())
            m_terminal->print(update.fileLine);
        offers = update.source;
        m_client = update.client;
    }
    // Why the server was not reached, as check says it.
    if (m_client)
        connect(m_client, &DeviceFirmwareProcess::queryFailed, this,
            [this](QNetworkReply::NetworkError error) { m_networkError = error; });

    m_finder = new LensFinder(this);
    auto *udisk
        = new UdiskDeviceAccess([this](const QString &root) { return m_finder->udiskDevice(root); }, this);
    m_session = new UpdateSession(m_finder->protocol(), offers, udisk, m_finder->lensList(), this);
    UpdateSession::Limits limits;
    limits.restartWaitMs = m_options.restartTimeoutMs;
    m_session->setLimits(limits);
    m_session->setFrontEnd(QStringLiteral("terminal"));
    m_session->setConsentPort(&m_consent);
    connect(m_session, &UpdateSession::offerChanged, this, &CommandRunner::onOffer);
    connect(m_session, &UpdateSession::lensChanged, this, &CommandRunner::onLensChanged);
    connect(m_session, &UpdateSession::stateChanged, this, &CommandRunner::onState);
    connect(m_session, &UpdateSession::refused, this, &CommandRunner::onRefused);
    connect(m_session, &UpdateSession::updateEnded, this, &CommandRunner::onEnded);
    connect(m_session, &UpdateSession::taken, this, [this] {
        // Not done yet: done is what the lens reports once seen again.
        m_terminal->endProgress();
        m_terminal->print(m_session->lensRestarts() ? tr("镜头已收下固件，正在重启；等待它报告新版本……")
                                                    : tr("镜头已收下固件；等待它报告新版本……"));
    });
    connect(m_session, &UpdateSession::attemptFinished, this, &CommandRunner::attemptFinished);
    // The lens whose offer was fetched went or changed; a lens without an
    // offer is answered by onState().
    connect(m_session, &UpdateSession::problem, this, [this](UpdateSession::Fault fault) {
        const UpdateSession::State state = m_session->state();
        if (m_phase == Phase::Fetching && state != UpdateSession::NoOffer
            && state != UpdateSession::Unidentified)
            fail(fault);
    });
    connect(m_session, &UpdateSession::phaseProgress, this, &CommandRunner::onPhaseProgress);
    connect(m_session, &UpdateSession::progressChanged, this, [this](double percent) {
        if (m_phase != Phase::Updating)
            return;
        m_percent = percent;
        m_terminal->progress(m_meter, percent);
    });

    connect(m_finder, &LensFinder::changed, this, &CommandRunner::onFinderChanged);
    m_finder->setVolumeFilter(m_options.volumesUnder);
    m_finder->start();
    m_waitTimer.start(m_options.waitMs);
}

void CommandRunner::onFinderChanged()
{
    if (m_phase != Phase::Finding)
        return;
    // Every source answers at once at the start, so there is nothing to
    // wait for once they all have and a lens is there.
    const bool ready
        = m_waitOver ? m_finder->hidLooked() : m_finder->settled() && !m_finder->lenses().isEmpty();
    if (!ready)
        return;
    lensesFound();
}

void CommandRunner::lensesFound()
{
    if (m_phase != Phase::Finding)
        return;
    m_waitTimer.stop();
    const QList<LensRecord> lenses = m_finder->lenses();
    if (lenses.isEmpty() && m_finder->hidLensCount() == 0) {
        // Still the whole object, so that a pipe into jq does not break;
        // the exit code says that no lens was found.
        if (m_options.json && m_options.command != CliOptions::Command::Update)
            m_terminal->print(LensReport::jsonText(LensReport::listObject(QJsonArray(), 0)));
        m_terminal->printError(tr("未找到镜头。请通过 USB 连接镜头（HID 模式或 U 盘模式）。"));
        finish(ExitCode::NoLens);
        return;
    }
    if (lenses.isEmpty()) {
        m_terminal->printError(UpdateSession::sentence(UpdateSession::LensSilent));
        finish(ExitCode::Failure);
        return;
    }
    if (m_options.command == CliOptions::Command::Update) {
        runUpdate();
        return;
    }
    m_phase = Phase::Reporting;
    m_report = new LensReport(m_options, m_terminal, this);
    connect(m_report, &LensReport::finished, this, &CommandRunner::finish);
    m_report->run(lenses, m_finder->hidLensCount());
}

void CommandRunner::runUpdate()
{
    LensReport report(m_options, m_terminal);
    if (m_session->severalLenses()) {
        for (const LensRecord &lens : m_finder->lenses())
            m_terminal->printError(report.describe(lens) + QLatin1Char('\n'));
        fail(UpdateSession::SeveralLenses);
        return;
    }
    m_target = m_session->lens();
    if (!m_target.isPresent())
        m_target = m_finder->lenses().first();
    m_terminal->print(report.describe(m_target));
    m_phase = Phase::Fetching;
    // The session asked for the offer as soon as the lens reported; when
    // there is none, it says why and records what it records for the window.
    const UpdateSession::State state = m_session->state();
    if (state == UpdateSession::NoOffer || state == UpdateSession::Unidentified) {
        m_asked = true;
        m_session->start();
        return;
    }
    onOffer();
}

// Started as soon as the offer is known: the session asks its question
// before anything is downloaded, so a lens left alone costs no download.
void CommandRunner::onOffer()
{
    if (m_phase != Phase::Fetching || !m_session->hasOffer())
        return;
    if (!m_offerShown) {
        m_offerShown = true;
        const OfferSource::Offer offer = m_session->offer();
        if (!offer.version.isEmpty())
            m_terminal->print(tr("最新版本 ： ") + offer.version);
        if (!offer.releaseNotes.isEmpty())
            m_terminal->print(offer.releaseNotes);
    }
    const UpdateSession::State state = m_session->state();
    if (!m_asked && (state == UpdateSession::Offered || state == UpdateSession::Ready)) {
        m_asked = true;
        m_session->start();
    }
}

void CommandRunner::onLensChanged()
{
    if (m_phase != Phase::Fetching)
        return;
    const LensRecord now = m_session->lens();
    // Identification may still be under way; a lens gone or another one
    // ends the command, whatever the session would offer it.
    if (!now.isPresent() && m_session->state() == UpdateSession::Identifying)
        return;
    if (!now.isPresent())
        fail(UpdateSession::LensGone);
    else if (now != m_target)
        fail(UpdateSession::LensChanged);
}

void CommandRunner::onState(UpdateSession::State state)
{
    switch (state) {
    case UpdateSession::Offered:
    case UpdateSession::Ready:
        onOffer();
        break;
    case UpdateSession::NoOffer:
    case UpdateSession::Unidentified:
        // Asked all the same, so that the session says why and records
        // what it records for the window.
        if (m_phase != Phase::Fetching)
            break;
        if (m_asked) {
            fail(m_session->lastFault()); // its image did not come
            break;
        }
        m_asked = true;
        m_session->start();
        break;
    case UpdateSession::Transferring:
        m_phase = Phase::Updating;
        m_meter = ProgressMeter(m_session->imageSize());
        m_terminal->startProgress(tr("正在更新"));
        break;
    case UpdateSession::Writing:
        m_phase = Phase::Updating;
        m_meter = ProgressMeter(m_session->imageSize());
        m_terminal->endProgress();
        m_terminal->print(tr("正在把 Fw.dat 写入 %1，并等待镜头取走……").arg(m_target.volumeRoot));
        break;
    case UpdateSession::Flashing:
        if (m_phase == Phase::Updating)
            m_terminal->print(tr("所有数据已发送，镜头正在写入固件……"));
        break;
    default:
        break;
    }
}

// The transfer has its own line (its percentage says where a cut-short
// transfer stopped); every other phase is shown as the session reports it.
void CommandRunner::onPhaseProgress(UpdateSession::Phase phase, qint64 done, qint64 total)
{
    if (phase == UpdateSession::Phase::Transfer || total <= 0 || m_phase == Phase::Done)
        return;
    if (phase != m_progressPhase) {
        m_progressPhase = phase;
        const bool wait = phase == UpdateSession::Phase::Restart;
        m_meter = ProgressMeter(total, wait ? ProgressMeter::Unit::Milliseconds : ProgressMeter::Unit::Bytes);
        m_terminal->startProgress(phase == UpdateSession::Phase::Download ? tr("正在下载固件")
                : phase == UpdateSession::Phase::Write                    ? tr("正在写入 Fw.dat")
                                                                          : tr("等待镜头重新出现"));
    }
    m_meter.setTotal(total);
    m_terminal->progress(m_meter, 100.0 * double(done) / double(total));
}

void CommandRunner::onRefused(UpdateSession::Fault fault)
{
    if (m_phase != Phase::Fetching)
        return;
    if (fault != UpdateSession::Declined) {
        fail(fault, UpdateSession::refusalNotice(fault));
        return;
    }
    // The words were said with the answer.
    switch (m_consent.outcome()) {
    case UpdateConsent::Outcome::LeftAlone:
        finish(ExitCode::Success);
        break;
    case UpdateConsent::Outcome::Declined:
        m_terminal->printError(tr("未更新。"));
        Q_FALLTHROUGH();
    default:
        finish(ExitCode::Refused);
        break;
    }
}

void CommandRunner::onEnded(UpdateSession::Fault fault)
{
    if (m_phase != Phase::Updating)
        return;
    if (fault != UpdateSession::None) {
        fail(fault);
        return;
    }
    m_terminal->endProgress();
    m_terminal->print(UpdateSession::successNotice());
    const LensRecord now = m_session->lens();
    if (now.isPresent())
        m_terminal->print(tr("当前镜头版本 ： ") + now.version);
    finish(ExitCode::Success);
}

void CommandRunner::onInterrupted()
{
    // A question under way is withdrawn once the interruption is said.
    const bool asking = m_session && m_session->state() == UpdateSession::AwaitingConsent;
    switch (m_session && !asking ? m_session->interrupt() : UpdateSession::InterruptResult::Idle) {
    case UpdateSession::InterruptResult::WarnedFlashing:
        m_terminal->printError(tr("镜头正在写入固件，现在中断可能使它没有可用的固件。正在等待它完成（再按"
                                  "一次 Ctrl-C 强制退出）。"));
        return;
    case UpdateSession::InterruptResult::Ended:
        return; // the session's end says it
    case UpdateSession::InterruptResult::Idle:
        break;
    }
    m_terminal->printError(tr("已中断。镜头未被改动。"));
    m_fault = UpdateSession::Interrupted;
    finish(ExitCode::Failure);
    if (asking)
        m_session->interrupt();
}

void CommandRunner::fail(UpdateSession::Fault fault, const QString &words)
{
    m_terminal->endProgress();
    m_fault = fault;
    const bool update = m_phase == Phase::Updating;
    m_terminal->printError(!words.isEmpty() ? words
            : update                        ? UpdateSession::failureNotice(fault)
                                            : UpdateSession::sentence(fault));
    if (fault == UpdateSession::ServerUnreachable)
        m_terminal->printError(LensReport::serverFailure(m_client, m_networkError));
    if (m_client && fault == UpdateSession::DownloadFailed && !m_client->firmwareFailure().isEmpty())
        m_terminal->printError(m_client->firmwareFailure());
    // Cut short before the end command: the lens did not take the part it got.
    if (update && m_session->endedIn() == UpdateSession::Transferring)
        m_terminal->printError(
            tr("传输停止于 %1%（%2 / %3）。镜头只收到了部分固件，也没有收到结束命令：它不会安装这些数据，"
               "仍是版本 %4。请重新连接镜头后再次更新。")
                .arg(m_percent, 0, 'f', 1)
                .arg(ProgressMeter::bytes(qint64(double(m_session->imageSize()) * m_percent / 100.0)),
                    ProgressMeter::bytes(m_session->imageSize()), m_target.version));
    if (update && !m_session->faultDetail().isEmpty())
        m_terminal->printError(m_session->faultDetail());
    finish(ExitCode::forFault(fault));
}

void CommandRunner::finish(int exitCode)
{
    if (m_phase == Phase::Done)
        return;
    const bool wrote = m_phase == Phase::Updating;
    m_phase = Phase::Done;
    m_waitTimer.stop();
    m_terminal->endProgress();
    if (m_options.json && m_options.command == CliOptions::Command::Update)
        m_terminal->printResult(UpdateReport::jsonText(m_target,
            m_session ? m_session->offer().version : QString(),
            UpdateReport::outcome(exitCode, m_fault, wrote), m_fault,
            m_fault == UpdateSession::ServerUnreachable ? LensReport::serverFailure(m_client, m_networkError)
                                                        : QString()));
    qCDebug(lcCli) << "exit code" << exitCode;
    emit finished(exitCode);
}
