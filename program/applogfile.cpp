/*
 * Routes Qt messages of the lens.* categories into a size-limited file and passes them on to the
 * handler installed before. The static handler finds the instance through the atomic current,
 * since Qt's handler is a plain function. write() formats and redacts the line outside the lock.
 * Under the mutex it opens the file lazily, rotates it to .1 when the line would push it past the
 * limit, and flushes each line. A failed open is reported once, and every later write is then
 * skipped.
 */
#include "applogfile.h"

#include "statefolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QRegularExpression>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<AppLogFile *> current { nullptr };
std::atomic<QtMessageHandler> previousHandler { nullptr };

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

} // namespace

AppLogFile::AppLogFile(const QString &path, qint64 limit)
    : m_path(path)
    , m_limit(limit)
    , m_file(path)
{
}

AppLogFile::~AppLogFile()
{
    if (m_installed) {
        // Cleared before the handler is restored, so a message arriving in between finds no
        // instance and goes only to the previous handler.
        current = nullptr;
        qInstallMessageHandler(m_previous);
    }
}

void AppLogFile::install()
{
    if (m_installed)
        return;
    m_installed = true;
    current = this;
    // Qt hands back its default handler when none was installed.
    m_previous = qInstallMessageHandler(&AppLogFile::handler);
    previousHandler = m_previous;
}

QString AppLogFile::path() const
{
    return m_path;
}

QString AppLogFile::previousPath() const
{
    return m_path + QStringLiteral(".1");
}

void AppLogFile::useDefaultRules()
{
    QLoggingCategory::setFilterRules(QStringLiteral("lens.*.debug=false"));
}

QString AppLogFile::defaultPath(const QString &name)
{
    return StateFolder::path() + QLatin1Char('/') + name + QStringLiteral(".log");
}

QString AppLogFile::redact(const QString &message)
{
    // The server query carries the lens's serial number.
    static const QRegularExpression serial(QStringLiteral("([?&]sn=)[^&#\\s\"']*"));
    QString out = message;
    // For example "?sn=ABC123&v=2" becomes "?sn=(hidden)&v=2"; the value ends at &, #, whitespace
    // or a quote.
    out.replace(serial, QStringLiteral("\\1(hidden)"));
    // One line per message in the file.
    out.replace(QLatin1Char('\n'), QStringLiteral(" | "));
    return out;
}

void AppLogFile::setEcho(bool echo)
{
    m_echo = echo;
}

void AppLogFile::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    AppLogFile *self = current.load();
    // Only lens.* messages reach the file; with echo off they stop there.
    if (self && context.category && qstrncmp(context.category, "lens.", 5) == 0) {
        self->write(type, context.category, message);
        if (!self->m_echo)
            return;
    }
    if (QtMessageHandler previous = previousHandler.load())
        previous(type, context, message);
}

bool AppLogFile::openForAppend()
{
    if (m_file.isOpen())
        return true;
    if (m_failed)
        return false;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        // Said once on stderr; the program runs on without its log.
        m_failed = true;
        fprintf(
            stderr, "cannot write the log %s: %s\n", qPrintable(m_path), qPrintable(m_file.errorString()));
        return false;
    }
    return true;
}

void AppLogFile::rotate()
{
    m_file.close();
    QFile::remove(previousPath());
    // The old .1 is removed first because QFile::rename does not replace an existing target.
    QFile::rename(m_path, previousPath());
}

void AppLogFile::write(QtMsgType type, const char *category, const QString &message)
{
    const QByteArray line = QStringLiteral("%1 %2 %3: %4\n")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                                    QLatin1String(levelName(type)), QLatin1String(category), redact(message))
                                .toUtf8();
    QMutexLocker lock(&m_mutex);
    if (!openForAppend())
        return;
    // An empty file is never rotated, so a line longer than the limit is still written, cut to the
    // limit's length.
    if (m_file.size() > 0 && m_file.size() + line.size() > m_limit) {
        rotate();
        if (!openForAppend())
            return;
    }
    m_file.write(line.left(int(m_limit)));
    m_file.flush();
}
