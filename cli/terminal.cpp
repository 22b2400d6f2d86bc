/*
 * Implements Terminal. Every output passes through write(), which sends stdout text to stderr when
 * that mode is set, drops stdout once its reader has left, and records any other stdout failure
 * for finish(). print, printError, ask and startProgress call endProgress first, so a redrawn bar
 * line is closed before other text appears. ask reads its answer through readAnswer; on Unix that
 * function polls the termination watcher's wake descriptor alongside stdin.
 */
#include "terminal.h"

#include "exitcode.h"
#include "program/terminationwatcher.h"
#include "progressmeter.h"

#include <QCoreApplication>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#define LENS_ISATTY _isatty
#define LENS_FILENO _fileno
#else
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#define LENS_ISATTY isatty
#define LENS_FILENO fileno
#endif

namespace {

constexpr int kBarWidth = 30;
// Redraw no more often than this; a transfer acknowledges far faster.
constexpr qint64 kRedrawMs = 100;
// Plain lines every this many percent.
constexpr int kPlainStep = 10;

} // namespace

// Interactivity is decided once, from stdout, at construction. setInteractive overrides it later.
Terminal::Terminal()
    : m_interactive(LENS_ISATTY(LENS_FILENO(stdout)) != 0)
{
}

void Terminal::write(FILE *stream, const QString &text)
{
    // The redirect happens before the closed check, so text meant for stderr is not lost when
    // stdout has closed.
    if (stream == stdout && m_textToStderr)
        stream = stderr;
    if (stream == stdout && m_outputClosed)
        return;
    const QByteArray bytes = text.toLocal8Bit();
    // errno is cleared so that a failure which sets no errno is reported as EIO below.
    errno = 0;
    const bool written
        = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size())
        && std::fflush(stream) == 0;
    // Failures on stderr are ignored; only stdout failures are recorded.
    if (written || stream != stdout)
        return;
    // A reader that went away (`| head`) ends nothing the program is doing:
    // SIGPIPE is ignored, and what follows is dropped. Any other failure
    // (a full disk, `> /dev/full`) lost what the user asked for.
    const int error = errno;
    m_outputClosed = true;
    std::clearerr(stdout);
    // EPIPE leaves m_outputError empty, so finish() keeps the exit code unchanged.
    if (error != EPIPE)
        m_outputError = QString::fromLocal8Bit(std::strerror(error ? error : EIO));
}

