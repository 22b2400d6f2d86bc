/*
 * Simulates a lens in U-disk mode on a real mounted volume and plays the lens's part in a firmware
 * update. mount() builds a FAT image served by fusefat, or a tmpfs, and records the root in
 * m_root, which every other method reads as the mounted flag. setReadOnly() and the writable()
 * wrapper put on or lift a read-only self-bind, so test writes still land on a read-only volume.
 * startLens() watches the root with inotify; readEvents() passes Fw.dat events to
 * checkForFirmware(), which judges the file and schedules takeFirmware(), which may schedule
 * comeBack(). Each failing step stores its message through fail() and returns false.
 */
#include "udisklensvolume.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <csignal>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names in the volume root: the information file the lens keeps, the file it watches for an image,
// and the padding that fill() writes.
const char kInfoFile[] = "DeviceInformation.txt";
const char kFirmwareFile[] = "Fw.dat";
const char kFillerFile[] = "filler.bin";
// Size of the probe volumes canMount() mounts: 1 << 20 is 1048576 bytes.
const qint64 kProbeSize = 1 << 20;
// The type /proc/self/mounts lists for a fusefat mount; mountedAt() compares against it to confirm
// that fusefat really mounted.
const char kFatType[] = "fuse.fusefat";
// fusefat is mounted single-threaded (-s), so requests are served in the
// order the kernel sends them. Multi-threaded, the release of a file removed
// while open could come after a later listing, which then showed the
// file's hidden stand-in (.fuse_hidden…).
// Its reads go through the kernel's page cache (kernel_cache): fusefat
// serves two files open at once wrongly (zeros, or a part of the file, for
// one of them), which made a lens's information file read twice look
// changed, as no lens's own FAT volume ever does.

QString tempFolderPrefix()
{
    // Each temporary folder of this class is this prefix plus the pid and a random suffix;
    // reapStaleMounts() relies on that shape to find folders whose process is gone.
    return QDir::tempPath() + QLatin1String("/udisklens-");
}

// Identity of a file's current contents: a rewrite or a rename over it
// changes at least one of these.
QString fileStamp(const QString &path)
{
    // An empty string means the file does not exist, which checkForFirmware() treats as no image.
    // Example: inode 12, size 4096 and mtime 100 s 5 ns give "12:4096:100.5".
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2:%3.%4")
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_size))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec));
}

// Runs args.first() with the rest as arguments, output merged, and waits at most 30 s; a timeout,
// a crash or a non-zero exit is failure, and *error then holds the command line, the program's
// output and QProcess's error string. args must hold at least the program.
bool runCommand(const QStringList &args, QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(args.first(), args.mid(1));
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (error) {
            *error = args.join(QLatin1Char(' ')) + QLatin1String(": ")
                + QString::fromLocal8Bit(process.readAll()).trimmed() + process.errorString();
        }
        return false;
    }
    return true;
}

// Mounts left behind by test processes that died before their clean-up:
// the volume and whatever was stacked on it or mounted inside it.
void reapStaleMounts()
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return;
    // Captures the pid from a path like /tmp/udisklens-4242-abc123/vol or anything below it; the
    // mount is stale when /proc/4242 no longer exists.
    const QRegularExpression own(QLatin1Char('^') + QRegularExpression::escape(tempFolderPrefix())
        + QLatin1String("(\\d+)-[^/]+/vol(/.*)?$"));
    QStringList stale;
    const QList<QByteArray> lines = mounts.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3)
            continue;
        const QString mountPoint = QString::fromLocal8Bit(fields.at(1));
        const QRegularExpressionMatch m = own.match(mountPoint);
        if (m.hasMatch() && !QFileInfo::exists(QLatin1String("/proc/") + m.captured(1)))
            stale.prepend(mountPoint); // last mounted first
    }
    // Lazy unmounts detach even busy mounts, and the reversed list takes inner and stacked mounts
    // off before the volume under them.
    for (const QString &mountPoint : qAsConst(stale))
        runCommand({ QStringLiteral("umount"), QStringLiteral("-l"), mountPoint }, nullptr);
    // Folders are removed only after every mount is detached, and only through the /vol entries,
    // whose parent is the temporary folder that also holds the image.
    for (const QString &mountPoint : qAsConst(stale)) {
        if (mountPoint.endsWith(QLatin1String("/vol")))
            QDir(QFileInfo(mountPoint).path()).removeRecursively();
    }
}

