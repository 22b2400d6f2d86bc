// The window's figures for scripts/perf.sh, one measurement per run, each
// printed as "<key> <value> ..." lines on stdout:
//
//   bench_perftable startup [runs [display]]  start of lens-updater to its
//                                     window painted; offscreen, or with
//                                     "display" on the X display of $DISPLAY
//   bench_perftable plugin [runs]     lens plugged in to its information painted
//   bench_perftable memory [small]    peak memory of the window through the
//                                     largest image (server in another
//                                     process), or through a 256 KiB one
//   bench_perftable idle [s]          CPU and wake-ups of the shipped program
//                                     with no lens, for s seconds (default 20)
//   bench_perftable foreignmount [n]  wake-ups of the shipped program's GUI
//                                     thread while n volumes are mounted and
//                                     unmounted by another program
//
// With LENS_BENCH_QUICK=1 every mode runs briefly: it shows that the bench
// still works, not a figure.
//
// plugin and memory run the real Widget against the simulated lens behind
// the stand-in hidapi; idle runs lens-updater itself, offscreen and without
// any network (unshare -n), as a user would leave it open with no lens.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/widget.h"
#include "bench/common/benchfigures.h"
#include "bench/common/processactivity.h"
#include "hid/hiddeviceprocess.h"
#include "net/devicefirmwareprocess.h"
#include "tools/windowharness/windowharness.h"

#include "protocol/updateprocess.h"
#include "tools/fwserver/firmwareserver.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/lenssim/simulatedhidapi.h"
#include "tools/testca/testca.h"

namespace {

std::unique_ptr<Widget> showWindow(
    const DeviceFirmwareProcess::Endpoints &endpoints = DeviceFirmwareProcess::builtInEndpoints())
{
    Widget::Workers workers;
    workers.firmware = new DeviceFirmwareProcess(endpoints);
    auto window = std::make_unique<Widget>(workers);
    window->show();
    BenchFigures::settle(50);
    return window;
}

// Start-up and the first network probe's notice (shown 1 s, then faded over
// 1 s) are not idling.
constexpr int kIdleSettleMs = 12000;

bool quick()
{
    return qEnvironmentVariableIntValue("LENS_BENCH_QUICK") != 0;
}

int idleSettleMs()
{
    return quick() ? 1000 : kIdleSettleMs;
}

// lens-updater with no network and a mount namespace of its own, so that
// other programs' mounts do not count against it.
bool startIsolated(QProcess &program, const QTemporaryDir &tmp)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        std::fprintf(stderr, "unshare is missing (util-linux)\n");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its own single-instance key, settings and log.
    for (const char *name : { "TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME" })
        env.insert(QLatin1String(name), tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(unshare,
        { QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("--"),
            QStringLiteral(LENS_PERF_UPDATER) });
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "lens-updater did not start under unshare -m -n\n");
        return false;
    }
    return true;
}

void endProgram(QProcess &program)
{
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

int measureIdle(int seconds)
{
    QTemporaryDir tmp;
    QProcess program;
    if (!startIsolated(program, tmp))
        return 1;
    BenchFigures::settle(idleSettleMs());
    const ProcessActivity::Result r = ProcessActivity::measure(program.processId(), seconds * 1000);
    endProgram(program);
    if (!r.ok) {
        std::fprintf(stderr, "lens-updater ended early\n");
        return 1;
    }
    std::fprintf(stderr, "no lens, idle:\n%s", qPrintable(r.threads));
    std::printf("idle_cpu_percent %.4f wakeups_per_s %.2f outside_network_per_s %.2f wall_s %.1f\n",
        r.cpuPercent, r.wakeupsPerSecond, r.wakeupsOutsideNetworkPerSecond, r.seconds);
    return 0;
}

// Context switches (wake-ups) of each thread of a process by name; the
// thread whose id is the process's is "main".
QMap<QString, long> threadWakeups(qint64 pid)
{
    QMap<QString, long> found;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        long switches = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:")
                || line.startsWith("nonvoluntary_ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
        found[task.toLongLong() == pid ? QStringLiteral("main") : name] += switches;
    }
    return found;
}

long networkWakeups(const QMap<QString, long> &threads)
{
    long sum = 0;
    for (auto it = threads.cbegin(); it != threads.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("QNetworkAccessM"))
            || it.key().startsWith(QLatin1String("Qt HTTP"))
            || it.key().startsWith(QLatin1String("Thread (pooled)")))
            sum += it.value();
    }
    return sum;
}

