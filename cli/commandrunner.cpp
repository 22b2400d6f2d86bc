#include "commandrunner.h"

#include "clilog.h"
#include "exitcode.h"
#include "lensfinder.h"
#include "lensreport.h"
#include "net/devicefirmwareprocess.h"
#include "offersetup.h"
#include "protocol/updateprocess.h"
#include "session/fileoffer.h"
#include "session/serveroffers.h"
#include "session/udiskdeviceaccess.h"
#include "terminal.h"
#include "udisk/udiskdevice.h"
#include "updateconsent.h"
#include "updatereport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kHidLookGraceMs = 2000;

// The window's own texts, with the window's translations.
QString windowText(const char *text)
{
    return QCoreApplication::translate("Widget", text);
}

} // namespace

CommandRunner::CommandRunner(const CliOptions &options, Terminal *terminal, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_terminal(terminal)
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

int CommandRunner::exitCodeFor(UpdateSession::Fault fault)
{
    switch (fault) {
    case UpdateSession::None:
        return ExitCode::Success;
    case UpdateSession::NoLensAttached:
        return ExitCode::NoLens;
    case UpdateSession::ServerUnreachable:
        return ExitCode::ServerUnreachable;
    case UpdateSession::NotConfirmed:
        return ExitCode::NotConfirmed;
    case UpdateSession::LensBusy:
        return ExitCode::LensBusy;
    case UpdateSession::WrongImage:
    case UpdateSession::TooLargeForLink:
    case UpdateSession::SeveralLenses:
    case UpdateSession::NotInCatalogue:
        return ExitCode::Refused;
    default:
        return ExitCode::Failure;
    }
}

void CommandRunner::start()
{
    m_sinceStart.start();
    m_terminal->setTextToStderr(m_options.json && m_options.command == CliOptions::Command::Update);

    OfferSource *offers = nullptr;
    if (!m_options.firmwareFile.isEmpty()) {
        const OfferSetup::ImageFile file = OfferSetup::readImageFile(m_options);
        if (!file.error.isEmpty()) {
            m_terminal->printError(file.error);
            finish(file.exitCode);
            return;
        }
        const QByteArray &image = file.image;
        const QString &sha256 = file.sha256;
        m_terminal->print(
            tr("%1：%2 字节，SHA-256 %3").arg(m_options.firmwareFile, QString::number(image.size()), sha256));
        // A local image is taken for what its header says; the server is
        // not asked, so this works without a network.
        offers = new FileOffer(m_options.firmwareFile, image, m_options.firmwareVersion, sha256, this);
    } else {
        DeviceFirmwareProcess::Endpoints endpoints = OfferSetup::serverEndpoints(m_options);
        // The image only once it is to be written.
        endpoints.fetchOnRequest = true;
        auto *client = new DeviceFirmwareProcess(endpoints, this);
        // Why the server was not reached, as check says it.
        connect(client, &DeviceFirmwareProcess::queryFailed, this,
            [this](QNetworkReply::NetworkError error) { m_networkError = error; });
        m_client = client;
        connect(
            client, &DeviceFirmwareProcess::fileDownloadProcess, this, [this](qint64 received, qint64 total) {
                if (m_phase != Phase::Fetching || !m_offerShown || total <= 0)
                    return;
                m_meter.setTotal(total);
                m_terminal->progress(m_meter, 100.0 * double(received) / double(total));
            });
        offers = new ServerOffers(client, this);
    }

    m_finder = new LensFinder(this);
    auto *udisk
        = new UdiskDeviceAccess([this](const QString &root) { return m_finder->udiskDevice(root); }, this);
    m_session = new UpdateSession(m_finder->protocol(), offers, udisk, this);
    UpdateSession::Limits limits;
    limits.restartWaitMs = m_options.restartTimeoutMs;
    m_session->setLimits(limits);
    m_session->setFrontEnd(QStringLiteral("terminal"));
    m_session->setHidLensCounter([this] { return m_finder->hidLensCount(); });
    connect(m_session, &UpdateSession::offerChanged, this, &CommandRunner::onOffer);
    connect(m_session, &UpdateSession::lensChanged, this, &CommandRunner::onLensChanged);
    connect(m_session, &UpdateSession::stateChanged, this, &CommandRunner::onState);
    connect(m_session, &UpdateSession::updateEnded, this, &CommandRunner::onEnded);
    connect(m_session, &UpdateSession::attemptFinished, this, &CommandRunner::attemptFinished);
    connect(m_session, &UpdateSession::problem, this, [this](UpdateSession::Fault fault) {
        if (m_phase == Phase::Fetching)
            fail(fault);
    });
    connect(m_session, &UpdateSession::progressChanged, this, [this](double percent) {
        if (m_phase != Phase::Updating)
            return;
        m_percent = percent;
        m_terminal->progress(m_meter, percent);
    });

    connect(m_finder, &LensFinder::changed, this, &CommandRunner::onFinderChanged);
    connect(m_finder, &LensFinder::hidConnectionChanged, this, [this](bool connected) {
        if (connected)
            m_session->hidConnected();
    });
    connect(m_finder, &LensFinder::hidLensRemoved, m_session, &UpdateSession::hidRemoved);
    connect(m_finder, &LensFinder::udiskLensChanged, this,
        [this] { m_session->setUdiskLenses(m_finder->udiskLenses(), m_finder->udiskLenses().size()); });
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
    const QList<LensRecord> lenses = m_finder->lenses();
    if (m_session->severalLenses() || m_finder->hidLensCount() > 1 || lenses.size() > 1) {
        for (const LensRecord &lens : lenses)
            m_terminal->printError(report.describe(lens) + QLatin1Char('\n'));
        fail(UpdateSession::SeveralLenses);
        return;
    }
    m_target = m_session->lens();
    if (!m_target.isPresent())
        m_target = lenses.first();
    m_terminal->print(report.describe(m_target));
    m_phase = Phase::Fetching;
    // The session asked for the offer as soon as the lens reported.
    if (m_session->state() == UpdateSession::Failed && m_session->lastFault() != UpdateSession::None) {
        fail(m_session->lastFault());
        return;
    }
    onOffer();
}

// The offer is decided on as soon as its version is known: a lens that runs
// it already is left alone without a download.
void CommandRunner::onOffer()
{
    if (m_phase != Phase::Fetching || !m_session->hasOffer())
        return;
    if (!m_offerShown) {
        m_offerShown = true;
        if (!approveOffer())
            return;
        m_session->fetchImage();
        if (m_options.firmwareFile.isEmpty()) {
            m_meter = ProgressMeter();
            m_terminal->startProgress(tr("正在下载固件"));
        }
    }
    if (m_session->imageReady())
        tryStart();
}

// Decided on before anything is downloaded. False when the command ended.
bool CommandRunner::approveOffer()
{
    switch (UpdateConsent::decide(
        m_options, m_terminal, m_target, m_session->offer(), m_session->offerVerdict())) {
    case UpdateConsent::Outcome::Go:
        return true;
    case UpdateConsent::Outcome::LeftAlone:
        finish(ExitCode::Success);
        return false;
    case UpdateConsent::Outcome::Refused:
        finish(ExitCode::Refused);
        return false;
    case UpdateConsent::Outcome::Declined:
        if (m_phase == Phase::Done) // interrupted at the question
            return false;
        m_terminal->printError(tr("未更新。"));
        finish(ExitCode::Refused);
        return false;
    }
    return false;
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

void CommandRunner::tryStart()
{
    m_terminal->endProgress();
    UpdateSession::Consents consents = UpdateSession::NoConsent;
    if (m_options.allowReinstall)
        consents |= UpdateSession::AllowReinstall;
    if (m_options.allowOlder)
        consents |= UpdateSession::AllowOlder;
    m_phase = Phase::Updating;
    switch (m_session->start(consents)) {
    case UpdateSession::StartResult::Started:
        m_meter = ProgressMeter(m_session->imageSize());
        break;
    case UpdateSession::StartResult::NeedsReinstallConsent:
    case UpdateSession::StartResult::NeedsOlderConsent:
        m_terminal->printError(tr("未更新。"));
        finish(ExitCode::Refused);
        break;
    case UpdateSession::StartResult::Failed:
    case UpdateSession::StartResult::Busy:
        fail(m_session->lastFault());
        break;
    }
}

void CommandRunner::onState(UpdateSession::State state)
{
    if (m_phase != Phase::Updating)
        return;
    // Kept through the end, which fail() reports.
    if (state != UpdateSession::Failed)
        m_transferring = state == UpdateSession::Transferring;
    switch (state) {
    case UpdateSession::Transferring:
        m_terminal->startProgress(tr("正在更新"));
        break;
    case UpdateSession::Writing:
        m_terminal->print(tr("正在把 Fw.dat 写入 %1，并等待镜头取走……").arg(m_target.volumeRoot));
        break;
    case UpdateSession::Flashing:
        m_terminal->print(tr("所有数据已发送，镜头正在写入固件……"));
        break;
    case UpdateSession::AwaitingRestart:
        // Not done yet: done is what the lens reports once seen again.
        m_terminal->endProgress();
        m_terminal->print(m_session->lensRestarts() ? tr("镜头已收下固件，正在重启；等待它报告新版本……")
                                                    : tr("镜头已收下固件；等待它报告新版本……"));
        break;
    default:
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
    m_terminal->print(windowText("更新成功！"));
    const LensRecord now = m_session->lens();
    if (now.isPresent())
        m_terminal->print(windowText("当前镜头版本 ： ") + now.version);
    finish(ExitCode::Success);
}

void CommandRunner::onInterrupted()
{
    switch (m_session ? m_session->interrupt() : UpdateSession::InterruptResult::Idle) {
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
}

void CommandRunner::fail(UpdateSession::Fault fault)
{
    m_terminal->endProgress();
    m_fault = fault;
    const bool update = m_phase == Phase::Updating;
    m_terminal->printError(update ? UpdateSession::failureNotice(fault) : UpdateSession::sentence(fault));
    // What the server did wrong when it answered at all, else why it was not reached.
    if (m_client && fault == UpdateSession::ServerUnreachable && !m_client->queryFailure().isEmpty())
        m_terminal->printError(m_client->queryFailure());
    else if (fault == UpdateSession::ServerUnreachable)
        m_terminal->printError(LensReport::unreachableText(m_networkError));
    if (m_client && fault == UpdateSession::DownloadFailed && !m_client->firmwareFailure().isEmpty())
        m_terminal->printError(m_client->firmwareFailure());
    // Cut short before the end command: the lens did not take the part it got.
    if (update && m_transferring)
        m_terminal->printError(
            tr("传输停止于 %1%（%2 / %3）。镜头只收到了部分固件，也没有收到结束命令：它不会安装这些数据，"
               "仍是版本 %4。请重新连接镜头后再次更新。")
                .arg(m_percent, 0, 'f', 1)
                .arg(ProgressMeter::bytes(qint64(double(m_session->imageSize()) * m_percent / 100.0)),
                    ProgressMeter::bytes(m_session->imageSize()), m_target.version));
    // The volume says why a write failed (no room, read-only).
    if (fault == UpdateSession::WriteFailed) {
        if (UdiskDevice *device = m_finder->udiskDevice(m_target.volumeRoot)) {
            if (!device->lastWriteError().isEmpty())
                m_terminal->printError(device->lastWriteError());
        }
    }
    finish(exitCodeFor(fault));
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
        m_terminal->printResult(
            UpdateReport::jsonText(m_target, m_session ? m_session->offer().version : QString(),
                UpdateReport::outcome(exitCode, m_fault, wrote), m_fault,
                m_fault == UpdateSession::ServerUnreachable ? LensReport::unreachableText(m_networkError)
                                                            : QString()));
    qCDebug(lcCli) << "exit code" << exitCode;
    emit finished(exitCode);
}
