// lens-update's figures for scripts/perf.sh, each printed as a
// "<key> <value> ..." line on stdout:
//
//   bench_terminal wait [SECONDS]   CPU and wake-ups of lens-update waiting for
//       a lens that does not come (update --wait), in a mount namespace and a
//       network of its own, sampled from outside through /proc;
//   bench_terminal image [RUNS]     a U-disk update of a 14 MiB image from the
//       local HTTPS server onto a FAT lens volume (fusefat): the time from the
//       last byte of the download to the first byte written onto the volume
//       (lens-update's own path, in this process, median of RUNS), and the
//       peak resident memory of the lens-update program through the same
//       update against the same update of a 64 KiB image.
//
// With LENS_BENCH_QUICK=1 every mode runs once and briefly: it shows that the
// bench still works, not a figure.
#include "bench/common/benchfigures.h"
#include "bench/common/processactivity.h"
#include "cli/clioptions.h"
#include "cli/commandrunner.h"
#include "cli/terminal.h"
#include "net/devicefirmwareprocess.h"
#include "tools/fwserver/firmwareserver.h"
#include "tools/testca/testca.h"
#include "tools/udisklens/udisklensvolume.h"
#include "tools/windowharness/windowharness.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kModel = QStringLiteral("AF 56mm F1.8 Z");
const QString kCode = QStringLiteral("58G31");
const QString kOld = QStringLiteral("V1.0.0");
constexpr int kLargeImage = 14 * 1024 * 1024;
constexpr int kSmallImage = 64 * 1024;

bool quick()
{
    return qEnvironmentVariableIntValue("LENS_BENCH_QUICK") != 0;
}

int fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "bench_terminal: %s\n%s\n", what, detail.toLocal8Bit().constData());
    return 1;
}

qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Its own single-instance key, settings, history and log.
QProcessEnvironment quietEnvironment(const QTemporaryDir &tmp)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME" })
        env.insert(QLatin1String(name), tmp.path());
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

int measureWait(int seconds)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        return fail("unshare is missing (util-linux)");
    QTemporaryDir tmp;
    QProcess program;
    program.setProcessEnvironment(quietEnvironment(tmp));
    program.setStandardOutputFile(QProcess::nullDevice());
    // Kept, so that a failed run says why.
    const QString errors = tmp.filePath(QStringLiteral("stderr"));
    program.setStandardErrorFile(errors);
    // Other programs' mounts and network stay out of sight.
    program.start(unshare,
        { QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("--"), QStringLiteral(LENS_PERF_CLI),
            QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--wait"),
            QStringLiteral("3600"),
            // Lens volumes mounted before the start (by tests) are copied into
            // the namespace too; none of them is waited for.
            QStringLiteral("--volumes-under"), tmp.path() });
    if (!program.waitForStarted(10000))
        return fail("lens-update did not start under unshare -m -n");
    BenchFigures::waitFor([] { return false; }, quick() ? 500 : 3000);
    const ProcessActivity::Result r = ProcessActivity::measure(program.processId(), seconds * 1000);
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    if (!r.ok)
        return fail("lens-update ended early");
    std::fprintf(stderr, "lens-update waiting for a lens:\n%s", qPrintable(r.threads));
    std::printf("terminal_wait cpu_percent %.4f wakeups_per_s %.2f seconds %.1f\n", r.cpuPercent,
        r.wakeupsPerSecond, r.seconds);
    return 0;
}