// Volumes of no lens mounted and unmounted by another program in
// lens-updater's own mount namespace, in bursts: the wake-ups of its GUI
// thread during a burst against those of a quiet stretch as long. A burst
// during which a network probe ran is done again.
int measureForeignMount(int mounts)
{
    QTemporaryDir tmp;
    QTemporaryDir mountPoint;
    QProcess program;
    if (!startIsolated(program, tmp))
        return 1;
    BenchFigures::settle(idleSettleMs());
    const qint64 pid = program.processId();
    const QString script
        = QStringLiteral("for i in $(seq %1); do mount -t tmpfs benchmount '%2' && umount '%2'; done")
              .arg(mounts)
              .arg(mountPoint.path());
    long guiBurst = -1, guiQuiet = -1, udiskBurst = -1;
    double burstMs = 0;
    for (int attempt = 0; attempt < 6 && guiBurst < 0; ++attempt) {
        QElapsedTimer clock;
        const QMap<QString, long> start = threadWakeups(pid);
        clock.start();
        QProcess burst;
        burst.start(QStringLiteral("nsenter"),
            { QStringLiteral("-t"), QString::number(pid), QStringLiteral("-m"), QStringLiteral("--"),
                QStringLiteral("sh"), QStringLiteral("-c"), script });
        if (!burst.waitForFinished(60000) || burst.exitCode() != 0) {
            std::fprintf(stderr, "the mounts failed: %s\n", burst.readAllStandardError().constData());
            endProgram(program);
            return 1;
        }
        // The passes they cause are done within this.
        BenchFigures::settle(300);
        const qint64 ms = clock.elapsed();
        const QMap<QString, long> afterBurst = threadWakeups(pid);
        BenchFigures::settle(int(ms));
        const QMap<QString, long> afterQuiet = threadWakeups(pid);
        if (networkWakeups(afterQuiet) != networkWakeups(start)) {
            std::fprintf(stderr, "attempt %d: a network probe ran meanwhile; again\n", attempt + 1);
            continue;
        }
        guiBurst = afterBurst.value(QStringLiteral("main")) - start.value(QStringLiteral("main"));
        guiQuiet = afterQuiet.value(QStringLiteral("main")) - afterBurst.value(QStringLiteral("main"));
        udiskBurst = 0;
        for (auto it = afterBurst.cbegin(); it != afterBurst.cend(); ++it) {
            if (it.key() != QLatin1String("main"))
                udiskBurst += it.value() - start.value(it.key());
        }
        burstMs = double(ms);
        for (auto it = afterBurst.cbegin(); it != afterBurst.cend(); ++it)
            std::fprintf(stderr, "  %s: %ld wake-ups during the burst\n", qPrintable(it.key()),
                it.value() - start.value(it.key()));
    }
    endProgram(program);
    if (guiBurst < 0) {
        std::fprintf(stderr, "every burst met a network probe\n");
        return 1;
    }
    std::printf(
        "foreign_mount gui_wakeups %ld gui_quiet %ld other_threads_wakeups %ld mounts %d burst_ms %.0f\n",
        guiBurst, guiQuiet, udiskBurst, mounts, burstMs);
    return 0;
}

// Paints of a label with a given text in it, seen by an event filter.
class PaintWatch : public QObject
{
public:
    PaintWatch(QLabel *label)
        : m_label(label)
    {
        label->installEventFilter(this);
    }
    void expect(const QString &fragment)
    {
        m_fragment = fragment;
        m_painted = false;
    }
    bool painted() const { return m_painted; }
    qint64 paintedAtNs() const { return m_paintedAtNs; }
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_label && event->type() == QEvent::Paint && !m_painted && !m_fragment.isEmpty()
            && m_label->isVisible() && m_label->text().contains(m_fragment)) {
            m_painted = true;
            m_paintedAtNs = clock.nsecsElapsed();
        }
        return false;
    }

private:
    QLabel *m_label;
    QString m_fragment;
    bool m_painted = false;
    qint64 m_paintedAtNs = 0;
};

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

