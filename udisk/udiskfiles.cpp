#include "udiskfiles.h"

#include "udisklog.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#else
#include <QFileInfo>
#include <QStorageInfo>
#ifdef Q_OS_WIN
#include <io.h>
#endif
#endif

namespace UdiskFiles {

namespace {

    const char kInfoFileName[] = "DeviceInformation.txt";
    const char kFirmwareFileName[] = "Fw.dat";
    // The image is written under this name and renamed once whole. A short
    // upper-case 8.3 name takes a single FAT directory entry, and the lens
    // takes Fw.dat only.
    const char kTempFileName[] = "FW.TMP";
    // Small pieces, so that a stop request is seen quickly even on a slow volume.
    const int kWritePiece = 64 * 1024;

#ifdef Q_OS_UNIX

    QString errnoText(int error)
    {
        return QString::fromLocal8Bit(std::strerror(error));
    }

    bool statRoot(const QString &root, struct stat *st)
    {
        return ::stat(QFile::encodeName(root).constData(), st) == 0 && S_ISDIR(st->st_mode);
    }

    // A regular file on the volume itself, not one of another file system
    // mounted over the name.
    bool isVolumeFile(const struct stat &st, const struct stat &rootSt)
    {
        return S_ISREG(st.st_mode) && st.st_dev == rootSt.st_dev;
    }

    // Takes away the file this call created, unless the name has become
    // something else meanwhile.
    void removeOwnFile(const QByteArray &path, const struct stat &rootSt)
    {
        struct stat now;
        if (::lstat(path.constData(), &now) != 0)
            return;
        if (!isVolumeFile(now, rootSt)) {
            qCWarning(lcUdisk) << path << "changed while it was written; left alone";
            return;
        }
        if (::unlink(path.constData()) != 0)
            qCWarning(lcUdisk) << "cannot remove" << path << errnoText(errno);
    }

    // So that the rename reaches the volume before the lens is waited for.
    void syncDirectory(const QString &root)
    {
        const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        if (::fsync(fd) != 0)
            qCDebug(lcUdisk) << "cannot sync the folder" << root << errnoText(errno);
        ::close(fd);
    }