// Whether dir is a mount point of the given type.
bool mountedAt(const QString &dir, const QString &type)
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    // The mount point is compared byte for byte with the encoded path, so dir must already be the
    // clean absolute path that mount() builds.
    const QByteArray path = QFile::encodeName(dir);
    const QList<QByteArray> lines = mounts.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 3 && fields.at(1) == path && QString::fromLatin1(fields.at(2)) == type)
            return true;
    }
    return false;
}

} // namespace

// Delegates to the other constructor with FAT, the default.
UdiskLensVolume::UdiskLensVolume(QObject *parent)
    : UdiskLensVolume(Fat, parent)
{
}

UdiskLensVolume::UdiskLensVolume(FileSystem fileSystem, QObject *parent)
    : QObject(parent)
    , m_fileSystem(fileSystem)
{
}

UdiskLensVolume::~UdiskLensVolume()
{
    // The daemon is resumed first, since every request to a stopped daemon waits; stopping the
    // lens keeps its notifier from acting on a volume that is going away.
    resume();
    stopLens();
    if (isMounted() && !unmount() && m_tempDir)
        m_tempDir->setAutoRemove(false); // never recurse into a live mount
    if (m_inotify >= 0)
        ::close(m_inotify);
}

QString UdiskLensVolume::fileSystemType() const
{
    // Tmpfs is listed as plain tmpfs, FAT under fusefat's FUSE type.
    return m_fileSystem == Fat ? QLatin1String(kFatType) : QStringLiteral("tmpfs");
}

QString UdiskLensVolume::filePath(const QString &name) const
{
    // Not checked against isMounted(): with an empty root this yields "/name".
    return m_root + QLatin1Char('/') + name;
}

// The probe runs once per process, in a lambda that initialises a function-local static, so later
// calls only copy out the cached result and reason. It needs root, reaps mounts left by dead
// processes, then for FAT and then tmpfs mounts a 1 MiB volume, toggles it read-only and back, and
// unmounts it. The first failing step sets the reason.
bool UdiskLensVolume::canMount(QString *reason)
{
    static QString whyNot;
    static const bool can = [] {
        if (::geteuid() != 0) {
            whyNot = QStringLiteral("mounting lens volumes needs root");
            return false;
        }
        reapStaleMounts();
        for (FileSystem fs : { Fat, Tmpfs }) {
            // If a step fails while the volume is still mounted, the probe's destructor unmounts
            // it.
            UdiskLensVolume probe(fs);
            if (!probe.mount(kProbeSize)) {
                whyNot = QStringLiteral("cannot mount a %1 volume: %2")
                             .arg(probe.fileSystemType(), probe.errorString());
                return false;
            }
            if (!probe.setReadOnly(true) || !probe.setReadOnly(false)) {
                whyNot = QStringLiteral("cannot make a %1 volume read-only: %2")
                             .arg(probe.fileSystemType(), probe.errorString());
                return false;
            }
            if (!probe.unmount()) {
                whyNot = QStringLiteral("cannot unmount a %1 volume: %2")
                             .arg(probe.fileSystemType(), probe.errorString());
                return false;
            }
        }
        return true;
    }();
    if (reason)
        *reason = whyNot;
    return can;
}

bool UdiskLensVolume::mount(qint64 sizeBytes, bool readOnly)
{
    if (isMounted())
        return fail(QStringLiteral("already mounted at ") + m_root);
    // The pid in the folder name lets a later run's reapStaleMounts() tell whether the owner is
    // alive; the volume goes into a vol subfolder so that the FAT image can sit beside it.
    m_tempDir.reset(new QTemporaryDir(
        tempFolderPrefix() + QString::number(QCoreApplication::applicationPid()) + QLatin1String("-XXXXXX")));
    if (!m_tempDir->isValid())
        return fail(QStringLiteral("cannot create a temporary folder: ") + m_tempDir->errorString());
    return mount(m_tempDir->path() + QLatin1String("/vol"), sizeBytes, readOnly);
}

