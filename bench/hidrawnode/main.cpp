// The shipped lens-updater, unchanged, over an emulated hidraw node with the
// system hidapi (the hidraw lens testbed), each figure printed as a
// "<key> <value> ..." line on stdout:
//
//   bench_hidrawnode packet [PACKETS]  the program's own time from the read of
//       an acknowledgement to the write of the next packet, p50 and p99, once
//       with the GUI thread idle and once kept busy 50 ms in every 100 ms
//       (programprobe.cpp, preloaded, interposes the two hidapi calls);
//   bench_hidrawnode ratio [PAIRS [unpinned]]  the whole transfer of the
//       largest image against a bare hid_write/hid_read_timeout loop
//       (bench_hidraw_roundtrip) over the same node, in PAIRS pairs (default
//       20) of one each, which goes first alternating; the median of the
//       pairs' ratios and their spread; both timed by the testbed from the
//       first data packet to the last; everything on one CPU unless
//       "unpinned";
//   bench_hidrawnode idle [SECONDS]    CPU and wake-ups of the program (no
//       network, other programs' mounts out of sight: unshare -m -n) with a
//       lens connected and nothing happening;
//   bench_hidrawnode plugin [RUNS]     the lens plugged in (the node appears and
//       udev tells of it) to its version painted in the window.
//
// With LENS_BENCH_QUICK=1 in the environment every mode runs once, briefly
// and with a small image: it shows that the bench still works, not a figure.

#include "bench/common/benchfigures.h"
#include "bench/common/processactivity.h"
#include "tools/fwserver/firmwareserver.h"
#include "tools/hidrawlens/hidrawlenstestbed.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/programdriver/connecttunnel.h"
#include "tools/programdriver/shimmedprogram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kModel = QStringLiteral("AF 85mm F1.8 SIM");
const QString kCode = QStringLiteral("SIM85");
const QString kOldVersion = QStringLiteral("V1.0.0");
const QString kNewVersion = QStringLiteral("V1.2.0");
const QString kUpdated = QStringLiteral("更新成功！正在重启中...");
constexpr int kLargestPackets = 65535;

bool quick()
{
    return qEnvironmentVariableIntValue("LENS_BENCH_QUICK") != 0;
}

int transferPackets()
{
    return quick() ? 500 : kLargestPackets;
}
// Start-up and the first network probe's notice (shown 1 s, faded over 1 s)
// are not idling.
constexpr int kIdleSettleMs = 12000;

int fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "bench_hidrawnode: %s\n%s\n", what, detail.toLocal8Bit().constData());
    return 1;
}

qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

QString joined(const std::vector<double> &values)
{
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'f', 2);
    return parts.join(QLatin1Char(','));
}

// lens-updater without the shim, under unshare -m -n (no network, a mount
// namespace of its own), its probe lines collected.
class PlainProgram
{
public:
    bool start(const QProcessEnvironment &env)
    {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            return false;
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardError, [this] {
            partial += process.readAllStandardError();
            int end;
            while ((end = partial.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(partial.left(end));
                partial.remove(0, end + 1);
                if (line.startsWith(QLatin1String("probe\t")))
                    probes << line;
                else
                    other += line + QLatin1Char('\n');
            }
        });
        // No network, and other programs' mounts out of sight.
        process.start(unshare,
            { QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("--"),
                QStringLiteral(LENS_UPDATER) });
        return process.waitForStarted(10000);
    }
    ~PlainProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    QProcess process;
    QByteArray partial;
    QStringList probes;
    QString other;
};

QProcessEnvironment programEnvironment(const QTemporaryDir &tmp)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its own single-instance key, settings and log.
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("HOME"), tmp.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8"));
    return env;
}

// The node, a server for the program's compiled-in addresses and the tunnel
// to it, for the runs that update the lens.
struct UpdateBed
{
    LensSimulator lens;
    std::unique_ptr<HidrawLensTestbed> testbed;
    FirmwareServer server;
    ConnectTunnel tunnel;
    QTemporaryDir tmp;
    int packets = 0;

