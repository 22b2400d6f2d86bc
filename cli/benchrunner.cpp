#include "benchrunner.h"

#include "benchlane.h"
#include "clilog.h"
#include "exitcode.h"
#include "hid/hiddevice.h"
#include "lensfinder.h"
#include "net/devicefirmwareprocess.h"
#include "net/serveroffers.h"
#include "offersetup.h"
#include "session/fileoffer.h"
#include "session/modeloffercache.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// How often the bus is looked at for lenses plugged in or back at a new
// path: well within the pause before a new lens is asked who it is.
constexpr int kScanMs = 25;
// As `update`: a HID lens and a lens volume may show up a moment apart.
constexpr int kMinimumFindMs = 700;

// What `update` says in the same case, with its translations.
QString runnerText(const char *text)
{
    return QCoreApplication::translate("CommandRunner", text);
}

} // namespace

BenchRunner::BenchRunner(const CliOptions &options, Terminal *terminal, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_terminal(terminal)
{
    if (watching())
        m_options.assumeYes = true;
    m_scanTimer.setInterval(kScanMs);
    connect(&m_scanTimer, &QTimer::timeout, this, &BenchRunner::scan);
    m_findTimer.setSingleShot(true);
    connect(&m_findTimer, &QTimer::timeout, this, &BenchRunner::endFinding);
}

BenchRunner::~BenchRunner()
{
    // Lanes first: their sessions hold the cache's clients. Their links
    // all stop at once rather than one read slice after another.
    for (BenchLane *lane : qAsConst(m_lanes))
        lane->stopLink();
    qDeleteAll(m_lanes);
    m_lanes.clear();
}

void BenchRunner::start()
{
    m_sinceStart.start();
    m_terminal->setTextToStderr(m_options.json);
    if (!m_options.firmwareFile.isEmpty()) {
        const OfferSetup::ImageFile file = OfferSetup::readImageFile(m_options);
        if (!file.error.isEmpty()) {
            m_terminal->printError(file.error);
            emit finished(file.exitCode);
            return;
        }
        m_source
            = new FileOffer(m_options.firmwareFile, file.image, m_options.firmwareVersion, file.sha256, this);
    } else {
        DeviceFirmwareProcess::Endpoints endpoints = OfferSetup::serverEndpoints(m_options);
        endpoints.fetchOnRequest = true;
        m_source = new ServerOffers(new DeviceFirmwareProcess(endpoints, this), this);
    }
    m_cache = new ModelOfferCache(m_source, this);

    m_finder = new LensFinder(this);
    m_finder->setHidEnabled(false);
    m_finder->setVolumeFilter(m_options.volumesUnder);
    connect(m_finder, &LensFinder::udiskLensChanged, this, &BenchRunner::onUdiskChanged);
    m_finder->start();
    scan();
    m_scanTimer.start();
    if (watching()) {
        m_terminal->print(tr("正在等待镜头（Ctrl-C 结束）……"));
    } else {
        m_findTimer.start(qMax(m_options.waitMs, kMinimumFindMs));
        QTimer::singleShot(kMinimumFindMs, this, &BenchRunner::maybeEnd);
    }
}

void BenchRunner::scan()
{
    const QList<HidDevice::Attached> attached
        = HidDevice::attached(LensFinder::VendorId, LensFinder::ProductId);
    for (const HidDevice::Attached &device : attached) {
        BenchLane *owner = nullptr;
        for (BenchLane *lane : qAsConst(m_lanes)) {
            if (!lane->isHid())
                continue;
            const bool sameSerial
                = !device.serialNumber.isEmpty() && lane->usbSerial() == device.serialNumber;
            const bool samePath
                = device.serialNumber.isEmpty() && lane->usbSerial().isEmpty() && lane->path() == device.path;
            if (sameSerial || samePath) {
                owner = lane;
                break;
            }
        }
        if (owner) {
            // Back from its restart, perhaps as another node.
            owner->followTo(device.path);
            continue;
        }
        if (!m_finding)
            continue;
        auto *lane = new BenchLane(m_options, m_terminal, m_cache, this);
        lane->startHid(device.path, device.serialNumber);
        addLane(lane);
    }
}

void BenchRunner::onUdiskChanged()
{
    const QList<LensRecord> lenses = m_finder->udiskLenses();
    for (BenchLane *lane : qAsConst(m_lanes)) {
        if (lane->isHid())
            continue;
        QList<LensRecord> here;
        for (const LensRecord &lens : lenses) {
            if (lens.volumeRoot == lane->root())
                here.append(lens);
        }
        lane->setUdiskLenses(here);
    }
    if (!m_finding)
        return;
    for (const LensRecord &lens : lenses) {
        bool known = false;
        for (BenchLane *lane : qAsConst(m_lanes))
            known = known || (!lane->isHid() && lane->root() == lens.volumeRoot);
        if (known)
            continue;
        auto *lane = new BenchLane(m_options, m_terminal, m_cache, this);
        LensFinder *finder = m_finder;
        lane->startUdisk(
            lens.volumeRoot, [finder](const QString &root) { return finder->udiskDevice(root); });
        addLane(lane);
        lane->setUdiskLenses({ lens });
    }
}

void BenchRunner::addLane(BenchLane *lane)
{
    qCDebug(lcCli) << "bench: lens found" << (lane->isHid() ? lane->path() : lane->root().toLocal8Bit());
    m_lanes.append(lane);
    connect(lane, &BenchLane::readyChanged, this, &BenchRunner::schedule);
    connect(lane, &BenchLane::finished, this, [this, lane] { onLaneFinished(lane); });
    connect(lane, &BenchLane::left, this, [this, lane] { onLaneLeft(lane); });
}

void BenchRunner::schedule()
{
    if (m_active || m_stopping || m_ended)
        return;
    // The first lens found that is ready: one still saying who it is (or
    // silent) keeps none behind it waiting.
    for (BenchLane *lane : qAsConst(m_lanes)) {
        if (lane->hasRun() || lane->isFinished() || !lane->isReady())
            continue;
        m_active = lane;
        lane->go();
        return;
    }
}

void BenchRunner::onLaneFinished(BenchLane *lane)
{
    switch (lane->result()) {
    case BenchLane::Result::Updated:
        ++m_updated;
        break;
    case BenchLane::Result::UpToDate:
        ++m_upToDate;
        break;
    case BenchLane::Result::NotConfirmed:
        ++m_notConfirmed;
        break;
    case BenchLane::Result::Failed:
    case BenchLane::Result::Pending:
        ++m_failed;
        break;
    }
    // One line as each lens ends, at once: a bench script follows it.
    const QString line = lane->line(m_options.json);
    if (m_options.json)
        m_terminal->printResult(line);
    else
        m_terminal->print(line);
    if (m_active == lane)
        m_active = nullptr;
    if (lane->isGone())
        onLaneLeft(lane);
    QTimer::singleShot(0, this, [this] {
        schedule();
        maybeEnd();
    });
}

// A lens taken off the bench: its lane goes, and a lens that never had its
// turn ends as gone (only its own update).
void BenchRunner::onLaneLeft(BenchLane *lane)
{
    if (m_active == lane && !lane->isFinished())
        return; // its own end comes through the session
    if (!lane->isFinished()) {
        if (!lane->hasRun() && !lane->isReady()) {
            // Went before it said who it was: nothing to report.
            m_lanes.removeOne(lane);
            lane->deleteLater();
            QTimer::singleShot(0, this, &BenchRunner::schedule);
            return;
        }
        lane->abandon(UpdateSession::LensGone);
        return; // finished() comes back here
    }
    m_lanes.removeOne(lane);
    lane->deleteLater();
}

void BenchRunner::endFinding()
{
    if (watching())
        return;
    m_finding = false;
    maybeEnd();
}

void BenchRunner::maybeEnd()
{
    if (m_ended)
        return;
    if (!watching() && m_finding && m_sinceStart.elapsed() >= kMinimumFindMs && !m_lanes.isEmpty()) {
        bool allReady = true;
        for (BenchLane *lane : qAsConst(m_lanes))
            allReady = allReady && lane->isReady();
        if (allReady && m_finder->settled()) {
            m_findTimer.stop();
            m_finding = false;
        }
    }
    if (m_active)
        return;
    bool pending = false;
    for (BenchLane *lane : qAsConst(m_lanes))
        pending = pending || !lane->isFinished();
    if (m_stopping) {
        end();
        return;
    }
    if (watching() || m_finding)
        return;
    if (m_lanes.isEmpty() && m_updated + m_upToDate + m_failed + m_notConfirmed == 0) {
        m_terminal->printError(runnerText("未找到镜头。请通过 USB 连接镜头（HID 模式或 U 盘模式）。"));
        m_ended = true;
        emit finished(ExitCode::NoLens);
        return;
    }
    if (!pending)
        end();
}

void BenchRunner::interrupt()
{
    if (m_ended)
        return;
    m_stopping = true;
    m_finding = false;
    if (m_active) {
        switch (m_active->interrupt()) {
        case UpdateSession::InterruptResult::WarnedFlashing:
            m_terminal->printError(
                runnerText("镜头正在写入固件，现在中断可能使它没有可用的固件。正在等待它完成（再按"
                           "一次 Ctrl-C 强制退出）。"));
            return;
        case UpdateSession::InterruptResult::Ended:
            return; // its line and then the summary follow
        case UpdateSession::InterruptResult::Idle:
            break;
        }
        // Not yet writing anything: it ends untouched.
        m_active->abandon(UpdateSession::Interrupted);
        return;
    }
    maybeEnd();
}

void BenchRunner::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_scanTimer.stop();
    // Lenses that never had their turn are left as they are.
    if (m_options.json) {
        QJsonObject summary;
        summary.insert(QStringLiteral("updated"), m_updated);
        summary.insert(QStringLiteral("upToDate"), m_upToDate);
        summary.insert(QStringLiteral("failed"), m_failed);
        summary.insert(QStringLiteral("notConfirmed"), m_notConfirmed);
        summary.insert(QStringLiteral("firmwareDownloads"), m_cache ? m_cache->imagesFetched() : 0);
        QJsonObject root;
        root.insert(QStringLiteral("summary"), summary);
        m_terminal->printResult(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));
    } else {
        m_terminal->print(tr("已更新 %1，已是最新 %2，失败 %3，未确认 %4。")
                              .arg(m_updated)
                              .arg(m_upToDate)
                              .arg(m_failed)
                              .arg(m_notConfirmed));
    }
    // Ctrl-C is how watch ends; update --all stopped short did not do its job.
    const bool cutShort = m_stopping && !watching();
    const int code = m_failed + m_notConfirmed > 0 || cutShort ? ExitCode::Failure : ExitCode::Success;
    qCDebug(lcCli) << "bench: exit code" << code;
    emit finished(code);
}
