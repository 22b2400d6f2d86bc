/*
 * Reads, watches and writes files at the root of a lens volume, with looks that can give up on a
 * volume that stops answering. The public `...Within` functions hand a look to lookWithin, which
 * runs it on a detached thread under a deadline. On Unix that look forks a child through
 * lookApart; the child makes only system calls and sends back a LookReport, followed by the
 * information file's bytes. writeFirmware builds a WriteJob and runs runWrite in a child through
 * runInChild, which passes stop requests and progress over pipes; the Stage the child returns is
 * turned into an error text. On other platforms the same functions use the toolkit's file classes
 * in this process.
 */
#include "udiskfiles.h"

#include "udisklog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#else
#include <QDateTime>
#include <QFileInfo>
#include <QStorageInfo>
#ifdef Q_OS_WIN
#include <io.h>
#endif
#endif

namespace UdiskFiles {

namespace {

    // The lens's information file at the volume root; its exact bytes are what a write compares
    // before it starts and again before it names the image.
    const char kInfoFileName[] = "DeviceInformation.txt";
    // The lens's firmware name; it only ever appears by renaming a complete temporary file onto
    // it.
    const char kFirmwareFileName[] = "Fw.dat";
    // The image is written under this name and renamed once whole. A short
    // upper-case 8.3 name takes a single FAT directory entry, and the lens
    // takes Fw.dat only.
    const char kTempFileName[] = "FW.TMP";
    // Small pieces, so that a stop request is seen quickly even on a slow volume.
    const int kWritePiece = 64 * 1024;

#ifdef Q_OS_UNIX

    // Text for an errno value, used here for error numbers the writing child sends back in its
    // report.
    QString errnoText(int error)
    {
        return QString::fromLocal8Bit(std::strerror(error));
    }

    // True only when root exists and is a directory. The stat it fills gives the volume's st_dev,
    // which isVolumeFile compares against.
    bool statRoot(const QString &root, struct stat *st)
    {
        return ::stat(QFile::encodeName(root).constData(), st) == 0 && S_ISDIR(st->st_mode);
    }

    // A regular file on the volume itself, not one of another file system
    // mounted over the name.
    bool isVolumeFile(const struct stat &st, const struct stat &rootSt)
    {
        // A symlink (seen through lstat), a directory, a FIFO or a device fails S_ISREG; a file
        // with a different st_dev belongs to another mount.
        return S_ISREG(st.st_mode) && st.st_dev == rootSt.st_dev;
    }

    // The writing child calls the kernel directly. A library loaded into the
    // program may wrap these calls with locks of its own (a device emulator
    // does); one held by another thread at the fork would never be let go
    // in the child, and the write would wait for it forever.
    namespace sys {
#if defined(Q_OS_LINUX) && defined(SYS_newfstatat) && defined(SYS_openat) && defined(SYS_renameat)
        // newfstatat with flags 0 follows a final symlink, as stat does.
        inline int stat(const char *path, struct stat *st)
        {
            // AT_FDCWD makes a relative path resolve as it would for stat.
            return int(::syscall(SYS_newfstatat, AT_FDCWD, path, st, 0));
        }
        // AT_SYMLINK_NOFOLLOW describes a final symlink itself, as lstat does.
        inline int lstat(const char *path, struct stat *st)
        {
            return int(::syscall(SYS_newfstatat, AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW));
        }
        inline int fstat(int fd, struct stat *st)
        {
            // Reports the same file the descriptor holds, even if its name has changed since it
            // was opened.
            return int(::syscall(SYS_fstat, fd, st));
        }
        // The raw statfs fills the same struct statfs the library call would.
        inline int statfs(const char *path, struct statfs *st)
        {
            return int(::syscall(SYS_statfs, path, st));
        }
        // Used only by mountId, for the mount number of a path.
        inline int statx(const char *path, unsigned mask, struct statx *stx)
        {
            return int(::syscall(SYS_statx, AT_FDCWD, path, 0, mask, stx));
        }
        // openat relative to the working directory; mode matters only when flags include O_CREAT.
        inline int open(const char *path, int flags, mode_t mode = 0)
        {
            return int(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
        }
        inline ssize_t read(int fd, void *data, size_t size)
        {
            return ::syscall(SYS_read, fd, data, size);
        }
        inline ssize_t write(int fd, const void *data, size_t size)
        {
            return ::syscall(SYS_write, fd, data, size);
        }
        inline int close(int fd)
        {
            return int(::syscall(SYS_close, fd));
        }
        // Used both on the temporary file and on the root directory after the rename.
        inline int fsync(int fd)
        {
            return int(::syscall(SYS_fsync, fd));
        }
        inline int unlink(const char *path)
        {
            return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
        }
        // renameat replaces an existing target in one step within the same directory.
        inline int rename(const char *from, const char *to)
        {
            return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
        }
        // dup3 with no flags stands in for dup2, which has no syscall number of its own on some
        // architectures.
        inline int dup2(int from, int to)
        {
            return int(::syscall(SYS_dup3, from, to, 0));
        }
#else
        using ::close;
        using ::fstat;
        using ::fsync;
        using ::lstat;
        using ::open;
        using ::read;
        using ::rename;
        using ::stat;
        using ::statfs;
        using ::unlink;
        using ::write;
        // A wrapper rather than a using-declaration, so both branches offer sys::dup2 with the
        // same signature.
        inline int dup2(int from, int to)
        {
            return ::dup2(from, to);
        }
#ifdef Q_OS_LINUX
        // Linux-only, and called only through mountId.
        inline int statx(const char *path, unsigned mask, struct statx *stx)
        {
            return ::statx(AT_FDCWD, path, 0, mask, stx);
        }
#endif
#endif
    } // namespace sys

    // The mount number of path, or 0 when the platform or kernel gives none. Both the unique and
    // the plain id are requested; the kernel puts whichever it supports in stx_mnt_id and sets
    // that bit in stx_mask. Callers read 0 as "not known": lensDifference skips the mount check
    // when the expected mount is 0.
    quint64 mountId(const char *path)
    {
#ifdef Q_OS_LINUX
        // The unique id never comes again for another mount; the plain one can.
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x4000U
#endif
        struct statx stx;
        // A successful statx whose mask has neither bit set gave no id, so it also falls through
        // to 0.
        if (sys::statx(path, STATX_MNT_ID_UNIQUE | STATX_MNT_ID, &stx) == 0
            && (stx.stx_mask & (STATX_MNT_ID_UNIQUE | STATX_MNT_ID)))
            return quint64(stx.stx_mnt_id);
#else
        Q_UNUSED(path)
#endif
        return 0;
    }

    // Returns close's result but leaves errno as it was before the call.
    int closeKeepingErrno(int fd)
    {
        const int saved = errno;
        const int result = sys::close(fd);
        errno = saved;
        return result;
    }

#endif

} // namespace

// Only the device number goes into the key, in hexadecimal: device 2051 gives "803". The mount id
// and info bytes are not part of it.
QString VolumeIdentity::key() const
{
    return QString::number(device, 16);
}

namespace {