bool UdiskLensVolume::mount(const QString &dir, qint64 sizeBytes, bool readOnly)
{
    if (isMounted())
        return fail(QStringLiteral("already mounted at ") + m_root);
    // Cleaned and absolute because mountedAt() and reapStaleMounts() compare mount points as
    // strings.
    const QString path = QDir::cleanPath(QDir(dir).absolutePath());
    // Remembered so that a failed mount and unmount() remove only a folder this object made.
    m_createdDir = !QFileInfo::exists(path);
    if (m_createdDir && !QDir().mkpath(path))
        return fail(QStringLiteral("cannot create ") + path);
    bool mounted = false;
    if (m_fileSystem == Fat) {
        mounted = mountFat(path, sizeBytes);
    } else {
        // tmpfs takes its size in bytes: 1048576 gives "size=1048576,mode=0755".
        const QString options = QStringLiteral("size=%1,mode=0755").arg(sizeBytes);
        mounted = run({ QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
            QStringLiteral("-o"), options, QStringLiteral("tmpfs"), path });
    }
    if (!mounted) {
        if (m_createdDir)
            QDir().rmdir(path);
        return false;
    }
    // Set only on success, since isMounted() reads it.
    m_root = path;
    m_readOnly = false;
    // The volume always comes up writable first. A read-only request is then a separate step; if
    // it fails, the volume stays mounted writable and false is returned.
    return !readOnly || setReadOnly(true);
}

bool UdiskLensVolume::mountFat(const QString &path, qint64 sizeBytes)
{
    // The image lives beside the mount point, never on it.
    if (!m_tempDir) {
        // Needed when mount(dir, …) is called directly, with no temporary folder made yet.
        m_tempDir.reset(new QTemporaryDir(tempFolderPrefix()
            + QString::number(QCoreApplication::applicationPid()) + QLatin1String("-XXXXXX")));
        if (!m_tempDir->isValid())
            return fail(QStringLiteral("cannot create a temporary folder: ") + m_tempDir->errorString());
    }
    const QString image = m_tempDir->path() + QLatin1String("/volume.fat");
    QFile file(image);
    // The image file is made exactly sizeBytes long before mkfs.fat formats it to that size.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(sizeBytes))
        return fail(QStringLiteral("cannot create ") + image + QLatin1String(": ") + file.errorString());
    file.close();
    // No volume label: fusefat would show it as a file in the root.
    if (!run({ QStringLiteral("mkfs.fat"), image }))
        return false;
    if (!run({ QStringLiteral("fusefat"), QStringLiteral("-s"), QStringLiteral("-o"),
            QStringLiteral("rw+,kernel_cache"), image, path }))
        return false;
    // fusefat's exit code alone is not trusted; the mount must show up in the table with the FUSE
    // type.
    if (!mountedAt(path, QLatin1String(kFatType)))
        return fail(QStringLiteral("fusefat did not mount ") + path);
    m_imagePath = image;
    return true;
}

bool UdiskLensVolume::unmountBinds()
{
    // Newest first, since a later bind can be stacked on an earlier one. Each is tried plainly,
    // then lazily, and is dropped from the list only once it is gone, so a failure leaves the rest
    // for a later try.
    while (!m_binds.isEmpty()) {
        const QString target = m_binds.last();
        if (!run({ QStringLiteral("umount"), target })
            && !run({ QStringLiteral("umount"), QStringLiteral("-l"), target }))
            return false;
        m_binds.removeLast();
    }
    return true;
}

