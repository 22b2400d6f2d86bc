/*
 * Measures another process's CPU time and context switches from each thread's /proc status and
 * schedstat files. measure takes a first snapshot. Then, every 50 ms, a timer in a local event
 * loop takes another snapshot, subtracts it per thread, sums the differences into one interval and
 * adds them to per-thread totals. The loop ends when a snapshot comes back empty or the requested
 * time has passed. Afterwards, intervals near network-thread activity are set aside to give a
 * separate wake-up rate.
 */
#include "processactivity.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTimer>

#include <vector>

namespace {

constexpr int kSampleMs = 50;

struct ThreadSample
{
    QString name;
    long long switches = 0;
    long long cpuNs = 0;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMap<QString, ThreadSample> sample(qint64 pid)
{
    QMap<QString, ThreadSample> threads;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = base + QLatin1Char('/') + tid;
        const QByteArray status = readFile(dir + QStringLiteral("/status"));
        const QByteArray sched = readFile(dir + QStringLiteral("/schedstat"));
        // A file that cannot be opened or reads empty leaves that thread out of this sample.
        if (status.isEmpty() || sched.isEmpty())
            continue;
        ThreadSample t;
        t.name = QString::fromUtf8(readFile(dir + QStringLiteral("/comm"))).trimmed();
        for (const QByteArray &line : status.split('\n')) {
            // Voluntary and involuntary switches are both counted as wake-ups, summing the number
            // after each colon.
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                t.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        // The first field of schedstat is the thread's time on the CPU in nanoseconds.
        t.cpuNs = sched.split(' ').value(0).toLongLong();
        threads.insert(tid, t);
    }
    return threads;
}

bool isNetworkThread(const QString &name)
{
    return name.startsWith(QLatin1String("QNetworkAccess"))
        || name.startsWith(QLatin1String("Thread (pooled)"));
}

} // namespace

ProcessActivity::Result ProcessActivity::measure(qint64 pid, int ms)
{
    Result result;
    struct Interval
    {
        long long switches = 0;
        long long cpuNs = 0;
        bool network = false;
    };
    std::vector<Interval> intervals;
    QMap<QString, ThreadSample> totals; // per thread over the whole time
    QMap<QString, ThreadSample> previous = sample(pid);
    // No readable task directory at the start leaves result.ok false.
    if (previous.isEmpty())
        return result;

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const QMap<QString, ThreadSample> now = sample(pid);
        if (now.isEmpty()) {
            loop.quit();
            return;
        }
        Interval interval;
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            // A thread new since the last sample gets a zeroed sample, so all of its counters fall
            // into this interval.
            const ThreadSample before = previous.value(it.key());
            const long long switches = it->switches - before.switches;
            const long long cpuNs = it->cpuNs - before.cpuNs;
            interval.switches += switches;
            interval.cpuNs += cpuNs;
            // An interval is marked as network only when such a thread actually switched in it.
            if (switches > 0 && isNetworkThread(it->name))
                interval.network = true;
            ThreadSample &total = totals[it.key()];
            total.name = it->name;
            total.switches += switches;
            total.cpuNs += cpuNs;
        }
        intervals.push_back(interval);
        previous = now;
        if (clock.elapsed() >= ms)
            loop.quit();
    });
    tick.start(kSampleMs);
    loop.exec();
    // If the process vanished before the first tick, there are no intervals and ok stays false.
    if (intervals.empty())
        return result;

    result.seconds = double(clock.elapsed()) / 1000.0;
    long long switches = 0, cpuNs = 0, outsideSwitches = 0;
    int outsideIntervals = 0;
    for (size_t i = 0; i < intervals.size(); ++i) {
        switches += intervals[i].switches;
        cpuNs += intervals[i].cpuNs;
        // An interval is left out when it or either neighbour had network activity; network only
        // in interval 5 drops intervals 4, 5 and 6.
        const bool nearNetwork = intervals[i].network || (i > 0 && intervals[i - 1].network)
            || (i + 1 < intervals.size() && intervals[i + 1].network);
        if (!nearNetwork) {
            outsideSwitches += intervals[i].switches;
            ++outsideIntervals;
        }
    }
    // The kept time is the measured time spread evenly over the intervals: 2 s over 40 intervals
    // with 34 kept gives 1.7 s.
    const double perInterval = result.seconds / double(intervals.size());
    result.outsideSeconds = perInterval * outsideIntervals;
    // cpuNs is summed over all threads, so the figure is in units of one core and can exceed 100.
    result.cpuPercent = 100.0 * double(cpuNs) / 1e9 / result.seconds;
    result.wakeupsPerSecond = double(switches) / result.seconds;
    result.wakeupsOutsideNetworkPerSecond
        = result.outsideSeconds > 0 ? double(outsideSwitches) / result.outsideSeconds : 0;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        result.threads += QStringLiteral("  thread %1 %2: %3 wake-ups, %4 ms CPU\n")
                              .arg(it.key(), it->name)
                              .arg(it->switches)
                              .arg(double(it->cpuNs) / 1e6, 0, 'f', 2);
    result.ok = true;
    return result;
}