    // The looks of lookWithin(), each in a process of its own where the
    // platform allows it: a request to a volume that hangs, once the volume
    // has taken it, cannot be ended until it answers, and a thread of this
    // process stuck in one would keep the whole program from ending.
    InfoFile readInfoFileApart(const QString &root, int maxBytes);
    // Unix runs each of these in a forked child through lookApart; other platforms run them in
    // this process, so there only lookWithin's thread stands between a hang and the caller.
    VolumeIdentity volumeIdentityApart(const QString &root, int maxInfoBytes);
    Watch addWatchApart(int inotifyFd, const QString &path, quint32 mask);
    TakeState takeStateApart(const QString &root);

    // Runs look(), which touches the volume at root, in a thread of its own
    // and gives up after timeoutMs. While an earlier look at the same
    // volume has not come back, the volume is not asked again: this look
    // waits for it within the same time.
    template <typename T>
    bool lookWithin(const QString &root, int timeoutMs, std::function<T()> look, T *result)
    {
        // Held through a shared_ptr by both the caller and the look thread, so a caller that has
        // given up can return while the thread later stores its result here.
        struct Looking
        {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            T result;
        };
        // Shared by every caller, and never destroyed, since a look may
        // come back during exit.
        using Clock = std::chrono::steady_clock;
        // Allocated with new and never freed, so they stay valid for a detached look thread that
        // finishes while static objects are being destroyed.
        static auto *stuckMutex = new std::mutex;
        static auto *freed = new std::condition_variable;
        static auto *stuck = new QHash<QString, Clock::time_point>; // root: when its look began
        // One deadline covers the whole call: both any wait for an earlier look and this call's
        // own look.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        {
            // Another caller's look still within its time is no hang (two
            // detections may read one volume): this one waits for it. One
            // past its time is, and the volume is not asked again.
            std::unique_lock<std::mutex> locker(*stuckMutex);
            const auto it = stuck->constFind(root);
            if (it != stuck->constEnd()) {
                // An earlier look is waited for no longer than it would itself take to time out,
                // and never past this call's deadline. With a 2000 ms timeout and an earlier look
                // that began 1500 ms ago, the wait is at most 500 ms; if the root is still listed
                // then, this call fails without asking the volume.
                const auto givenUp = qMin(deadline, it.value() + std::chrono::milliseconds(timeoutMs));
                // freed is shared by every root, so the predicate checks this root again after
                // each wake-up.
                if (!freed->wait_until(locker, givenUp, [&root] { return !stuck->contains(root); }))
                    return false;
            }
            // Registers this look under root with its start time, which the next caller for the
            // same root uses for its own limit.
            stuck->insert(root, Clock::now());
        }
        auto looking = std::make_shared<Looking>();
        // look and root are captured by value and the thread is detached: the caller never joins
        // it, and a look stuck in a hang holds only this thread.
        std::thread([looking, root, look] {
            T found = look();
            {
                const std::lock_guard<std::mutex> locker(*stuckMutex);
                // The root is removed before the result is stored, so callers waiting on freed may
                // start their own look as soon as the volume has answered.
                stuck->remove(root);
            }
            freed->notify_all();
            const std::lock_guard<std::mutex> locker(looking->mutex);
            looking->result = std::move(found);
            looking->finished = true;
            looking->done.notify_all();
        }).detach();
        std::unique_lock<std::mutex> locker(looking->mutex);
        // On timeout *result is left untouched and false is returned; the thread later fills a
        // Looking that nobody reads, and it is freed once the thread drops its reference.
        if (!looking->done.wait_until(locker, deadline, [&looking] { return looking->finished; }))
            return false;
        *result = looking->result;
        return true;
    }

} // namespace

// A look that gave up reads as NotAnswering; any other status is the one readInfoFileApart found.
InfoFile readInfoFileWithin(const QString &root, int maxBytes, int timeoutMs)
{
    InfoFile info;
    if (!lookWithin<InfoFile>(
            root, timeoutMs, [root, maxBytes] { return readInfoFileApart(root, maxBytes); }, &info))
        info.status = InfoStatus::NotAnswering;
    return info;
}

// A watch on path, added in a child that shares the inotify instance; a timeout leaves the Watch
// as default-constructed.
Watch watchWithin(int inotifyFd, const QString &path, quint32 mask, int timeoutMs)
{
    Watch watch;
#ifdef Q_OS_LINUX
    // The look keeps an instance of its own: a look that comes back late
    // must not add to whatever the number stands for by then.
    struct Instance
    {
        // F_DUPFD_CLOEXEC gives the look its own descriptor for the same inotify instance. The
        // caller may close or reuse its own number meanwhile without the late look touching it.
        explicit Instance(int fd)
            : fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0))
        {
        }
        ~Instance()
        {
            if (fd >= 0)
                ::close(fd);
        }
        const int fd;
    };
    // Shared with the look lambda, so the duplicate is closed only when both this call and the
    // look are done with it.
    const auto instance = std::make_shared<Instance>(inotifyFd);
    // Without a duplicate there is no look; the Watch is returned as default-constructed.
    if (instance->fd < 0)
        return watch;
    // Keyed by the watched path, so this look queues behind another look at the same string.
    lookWithin<Watch>(
        path, timeoutMs, [instance, path, mask] { return addWatchApart(instance->fd, path, mask); }, &watch);
#else
    Q_UNUSED(inotifyFd)
    Q_UNUSED(path)
    Q_UNUSED(mask)
    Q_UNUSED(timeoutMs)
#endif
    return watch;
}

// A timed-out look leaves state as default-constructed, whereas every answer from takeStateApart
// sets answered to true.
TakeState takeStateWithin(const QString &root, int timeoutMs)
{
    TakeState state;
    lookWithin<TakeState>(
        root, timeoutMs, [root] { return takeStateApart(root); }, &state);
    return state;
}

// A timed-out look leaves identity as default-constructed, so callers see found as false.
VolumeIdentity volumeIdentityWithin(const QString &root, int maxInfoBytes, int timeoutMs)
{
    VolumeIdentity identity;
    lookWithin<VolumeIdentity>(
        root, timeoutMs, [root, maxInfoBytes] { return volumeIdentityApart(root, maxInfoBytes); }, &identity);
    return identity;
}

// Adds one slash unless root already ends with one: "/media/lens" gives "/media/lens/Fw.dat", and
// "/" gives "/Fw.dat".
QString filePath(const QString &root, const char *name)
{
    return root.endsWith(QLatin1Char('/')) ? root + QLatin1String(name)
                                           : root + QLatin1Char('/') + QLatin1String(name);
}

#ifdef Q_OS_UNIX

