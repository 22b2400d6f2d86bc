/*
 * Runs the program under test as a child with a preloaded shim, sends it text commands on stdin,
 * and turns the shim's tab-separated stderr lines into state (page, labels, notices, boxes,
 * progress) that the wait methods poll. collect is the one parser: it runs on each
 * readyReadStandardError and again after the process ends or a wait times out, so late lines still
 * count. As root, and when a trial unshare succeeds, the program starts inside a private mount
 * namespace through a shell that detaches other tests' lens volumes before exec.
 */
#include "shimmedprogram.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <functional>

#include <sys/types.h>
#include <unistd.h>

ShimmedProgram::ShimmedProgram(QObject *parent)
    : QObject(parent)
{
    // Parsing as output arrives keeps the state current while waitUntil spins the event loop.
    connect(&m_process, &QProcess::readyReadStandardError, this, &ShimmedProgram::collect);
}

ShimmedProgram::~ShimmedProgram()
{
    // No close command here: a running program is killed outright.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString ShimmedProgram::shimLibrary()
{
    return QStringLiteral(LENS_WINDOW_SHIM);
}

QString ShimmedProgram::caFile()
{
    return QStringLiteral(LENS_PROGRAM_CERTS "/ca.pem");
}

QString ShimmedProgram::serverCertificateFile()
{
    return QStringLiteral(LENS_PROGRAM_CERTS "/server.pem");
}

QString ShimmedProgram::serverKeyFile()
{
    return QStringLiteral(LENS_PROGRAM_CERTS "/server.key");
}

bool ShimmedProgram::start(const QString &program, QProcessEnvironment env, const QString &proxy)
{
    // The CA is always set; the proxy only when given, so otherwise the program keeps its own
    // proxy settings.
    env.insert(QStringLiteral("LENS_SHIM_CA"), caFile());
    if (!proxy.isEmpty())
        env.insert(QStringLiteral("LENS_SHIM_PROXY"), proxy);
    // The window watches every mounted volume: as root, the program gets a
    // mount namespace of its own in which lens volumes of other tests are
    // detached (all but the test's own, when it set LENS_SHIM_KEEP_VOLUME).
    // The preloads only go to the program itself.
    static const bool canIsolate = ::geteuid() == 0
        && QProcess::execute(QStringLiteral("unshare"),
               { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                   QStringLiteral("true") })
            == 0;
    // canIsolate is computed once per process, from effective root and a trial unshare exiting 0.
    if (canIsolate) {
        // The preloads move to LENS_SHIM_PRELOAD so unshare, sh, awk and umount run without the
        // shim; the script restores LD_PRELOAD only for the final exec.
        env.insert(QStringLiteral("LENS_SHIM_PRELOAD"), env.value(QStringLiteral("LD_PRELOAD")));
        env.remove(QStringLiteral("LD_PRELOAD"));
        // Every mount point other than LENS_SHIM_KEEP_VOLUME that holds DeviceInformation.txt is
        // lazily unmounted, which detaches it even when busy; then "$@" is exec'd.
        const QString hideOthers = QStringLiteral(
            "awk '{print $2}' /proc/self/mounts | while read -r m; do "
            "[ \"$m\" != \"$LENS_SHIM_KEEP_VOLUME\" ] && [ -f \"$m/DeviceInformation.txt\" ] "
            "&& umount -l \"$m\"; done; "
            "LD_PRELOAD=\"$LENS_SHIM_PRELOAD\" exec \"$@\"");
        // After the -c script, "sh" fills $0 and program becomes $1, so "$@" is the program alone.
        m_process.setProgram(QStringLiteral("unshare"));
        m_process.setArguments({ QStringLiteral("--mount"), QStringLiteral("--propagation"),
            QStringLiteral("private"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
            hideOthers, QStringLiteral("sh"), program });
    } else {
        m_process.setProgram(program);
    }
    m_process.setProcessEnvironment(env);
    // The program's stdout is not looked at; stdin carries the commands.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start();
    return m_process.waitForStarted(30000);
}

bool ShimmedProgram::quit()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    // The shim clicks button_close on this command; on time-out the program is killed and false
    // returned.
    m_process.write("close\n");
    if (m_process.waitForFinished(15000)) {
        collect();
        return true;
    }
    m_process.kill();
    m_process.waitForFinished(10000);
    return false;
}

bool ShimmedProgram::terminate(int signalNumber)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(m_process.processId()), signalNumber);
    if (m_process.waitForFinished(15000)) {
        collect();
        return true;
    }
    m_process.kill();
    m_process.waitForFinished(10000);
    return false;
}

void ShimmedProgram::click(const QString &button)
{
    // Not acknowledged: a missing or disabled button makes the shim report "refused", which
    // reaches only the transcript.
    m_process.write("click " + button.toUtf8() + '\n');
}

bool ShimmedProgram::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // On time-out or exit the remaining stderr is parsed and the condition checked once more,
        // so a line written just before the end still counts.
        if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning) {
            collect();
            return done();
        }
        // qWait runs the event loop, which delivers readyReadStandardError and so calls collect.
        QTest::qWait(10);
    }
    return true;
}

bool ShimmedProgram::waitForPage(const QString &page, int timeoutMs)
{
    return waitUntil([&] { return m_page == page; }, timeoutMs);
}

bool ShimmedProgram::waitForLabel(const QString &name, const QString &text, int timeoutMs)
{
    return waitUntil([&] { return m_labels.value(name) == text; }, timeoutMs);
}

bool ShimmedProgram::waitForNotice(const QString &text, int timeoutMs)
{
    return waitUntil([&] { return m_notices.contains(text); }, timeoutMs);
}

bool ShimmedProgram::waitForProgress(int value, int timeoutMs)
{
    // m_progress keeps every value reported, so a value passed earlier satisfies the wait even
    // after the bar moved on.
    return waitUntil([&] { return m_progress.contains(value); }, timeoutMs);
}

bool ShimmedProgram::waitForOutput(const QString &fragment, int count, int timeoutMs)
{
    return waitUntil([&] { return outputCount(fragment) >= count; }, timeoutMs);
}

bool ShimmedProgram::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

int ShimmedProgram::exitCode() const
{
    // A crash or kill gives -1 instead of a stale exit code.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ShimmedProgram::collect()
{
    // Bytes after the last newline stay in m_partial until a later read completes the line.
    m_partial += m_process.readAllStandardError();
    int end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
        const QStringList f = line.split(QLatin1Char('\t'));
        // Lines that do not start with a "shim" field or have fewer than three fields go to
        // m_other unchanged, where outputCount searches them; "shim\tpage" alone lands there.
        if (f.size() < 3 || f.at(0) != QLatin1String("shim")) {
            m_other += line + QLatin1Char('\n');
            continue;
        }
        // mid(5) drops the leading "shim\t", leaving for example "page\tready".
        m_transcript << line.mid(5);
        const QString &kind = f.at(1);
        // Label text is rejoined from the fourth field on, so a text containing tabs is kept
        // whole; kinds not named here, such as "refused", reach only the transcript.
        if (kind == QLatin1String("page"))
            m_page = f.at(2);
        else if (kind == QLatin1String("label") && f.size() >= 4)
            m_labels.insert(f.at(2), f.mid(3).join(QLatin1Char('\t')));
        else if (kind == QLatin1String("notice"))
            m_notices << f.at(2);
        else if (kind == QLatin1String("box"))
            m_boxes << f.at(2);
        else if (kind == QLatin1String("progress"))
            m_progress << f.at(2).toInt();
    }
}