// One line from stdin, without its line end; false at end of input, or
// when a termination signal arrived first (then already delivered).
bool Terminal::readAnswer(QByteArray *line)
{
#ifdef Q_OS_UNIX
    // Without a watcher the descriptor is -1, and poll watches stdin alone with no timeout.
    const int wake = m_watcher ? m_watcher->wakeDescriptor() : -1;
    for (;;) {
        struct pollfd fds[2] = { { STDIN_FILENO, POLLIN, 0 }, { wake, POLLIN, 0 } };
        const int n = ::poll(fds, wake >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // The wake descriptor is checked before stdin, so a signal wins even when input is also
        // ready. The newline ends the prompt line before the signal is delivered.
        if (wake >= 0 && (fds[1].revents & POLLIN)) {
            write(stdout, QStringLiteral("\n"));
            m_watcher->deliverPending();
            return false;
        }
        // POLLNVAL means stdin is not open. Hangup and error fall through to read, which then
        // returns 0 or -1.
        if (fds[0].revents & POLLNVAL)
            return false;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // A byte at a time, so that nothing after the line is taken.
        char c;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // At end of input, a partial line without a newline still counts as an answer. A read
        // error ends the same way.
        if (got <= 0)
            return !line->isEmpty();
        if (c == '\n')
            return true;
        line->append(c);
    }
#else
    // Here the read blocks in getline, and nothing can end the wait early.
    std::string text;
    if (!std::getline(std::cin, text))
        return false;
    *line = QByteArray::fromStdString(text);
    return true;
#endif
}

void Terminal::print(const QString &text)
{
    endProgress();
    write(stdout, text + QLatin1Char('\n'));
}

void Terminal::printResult(const QString &text)
{
    endProgress();
    // Clears the stderr mode only for this one write, so the final object reaches stdout, then
    // restores it.
    const bool toStderr = m_textToStderr;
    m_textToStderr = false;
    write(stdout, text + QLatin1Char('\n'));
    m_textToStderr = toStderr;
}

int Terminal::finish(int exitCode)
{
    if (m_outputError.isEmpty())
        return exitCode;
    write(stderr,
        QStringLiteral("lens-update: ")
            + QCoreApplication::translate("Terminal", "无法写入标准输出：%1").arg(m_outputError)
            + QLatin1Char('\n'));
    return exitCode == ExitCode::Success ? int(ExitCode::Failure) : exitCode;
}

void Terminal::printError(const QString &text)
{
    endProgress();
    write(stderr, text + QLatin1Char('\n'));
}

bool Terminal::inputIsTerminal()
{
    return LENS_ISATTY(LENS_FILENO(stdin)) != 0;
}

bool Terminal::ask(const QString &question, bool assumeYes, bool defaultYes)
{
    endProgress();
    const QString choices = defaultYes ? QCoreApplication::translate("Terminal", "[Y/n]")
                                       : QCoreApplication::translate("Terminal", "[y/N]");
    const QString prompt = question + QLatin1Char(' ') + choices + QLatin1Char(' ');
    if (assumeYes) {
        write(stdout, prompt + QCoreApplication::translate("Terminal", "y (--yes)") + QLatin1Char('\n'));
        return true;
    }
    write(stdout, prompt);
    // This count is taken before waiting. If it changed, readAnswer has delivered a signal and
    // already printed a newline, so "no answer" is not added.
    const int delivered = m_watcher ? m_watcher->count() : 0;
    QByteArray line;
    if (!readAnswer(&line)) {
        if (!m_watcher || m_watcher->count() == delivered)
            write(stdout, QCoreApplication::translate("Terminal", "n (no answer)") + QLatin1Char('\n'));
        return false;
    }
    // For example, " YES\r" becomes "yes".
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    if (answer.isEmpty())
        return defaultYes;
    return answer == QLatin1String("y") || answer == QLatin1String("yes") || answer == QStringLiteral("是");
}

void Terminal::startProgress(const QString &label)
{
    endProgress();
    m_label = label;
    // The reset values make the first progress() call draw at once.
    m_lastPlainStep = -1;
    m_lastDrawMs = -1;
    m_clock.start();
    m_progressShown = true;
    // A plain output gets the label on a line of its own. An interactive one repeats the label in
    // every redraw.
    if (!m_interactive)
        write(stdout, label + QLatin1Char('\n'));
}

void Terminal::progress(const ProgressMeter &meter, double percent)
{
    // A progress() call without startProgress begins an unlabelled display.
    if (!m_progressShown)
        startProgress(QString());
    const qint64 now = m_clock.elapsed();
    if (m_interactive) {
        // Redraws are throttled to one per 100 ms, but 100 % is always drawn so the last frame
        // shows completion.
        if (m_lastDrawMs >= 0 && now - m_lastDrawMs < kRedrawMs && percent < 100.0)
            return;
        m_lastDrawMs = now;
        // \r and the erase-to-end-of-line sequence keep it on one line.
        write(stdout,
            QStringLiteral("\r\x1b[K") + m_label + QLatin1Char(' ') + ProgressMeter::bar(percent, kBarWidth)
                + QLatin1Char(' ') + meter.text(percent, now));
        return;
    }
    // Step is floor(percent / 10), and a step is printed only once. Moving from 15 % to 47 %
    // prints a single line, at step 4. 100 % gives step 10.
    const int step = int(std::floor(percent / kPlainStep));
    if (step <= m_lastPlainStep)
        return;
    m_lastPlainStep = step;
    write(stdout, QStringLiteral("  ") + meter.text(percent, now) + QLatin1Char('\n'));
}

void Terminal::endProgress()
{
    if (!m_progressShown)
        return;
    m_progressShown = false;
    // Only the redrawn line lacks an ending newline. Plain lines already end with one.
    if (m_interactive)
        write(stdout, QStringLiteral("\n"));
}
