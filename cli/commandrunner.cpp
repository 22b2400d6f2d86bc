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
#include "updateflow.h"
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
    DeviceFirmwareProcess *client = nullptr; // none for an image file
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
        client = update.client;
    }
    m_finder = new LensFinder(this);
    auto *udisk
        = new UdiskDeviceAccess([this](const QString &root) { return m_finder->udiskDevice(root); }, this);
    m_session = new UpdateSession(m_finder->protocol(), offers, udisk, m_finder->lensList(), this);
    UpdateSession::Limits limits;
    limits.restartWaitMs = m_options.restartTimeoutMs;
    m_session->setLimits(limits);
    m_session->setFrontEnd(QStringLiteral("terminal"));
    m_session->setConsentPort(&m_consent);
    connect(m_session, &UpdateSession::attemptFinished, this, &CommandRunner::attemptFinished);
    if (m_options.command == CliOptions::Command::Update) {
        m_flow = new UpdateFlow(m_options, m_terminal, m_session, &m_consent, client, this);
        connect(m_flow, &UpdateFlow::finished, this, [this](int exitCode, UpdateSession::Fault fault) {
            m_fault = fault;
            finish(exitCode);
        });
    }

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
    if (m_flow) {
        m_phase = Phase::Updating;
        m_flow->run(lenses);
        return;
    }
    m_phase = Phase::Reporting;
    m_report = new LensReport(m_options, m_terminal, this);
    connect(m_report, &LensReport::finished, this, &CommandRunner::finish);
    m_report->run(lenses, m_finder->hidLensCount());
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

void CommandRunner::finish(int exitCode)
{
    if (m_phase == Phase::Done)
        return;
    const bool wrote = m_flow && m_flow->wrote();
    m_phase = Phase::Done;
    if (m_flow)
        m_flow->stop();
    m_waitTimer.stop();
    m_terminal->endProgress();
    if (m_options.json && m_options.command == CliOptions::Command::Update)
        m_terminal->printResult(UpdateReport::jsonText(m_flow ? m_flow->target() : LensRecord(),
            m_session ? m_session->offer().version : QString(),
            UpdateReport::outcome(exitCode, m_fault, wrote), m_fault,
            m_flow && m_fault == UpdateSession::ServerUnreachable ? m_flow->serverFailure() : QString()));
    qCDebug(lcCli) << "exit code" << exitCode;
    emit finished(exitCode);
}