bool UdiskLensVolume::hang()
{
    if (!isMounted() || m_fileSystem != Fat)
        return fail(QStringLiteral("no FAT volume mounted"));
    // Already hung: a second call stops nothing more.
    if (m_daemon > 0)
        return true;
    // The daemon serving this mount: its command line names the mount point.
    const QByteArray point = QFile::encodeName(m_root);
    // Finds the daemon by scanning every numeric /proc entry for a process whose first argument
    // ends in "fusefat" and whose arguments include the exact mount point.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (!args.isEmpty() && args.first().endsWith("fusefat") && args.contains(point)) {
            if (::kill(pid_t(id), SIGSTOP) != 0)
                return fail(QStringLiteral("cannot stop the fusefat daemon %1").arg(id));
            // Recorded so that resume() and isHung() see it.
            m_daemon = id;
            return true;
        }
    }
    return fail(QStringLiteral("no fusefat daemon serves ") + m_root);
}

bool UdiskLensVolume::resume()
{
    if (m_daemon <= 0)
        return true;
    const bool resumed = ::kill(pid_t(m_daemon), SIGCONT) == 0;
    // Cleared even when SIGCONT fails, so a daemon that is gone does not make every later resume()
    // fail again.
    m_daemon = 0;
    return resumed || fail(QStringLiteral("cannot resume the fusefat daemon"));
}

bool UdiskLensVolume::unmount()
{
    if (!isMounted())
        return true;
    // The order matters: the daemon must answer, the lens must stop, binds must come off, then the
    // read-only self-bind, and only then the volume, with a lazy unmount as fallback.
    resume();
    stopLens();
    if (!unmountBinds())
        return false;
    if (m_readOnly && !remount(false))
        return false;
    if (!run({ QStringLiteral("umount"), m_root })
        && !run({ QStringLiteral("umount"), QStringLiteral("-l"), m_root }))
        return false;
    if (m_createdDir)
        QDir().rmdir(m_root);
    // State is cleared only on success; resetting m_tempDir removes the temporary folder and the
    // FAT image in it.
    m_root.clear();
    m_imagePath.clear();
    m_readOnly = false;
    m_tempDir.reset();
    return true;
}

bool UdiskLensVolume::replug()
{
    if (!isMounted() || m_fileSystem != Fat)
        return fail(QStringLiteral("no FAT volume mounted"));
    resume();
    stopLens();
    // Kept aside so the old mode can be restored once the image is mounted again.
    const bool readOnly = m_readOnly;
    if (!unmountBinds() || (m_readOnly && !remount(false)))
        return false;
    // remount(false) leaves m_readOnly alone, so it is cleared here to match the now writable
    // mount.
    m_readOnly = false;
    // No lazy fallback here: the image has to be released before fsck.fat reads it.
    if (!run({ QStringLiteral("umount"), m_root }))
        return false;
    // fusefat writes the image back as it goes away.
    for (int i = 0; i < 500 && mountedAt(m_root, QLatin1String(kFatType)); ++i)
        QThread::msleep(10);
    // "-n" checks the image without changing it.
    if (!run({ QStringLiteral("fsck.fat"), QStringLiteral("-n"), m_imagePath }))
        return false;
    if (!run({ QStringLiteral("fusefat"), QStringLiteral("-s"), QStringLiteral("-o"),
            QStringLiteral("rw+,kernel_cache"), m_imagePath, m_root })
        || !mountedAt(m_root, QLatin1String(kFatType)))
        return fail(QStringLiteral("fusefat did not mount ") + m_root + QLatin1String(" again: ") + m_error);
    return !readOnly || setReadOnly(true);
}

bool UdiskLensVolume::setReadOnly(bool readOnly)
{
    if (!isMounted())
        return fail(QStringLiteral("not mounted"));
    // A no-op when the mode already matches; m_readOnly changes only after the remount succeeds.
    if (readOnly == m_readOnly)
        return true;
    if (!remount(readOnly))
        return false;
    m_readOnly = readOnly;
    return true;
}