    QString start(int imagePackets)
    {
        packets = imagePackets;
        lens.setRestartTime(300);
        lens.setModelName(kModel);
        lens.setModelCode(kCode);
        lens.setFirmwareVersion(kOldVersion);
        // Back from its restart as before, ready for the next update: the
        // runs end at the lens's success status, before it restarts.
        lens.setVersionAfterUpdate(kOldVersion);
        testbed = std::make_unique<HidrawLensTestbed>(&lens);
        QString why;
        if (!testbed->start(&why))
            return QStringLiteral("no testbed: ") + why;
        if (!server.setCertificateFiles(
                ShimmedProgram::serverCertificateFile(), ShimmedProgram::serverKeyFile())
            || !server.start())
            return QStringLiteral("no server: ") + server.errorString();
        if (!tunnel.start(server.port()))
            return QStringLiteral("no tunnel");
        QByteArray image(packets * 56, '\x33');
        std::memset(image.data() + 32, 0, 32);
        std::memcpy(image.data() + 32, kModel.toLatin1().constData(), size_t(kModel.size()));
        server.addModel(kCode, kNewVersion, QStringLiteral("<p>notes</p>"), QStringLiteral("AF85"), kModel,
            QByteArray(), image);
        return QString();
    }

    // One update by the program, through its window; the probe lines it wrote.
    bool update(
        const QStringList &preloads, const QProcessEnvironment &extra, QStringList *probes, QString *error)
    {
        if (!waitUntil([this] { return testbed->isNodePresent(); }, 15000)) {
            *error = QStringLiteral("the node did not come back");
            return false;
        }
        QProcessEnvironment env = programEnvironment(tmp);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lens.app.debug=true"));
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        ShimmedProgram program;
        if (!program.start(QStringLiteral(LENS_UPDATER),
                testbed->environment(env, QStringList { ShimmedProgram::shimLibrary() } + preloads),
                tunnel.address())) {
            *error = QStringLiteral("lens-updater did not start");
            return false;
        }
        if (!program.waitForOutput(QStringLiteral("firmware ready"), 1, 120000)) {
            *error = QStringLiteral("the firmware did not arrive\n") + program.otherOutput();
            return false;
        }
        program.click(QStringLiteral("button_link"));
        program.waitForPage(QStringLiteral("ready"));
        program.click(QStringLiteral("button_update"));
        if (!program.waitForNotice(kUpdated, 60000 + packets * 20)) {
            *error = QStringLiteral("the update did not finish\n") + program.transcript()
                + program.otherOutput();
            return false;
        }
        if (probes) {
            program.waitForOutput(QStringLiteral("probe\tpackets"), 1, 10000);
            for (const QString &line : program.otherOutput().split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("probe\t")))
                    *probes << line;
            }
        }
        program.quit();
        return true;
    }
};

int measurePackets(int packets)
{
    UpdateBed bed;
    const QString problem = bed.start(packets);
    if (!problem.isEmpty())
        return fail("cannot set up", problem);
    for (const bool busy : { false, true }) {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("LENS_PROBE_BUSY"), busy ? QStringLiteral("50/100") : QString());
        QStringList probes;
        QString error;
        if (!bed.update({ QStringLiteral(LENS_PROGRAM_PROBE) }, extra, &probes, &error))
            return fail("update failed", error);
        const QStringList fields
            = probes.filter(QStringLiteral("probe\tpackets")).value(0).split(QLatin1Char('\t'));
        if (fields.size() < 6)
            return fail("no packet timing from the probe", probes.join(QLatin1Char('\n')));
        std::printf("node_packet gui %s p50_us %s p99_us %s max_us %s packets %s\n", busy ? "busy" : "idle",
            qPrintable(fields[3]), qPrintable(fields[4]), qPrintable(fields[5]), qPrintable(fields[2]));
        std::fflush(stdout);
    }
    return 0;
}

// Both on one core: otherwise whichever keeps the other core out of its
// idle states (the program's GUI thread does) gets its wake-ups sooner and
// comes out ahead of the bare loop, and the ratio reads the machine.
bool pinToOneCpu(int *cpu)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return false;
    for (int i = CPU_SETSIZE - 1; i >= 0; --i) {
        if (CPU_ISSET(i, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(i, &one);
            *cpu = i;
            return sched_setaffinity(0, sizeof(one), &one) == 0;
        }
    }
    return false;
}

