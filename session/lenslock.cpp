#include "lenslock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_DECLARE_LOGGING_CATEGORY(lcSession)

namespace {

// A name that is safe as a file name whatever the lens calls itself.
QString fileName(const QString &key)
{
    return QString::fromLatin1(
               QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32))
        + QLatin1String(".lock");
}

} // namespace

LensLock::LensLock() = default;

LensLock::~LensLock()
{
    unlock();
}

QString LensLock::hidKey(const QString &serialNumber)
{
    return QStringLiteral("hid:") + serialNumber;
}

QString LensLock::volumeKey(const QString &volumeId)
{
    return QStringLiteral("udisk:") + volumeId;
}

QString LensLock::folder()
{
#ifdef Q_OS_UNIX
    // Without a runtime folder (root, a bare SSH session) a folder of the
    // user's own in the temporary folder; asked of the toolkit, it would
    // warn on the terminal.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QLatin1String("/lens-updater-locks");
    return QDir::tempPath() + QStringLiteral("/lens-updater-locks-%1").arg(::getuid());
#else
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QLatin1String("/lens-updater-locks");
#endif
}

bool LensLock::tryLock(const QString &key)
{
    unlock();
    const QString dir = folder();
#ifdef Q_OS_UNIX
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
#else
    QDir().mkpath(dir);
#endif
    const QString path = dir + QLatin1Char('/') + fileName(key);
#ifdef Q_OS_UNIX
    // flock: held by the open file, so it ends with the process, and close
    // on exec so that no child keeps it.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // A lock that cannot be taken at all does not stop an update.
        qCWarning(lcSession) << "cannot open the lens lock" << path;
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        if (!busy)
            qCWarning(lcSession) << "cannot take the lens lock" << path;
        return !busy;
    }
    m_fd = fd;
    return true;
#else
    m_lockFile.reset(new QLockFile(path));
    m_lockFile->setStaleLockTime(0); // stale only when its process is gone
    if (m_lockFile->tryLock(0))
        return true;
    const bool busy = m_lockFile->error() == QLockFile::LockFailedError;
    m_lockFile.reset();
    return !busy;
#endif
}

void LensLock::unlock()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
#endif
    m_lockFile.reset();
}

bool LensLock::isLocked() const
{
    return m_fd >= 0 || m_lockFile;
}