bool UdiskLensVolume::remount(bool readOnly)
{
    // tmpfs remounts in place. For FAT, read-only is a bind of the root onto itself remounted ro,
    // and writable is unmounting that top bind, which leaves the FUSE volume beneath. Callers ask
    // for writable only while the bind exists, since otherwise the umount would take the volume
    // itself off.
    if (m_fileSystem == Tmpfs)
        return run({ QStringLiteral("mount"), QStringLiteral("-o"),
            readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"), m_root });
    // FUSE has no remount: a read-only bind of the volume onto itself,
    // taken off again to make it writable. Mounts made inside the volume
    // stay reachable only below the bind, so they go first.
    if (!unmountBinds())
        return false;
    if (!readOnly)
        return run({ QStringLiteral("umount"), m_root });
    if (!run({ QStringLiteral("mount"), QStringLiteral("--bind"), m_root, m_root }))
        return false;
    if (!run({ QStringLiteral("mount"), QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), m_root })) {
        // The fresh bind comes off again, so the volume stays writable as before.
        run({ QStringLiteral("umount"), m_root });
        return false;
    }
    return true;
}

// Runs f with the volume writable, whatever the test asked of the mount.
template <typename F> bool UdiskLensVolume::writable(F &&f)
{
    // The ro bind is lifted, f runs and the bind goes back on; the result is false if f or the
    // restore fails. m_readOnly is never changed, and lifting the bind also takes off every
    // bindOver() mount, since remount() removes those first.
    if (!isMounted())
        return fail(QStringLiteral("not mounted"));
    if (!m_readOnly)
        return f();
    if (!remount(false))
        return false;
    const bool ok = f();
    return remount(true) && ok;
}

qint64 UdiskLensVolume::bytesAvailable() const
{
    // -1 when unmounted, otherwise what the file system reports as free.
    return isMounted() ? QStorageInfo(m_root).bytesAvailable() : -1;
}

bool UdiskLensVolume::fill(qint64 leaveFreeBytes)
{
    if (!isMounted())
        return fail(QStringLiteral("not mounted"));
    // qMax keeps a zero block size from dividing by zero. Example: 1000000 bytes free, 4096-byte
    // blocks and 100000 to leave give (900000 / 4096) * 4096 = 897024 bytes written, so 102976
    // stay free.
    const qint64 block = qMax(1, QStorageInfo(m_root).blockSize());
    const qint64 fillBytes = (bytesAvailable() - leaveFreeBytes) / block * block;
    // Negative means fewer bytes are free than asked for; zero still writes an empty filler file.
    if (fillBytes < 0)
        return fail(QStringLiteral("less than %1 bytes free already").arg(leaveFreeBytes));
    return writable(
        [&] { return writeRootFile(QLatin1String(kFillerFile), QByteArray(int(fillBytes), '\0')); });
}

QByteArray UdiskLensVolume::deviceInformationText(const QString &modelName, const QString &version)
{
    // Leads of exactly 20 and 18 characters.
    QByteArray text;
    // Each line ends in CRLF; the model and the version are encoded in the local 8-bit encoding.
    text += "Lens model        : " + modelName.toLocal8Bit() + "\r\n";
    text += "Hardware revision : H1.0\r\n";
    text += "Loader            : B1.2\r\n";
    text += "Firmware version: " + version.toLocal8Bit() + "\r\n";
    text += "Mode              : U-disk\r\n";
    return text;
}

bool UdiskLensVolume::writeDeviceInformation(const QString &modelName, const QString &version)
{
    // Kept so that comeBack() rewrites the file with the same model and a new version.
    m_modelName = modelName;
    return writeDeviceInformationRaw(deviceInformationText(modelName, version));
}

bool UdiskLensVolume::writeDeviceInformationRaw(const QByteArray &contents)
{
    return writable([&] { return writeRootFile(QLatin1String(kInfoFile), contents); });
}

bool UdiskLensVolume::writeFile(const QString &name, const QByteArray &contents)
{
    return writable([&] { return writeRootFile(name, contents); });
}

QByteArray UdiskLensVolume::readFile(const QString &name) const
{
    QFile file(filePath(name));
    // An empty array stands for unmounted, missing or unreadable files, as well as empty ones.
    return isMounted() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool UdiskLensVolume::makeSymlink(const QString &name, const QString &target)
{
    return writable([&] {
        return QFile::link(target, filePath(name))
            || fail(QStringLiteral("cannot make the symlink ") + filePath(name));
    });
}

bool UdiskLensVolume::bindOver(const QString &name, const QString &source)
{
    const QString target = filePath(name);
    // A bind needs an existing target, so an empty file is created first; on a read-only volume
    // writeFile() lifts the ro bind only for that write.
    if (!QFileInfo::exists(target) && !writeFile(name, QByteArray()))
        return false;
    // Stacked above a read-only bind, if there is one; taken off with it.
    if (!run({ QStringLiteral("mount"), QStringLiteral("--bind"), source, target }))
        return false;
    // Recorded so that unmountBinds() takes it off, newest first, before any remount or unmount.
    m_binds.append(target);
    return true;
}

bool UdiskLensVolume::removeDeviceInformation()
{
    return writable([&] {
        const QString path = m_root + QLatin1Char('/') + QLatin1String(kInfoFile);
        // Succeeds when the file is already absent, so repeated calls are harmless.
        return !QFileInfo::exists(path) || QFile::remove(path)
            || fail(QStringLiteral("cannot remove ") + path);
    });
}

bool UdiskLensVolume::hasDeviceInformation() const
{
    return isMounted() && QFileInfo::exists(m_root + QLatin1Char('/') + QLatin1String(kInfoFile));
}

QStringList UdiskLensVolume::entries() const
{
    if (!isMounted())
        return {};
    // Hidden and system entries are included, so nothing in the root is left out of a listing.
    return QDir(m_root).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

void UdiskLensVolume::setComeBack(const QString &newVersion, int comeBackDelayMs)
{
    m_comeBackVersion = newVersion;
    m_comeBackDelayMs = comeBackDelayMs;
}

void UdiskLensVolume::startLens()
{
    // Does nothing unless mounted and not already running.
    if (!isMounted() || m_lensRunning)
        return;
    // The lens looks at Fw.dat once its writer has closed it, as a lens
    // waits for the computer to finish writing.
    if (m_inotify < 0) {
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify < 0) {
            fail(QStringLiteral("no inotify"));
            return;
        }
        m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &UdiskLensVolume::readEvents);
    }
    // Only the root is watched, for files closed after writing and for names moved into it.
    if (::inotify_add_watch(m_inotify, QFile::encodeName(m_root).constData(), IN_CLOSE_WRITE | IN_MOVED_TO)
        < 0) {
        fail(QStringLiteral("cannot watch ") + m_root);
        return;
    }
    m_lensRunning = true;
    // Cleared so that a Fw.dat already present is read at this start, by the direct check below.
    m_lastSeenStamp.clear();
    checkForFirmware();
}

void UdiskLensVolume::stopLens()
{
    // checkForFirmware() tests this flag, so a notifier call already queued does nothing once the
    // lens is stopped.
    m_lensRunning = false;
    if (m_inotify >= 0) {
        // Dropping every watch: a fresh descriptor for the next start.
        delete m_notifier;
        m_notifier = nullptr;
        ::close(m_inotify);
        m_inotify = -1;
    }
}

void UdiskLensVolume::readEvents()
{
    // Drains the non-blocking descriptor until read() returns nothing, walking each buffer's
    // variable-length events (header plus name length), and checks once however many events named
    // Fw.dat.
    alignas(struct inotify_event) char buffer[4096];
    bool firmware = false;
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            if (event->len > 0 && qstrcmp(event->name, kFirmwareFile) == 0)
                firmware = true;
            at += ssize_t(sizeof(struct inotify_event) + event->len);
        }
    }
    if (firmware)
        checkForFirmware();
}