int measureRatio(int runs, bool pinned)
{
    // Before the testbed's threads start: they, the bare loop and the
    // program all inherit it.
    int cpu = -1;
    if (pinned && !pinToOneCpu(&cpu))
        return fail("cannot pin to one CPU");
    const int packets = transferPackets();
    UpdateBed bed;
    const QString problem = bed.start(packets);
    if (!problem.isEmpty())
        return fail("cannot set up", problem);
    const auto runBare = [&](double *seconds) {
        if (!waitUntil([&] { return bed.testbed->isNodePresent(); }, 15000))
            return fail("the node did not come back");
        QProcess bare;
        bare.setProcessEnvironment(bed.testbed->environment(QProcessEnvironment::systemEnvironment()));
        bare.start(QStringLiteral(LENS_ROUNDTRIP), { QString::number(packets) });
        bare.waitForStarted(30000);
        waitUntil([&] { return bare.state() == QProcess::NotRunning; }, 600000);
        const QString bareLine = QString::fromLocal8Bit(bare.readAllStandardOutput()).trimmed();
        if (bare.exitCode() != 0 || bed.testbed->transferPackets() != packets)
            return fail(
                "the bare loop failed", bareLine + QString::fromLocal8Bit(bare.readAllStandardError()));
        *seconds = double(bed.testbed->transferMicroseconds()) / 1e6;
        return 0;
    };
    const auto runProgram = [&](double *seconds) {
        QString error;
        // The test's observer in the window looks seldom: on one CPU its
        // every look would be counted against the program.
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("LENS_SHIM_LOOK_MS"), QStringLiteral("250"));
        if (!bed.update({}, extra, nullptr, &error))
            return fail("update failed", error);
        if (bed.testbed->transferPackets() != packets)
            return fail("the program sent another number of packets",
                QString::number(bed.testbed->transferPackets()));
        *seconds = double(bed.testbed->transferMicroseconds()) / 1e6;
        return 0;
    };
    // Pairs, so that a slow stretch of the machine falls on both halves of
    // one ratio; which half goes first alternates, so that neither is always
    // the one after a pause.
    std::vector<double> bareSeconds, programSeconds, ratios;
    for (int pair = 0; pair < runs; ++pair) {
        double bareS = 0, programS = 0;
        const bool bareFirst = pair % 2 == 0;
        if (int failed = bareFirst ? runBare(&bareS) : runProgram(&programS))
            return failed;
        if (int failed = bareFirst ? runProgram(&programS) : runBare(&bareS))
            return failed;
        bareSeconds.push_back(bareS);
        programSeconds.push_back(programS);
        ratios.push_back(programS / bareS);
        std::fprintf(stderr, "pair %d (%s first): lens-updater %.3f s, bare loop %.3f s, ratio %.3f\n",
            pair + 1, bareFirst ? "bare" : "program", programS, bareS, ratios.back());
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    const auto quantile
        = [&sorted](double q) { return sorted[size_t(std::lround(q * double(sorted.size() - 1)))]; };
    std::printf("node_transfer ratio %.3f q1 %.3f q3 %.3f min %.3f max %.3f pairs %d program_median_s %.2f "
                "bare_median_s %.2f packets %d cpu %d ratios %s\n",
        BenchFigures::median(ratios), quantile(0.25), quantile(0.75), sorted.front(), sorted.back(), runs,
        BenchFigures::median(programSeconds), BenchFigures::median(bareSeconds), packets, cpu, qPrintable(joined(ratios)));
    return 0;
}

int measureIdle(int seconds)
{
    LensSimulator lens;
    lens.setModelName(kModel);
    lens.setModelCode(kCode);
    HidrawLensTestbed testbed(&lens);
    QString why;
    if (!testbed.start(&why))
        return fail("no testbed", why);
    QTemporaryDir tmp;
    PlainProgram program;
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (!program.start(testbed.environment(programEnvironment(tmp))))
        return fail("lens-updater did not start under unshare -m -n");
    // The lens is asked for its information, then left alone.
    if (!waitUntil([&] { return testbed.writesTaken() >= 2 && testbed.readsServed() >= 6; }, 30000))
        return fail("the program did not talk to the lens", program.other);
    waitUntil([&] { return program.process.state() == QProcess::NotRunning; },
        int(qMax<qint64>(0, (quick() ? 2000 : kIdleSettleMs) - sinceStart.elapsed())));
    const int writesBefore = testbed.writesTaken();
    const ProcessActivity::Result r = ProcessActivity::measure(program.process.processId(), seconds * 1000);
    if (!r.ok)
        return fail("the program ended", program.other);
    std::fprintf(stderr, "lens connected, idle:\n%s", qPrintable(r.threads));
    std::printf("node_idle cpu_percent %.4f wakeups_per_s %.2f outside_network_per_s %.2f seconds %.1f "
                "lens_writes %d\n",
        r.cpuPercent, r.wakeupsPerSecond, r.wakeupsOutsideNetworkPerSecond, r.seconds,
        testbed.writesTaken() - writesBefore);
    return 0;
}