// The first write into any file of a folder but the lens's information file,
// seen by inotify on a thread of its own.
class FirstWrite
{
public:
    explicit FirstWrite(const QString &folder)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MODIFY);
        m_thread = std::thread([this] { run(); });
    }
    ~FirstWrite()
    {
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    void reset() { m_at = 0; }
    qint64 at() const { return m_at; }

private:
    void run()
    {
        alignas(inotify_event) char buffer[4096];
        while (!m_stop) {
            pollfd p { m_fd, POLLIN, 0 };
            if (poll(&p, 1, 50) <= 0)
                continue;
            const qint64 now = monotonicNs();
            const ssize_t n = read(m_fd, buffer, sizeof(buffer));
            for (ssize_t i = 0; i < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + i);
                const QByteArray name(event->len ? event->name : "");
                if (!name.startsWith("DeviceInformation") && m_at == 0)
                    m_at = now;
                i += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }
    int m_fd = -1;
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_at { 0 };
    std::thread m_thread;
};

// The update set up: the server, a lens volume, what lens-update is told.
struct ImageBed
{
    FirmwareServer server;
    UdiskLensVolume volume;
    int round = 0;

    QString start()
    {
        QString reason;
        if (!UdiskLensVolume::canMount(&reason))
            return QStringLiteral("no lens volume: ") + reason;
        if (!TestCa::startServer(server))
            return QStringLiteral("no server");
        if (!volume.mount(48 << 20))
            return QStringLiteral("cannot mount: ") + volume.errorString();
        return QString();
    }
    // A new version of `size` bytes on the server, the lens on the old one.
    QString offer(int size)
    {
        ++round;
        const QString version = QStringLiteral("V2.0.%1").arg(round);
        server.addModel(kCode, version, QStringLiteral("<p>notes</p>"), QStringLiteral("AF56"), kModel,
            QByteArray(), WindowHarness::firmwareImage(kModel, size, quint32(round)));
        volume.stopLens();
        volume.removeDeviceInformation();
        volume.writeDeviceInformation(kModel, kOld);
        volume.setTakeDelay(20);
        volume.setComeBack(version, 50);
        volume.startLens();
        return version;
    }
    QStringList arguments() const
    {
        return { QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--server"),
            server.origin(), QStringLiteral("--ca-file"), TestCa::directory() + QStringLiteral("/ca.pem"),
            QStringLiteral("--volumes-under"), QFileInfo(volume.rootPath()).path() };
    }
};

// A field of /proc/<pid>/status in kB; -1 once the process is gone.
long statusKb(qint64 pid, const char *field)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// lens-update as its own process; its peak resident memory in kB, read
// from /proc while it runs (the kernel's high-water mark only grows; the
// last reading is a few milliseconds before its end, well after its peak).
long peakOfProgram(ImageBed &bed, int *exitCode)
{
    QTemporaryDir tmp;
    QProcess program;
    program.setProcessEnvironment(quietEnvironment(tmp));
    program.setStandardOutputFile(QProcess::nullDevice());
    // Kept, so that a failed run says why.
    const QString errors = tmp.filePath(QStringLiteral("stderr"));
    program.setStandardErrorFile(errors);
    program.start(QStringLiteral(LENS_PERF_CLI), bed.arguments());
    if (!program.waitForStarted(10000))
        return -1;
    const qint64 pid = program.processId();
    long peak = -1;
    // The server and the lens run in this event loop meanwhile.
    const bool ended = BenchFigures::waitFor(
        [&] {
            peak = std::max(peak, statusKb(pid, "VmHWM"));
            return program.state() == QProcess::NotRunning;
        },
        300000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
        return -1;
    }
    *exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : 128;
    if (*exitCode != 0) {
        QFile said(errors);
        if (said.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "lens-update said:\n%s\n", said.readAll().right(4000).constData());
        QDirIterator logs(tmp.path(), { QStringLiteral("*.log") }, QDir::Files, QDirIterator::Subdirectories);
        while (logs.hasNext()) {
            QFile log(logs.next());
            if (log.open(QIODevice::ReadOnly))
                std::fprintf(stderr, "its log:\n%s\n", log.readAll().right(6000).constData());
        }
    }
    return peak;
}

int measureImage(int runs)
{
    // Before any thread starts: the lens volume and the updates stay in a
    // mount namespace of their own.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("cannot make a mount namespace of its own (root needed)");
    ImageBed bed;
    const QString problem = bed.start();
    if (!problem.isEmpty())
        return fail("cannot set up", problem);
    FirstWrite firstWrite(bed.volume.rootPath());
    if (!firstWrite.ok())
        return fail("no inotify");
    const int large = quick() ? kSmallImage * 4 : kLargeImage;

    // The download's end to the first byte written, in lens-update's own
    // path (CommandRunner) in this process; its words go nowhere.
    std::vector<double> latencies;
    const int savedOut = dup(STDOUT_FILENO);
    const int nullFd = open("/dev/null", O_WRONLY);
    for (int run = 0; run < runs; ++run) {
        bed.offer(large);
        CliOptions options;
        options.command = CliOptions::Command::Update;
        options.assumeYes = true;
        options.serverOrigin = bed.server.origin();
        options.volumesUnder = QFileInfo(bed.volume.rootPath()).path();
        Terminal terminal;
        terminal.setInteractive(false);
        std::fflush(stdout);
        dup2(nullFd, STDOUT_FILENO);
        CommandRunner runner(options, &terminal);
        int exitCode = -1;
        QObject::connect(&runner, &CommandRunner::finished, [&exitCode](int code) { exitCode = code; });
        qint64 downloadEnd = 0;
        firstWrite.reset();
        runner.start();
        auto *client = runner.findChild<DeviceFirmwareProcess *>();
        if (client) {
            QObject::connect(client, &DeviceFirmwareProcess::fileDownloadProcess,
                [&downloadEnd](qint64 received, qint64 total) {
                    if (total > 0 && received == total && downloadEnd == 0)
                        downloadEnd = monotonicNs();
                });
        }
        const bool ended = BenchFigures::waitFor([&] { return exitCode >= 0; }, 120000);
        std::fflush(stdout);
        dup2(savedOut, STDOUT_FILENO);
        if (!client)
            return fail("no network client in lens-update's runner");
        if (!ended || exitCode != 0)
            return fail("lens-update's update did not succeed", QStringLiteral("exit code %1").arg(exitCode));
        if (downloadEnd == 0 || firstWrite.at() == 0)
            return fail("the download's end or the first write was not seen");
        latencies.push_back(double(firstWrite.at() - downloadEnd) / 1e6);
        std::fprintf(stderr, "run %d: %d bytes, download end to first byte written %.2f ms\n", run + 1, large,
            latencies.back());
    }
    close(nullFd);
    close(savedOut);

    // Peak memory of the program itself, the large image against a small one.
    long peakSmall = -1, peakLarge = -1;
    for (const int size : { kSmallImage, large }) {
        bed.offer(size);
        int exitCode = -1;
        const long peak = peakOfProgram(bed, &exitCode);
        if (peak < 0 || exitCode != 0)
            return fail(
                "lens-update as a program did not succeed", QStringLiteral("exit code %1").arg(exitCode));
        (size == kSmallImage ? peakSmall : peakLarge) = peak;
        std::fprintf(stderr, "lens-update with %d bytes: peak %ld kB\n", size, peak);
    }
    const double aboveMb = double(peakLarge - peakSmall) / 1024.0;
    const double imageMb = double(large - kSmallImage) / (1024.0 * 1024.0);
    std::printf("terminal_image first_write_ms %.2f max %.2f min %.2f runs %d image_bytes %d "
                "peak_mb %.1f peak_small_mb %.1f above_mb %.1f above_per_image %.2f\n",
        BenchFigures::median(latencies), *std::max_element(latencies.begin(), latencies.end()),
        *std::min_element(latencies.begin(), latencies.end()), runs, large, peakLarge / 1024.0,
        peakSmall / 1024.0, aboveMb, aboveMb / imageMb);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Settings, history, logs and locks of the runs in this process stay here.
    QTemporaryDir home;
    for (const char *name : { "TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME" })
        qputenv(name, home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lens.*.debug=false\nlens.*.info=false"));
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
    if (mode == "wait")
        return measureWait(count ? count : 20);
    if (mode == "image")
        return measureImage(count ? count : 7);
    std::fprintf(stderr, "usage: %s wait [seconds] | image [runs]\n", argv[0]);
    return 2;
}