void UdiskLensVolume::checkForFirmware()
{
    // Skipped while a take is pending, so the file being taken is not read again.
    if (!m_lensRunning || m_taking)
        return;
    const QString path = m_root + QLatin1Char('/') + QLatin1String(kFirmwareFile);
    const QString stamp = fileStamp(path);
    // An unchanged stamp means the same contents, so a file closed twice unchanged is read once.
    if (stamp == m_lastSeenStamp)
        return;
    // The empty stamp of a missing file is stored too, so any file that appears later counts as
    // new.
    m_lastSeenStamp = stamp;
    if (stamp.isEmpty())
        return;
    // Like the lens, only a plain file is read (a FIFO would hang the test).
    // Nor one of another file system mounted over the name.
    struct stat fileSt, rootSt;
    // lstat() keeps a symlink from passing as a regular file, and a st_dev different from the
    // root's shows something mounted over the name.
    if (::lstat(QFile::encodeName(path).constData(), &fileSt) != 0 || !S_ISREG(fileSt.st_mode)
        || ::stat(QFile::encodeName(m_root).constData(), &rootSt) != 0 || fileSt.st_dev != rootSt.st_dev)
        return;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_received = file.readAll();
    ++m_firmwareCount;
    // Accepted means non-empty and, when an expected image is set, byte-equal to it. With no
    // expectation, any non-empty file is taken and an empty one is rejected; the count and
    // m_received change for rejected files as well.
    const bool accepted = !m_received.isEmpty() && (m_expected.isEmpty() || m_received == m_expected);
    emit firmwareReceived(m_received, accepted);
    // A negative take delay still reports the file but never takes it.
    if (!accepted || m_takeDelayMs < 0)
        return;
    // Blocks further checks until takeFirmware() runs.
    m_taking = true;
    QTimer::singleShot(m_takeDelayMs, Qt::PreciseTimer, this, &UdiskLensVolume::takeFirmware);
}