const QString kModel = QStringLiteral("AF 85mm F1.8 SIM");
const QString kCode = QStringLiteral("SIM85");

bool useLocalServer(FirmwareServer &server, DeviceFirmwareProcess::Endpoints *endpoints)
{
    if (!TestCa::startServer(server)) {
        std::fprintf(stderr, "cannot start the firmware server\n");
        return false;
    }
    endpoints->origin = server.origin();
    endpoints->probeUrl = server.homePageUrl();
    return true;
}

// Two figures per plug-in: until the window holds the lens's information
// (what the ready page shows the moment the user gets there), and until it
// is painted with the ready page already up.
int measurePlugin(int runs)
{
    FirmwareServer server;
    DeviceFirmwareProcess::Endpoints endpoints;
    if (!useLocalServer(server, &endpoints))
        return 1;
    LensSimulator *lens = SimulatedHidapi::lens();
    lens->reset();
    // A real lens needs about a millisecond per exchange.
    lens->setLatency(1000);
    lens->setModelName(kModel);
    lens->setModelCode(kCode);
    lens->unplug();
    server.addModel(kCode, QStringLiteral("V9.0.0"), QStringLiteral("<p>notes</p>"), QStringLiteral("SIM"),
        kModel, WindowHarness::lensPicture(), WindowHarness::firmwareImage(kModel, 56 * 100 + 3));

    auto window = showWindow(endpoints);
    auto *label = WindowHarness::part<QLabel>(window.get(), QStringLiteral("label_nowVer"));
    auto *center = WindowHarness::part<QStackedWidget>(window.get(), QStringLiteral("centerStackedWidget"));
    QWidget *readyPage = WindowHarness::part(window.get(), QStringLiteral("page_update"));
    PaintWatch watch(label);
    watch.clock.start();
    BenchFigures::settle(1000);

    std::vector<double> held;
    std::vector<double> painted;
    for (int run = 0; run < 2 * runs; ++run) {
        const bool showReady = run % 2 == 1;
        const QString version = QStringLiteral("V1.0.%1").arg(run + 1);
        lens->setFirmwareVersion(version);
        if (showReady)
            center->setCurrentWidget(readyPage);
        // Plugged in at any moment of the reader thread's reopen pause.
        BenchFigures::settle(100 + int(QRandomGenerator::global()->bounded(HidDeviceProcess::ReopenPauseMs + 1)));
        watch.expect(version);
        const qint64 plugged = watch.clock.nsecsElapsed();
        lens->plug();
        const bool ok = showReady ? BenchFigures::waitFor([&] { return watch.painted(); }, 10000)
                                  : BenchFigures::waitFor([&] { return label->text().contains(version); }, 10000);
        if (!ok) {
            std::fprintf(stderr, "run %d: the lens information never showed (label \"%s\")\n", run + 1,
                qPrintable(label->text()));
            return 1;
        }
        const qint64 at = showReady ? watch.paintedAtNs() : watch.clock.nsecsElapsed();
        (showReady ? painted : held).push_back(double(at - plugged) / 1e6);
        std::fprintf(stderr, "plug-in run %d (%s): %.1f ms\n", run / 2 + 1, showReady ? "painted" : "held",
            double(at - plugged) / 1e6);
        // Let the server's answer and the downloads come in, then unplug.
        BenchFigures::waitFor([&] { return window->firmwareReady(); }, 10000);
        lens->unplug();
        BenchFigures::waitFor([&] { return window->shownLens().link == LensRecord::Link::None; }, 10000);
        BenchFigures::settle(700);
    }
    std::printf("plugin_ms %.1f max %.1f min %.1f painted_ms %.1f painted_max %.1f runs %d\n", BenchFigures::median(held),
        *std::max_element(held.begin(), held.end()), *std::min_element(held.begin(), held.end()),
        BenchFigures::median(painted), *std::max_element(painted.begin(), painted.end()), runs);
    return 0;
}

// Against the largest: beyond the simulated lens's log of its last 4096
// frames, so that the log weighs the same in both.
constexpr int kSmallImage = 256 * 1024;