// Reads the information file in this process. Its status moves from the InfoFile default (no root
// or no file), to NotAFile, to Unreadable, and reaches Read only when every check passes and the
// whole file fits in maxBytes.
InfoFile readInfoFile(const QString &root, int maxBytes)
{
    InfoFile info;
    struct stat rootSt;
    if (!statRoot(root, &rootSt))
        return info;
    const QByteArray path = QFile::encodeName(filePath(root, kInfoFileName));
    struct stat st;
    // lstat, so that a symlink under the name is seen as one and never followed.
    if (::lstat(path.constData(), &st) != 0)
        return info;
    if (!isVolumeFile(st, rootSt)) {
        info.status = InfoStatus::NotAFile;
        return info;
    }
    info.status = InfoStatus::Unreadable;
    // A file already larger than the limit is refused before it is opened.
    if (st.st_size > maxBytes)
        return info;

    // Non-blocking and no-follow: the name may have been swapped since.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    // ELOOP is O_NOFOLLOW meeting a symlink; ENXIO comes from a special file with nothing behind
    // it. Both mean the name is not a plain file.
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
    // The opened file must be the same inode lstat described, so a name swapped between the two
    // calls is caught.
    if (!isVolumeFile(opened, rootSt) || opened.st_ino != st.st_ino) {
        info.status = InfoStatus::NotAFile;
        ::close(fd);
        return info;
    }
    // One byte more than allowed, so growth is detected. With maxBytes 4096, reading a 4097th byte
    // means the file is now too large.
    QByteArray contents(maxBytes + 1, Qt::Uninitialized);
    int got = 0;
    while (got < contents.size()) {
        const ssize_t n = ::read(fd, contents.data() + got, size_t(contents.size() - got));
        // An interrupted read is retried and does not count as a failure.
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
    // The file grew between lstat and the read.
    if (got > maxBytes)
        return info; // grew since it was looked at
    contents.truncate(got);
    info.status = InfoStatus::Read;
    info.contents = contents;
    return info;
}

namespace {

    // name in root, when it is a regular file of that volume.
    bool statVolumeFile(const QString &root, const char *name, struct stat *st)
    {
        struct stat rootSt;
        return statRoot(root, &rootSt)
            && ::lstat(QFile::encodeName(filePath(root, name)).constData(), st) == 0
            && isVolumeFile(*st, rootSt);
    }

} // namespace

namespace {

    // Inode, size, and modification and change times to the nanosecond, joined with separators.
    // Inode 12, size 300 and both times 10 s 5 ns give "12:300:10.5:10.5". A change to any of them
    // gives a different stamp.
    QByteArray stampOf(const struct stat &st)
    {
        return QByteArray::number(qulonglong(st.st_ino)) + ':' + QByteArray::number(qlonglong(st.st_size))
            + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.'
            + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ':'
            + QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.'
            + QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
    }

} // namespace

// Empty when there is no regular file of the volume under the information file's name.
QByteArray infoFileStamp(const QString &root)
{
    struct stat st;
    if (!statVolumeFile(root, kInfoFileName, &st))
        return QByteArray();
    return stampOf(st);
}

bool hasFirmwareFile(const QString &root)
{
    struct stat st;
    return statVolumeFile(root, kFirmwareFileName, &st);
}

// device and mount are filled even when found stays false, so a caller can still tell which volume
// answered.
VolumeIdentity volumeIdentity(const QString &root, int maxInfoBytes)
{
    VolumeIdentity identity;
    struct stat rootSt;
    if (!statRoot(root, &rootSt))
        return identity;
    // Taken before the read, and compared again after it.
    identity.device = quint64(rootSt.st_dev);
    identity.mount = mountId(QFile::encodeName(root).constData());
    const InfoFile info = readInfoFile(root, maxInfoBytes);
    // The same volume throughout: a remount meanwhile shows in the numbers.
    if (info.status != InfoStatus::Read || !statRoot(root, &rootSt)
        || quint64(rootSt.st_dev) != identity.device
        || mountId(QFile::encodeName(root).constData()) != identity.mount)
        return identity;
    identity.found = true;
    identity.info = info.contents;
    return identity;
}

namespace {

    // Everything the writing process needs, prepared before it starts: it
    // may only make system calls.
    struct WriteJob
    {
        // Every path is prepared as bytes before the fork, so the child only passes pointers to
        // system calls.
        const char *root;
        const char *infoPath;
        const char *path;
        const char *tempPath;
        // Borrowed from the firmware array; the child reads its fork-time copy of this memory, so
        // nothing is sent to it over a pipe.
        const char *data;
        qint64 size;
        // Null means no lens check: lensDifference is skipped both before the create and before
        // the rename.
        const VolumeIdentity *expected;
        char *infoBuffer; // expected->info.size() + 1 bytes
        int controlFd; // a byte there asks the write to stop; -1: never
        int progressFd; // told the bytes written after each piece; -1: nobody listens
    };

    // How runWrite ended, sent back as a plain integer inside WriteReport.
    enum class Stage : int {
        Done,
        RootGone,
        ChangedBeforeCreate,
        OldNotAFile,
        TempNotAFile,
        RemoveLeftover,
        NoRoom,
        RemoveOld,
        Create,
        CreatedNotAFile,
        Stopped,
        Write,
        Sync,
        Short,
        Close,
        StoppedBeforeName,
        ChangedBeforeRename,
        NameNotAFile,
        Rename,
        Killed,
    };

    // Sent from the child as raw bytes. first and second carry numbers that depend on the stage: a
    // Difference, a count of bytes written, or the bytes needed and free.
    struct WriteReport
    {
        // Killed until runWrite sets a stage; runInChild also resets to Killed when fewer bytes
        // than a whole report arrive.
        Stage stage = Stage::Killed;
        int error = 0;
        qint64 first = 0;
        qint64 second = 0;
        bool removedOld = false;
        bool removedLeftover = false;
    };

    // The control pipe is non-blocking: with no byte waiting, read fails at once, and end-of-file
    // after the parent closes its end also reads as no stop.
    bool stopAsked(int controlFd)
    {
        if (controlFd < 0)
            return false;
        char byte;
        return sys::read(controlFd, &byte, 1) > 0;
    }

    // Only system calls, so that it may run in a child of a threaded process.
    // What differs from the lens checked; Same when nothing does.
    enum class Difference : int { Same, Volume, Mount, InfoFile, InfoSize, InfoUnreadable, InfoContents };

    // Compares the volume with the identity checked earlier, step by step, returning the first
    // difference found: directory and device, mount, information file type, size, then bytes.
    Difference lensDifference(const WriteJob &job)
    {
        const VolumeIdentity &expected = *job.expected;
        struct stat rootSt;
        if (sys::stat(job.root, &rootSt) != 0 || !S_ISDIR(rootSt.st_mode)
            || quint64(rootSt.st_dev) != expected.device)
            return Difference::Volume;
        // A mount of 0 was never learned, so only the device number is compared.
        if (expected.mount != 0 && mountId(job.root) != expected.mount)
            return Difference::Mount;
        struct stat st;
        if (sys::lstat(job.infoPath, &st) != 0 || !isVolumeFile(st, rootSt))
            return Difference::InfoFile;
        // A size difference is caught before any byte is read.
        if (st.st_size != expected.info.size())
            return Difference::InfoSize;
        const int fd = sys::open(job.infoPath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return Difference::InfoUnreadable;
        // Reads one byte more than expected, so a file that grew after the size check does not
        // compare equal.
        const qint64 want = expected.info.size() + 1;
        qint64 got = 0;
        while (got < want) {
            const ssize_t n = sys::read(fd, job.infoBuffer + got, size_t(want - got));
            if (n < 0 && errno == EINTR)
                continue;
            // An error or end of file ends the read; the count then decides the result.
            if (n <= 0)
                break;
            got += n;
        }
        sys::close(fd);
        // Same only when exactly the expected number of bytes came back and they all match.
        return got == expected.info.size()
                && std::memcmp(job.infoBuffer, expected.info.constData(), size_t(got)) == 0
            ? Difference::Same
            : Difference::InfoContents;
    }

    // Removes path only if it is still a regular file of this volume; anything else under the name
    // is left alone.
    void removeOwn(const char *path, const struct stat &rootSt)
    {
        struct stat now;
        if (sys::lstat(path, &now) == 0 && isVolumeFile(now, rootSt))
            sys::unlink(path);
    }

    // Runs in the child: checks the volume, clears room, writes FW.TMP in pieces, syncs it and
    // checks its size, then checks stop and the lens again before renaming it onto Fw.dat. Every
    // path out records a Stage in the report.
    void runWrite(const WriteJob &job, WriteReport *report)
    {
        // Records a stage and an errno; the early returns are written as return fail(...), since
        // fail returns void.
        const auto fail = [report](Stage stage, int error = 0) {
            report->stage = stage;
            report->error = error;
        };
        struct stat rootSt;
        if (sys::stat(job.root, &rootSt) != 0 || !S_ISDIR(rootSt.st_mode))
            return fail(Stage::RootGone);
        if (job.expected) {
            report->first = qint64(lensDifference(job));
            // report->first keeps the Difference, for the error text.
            if (report->first != qint64(Difference::Same))
                return fail(Stage::ChangedBeforeCreate);
        }

        // What is not a regular file of this volume is left alone, under
        // either name.
        struct stat oldSt;
        // The old image's stat is kept for its size, in case it must be removed to make room.
        const bool hasOld = sys::lstat(job.path, &oldSt) == 0;
        if (hasOld && !isVolumeFile(oldSt, rootSt))
            return fail(Stage::OldNotAFile);
        struct stat tempSt;
        if (sys::lstat(job.tempPath, &tempSt) == 0) {
            if (!isVolumeFile(tempSt, rootSt))
                return fail(Stage::TempNotAFile);
            // Left by a run that was killed while writing.
            if (sys::unlink(job.tempPath) != 0)
                return fail(Stage::RemoveLeftover, errno);
            report->removedLeftover = true;
        }

        // Room for the whole image before the first byte. An old Fw.dat
        // stays until the new one replaces it whole; only when the volume
        // cannot hold both is the old one removed first.
        struct statfs vfs;
        // If statfs fails, no room check is made and the write goes on.
        if (sys::statfs(job.root, &vfs) == 0) {
            // f_frsize is preferred and f_bsize used when it is zero. onDisk rounds up to whole
            // blocks: with 4096-byte blocks, 5000 bytes need 8192.
            const qint64 block = qint64(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
            const auto onDisk
                = [block](qint64 bytes) { return block > 0 ? (bytes + block - 1) / block * block : bytes; };
            const qint64 need = onDisk(job.size);
            // f_bavail is the number of free blocks open to unprivileged users.
            const qint64 room = qint64(vfs.f_bavail) * block;
            if (room < need) {
                // Counts the old image's blocks as free. With 8192 needed, 4096 free and a
                // 6000-byte old image (8192 on disk), 12288 is enough, so the old image is removed
                // first.
                const qint64 freed = hasOld ? onDisk(qint64(oldSt.st_size)) : 0;
                if (room + freed < need) {
                    report->first = need;
                    report->second = room + freed;
                    return fail(Stage::NoRoom);
                }
                if (sys::unlink(job.path) != 0)
                    return fail(Stage::RemoveOld, errno);
                report->removedOld = true;
            }
        }

        // O_EXCL: a name that reappeared meanwhile, symlink or not, is not ours.
        const int fd = sys::open(
            job.tempPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
        // EEXIST here means the temporary name reappeared after the leftover check.
        if (fd < 0)
            return fail(Stage::Create, errno);
        struct stat created;
        // Even a freshly created file is checked to be a regular file on the root's device.
        if (sys::fstat(fd, &created) != 0 || !isVolumeFile(created, rootSt)) {
            sys::close(fd);
            return fail(Stage::CreatedNotAFile);
        }

        // The lens does not take the temporary name, so a failed one is
        // closed before it is removed: a FUSE volume then keeps no hidden copy.
        const auto discard = [&](Stage stage, int error = 0) {
            fail(stage, error);
            sys::close(fd);
            removeOwn(job.tempPath, rootSt);
        };

        const char *data = job.data;
        qint64 left = job.size;
        // Each pass first looks for a stop byte, then writes at most kWritePiece bytes.
        while (left > 0) {
            if (stopAsked(job.controlFd))
                return discard(Stage::Stopped);
            const ssize_t n = sys::write(fd, data, size_t(qMin<qint64>(left, kWritePiece)));
            if (n < 0 && errno == EINTR)
                continue;
            // A write of 0 bytes is treated as a full volume; the error text then reads "no room".
            if (n <= 0) {
                report->first = job.size - left;
                return discard(Stage::Write, n < 0 ? errno : 0);
            }
            data += n;
            left -= n;
            if (job.progressFd >= 0) {
                // Never waits: a reader behind only misses a step.
                const qint64 done = job.size - left;
                sys::write(job.progressFd, &done, sizeof done);
            }
        }
        // File systems that cannot sync a file answer EINVAL or ENOTSUP, and that is not treated
        // as a failure.
        if (sys::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
            return discard(Stage::Sync, errno);
        struct stat written;
        // The size the file system reports must equal the image size, or the image is discarded.
        if (sys::fstat(fd, &written) != 0 || written.st_size != job.size)
            return discard(Stage::Short);
        // The file is closed before it is renamed; a failed close still removes the temporary
        // name.
        if (closeKeepingErrno(fd) != 0) {
            fail(Stage::Close, errno);
            return removeOwn(job.tempPath, rootSt);
        }
        // A stop that arrived after the last piece still prevents the rename.
        if (stopAsked(job.controlFd)) {
            fail(Stage::StoppedBeforeName);
            return removeOwn(job.tempPath, rootSt);
        }
        // The lens is checked again just before the rename, and report->first is overwritten with
        // the new Difference.
        if (job.expected && (report->first = qint64(lensDifference(job))) != qint64(Difference::Same)) {
            fail(Stage::ChangedBeforeRename);
            return removeOwn(job.tempPath, rootSt);
        }

        // Only now does the lens's name appear, on a whole image. A rename
        // replaces an old Fw.dat in its own directory entry; whatever stands
        // under the name now that is not a regular file of the volume is kept.
        struct stat now;
        // Whatever the name holds now, unless it is a regular file of the volume, is left as it
        // is.
        if (sys::lstat(job.path, &now) == 0 && !isVolumeFile(now, rootSt)) {
            fail(Stage::NameNotAFile);
            return removeOwn(job.tempPath, rootSt);
        }
        if (sys::rename(job.tempPath, job.path) != 0) {
            fail(Stage::Rename, errno);
            return removeOwn(job.tempPath, rootSt);
        }
        // So that the rename reaches the volume before the lens is waited for.
        const int dir = sys::open(job.root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // If the directory cannot be opened, the directory sync is skipped and the write still
        // counts as done.
        if (dir >= 0) {
            sys::fsync(dir);
            sys::close(dir);
        }
        // Done is recorded through fail, which also sets error to 0.
        fail(Stage::Done);
    }

    // Writes every byte, resuming after partial writes and retrying on EINTR; an error or a
    // zero-length write returns false.
    bool writeAll(int fd, const void *data, size_t size)
    {
        const char *at = static_cast<const char *>(data);
        while (size > 0) {
            const ssize_t n = sys::write(fd, at, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += n;
            size -= size_t(n);
        }
        return true;
    }

    // The child keeps only its two pipes: no terminal output (a script
    // reading it would wait for the child), no lock, socket or device.
    void keepOnly(int a, int b, int c = -1)
    {
        // A third descriptor of -1 means only two are kept; c repeats b.
        if (c < 0)
            c = b;
        // Standard descriptors that are not kept are pointed at /dev/null rather than closed, so
        // nothing the child does reaches the parent's terminal.
        const int devNull = sys::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            for (int fd = 0; fd < 3; ++fd) {
                if (fd != a && fd != b && fd != c)
                    sys::dup2(devNull, fd);
            }
        }
        // Sorted so that the gaps between kept descriptors can be closed as ranges. Kept 5, 7 and
        // 7 close 3 to 4 and 6, leave the empty range from 8 to 6, then close 8 and up.
        int kept[3] = { a, b, c };
        std::sort(std::begin(kept), std::end(kept));
        const auto closeRange = [](int from, int to) {
            if (from > to)
                return;
#ifdef Q_OS_LINUX
            // close_range closes a whole range in one call; where it fails, each number is closed
            // one by one up to 65535.
            if (::close_range(unsigned(from), unsigned(to), 0) == 0)
                return;
#endif
            for (int fd = from; fd <= to && fd < 65536; ++fd)
                sys::close(fd);
        };
        closeRange(3, kept[0] - 1);
        closeRange(kept[0] + 1, kept[1] - 1);
        closeRange(kept[1] + 1, kept[2] - 1);
        closeRange(kept[2] + 1, 65535);
#ifdef Q_OS_LINUX
        ::close_range(unsigned(kept[2]) + 1, ~0U, 0);
#endif
    }

    // Runs the job in a child process and waits for its report, asking it
    // to stop when keepGoing says so and killing it if it does not.
    bool runInChild(WriteJob job, const std::function<bool()> &keepGoing,
        const std::function<void(qint64)> &written, WriteReport *report, QString *why)
    {
        // result carries the report back; control carries stop bytes to the child; progress
        // carries byte counts from the child.
        int result[2];
        int control[2];
        // Left at -1 when no callback is given; the child then passes -1 as progressFd and sends
        // no progress.
        int progress[2] = { -1, -1 };
        if (::pipe2(result, O_CLOEXEC) != 0) {
            *why = errnoText(errno);
            return false;
        }
        // Both new pipes are non-blocking, so the child never waits on the control pipe and
        // neither side waits on the progress pipe.
        if (::pipe2(control, O_CLOEXEC | O_NONBLOCK) != 0
            || (written && ::pipe2(progress, O_CLOEXEC | O_NONBLOCK) != 0)) {
            *why = errnoText(errno);
            for (int fd : { result[0], result[1], control[0], control[1] })
                ::close(fd);
            return false;
        }
        // The WriteJob's pointers stay valid in the child, since fork copies the address space.
        const pid_t pid = ::fork();
        if (pid < 0) {
            *why = errnoText(errno);
            for (int fd : { result[0], result[1], control[0], control[1], progress[0], progress[1] }) {
                if (fd >= 0)
                    ::close(fd);
            }
            return false;
        }
        // PR_SET_PDEATHSIG kills the child if the parent thread that forked it ends first.
        if (pid == 0) {
#ifdef Q_OS_LINUX
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
            // When there is no progress pipe, progress[1] is -1, so only the result and control
            // ends are kept.
            keepOnly(result[1], control[0], progress[1]);
            job.controlFd = control[0];
            job.progressFd = progress[1];
            WriteReport done;
            runWrite(job, &done);
            // The report is sent as raw bytes; parent and child are the same program, so its
            // layout matches.
            writeAll(result[1], &done, sizeof done);
            ::_exit(0);
        }
        ::close(result[1]);
        ::close(control[0]);
        if (progress[1] >= 0)
            ::close(progress[1]);
        // What the child said it has written, read as it comes.
        const auto drainProgress = [&progress, &written] {
            qint64 steps[64];
            qint64 last = -1;
            for (;;) {
                const ssize_t n = ::read(progress[0], steps, sizeof steps);
                if (n < 0 && errno == EINTR)
                    continue;
                // Fewer bytes than one record, or a would-block error on the empty non-blocking
                // pipe, ends the draining.
                if (n < qint64(sizeof(qint64)))
                    break;
                last = steps[n / qint64(sizeof(qint64)) - 1];
            }
            if (last >= 0)
                written(last);
        };

        // stopSent makes keepGoing stop being asked once a stop byte has gone out; sinceStop times
        // the grace period.
        bool stopSent = false;
        QElapsedTimer sinceStop;
        qint64 got = 0;
        bool killed = false;
        for (;;) {
            // keepGoing is asked about once per pass; the 50 ms poll bounds how late a stop is
            // noticed.
            if (!stopSent && keepGoing && !keepGoing()) {
                const char byte = 1;
                writeAll(control[1], &byte, 1);
                stopSent = true;
                sinceStop.start();
            }
            // A child that has not reported within StopGraceMs of the stop byte is killed.
            if (stopSent && sinceStop.elapsed() > StopGraceMs) {
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
            struct pollfd pfds[2] = { { result[0], POLLIN, 0 }, { progress[0], POLLIN, 0 } };
            const int ready = ::poll(pfds, progress[0] >= 0 ? 2 : 1, 50);
            // A poll error other than EINTR ends the wait without a whole report.
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0)
                continue;
            // Progress is handled before the report, so counts written before the report still
            // reach the callback.
            if (progress[0] >= 0 && pfds[1].revents) {
                drainProgress();
                // Once the child's end has closed, the progress pipe leaves the poll set.
                if (pfds[1].revents & (POLLHUP | POLLERR)) {
                    ::close(progress[0]);
                    progress[0] = -1;
                }
            }
            if (!pfds[0].revents)
                continue;
            // The report may come in parts; got counts the bytes received.
            const ssize_t n
                = ::read(result[0], reinterpret_cast<char *>(report) + got, sizeof *report - size_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            // End of file before a whole report means the child ended or was killed mid-report.
            if (n <= 0)
                break;
            got += n;
            if (got == qint64(sizeof *report))
                break;
        }
        ::close(result[0]);
        ::close(control[1]);
        if (progress[0] >= 0) {
            drainProgress();
            ::close(progress[0]);
        }
        // A child killed while the volume hangs may take a moment to go;
        // one that does not is left to the system rather than waited for.
        for (int i = 0; i < 20; ++i) {
            const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
            if (reaped == pid || (reaped < 0 && errno != EINTR))
                break;
            if (i == 0 && !killed && got == qint64(sizeof *report))
                continue;
            QThread::msleep(10);
        }
        // Anything short of a whole report is reported as Killed.
        if (got != qint64(sizeof *report)) {
            *report = WriteReport();
            report->stage = Stage::Killed;
        }
        // True even for a killed child; false only when pipes or the fork could not be made.
        return true;
    }

} // namespace

namespace {

    // What a look in a child process sends back, followed by `size` bytes
    // of the information file.
    struct LookReport
    {
        // Missing until childReadInfo sets otherwise, so a look that never reads the file reports
        // Missing.
        int status = int(InfoStatus::Missing);
        int error = 0;
        // Number of information-file bytes that follow the report on the pipe.
        qint64 size = 0;
        quint64 device = 0;
        quint64 mount = 0;
        // Result of inotify_add_watch in the child; -1 when not tried or failed.
        int descriptor = -1;
        bool infoFound = false;
        bool hasFirmware = false;
        // The information file's lstat, from which the parent builds the stamp.
        struct stat info;
    };

    // Asked of the volume itself, not of what the kernel remembers of it: a
    // volume that hangs is caught by the first call of a look.
    void syncRoot(const char *root)
    {
#ifdef Q_OS_LINUX
        // AT_STATX_FORCE_SYNC asks the file system, not cached attributes; the result is ignored,
        // since the call serves only to meet a hang first.
        struct statx stx;
        ::syscall(SYS_statx, AT_FDCWD, root, AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &stx);
#else
        Q_UNUSED(root)
#endif
    }

    // Only system calls: it runs in a child of a threaded process.
    void childReadInfo(const char *root, const char *infoPath, int maxBytes, char *buffer, LookReport *report)
    {
        // Reset so that each early return leaves a defined status.
        report->status = int(InfoStatus::Missing);
        struct stat rootSt;
        if (sys::stat(root, &rootSt) != 0 || !S_ISDIR(rootSt.st_mode))
            return;
        struct stat st;
        if (sys::lstat(infoPath, &st) != 0)
            return;
        if (!isVolumeFile(st, rootSt)) {
            report->status = int(InfoStatus::NotAFile);
            return;
        }
        report->status = int(InfoStatus::Unreadable);
        // Size is checked before the file is opened.
        if (st.st_size > maxBytes)
            return;
        // Non-blocking and no-follow: the name may have been swapped since.
        const int fd = sys::open(infoPath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            // ELOOP or ENXIO mean the name is not a plain file, as in readInfoFile.
            if (errno == ELOOP || errno == ENXIO)
                report->status = int(InfoStatus::NotAFile);
            return;
        }
        struct stat opened;
        if (sys::fstat(fd, &opened) != 0) {
            sys::close(fd);
            return;
        }
        // The inode must match the lstat, so a name swapped in between is caught.
        if (!isVolumeFile(opened, rootSt) || opened.st_ino != st.st_ino) {
            report->status = int(InfoStatus::NotAFile);
            sys::close(fd);
            return;
        }
        qint64 got = 0;
        // Reads up to maxBytes + 1 into the buffer prepared before the fork; one byte more than
        // allowed means the file grew.
        while (got < qint64(maxBytes) + 1) {
            const ssize_t n = sys::read(fd, buffer + got, size_t(qint64(maxBytes) + 1 - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                sys::close(fd);
                return;
            }
            if (n == 0)
                break;
            got += n;
        }
        sys::close(fd);
        if (got > maxBytes)
            return; // grew since it was looked at
        report->status = int(InfoStatus::Read);
        // size tells sendReport how many buffer bytes to send after the report.
        report->size = got;
    }

    // Returns false on error or on end of file before size bytes, such as when a child ended
    // without sending everything.
    bool readAllFrom(int fd, void *data, qint64 size)
    {
        char *at = static_cast<char *>(data);
        while (size > 0) {
            const ssize_t n = ::read(fd, at, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += n;
            size -= n;
        }
        return true;
    }

    // The child's half of lookApart(): the report, then the information
    // file's bytes it names.
    void sendReport(int fd, const LookReport &done, const char *bytes)
    {
        // The bytes follow only after a whole report has gone out.
        if (writeAll(fd, &done, sizeof done) && bytes && done.size > 0)
            writeAll(fd, bytes, size_t(done.size));
    }

    // Runs look(reportFd) in a child process and reads what it sends. The
    // child keeps no descriptor of ours but its pipe and keepFd; one stuck
    // in a volume that hangs is left behind, holding up only itself.
    template <typename Look> bool lookApart(int keepFd, Look look, LookReport *report, QByteArray *bytes)
    {
        int pipeFds[2];
        // O_CLOEXEC; keepOnly in the child closes any descriptors not kept.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            return false;
        }
        if (pid == 0) {
#ifdef Q_OS_LINUX
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
            // With keepFd -1 only the pipe is kept, since b repeats it; addWatchApart passes its
            // inotify descriptor here.
            keepOnly(pipeFds[1], keepFd < 0 ? pipeFds[1] : keepFd);
            LookReport done;
            // look receives the report to fill and the pipe end to send it on.
            look(&done, pipeFds[1]);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        // This runs on a thread of its own: a read that waits for a stuck
        // child can be ended with the process, unlike the child's request.
        bool ok = readAllFrom(pipeFds[0], report, qint64(sizeof *report));
        if (ok && bytes && report->size > 0) {
            // report->size is at most the maxBytes the child was given, since larger files never
            // reach Read.
            bytes->resize(int(report->size));
            ok = readAllFrom(pipeFds[0], bytes->data(), report->size);
        }
        ::close(pipeFds[0]);
        // Blocks until the child ends; on a hung volume that holds only this thread, which
        // lookWithin may already have given up on.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        return ok;
    }

    InfoFile readInfoFileApart(const QString &root, int maxBytes)
    {
        const QByteArray rootPath = QFile::encodeName(root);
        const QByteArray infoPath = QFile::encodeName(filePath(root, kInfoFileName));
        // Prepared before the fork: the child fills its own copy and sends it over the pipe.
        QByteArray buffer(maxBytes + 1, Qt::Uninitialized);
        LookReport report;
        QByteArray contents;
        InfoFile info;
        const bool ok = lookApart(
            -1,
            [&](LookReport *done, int fd) {
                syncRoot(rootPath.constData());
                childReadInfo(rootPath.constData(), infoPath.constData(), maxBytes, buffer.data(), done);
                sendReport(fd, *done, buffer.constData());
            },
            &report, &contents);
        // A failed pipe, fork or short read returns the InfoFile default.
        if (!ok)
            return info;
        // The status is cast back from the integer the child sent.
        info.status = InfoStatus(report.status);
        if (info.status == InfoStatus::Read)
            info.contents = contents;
        return info;
    }

    VolumeIdentity volumeIdentityApart(const QString &root, int maxInfoBytes)
    {
        const QByteArray rootPath = QFile::encodeName(root);
        const QByteArray infoPath = QFile::encodeName(filePath(root, kInfoFileName));
        QByteArray buffer(maxInfoBytes + 1, Qt::Uninitialized);
        LookReport report;
        QByteArray contents;
        VolumeIdentity identity;
        const bool ok = lookApart(
            -1,
            [&](LookReport *done, int fd) {
                // Device and mount are read before the information file and again after it.
                const char *at = rootPath.constData();
                syncRoot(at);
                struct stat rootSt;
                if (sys::stat(at, &rootSt) == 0 && S_ISDIR(rootSt.st_mode)) {
                    const quint64 device = quint64(rootSt.st_dev);
                    const quint64 mount = mountId(at);
                    childReadInfo(at, infoPath.constData(), maxInfoBytes, buffer.data(), done);
                    done->device = device;
                    done->mount = mount;
                    // The same volume throughout: a remount meanwhile shows in the numbers.
                    if (sys::stat(at, &rootSt) != 0 || quint64(rootSt.st_dev) != device
                        || mountId(at) != mount) {
                        // A remount while reading: no bytes are sent, and found stays false in the
                        // parent.
                        done->status = int(InfoStatus::Missing);
                        done->size = 0;
                    }
                }
                sendReport(fd, *done, buffer.constData());
            },
            &report, &contents);
        // A failed look leaves device and mount at their defaults.
        if (!ok)
            return identity;
        identity.device = report.device;
        identity.mount = report.mount;
        if (InfoStatus(report.status) != InfoStatus::Read)
            return identity;
        identity.found = true;
        identity.info = contents;
        return identity;
    }

    TakeState takeStateApart(const QString &root)
    {
        const QByteArray rootPath = QFile::encodeName(root);
        const QByteArray infoPath = QFile::encodeName(filePath(root, kInfoFileName));
        const QByteArray firmwarePath = QFile::encodeName(filePath(root, kFirmwareFileName));
        LookReport report;
        TakeState state;
        const bool ok = lookApart(
            -1,
            [&](LookReport *done, int fd) {
                syncRoot(rootPath.constData());
                struct stat rootSt;
                if (sys::stat(rootPath.constData(), &rootSt) == 0 && S_ISDIR(rootSt.st_mode)) {
                    // The stat of the file is sent whole, so the parent can build the same stamp
                    // as infoFileStamp.
                    done->infoFound = sys::lstat(infoPath.constData(), &done->info) == 0
                        && isVolumeFile(done->info, rootSt);
                    struct stat st;
                    done->hasFirmware
                        = sys::lstat(firmwarePath.constData(), &st) == 0 && isVolumeFile(st, rootSt);
                }
                sendReport(fd, *done, nullptr);
            },
            &report, nullptr);
        // On failure answered stays at its default, unlike a look that got a reply.
        if (!ok)
            return state;
        state.answered = true;
        // Empty when the child found no regular file of the volume under the information file's
        // name.
        state.infoStamp = report.infoFound ? stampOf(report.info) : QByteArray();
        state.hasFirmware = report.hasFirmware;
        return state;
    }

    Watch addWatchApart(int inotifyFd, const QString &path, quint32 mask)
    {
        Watch watch;
#ifdef Q_OS_LINUX
        const QByteArray at = QFile::encodeName(path);
        LookReport report;
        // The child shares the inotify instance: the watch it adds is ours.
        const bool ok = lookApart(
            inotifyFd,
            [&](LookReport *done, int fd) {
                syncRoot(at.constData());
                // Called directly as a system call in the child; errno is saved into the report
                // just after.
                done->descriptor = int(::syscall(SYS_inotify_add_watch, inotifyFd, at.constData(), mask));
                done->error = done->descriptor < 0 ? errno : 0;
                sendReport(fd, *done, nullptr);
            },
            &report, nullptr);
        if (!ok)
            return watch;
        watch.descriptor = report.descriptor;
        // Only EACCES reads as Denied. Any other failure reads as Allowed with a negative
        // descriptor.
        watch.access = report.descriptor < 0 && report.error == EACCES ? Access::Denied : Access::Allowed;
#else
        Q_UNUSED(inotifyFd)
        Q_UNUSED(path)
        Q_UNUSED(mask)
#endif
        return watch;
    }

} // namespace

// Writes firmware as Fw.dat at root through a temporary name, and returns true only on Done. When
// expected is given, *changed is set once lensDifference finds a difference or the expected lens
// was never found.
bool writeFirmware(const QString &root, const QByteArray &firmware, const std::function<bool()> &keepGoing,
    QString *error, const VolumeIdentity *expected, bool *changed, const std::function<void(qint64)> &written)
{
    const QString name = filePath(root, kFirmwareFileName);
    const QString tempName = filePath(root, kTempFileName);
    const QByteArray rootPath = QFile::encodeName(root);
    const QByteArray infoPath = QFile::encodeName(filePath(root, kInfoFileName));
    const QByteArray path = QFile::encodeName(name);
    const QByteArray tempPath = QFile::encodeName(tempName);
    // One byte longer than the expected information, so lensDifference can read one byte past it.
    QByteArray infoBuffer(expected ? expected->info.size() + 1 : 1, '\0');
    if (changed)
        *changed = false;
    // An identity that was never found cannot match, so nothing is started.
    if (expected && !expected->found) {
        if (changed)
            *changed = true;
        *error = QStringLiteral("the lens checked at %1 is not known").arg(root);
        return false;
    }

    // The control and progress descriptors stay -1 here; runInChild sets them in the child's copy.
    WriteJob job { rootPath.constData(), infoPath.constData(), path.constData(), tempPath.constData(),
        firmware.constData(), firmware.size(), expected, infoBuffer.data(), -1, -1 };
    WriteReport report;
    QString why;
    if (!runInChild(job, keepGoing, written, &report, &why)) {
        *error = QStringLiteral("cannot start the write: ") + why;
        return false;
    }
    // Both removals are logged even if the write failed later.
    if (report.removedLeftover)
        qCInfo(lcUdisk) << "removed a leftover" << tempName;
    if (report.removedOld)
        qCInfo(lcUdisk) << "removed the old" << name << "to make room";
    // Built for every outcome, but used only in texts for stages that set an error number.
    const QString cause = errnoText(report.error);
    switch (report.stage) {
    case Stage::Done:
        error->clear();
        return true;
    case Stage::RootGone:
        *error = QStringLiteral("the volume is gone");
        break;
    case Stage::ChangedBeforeCreate:
    case Stage::ChangedBeforeRename: {
        if (changed)
            *changed = true;
        // Indexed by Difference: index 0, Same, is never shown, and a value out of range shows
        // "?".
        static const char *const differs[] = { "", "another volume", "mounted anew", "no information file",
            "its information file changed size", "its information file unreadable",
            "its information file changed" };
        const qint64 difference = report.first;
        *error
            = QStringLiteral("%1 is no longer the lens that was checked (%2); %3")
                  .arg(root,
                      QLatin1String(difference > 0 && difference < qint64(std::size(differs))
                              ? differs[difference]
                              : "?"),
                      report.stage == Stage::ChangedBeforeCreate ? QStringLiteral("nothing written")
                                                                 : QStringLiteral("nothing named ") + name);
        break;
    }
    case Stage::OldNotAFile:
    case Stage::NameNotAFile:
        *error = name + QLatin1String(" is not a regular file of the volume");
        break;
    case Stage::TempNotAFile:
    case Stage::CreatedNotAFile:
        *error = tempName + QLatin1String(" is not a regular file of the volume");
        break;
    case Stage::RemoveLeftover:
        *error = QStringLiteral("cannot remove the leftover ") + tempName + QLatin1String(": ") + cause;
        break;
    // first and second are the rounded bytes needed and the room including the old image's blocks.
    case Stage::NoRoom:
        *error = QStringLiteral("not enough room on %1 for the image: %2 bytes needed, %3 free")
                     .arg(root)
                     .arg(report.first)
                     .arg(report.second);
        break;
    case Stage::RemoveOld:
        *error = QStringLiteral("cannot remove the old ") + name + QLatin1String(": ") + cause;
        break;
    case Stage::Create:
        *error = QStringLiteral("cannot create ") + tempName + QLatin1String(": ") + cause;
        break;
    case Stage::Stopped:
        *error = QStringLiteral("stopped while writing ") + tempName;
        break;
    // An error of 0 means write returned 0 bytes, which the text reports as "no room".
    case Stage::Write:
        *error = QStringLiteral("wrote %1 of %2 bytes to %3: %4")
                     .arg(report.first)
                     .arg(firmware.size())
                     .arg(tempName, report.error ? cause : QStringLiteral("no room"));
        break;
    case Stage::Sync:
        *error = QStringLiteral("cannot sync ") + tempName + QLatin1String(": ") + cause;
        break;
    case Stage::Short:
        *error = tempName + QLatin1String(" does not hold the whole image");
        break;
    case Stage::Close:
        *error = QStringLiteral("cannot complete ") + tempName + QLatin1String(": ") + cause;
        break;
    case Stage::StoppedBeforeName:
        *error = QStringLiteral("stopped before naming ") + name;
        break;
    case Stage::Rename:
        *error = QStringLiteral("cannot rename ") + tempName + QLatin1String(" to ") + name
            + QLatin1String(": ") + cause;
        break;
    // Killed also covers a report that never arrived whole.
    case Stage::Killed:
        *error = QStringLiteral("%1 does not answer; the write was ended").arg(root);
        break;
    }
    return false;
}

#else

// FAT has neither symlinks nor special files; what can be checked through
// the toolkit is checked.

InfoFile readInfoFile(const QString &root, int maxBytes)
{
    // Without stat, symlinks and non-files are told apart through QFileInfo alone.
    InfoFile info;
    const QFileInfo fi(filePath(root, kInfoFileName));
    // exists() is false for a broken symlink, so isSymLink() catches it, to report NotAFile.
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
    // Reads one byte more than allowed, so a file that grew is refused.
    const QByteArray contents = file.read(maxBytes + 1);
    if (contents.size() > maxBytes)
        return info;
    info.status = InfoStatus::Read;
    info.contents = contents;
    return info;
}

QByteArray infoFileStamp(const QString &root)
{
    const QFileInfo fi(filePath(root, kInfoFileName));
    if (!fi.isFile() || fi.isSymLink())
        return QByteArray();
    // No inode here; size and times to the millisecond make up the stamp.
    return QByteArray::number(fi.size()) + ':' + QByteArray::number(fi.lastModified().toMSecsSinceEpoch())
        + ':' + QByteArray::number(fi.metadataChangeTime().toMSecsSinceEpoch());
}

bool hasFirmwareFile(const QString &root)
{
    const QFileInfo fi(filePath(root, kFirmwareFileName));
    return fi.isFile() && !fi.isSymLink();
}

// device is a hash of the storage device name, and mount is left unset; found needs only a
// readable information file.
VolumeIdentity volumeIdentity(const QString &root, int maxInfoBytes)
{
    VolumeIdentity identity;
    const InfoFile info = readInfoFile(root, maxInfoBytes);
    if (info.status != InfoStatus::Read)
        return identity;
    identity.found = true;
    identity.device = qHash(QStorageInfo(root).device());
    identity.info = info.contents;
    return identity;
}

namespace {

    // In-process, so only lookWithin's own thread and timeout guard against a hang here.
    InfoFile readInfoFileApart(const QString &root, int maxBytes)
    {
        return readInfoFile(root, maxBytes);
    }

    VolumeIdentity volumeIdentityApart(const QString &root, int maxInfoBytes)
    {
        return volumeIdentity(root, maxInfoBytes);
    }

    Watch addWatchApart(int, const QString &, quint32)
    {
        return Watch();
    }

    // Every answer counts as answered; a hang is caught by lookWithin's timeout.
    TakeState takeStateApart(const QString &root)
    {
        TakeState state;
        state.answered = true;
        state.infoStamp = infoFileStamp(root);
        state.hasFirmware = hasFirmwareFile(root);
        return state;
    }

} // namespace

// The same steps as the Unix version, through QFile in this process: no child and no progress, and
// keepGoing is asked between pieces.
bool writeFirmware(const QString &root, const QByteArray &firmware, const std::function<bool()> &keepGoing,
    QString *error, const VolumeIdentity *expected, bool *changed, const std::function<void(qint64)> &written)
{
    Q_UNUSED(written)
    const QString name = filePath(root, kFirmwareFileName);
    const QString tempName = filePath(root, kTempFileName);
    const auto stillTheLens = [&] {
        // Reads with the expected information size as limit, so a file that grew reads as not Read
        // and the identity differs.
        const bool same = !expected || volumeIdentity(root, expected->info.size()) == *expected;
        if (changed)
            *changed = !same;
        if (!same)
            *error = root + QLatin1String(" is no longer the lens that was checked");
        return same;
    };
    if (!stillTheLens())
        return false;
    const QFileInfo old(name);
    // exists() misses a broken symlink, so isSymLink() is checked as well.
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
    // A negative bytesAvailable means unknown, and then no room check is made; sizes are not
    // rounded to blocks here.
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
    // NewOnly refuses an existing name, as O_EXCL does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot create ") + tempName + QLatin1String(": ") + file.errorString();
        return false;
    }
    // Closes and removes the temporary file and returns false, so no partial image stays under
    // either name.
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
    // _commit flushes the file's data to the disk before its size is checked.
    if (_commit(file.handle()) != 0)
        return discard(QStringLiteral("cannot sync ") + tempName);
#endif
    if (file.size() != firmware.size())
        return discard(tempName + QLatin1String(" does not hold the whole image"));
    file.close();
    // The size is checked again through a new QFileInfo after the close.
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
    // The lens is checked again just before the old image is replaced.
    if (!stillTheLens()) {
        QFile::remove(tempName);
        return false;
    }
    // The toolkit's rename does not replace: the old image goes first, so
    // for a moment there is none, never a short one.
    if ((QFileInfo::exists(name) && !QFile::remove(name)) || !QFile::rename(tempName, name)) {
        *error = QStringLiteral("cannot rename ") + tempName + QLatin1String(" to ") + name;
        // The temporary file is removed even when only the rename failed, so the lens may be left
        // with neither image.
        QFile::remove(tempName);
        return false;
    }
    return true;
}

#endif

} // namespace UdiskFiles