void UdiskLensVolume::takeFirmware()
{
    // Cleared first, even when the volume was unmounted in the meantime.
    m_taking = false;
    if (!isMounted())
        return;
    // Back at once: the information file is written anew in place and is
    // never missing, as with a lens back before the computer looks again.
    const bool atOnce = !m_comeBackVersion.isEmpty() && m_comeBackDelayMs == 0;
    writable([&] {
        if (!atOnce)
            QFile::remove(m_root + QLatin1Char('/') + QLatin1String(kInfoFile));
        QFile::remove(m_root + QLatin1Char('/') + QLatin1String(kFirmwareFile));
        return true;
    });
    // Cleared so that the next Fw.dat the watch reports is read even if its stamp matches the
    // removed one.
    m_lastSeenStamp.clear();
    // With a delay of 0, the information file was left in place, so no removal is signalled and
    // comeBack() rewrites it at once.
    if (atOnce) {
        comeBack();
        return;
    }
    emit deviceInformationRemoved();
    // An empty version means the lens stays away, and no comeBack() is scheduled.
    if (!m_comeBackVersion.isEmpty())
        QTimer::singleShot(m_comeBackDelayMs, this, &UdiskLensVolume::comeBack);
}

void UdiskLensVolume::comeBack()
{
    if (!isMounted())
        return;
    // cameBack is emitted only when the rewrite succeeded.
    if (writeDeviceInformation(m_modelName, m_comeBackVersion))
        emit cameBack(m_comeBackVersion);
}

bool UdiskLensVolume::writeRootFile(const QString &name, const QByteArray &contents)
{
    QFile file(m_root + QLatin1Char('/') + name);
    // Truncates any existing file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(
            QStringLiteral("cannot create ") + file.fileName() + QLatin1String(": ") + file.errorString());
    const qint64 written = file.write(contents);
    const bool flushed = file.flush();
    file.close();
    // A short write or a failed flush is failure, checked after close() so the file is closed
    // either way.
    if (written != contents.size() || !flushed)
        return fail(
            QStringLiteral("cannot write ") + file.fileName() + QLatin1String(": ") + file.errorString());
    return true;
}

bool UdiskLensVolume::run(const QStringList &args)
{
    QString error;
    if (runCommand(args, &error))
        return true;
    return fail(error);
}

bool UdiskLensVolume::fail(const QString &message)
{
    // Always returns false, so callers can write return fail(…); only the latest message is kept.
    m_error = message;
    return false;
}
