/*
 * Runs a dbus-daemon child with the session configuration, reads the bus address it prints on
 * stdout, and stops it when the object is destroyed: SIGTERM first, then kill.
 */
#include "privatebus.h"

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // Killed only when it ignored SIGTERM for 3 s; the second wait reaps it.
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

bool PrivateBus::start()
{
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({ QStringLiteral("--session"), QStringLiteral("--nofork"),
        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1") });
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(10000)) {
        m_error = QStringLiteral("dbus-daemon: ") + m_daemon.errorString();
        return false;
    }
    QByteArray line;
    // Reads until a newline arrives or 10 s pass with no output; --print-address=1 writes the
    // address and a newline to stdout.
    while (!line.contains('\n') && m_daemon.waitForReadyRead(10000))
        line += m_daemon.readAllStandardOutput();
    // Without a newline indexOf gives -1 and left(-1) keeps the whole buffer.
    m_address = QString::fromUtf8(line.left(line.indexOf('\n'))).trimmed();
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address: ")
            + QString::fromLocal8Bit(m_daemon.readAllStandardError());
        return false;
    }
    return true;
}
