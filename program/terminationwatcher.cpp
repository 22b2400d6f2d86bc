/*
 * Turns SIGINT, SIGTERM and, on Unix, SIGHUP into the Qt signal terminationRequested, emitted from
 * the event loop rather than the signal handler. On Unix the handler writes the signal number as
 * one byte into a non-blocking self-pipe whose read end a socket notifier watches. Elsewhere the
 * handler bumps an atomic counter per signal, and a 50 ms timer polls them. Both paths end in
 * deliverPending(), which emits once per arrival with a running count; the destructor restores the
 * previous dispositions.
 */
#include "terminationwatcher.h"

#include <QSocketNotifier>
#include <QTimer>

#include <csignal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#else
#include <atomic>
#endif

namespace {

#ifdef Q_OS_UNIX

const int kSignals[] = { SIGINT, SIGTERM, SIGHUP };
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);

// The pipe the handler writes into; only plain ints are touched there.
int g_pipe[2] = { -1, -1 };
struct sigaction g_previous[kSignalCount];

extern "C" void onTermination(int signalNumber)
{
    // errno is saved and restored because write() may change it under the code the signal
    // interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds enough to end the program.
    if (::write(g_pipe[1], &byte, 1) < 0) { }
    errno = saved;
}

bool makePipe()
{
    if (::pipe(g_pipe) != 0)
        return false;
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return true;
}

#else

const int kSignals[] = { SIGINT, SIGTERM };
std::atomic<int> g_pending[2] = { { 0 }, { 0 } };
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free counter");

extern "C" void onTermination(int signalNumber)
{
    g_pending[signalNumber == SIGINT ? 0 : 1].fetch_add(1);
    // Some platforms reset a handler set with std::signal to the default on delivery, so it
    // installs itself again.
    std::signal(signalNumber, onTermination);
}

// Often enough to feel immediate, rarely enough to cost nothing.
constexpr int kPollMs = 50;

#endif

} // namespace

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (!makePipe())
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { deliverPending(); });
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action = {};
        action.sa_handler = onTermination;
        sigemptyset(&action.sa_mask);
        // Restarted: other system calls of the program are not disturbed;
        // poll() is never restarted and so still wakes up.
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
#else
    for (int signalNumber : kSignals)
        std::signal(signalNumber, onTermination);
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, [this] { deliverPending(); });
    m_poll->start(kPollMs);
#endif
}

TerminationWatcher::~TerminationWatcher()
{
#ifdef Q_OS_UNIX
    // When the pipe could not be made, no handlers were installed, so there is nothing to restore.
    if (g_pipe[0] < 0)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#else
    for (int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
#endif
}

int TerminationWatcher::wakeDescriptor() const
{
#ifdef Q_OS_UNIX
    return g_pipe[0];
#else
    return -1;
#endif
}

int TerminationWatcher::deliverPending()
{
    QList<int> arrived;
#ifdef Q_OS_UNIX
    if (g_pipe[0] < 0)
        return 0;
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        // An interrupted read is retried; end of file or any other error, such as EAGAIN once the
        // pipe is drained, ends the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            arrived << int(bytes[i]);
    }
#else
    for (int i = 0; i < 2; ++i) {
        // exchange(0) takes the whole count at once, so a signal arriving during delivery waits
        // for the next poll.
        for (int pending = g_pending[i].exchange(0); pending > 0; --pending)
            arrived << kSignals[i];
    }
#endif
    for (int signalNumber : arrived) {
        ++m_count;
        m_lastSignal = signalNumber;
        emit terminationRequested(signalNumber, m_count);
    }
    return arrived.size();
}

QString TerminationWatcher::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
#ifdef Q_OS_UNIX
    case SIGHUP:
        return QStringLiteral("SIGHUP");
#endif
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}