    int closeKeepingErrno(int fd)
    {
        const int saved = errno;
        const int result = ::close(fd);
        errno = saved;
        return result;
    }

#endif

} // namespace

QString filePath(const QString &root, const char *name)
{
    return root.endsWith(QLatin1Char('/')) ? root + QLatin1String(name)
                                           : root + QLatin1Char('/') + QLatin1String(name);
}

#ifdef Q_OS_UNIX

InfoFile readInfoFile(const QString &root, int maxBytes)
{
    InfoFile info;
    struct stat rootSt;
    if (!statRoot(root, &rootSt))
        return info;
    const QByteArray path = QFile::encodeName(filePath(root, kInfoFileName));
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return info;
    if (!isVolumeFile(st, rootSt)) {
        info.status = InfoStatus::NotAFile;
        return info;
    }
    info.status = InfoStatus::Unreadable;
    if (st.st_size > maxBytes)
        return info;

    // Non-blocking and no-follow: the name may have been swapped since.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO)
            info.status = InfoStatus::NotAFile;
        return info;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return info;
    }
    if (!isVolumeFile(opened, rootSt) || opened.st_ino != st.st_ino) {
        info.status = InfoStatus::NotAFile;
        ::close(fd);
        return info;
    }
    QByteArray contents(maxBytes + 1, Qt::Uninitialized);
    int got = 0;
    while (got < contents.size()) {
        const ssize_t n = ::read(fd, contents.data() + got, size_t(contents.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return info;
        }
        if (n == 0)
            break;
        got += int(n);
    }
    ::close(fd);
    if (got > maxBytes)
        return info; // grew since it was looked at
    contents.truncate(got);
    info.status = InfoStatus::Read;
    info.contents = contents;
    return info;
}

bool hasInfoFile(const QString &root)
{
    struct stat rootSt;
    struct stat st;
    return statRoot(root, &rootSt)
        && ::lstat(QFile::encodeName(filePath(root, kInfoFileName)).constData(), &st) == 0
        && isVolumeFile(st, rootSt);
}

bool writeFirmware(
    const QString &root, const QByteArray &firmware, const std::function<bool()> &keepGoing, QString *error)
{
    const QString name = filePath(root, kFirmwareFileName);
    const QByteArray path = QFile::encodeName(name);
    const QString tempName = filePath(root, kTempFileName);
    const QByteArray tempPath = QFile::encodeName(tempName);
    struct stat rootSt;
    if (!statRoot(root, &rootSt)) {
        *error = QStringLiteral("the volume is gone");
        return false;
    }

    // What is not a regular file of this volume is left alone, under
    // either name.
    struct stat oldSt;
    const bool hasOld = ::lstat(path.constData(), &oldSt) == 0;
    if (hasOld && !isVolumeFile(oldSt, rootSt)) {
        *error = name + QLatin1String(" is not a regular file of the volume");
        return false;
    }
    struct stat tempSt;
    if (::lstat(tempPath.constData(), &tempSt) == 0) {
        if (!isVolumeFile(tempSt, rootSt)) {
            *error = tempName + QLatin1String(" is not a regular file of the volume");
            return false;
        }
        // Left by a run that was killed while writing.
        qCInfo(lcUdisk) << "removing a leftover" << tempName;
        if (::unlink(tempPath.constData()) != 0) {
            *error = QStringLiteral("cannot remove the leftover ") + tempName + QLatin1String(": ")
                + errnoText(errno);
            return false;
        }
    }

    // Room for the whole image before the first byte. An old Fw.dat stays
    // until the new one replaces it whole; only when the volume cannot hold
    // both is the old one removed first.
    struct statvfs vfs;
    if (::statvfs(QFile::encodeName(root).constData(), &vfs) == 0) {
        const qint64 block = qint64(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
        const auto onDisk
            = [block](qint64 bytes) { return block > 0 ? (bytes + block - 1) / block * block : bytes; };
        const qint64 need = onDisk(firmware.size());
        const qint64 room = qint64(vfs.f_bavail) * block;
        if (room < need) {
            const qint64 freed = hasOld ? onDisk(qint64(oldSt.st_size)) : 0;
            if (room + freed < need) {
                *error = QStringLiteral("not enough room on %1 for the image: %2 bytes needed, %3 free")
                             .arg(root)
                             .arg(need)
                             .arg(room + freed);
                return false;
            }
            qCInfo(lcUdisk) << "removing the old" << name << "to make room";
            if (::unlink(path.constData()) != 0) {
                *error = QStringLiteral("cannot remove the old ") + name + QLatin1String(": ")
                    + errnoText(errno);
                return false;
            }
        }
    }

    // O_EXCL: a name that reappeared meanwhile, symlink or not, is not ours.
    const int fd = ::open(tempPath.constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("cannot create ") + tempName + QLatin1String(": ") + errnoText(errno);
        return false;
    }
    struct stat created;
    if (::fstat(fd, &created) != 0 || !isVolumeFile(created, rootSt)) {
        ::close(fd);
        *error = tempName + QLatin1String(" is not a regular file of the volume");
        return false;
    }

    // The lens does not take the temporary name, so a failed one is closed
    // before it is removed: a FUSE volume then keeps no hidden copy.
    const auto discard = [&](const QString &why) {
        *error = why;
        ::close(fd);
        removeOwnFile(tempPath, rootSt);
        return false;
    };

    const char *data = firmware.constData();
    qint64 left = firmware.size();
    while (left > 0) {
        if (keepGoing && !keepGoing())
            return discard(QStringLiteral("stopped while writing ") + tempName);
        const ssize_t n = ::write(fd, data, size_t(qMin<qint64>(left, kWritePiece)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return discard(QStringLiteral("wrote %1 of %2 bytes to %3: %4")
                               .arg(firmware.size() - left)
                               .arg(firmware.size())
                               .arg(tempName, n < 0 ? errnoText(errno) : QStringLiteral("no room")));
        data += n;
        left -= n;
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        return discard(QStringLiteral("cannot sync ") + tempName + QLatin1String(": ") + errnoText(errno));
    struct stat written;
    if (::fstat(fd, &written) != 0 || written.st_size != firmware.size())
        return discard(tempName + QLatin1String(" does not hold the whole image"));
    if (closeKeepingErrno(fd) != 0) {
        *error = QStringLiteral("cannot complete ") + tempName + QLatin1String(": ") + errnoText(errno);
        removeOwnFile(tempPath, rootSt);
        return false;
    }
    if (keepGoing && !keepGoing()) {
        *error = QStringLiteral("stopped before naming ") + name;
        removeOwnFile(tempPath, rootSt);
        return false;
    }

    // Only now does the lens's name appear, on a whole image. A rename
    // replaces an old Fw.dat in its own directory entry; whatever stands
    // under the name now that is not a regular file of the volume is kept.
    struct stat now;
    if (::lstat(path.constData(), &now) == 0 && !isVolumeFile(now, rootSt)) {
        *error = name + QLatin1String(" is not a regular file of the volume");
        removeOwnFile(tempPath, rootSt);
        return false;
    }
    if (::rename(tempPath.constData(), path.constData()) != 0) {
        *error = QStringLiteral("cannot rename ") + tempName + QLatin1String(" to ") + name
            + QLatin1String(": ") + errnoText(errno);
        removeOwnFile(tempPath, rootSt);
        return false;
    }
    syncDirectory(root);
    return true;
}

#else

// FAT has neither symlinks nor special files; what can be checked through
// the toolkit is checked.

InfoFile readInfoFile(const QString &root, int maxBytes)
{
    InfoFile info;
    const QFileInfo fi(filePath(root, kInfoFileName));
    if (!fi.exists() && !fi.isSymLink())
        return info;
    if (fi.isSymLink() || !fi.isFile()) {
        info.status = InfoStatus::NotAFile;
        return info;
    }
    info.status = InfoStatus::Unreadable;
    if (fi.size() > maxBytes)
        return info;
    QFile file(fi.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return info;
    const QByteArray contents = file.read(maxBytes + 1);
    if (contents.size() > maxBytes)
        return info;
    info.status = InfoStatus::Read;
    info.contents = contents;
    return info;
}

bool hasInfoFile(const QString &root)
{
    const QFileInfo fi(filePath(root, kInfoFileName));
    return fi.isFile() && !fi.isSymLink();
}

bool writeFirmware(
    const QString &root, const QByteArray &firmware, const std::function<bool()> &keepGoing, QString *error)
{
    const QString name = filePath(root, kFirmwareFileName);
    const QString tempName = filePath(root, kTempFileName);
    const QFileInfo old(name);
    const bool hasOld = old.exists() || old.isSymLink();
    if (hasOld && (old.isSymLink() || !old.isFile())) {
        *error = name + QLatin1String(" is not a regular file of the volume");
        return false;
    }
    const QFileInfo leftover(tempName);
    if (leftover.exists() || leftover.isSymLink()) {
        if (leftover.isSymLink() || !leftover.isFile() || !QFile::remove(tempName)) {
            *error = QStringLiteral("cannot remove the leftover ") + tempName;
            return false;
        }
    }
    const QStorageInfo volume(root);
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < firmware.size()) {
        if (!hasOld || volume.bytesAvailable() + old.size() < firmware.size()) {
            *error = QStringLiteral("not enough room on %1 for the image: %2 bytes needed, %3 free")
                         .arg(root)
                         .arg(firmware.size())
                         .arg(volume.bytesAvailable() + (hasOld ? old.size() : 0));
            return false;
        }
        if (!QFile::remove(name)) {
            *error = QStringLiteral("cannot remove the old ") + name;
            return false;
        }
    }
    QFile file(tempName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot create ") + tempName + QLatin1String(": ") + file.errorString();
        return false;
    }
    const auto discard = [&](const QString &why) {
        *error = why;
        file.close();
        QFile::remove(tempName);
        return false;
    };
    qint64 done = 0;
    while (done < firmware.size()) {
        if (keepGoing && !keepGoing())
            return discard(QStringLiteral("stopped while writing ") + tempName);
        const qint64 n
            = file.write(firmware.constData() + done, qMin<qint64>(firmware.size() - done, kWritePiece));
        if (n <= 0)
            return discard(QStringLiteral("wrote %1 of %2 bytes to %3: %4")
                               .arg(done)
                               .arg(firmware.size())
                               .arg(tempName, file.errorString()));
        done += n;
    }
#ifdef Q_OS_WIN
    if (_commit(file.handle()) != 0)
        return discard(QStringLiteral("cannot sync ") + tempName);
#endif
    if (file.size() != firmware.size())
        return discard(tempName + QLatin1String(" does not hold the whole image"));
    file.close();
    if (file.error() != QFileDevice::NoError || QFileInfo(tempName).size() != firmware.size()) {
        *error = QStringLiteral("cannot complete ") + tempName;
        QFile::remove(tempName);
        return false;
    }
    if (keepGoing && !keepGoing()) {
        *error = QStringLiteral("stopped before naming ") + name;
        QFile::remove(tempName);
        return false;
    }
    // The toolkit's rename does not replace: the old image goes first, so
    // for a moment there is none, never a short one.
    if ((QFileInfo::exists(name) && !QFile::remove(name)) || !QFile::rename(tempName, name)) {
        *error = QStringLiteral("cannot rename ") + tempName + QLatin1String(" to ") + name;
        QFile::remove(tempName);
        return false;
    }
    return true;
}

#endif

} // namespace UdiskFiles