int measurePlugin(int runs)
{
    LensSimulator lens;
    lens.setModelName(kModel);
    lens.setModelCode(kCode);
    lens.unplug();
    HidrawLensTestbed testbed(&lens);
    QString why;
    if (!testbed.start(&why))
        return fail("no testbed", why);
    qint64 nodeAt = 0;
    QObject::connect(&testbed, &HidrawLensTestbed::nodeAdded, [&nodeAt] { nodeAt = monotonicNs(); });
    QTemporaryDir tmp;
    QProcessEnvironment env = programEnvironment(tmp);
    env.insert(QStringLiteral("LENS_PROBE_PAINT"), QStringLiteral("1"));
    PlainProgram program;
    if (!program.start(testbed.environment(env, { QStringLiteral(LENS_PROGRAM_PROBE) })))
        return fail("lens-updater did not start under unshare -m -n");
    if (!waitUntil([&] { return program.probes.contains(QStringLiteral("probe\tshown")); }, 30000))
        return fail("the window did not show", program.other);
    QTest::qWait(quick() ? 300 : 2000);

    std::vector<double> fromPlug, fromNode;
    for (int run = 0; run < runs; ++run) {
        const QString version = QStringLiteral("V1.0.%1").arg(run + 1);
        lens.setFirmwareVersion(version);
        // At any moment, unrelated to anything in the program.
        QTest::qWait(quick() ? 100 : 200 + int(QRandomGenerator::global()->bounded(1000)));
        program.probes.clear();
        nodeAt = 0;
        const qint64 pluggedAt = monotonicNs();
        lens.plug();
        qint64 paintedAt = 0;
        if (!waitUntil(
                [&] {
                    for (const QString &line : program.probes) {
                        const QStringList f = line.split(QLatin1Char('\t'));
                        if (f.value(1) == QLatin1String("painted") && f.value(3).contains(version)) {
                            paintedAt = f.value(2).toLongLong();
                            return true;
                        }
                    }
                    return false;
                },
                10000))
            return fail("the lens's information was not painted",
                program.probes.join(QLatin1Char('\n')) + program.other);
        fromPlug.push_back(double(paintedAt - pluggedAt) / 1e6);
        fromNode.push_back(nodeAt ? double(paintedAt - nodeAt) / 1e6 : 0.0);
        std::fprintf(stderr, "plug-in run %d: %.1f ms (%.1f ms from the node's arrival)\n", run + 1,
            fromPlug.back(), fromNode.back());
        lens.unplug();
        QTest::qWait(1000);
    }
    std::printf("node_plugin_ms %.1f max %.1f min %.1f from_node_ms %.1f runs %d\n", BenchFigures::median(fromPlug),
        *std::max_element(fromPlug.begin(), fromPlug.end()),
        *std::min_element(fromPlug.begin(), fromPlug.end()), BenchFigures::median(fromNode), runs);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // udev events of the node reach the program only when the testbed runs
    // under umockdev's preload itself.
    if (mode == "plugin" && !HidrawLensTestbed::preloadLibrary().isEmpty()
        && !qgetenv("LD_PRELOAD").contains("libumockdev-preload")) {
        QByteArray preload = HidrawLensTestbed::preloadLibrary().toLocal8Bit();
        if (!qgetenv("LD_PRELOAD").isEmpty())
            preload += ':' + qgetenv("LD_PRELOAD");
        qputenv("LD_PRELOAD", preload);
        execv("/proc/self/exe", argv);
        return fail("cannot start again under the umockdev preload");
    }
    QCoreApplication app(argc, argv);
    const int count = argc > 2 ? qMax(1, std::atoi(argv[2])) : 0;

    QString why;
    if (!HidrawLensTestbed::isAvailable(&why)) {
        std::printf("skipped: %s\n", why.toLocal8Bit().constData());
        return 0;
    }
    if (mode == "packet")
        return measurePackets(count ? qMax(10, count) : 20000);
    if (mode == "ratio")
        return measureRatio(count ? count : 20, !(argc > 3 && QByteArray(argv[3]) == "unpinned"));
    if (mode == "idle")
        return measureIdle(count ? count : 20);
    if (mode == "plugin")
        return measurePlugin(count ? count : 7);
    std::fprintf(stderr,
        "usage: %s packet [packets] | ratio [runs [unpinned]] | idle [seconds] | plugin [runs]\n", argv[0]);
    return 2;
}