// The server runs as lens-fwserver in a process of its own, so that only
// the window's memory is counted (with the simulated lens's copy of what it
// received, about 4 MB).
int measureMemory(bool small)
{
    QTemporaryDir models;
    const QString dir = models.path() + QLatin1Char('/') + kCode;
    QDir().mkpath(dir);
    // Only its checksum stays here: the bench's own copy would count as the
    // window's memory.
    QByteArray imageHash;
    int imageSize = 0;
    {
        const QByteArray image
            = WindowHarness::firmwareImage(kModel, small ? kSmallImage : UpdateProcess::MAX_IMAGE_SIZE, 4242);
        imageHash = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
        imageSize = image.size();
        QFile picture(dir + QStringLiteral("/picture.png"));
        QFile firmware(dir + QStringLiteral("/firmware.dat"));
        QFile reply(dir + QStringLiteral("/reply.json"));
        if (!picture.open(QIODevice::WriteOnly) || !firmware.open(QIODevice::WriteOnly)
            || !reply.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the model folder\n");
            return 1;
        }
        picture.write(WindowHarness::lensPicture());
        firmware.write(image);
        QJsonObject data { { QStringLiteral("vendor"), QStringLiteral("Zemtar") },
            { QStringLiteral("model"), kModel }, { QStringLiteral("nickname"), QStringLiteral("SIM") },
            { QStringLiteral("img"), QStringLiteral("picture.png") },
            { QStringLiteral("dat"), QStringLiteral("firmware.dat") },
            { QStringLiteral("version"), QStringLiteral("V9.0.0") },
            { QStringLiteral("camera_version"), QString() },
            { QStringLiteral("content"), QStringLiteral("<p>The largest image.</p>") } };
        reply.write(
            QJsonDocument(QJsonObject { { QStringLiteral("code"), 200 }, { QStringLiteral("data"), data } })
                .toJson(QJsonDocument::Compact));
    }

    QProcess serverProcess;
    serverProcess.setProcessChannelMode(QProcess::SeparateChannels);
    serverProcess.start(QStringLiteral(LENS_PERF_FWSERVER),
        { QStringLiteral("--models"), models.path(), QStringLiteral("--port"), QStringLiteral("0") });
    QString origin;
    if (!BenchFigures::waitFor(
            [&] {
                const QByteArray line = serverProcess.readLine();
                const int at = line.indexOf("https://");
                if (line.startsWith("Serving") && at >= 0)
                    origin = QString::fromUtf8(line.mid(at)).section(QLatin1Char('/'), 0, 2);
                return !origin.isEmpty() || serverProcess.state() == QProcess::NotRunning;
            },
            15000)
        || origin.isEmpty()) {
        std::fprintf(
            stderr, "lens-fwserver did not start: %s\n", serverProcess.readAllStandardError().constData());
        return 1;
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(
        ssl.caCertificates() + QSslCertificate::fromPath(QStringLiteral(LENS_PERF_FWSERVER_CA)));
    QSslConfiguration::setDefaultConfiguration(ssl);
    DeviceFirmwareProcess::Endpoints endpoints;
    endpoints.origin = origin;
    endpoints.probeUrl = QUrl(origin + QLatin1Char('/'));

    LensSimulator *lens = SimulatedHidapi::lens();
    lens->reset();
    lens->setLatency(0);
    lens->setModelName(kModel);
    lens->setModelCode(kCode);
    lens->setFirmwareVersion(QStringLiteral("V1.0.0"));
    lens->setVersionAfterUpdate(QStringLiteral("V9.0.0"));

    const long beforeWindowKb = statusKb("VmHWM");
    auto window = showWindow(endpoints);
    std::fprintf(stderr, "window shown: rss %ld kB, anon %ld kB\n", statusKb("VmRSS"), statusKb("RssAnon"));
    if (!BenchFigures::waitFor([&] { return window->firmwareReady(); }, 60000)) {
        std::fprintf(stderr, "the window never got the firmware\n");
        return 1;
    }
    const long readyKb = statusKb("VmHWM");
    std::fprintf(stderr, "firmware ready: rss %ld kB, anon %ld kB, peak %ld kB\n", statusKb("VmRSS"),
        statusKb("RssAnon"), readyKb);
    qobject_cast<QPushButton *>(WindowHarness::part(window.get(), QStringLiteral("button_link")))->click();
    qobject_cast<QPushButton *>(WindowHarness::part(window.get(), QStringLiteral("button_update")))->click();
    if (!BenchFigures::waitFor([&] { return WindowHarness::page(window.get()) == QLatin1String("finished"); }, 300000)) {
        std::fprintf(stderr, "the transfer did not finish (page %s, %d packets)\n",
            qPrintable(WindowHarness::page(window.get())), lens->packetsReceived());
        return 1;
    }
    const long peakKb = statusKb("VmHWM");
    const long anonKb = statusKb("RssAnon");
    std::fprintf(
        stderr, "transfer done: rss %ld kB, anon %ld kB, peak %ld kB\n", statusKb("VmRSS"), anonKb, peakKb);
    const QByteArray received = lens->receivedImage();
    if (received.size() != imageSize
        || QCryptographicHash::hash(received, QCryptographicHash::Sha256) != imageHash) {
        std::fprintf(stderr, "the lens does not hold the image\n");
        return 1;
    }
    // The simulated lens keeps what it received: not the window's memory.
    const double lensMb = lens->receivedData().size() / (1024.0 * 1024.0);
    std::printf(
        "peak_rss_mb %.1f lens_copy_mb %.1f private_mb %.1f before_window_mb %.1f firmware_ready_mb %.1f "
        "image_bytes %d\n",
        peakKb / 1024.0, lensMb, anonKb / 1024.0, beforeWindowKb / 1024.0, readyKb / 1024.0, imageSize);
    window.reset();
    serverProcess.terminate();
    serverProcess.waitForFinished(5000);
    return 0;
}

// Starts lens-updater with the probe preloaded, `runs` times, and times each
// start to its first painted window.
int measureStartup(int runs, bool display)
{
    // Its own single-instance key, settings and log: another lens-updater
    // running on the machine does not turn the start into a hand-over.
    QTemporaryDir tmp;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(LENS_PERF_STARTUP_PROBE));
        for (const char *name : { "TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME" })
            env.insert(QLatin1String(name), tmp.path());
        if (display)
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        else
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        QElapsedTimer timer;
        bool shown = false;
        double ms = 0;
        QObject::connect(&program, &QProcess::readyReadStandardError, [&] {
            while (program.canReadLine() || program.bytesAvailable()) {
                const QByteArray line = program.readLine();
                if (line.isEmpty())
                    break;
                if (!shown && line.startsWith("shown")) {
                    shown = true;
                    ms = double(timer.nsecsElapsed()) / 1e6;
                }
            }
        });
        program.setReadChannel(QProcess::StandardError);
        timer.start();
        program.start(QStringLiteral(LENS_PERF_UPDATER), QStringList());
        if (!BenchFigures::waitFor([&] { return shown || program.state() == QProcess::NotRunning; }, 20000) || !shown) {
            std::fprintf(stderr, "run %d: lens-updater showed no window\n", run + 1);
            program.kill();
            program.waitForFinished();
            return 1;
        }
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
        times.push_back(ms);
        std::fprintf(stderr, "start-up run %d: %.1f ms\n", run + 1, ms);
    }
    std::printf("startup_ms %.1f max %.1f min %.1f first %.1f runs %d\n", BenchFigures::median(times),
        *std::max_element(times.begin(), times.end()), *std::min_element(times.begin(), times.end()),
        times.front(), runs);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;

    if (mode == QLatin1String("startup")) {
        const bool display = argc > 3 && QByteArray(argv[3]) == "display";
        if (display && qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fprintf(stderr, "startup display: no DISPLAY\n");
            return 1;
        }
        return measureStartup(count ? count : 7, display);
    }
    if (mode == QLatin1String("idle"))
        return measureIdle(count ? count : 20);
    if (mode == QLatin1String("foreignmount"))
        return measureForeignMount(count ? count : 20);

    WindowHarness::initApplication();
    QLoggingCategory::setFilterRules(QStringLiteral("lens.*.debug=false\nlens.app.info=false"));
    if (mode == QLatin1String("plugin"))
        return measurePlugin(count ? count : 7);
    if (mode == QLatin1String("memory"))
        return measureMemory(argc > 2 && QByteArray(argv[2]) == "small");
    std::fprintf(stderr, "usage: %s startup|plugin|memory|idle [count]\n", argv[0]);
    return 2;
}
