#include "udiskdevice.h"

#include "catalogue/lenscatalogue.h"
#include "udiskfiles.h"
#include "udisklog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace {
constexpr int kUnfinishedInfoRetries = 10;
constexpr int kUnfinishedInfoRetryMs = 100;
constexpr int kUnwatchedRetries = 25;
constexpr int kUnwatchedRetryMs = 200;
#ifdef Q_OS_LINUX
constexpr quint32 kFolderEvents = IN_ATTRIB | IN_MOVE | IN_CREATE | IN_DELETE | IN_DELETE_SELF;
constexpr quint32 kFileEvents = IN_ATTRIB | IN_MODIFY | IN_MOVE | IN_MOVE_SELF | IN_DELETE_SELF;
#endif

const int kModelNameLead = 20;
const int kVersionLead = 18;

// Line `index` (from 0) of the information file as text: up to its first
// zero byte, in the local 8-bit code page; empty when the file has fewer.
QString infoLine(const QList<QByteArray> &lines, int index)
{
    if (index >= lines.size())
        return QString();
    QByteArray line = lines.at(index);
    const int zero = line.indexOf('\0');
    if (zero >= 0)
        line.truncate(zero);
    return QString::fromLocal8Bit(line);
}

QString valueAfterLead(const QString &line, int lead)
{
    return line.size() > lead ? line.mid(lead).trimmed() : QString();
}

QString cleanRoot(const QString &root)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(root));
}

bool sameRoot(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    return !a.isEmpty() && !b.isEmpty() && cleanRoot(a).compare(cleanRoot(b), cs) == 0;
}

#ifdef Q_OS_LINUX
// /proc/self/mounts writes space, tab, line feed and backslash as \ooo.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size() && field.at(i + 1) >= '0' && field.at(i + 1) <= '3') {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QFile::decodeName(out);
}
#endif

} // namespace

UdiskDevice::UdiskDevice(QObject *parent)
    : UdiskDevice(VolumeLister(), parent)
{
}

UdiskDevice::UdiskDevice(VolumeLister volumeLister, QObject *parent)
    : QObject(parent)
    , m_volumeLister(volumeLister ? std::move(volumeLister) : VolumeLister(&UdiskDevice::mountedVolumes))
{
    qRegisterMetaType<UdiskFiles::VolumeIdentity>();
    m_passTimer = new QTimer(this);
    m_passTimer->setSingleShot(true);
    m_passTimer->setInterval(0);
    connect(m_passTimer, &QTimer::timeout, this, &UdiskDevice::timerUdiskModeDetect);
#ifdef Q_OS_LINUX
    // The first pass, on whichever thread the object lives by then, sets up
    // the watching.
    QMetaObject::invokeMethod(this, &UdiskDevice::timerUdiskModeDetect, Qt::QueuedConnection);
#else
    // No parent: the timer stays on this thread when the object is moved.
    m_detectTimer = new QTimer;
    m_detectTimer->setInterval(DetectIntervalMs);
    connect(m_detectTimer, &QTimer::timeout, this, &UdiskDevice::timerUdiskModeDetect);
    m_detectTimer->start();
#endif
}

UdiskDevice::~UdiskDevice()
{
    // The thread that ran the passes has ended (its owner waited for it),
    // but Qt's wait is invisible to thread checkers; taking the lock those
    // passes wrote under shows them the order.
    m_mutex.lock();
    m_mutex.unlock();
#ifdef Q_OS_LINUX
    if (m_inotify >= 0)
        ::close(m_inotify);
#endif
    if (!m_detectTimer)
        return;
    // A timer may only be stopped from its own thread.
    if (m_detectTimer->thread() == QThread::currentThread())
        delete m_detectTimer;
    else
        m_detectTimer->deleteLater();
}

bool UdiskDevice::detectsByEvents() const
{
    return m_byEvents;
}

void UdiskDevice::scheduleDetect()
{
    if (!m_passTimer->isActive())
        m_passTimer->start();
}

void UdiskDevice::watchForChanges(const QStringList &fatRoots, const QStringList &infoFiles)
{
#ifdef Q_OS_LINUX
    if (!m_mountTable && !m_detectTimer) {
        // Qt's wait for this thread is invisible to thread checkers: the lock
        // taken last on it shows them that every write of this thread came
        // before the destructor's.
        connect(
            QThread::currentThread(), &QThread::finished, this,
            [this] { const std::lock_guard<std::mutex> locker(m_mutex); }, Qt::DirectConnection);
        m_mountTable = new QFile(QStringLiteral("/proc/self/mounts"), this);
        if (m_mountTable->open(QIODevice::ReadOnly)) {
            // The kernel flags the file with POLLPRI (and POLLERR) when a
            // mount comes or goes in this namespace.
            m_mountNotifier
                = new QSocketNotifier(int(m_mountTable->handle()), QSocketNotifier::Exception, this);
            connect(m_mountNotifier, &QSocketNotifier::activated, this, &UdiskDevice::scheduleDetect);
            // Inotify of our own rather than a file system watcher, which
            // asks a path for its kind without a time limit.
            m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_inotify >= 0) {
                m_watchNotifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
                connect(m_watchNotifier, &QSocketNotifier::activated, this, &UdiskDevice::readWatchEvents);
            }
            // A FUSE volume can be listed before its daemon serves it, and
            // then its root cannot be watched yet: a slow pass catches what
            // the events missed.
            auto *safety = new QTimer(this);
            safety->setInterval(SafetyPassMs);
            connect(safety, &QTimer::timeout, this, &UdiskDevice::scheduleDetect);
            safety->start();
            // Timers may only be stopped on their own thread; the object
            // itself is deleted elsewhere once this thread has ended.
            connect(
                QThread::currentThread(), &QThread::finished, this,
                [this, safety] {
                    safety->stop();
                    m_passTimer->stop();
                },
                Qt::DirectConnection);
            m_byEvents = true;
        } else {
            qCWarning(lcUdisk) << "cannot watch the mount table; volumes are listed every" << DetectIntervalMs
                               << "ms";
            m_detectTimer = new QTimer(this);
            m_detectTimer->setInterval(DetectIntervalMs);
            connect(m_detectTimer, &QTimer::timeout, this, &UdiskDevice::timerUdiskModeDetect);
            m_detectTimer->start();
        }
    }
    if (m_inotify < 0)
        return;
    // A lens's information file can appear or go on a volume that stays
    // mounted: its root folder is watched too. The file itself is watched as
    // well: it is seen the moment it is created, often before its contents
    // are written, and a rewrite in place changes no folder entry.
    const QStringList wanted = fatRoots + infoFiles;
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(m_inotify, it.value());
        it = m_watches.erase(it);
    }
    // A volume that does not answer within the time given is passed over.
    bool failed = false;
    for (const QString &path : wanted) {
        if (m_watches.contains(path))
            continue;
        const UdiskFiles::Watch watch = UdiskFiles::watchWithin(
            m_inotify, path, fatRoots.contains(path) ? kFolderEvents : kFileEvents, VolumeAnswerMs);
        if (!mayWatch(path, watch.access))
            continue;
        if (watch.descriptor >= 0)
            m_watches.insert(path, watch.descriptor);
        else
            failed = true;
    }
    // A FUSE volume is listed before its daemon serves it, and its root
    // cannot be watched until then: look again shortly, for a while.
    if (!failed) {
        m_unwatchedRetries = 0;
    } else if (m_unwatchedRetries < kUnwatchedRetries) {
        ++m_unwatchedRetries;
        QTimer::singleShot(kUnwatchedRetryMs, this, &UdiskDevice::scheduleDetect);
    }
#else
    Q_UNUSED(fatRoots)
    Q_UNUSED(infoFiles)
#endif
}

// A volume under a folder this user cannot enter cannot be watched, and Qt
// would say so on stderr at every pass: it is left out, and said once per
// volume, in the log. Another failure (a FUSE volume not served yet) is
// left to the watcher, which is asked again.
bool UdiskDevice::mayWatch(const QString &path, UdiskFiles::Access access)
{
    if (access == UdiskFiles::Access::NotAnswering)
        return false;
    // Said once a process, however many detections come across the volume.
    static QMutex saidMutex;
    static QSet<QString> said;
    const QMutexLocker locker(&saidMutex);
    if (access == UdiskFiles::Access::Allowed) {
        said.remove(path);
        return true;
    }
    if (!said.contains(path)) {
        said.insert(path);
        qCInfo(lcUdisk).noquote() << "cannot watch" << path << "(permission denied); not a lens of this user";
    }
    return false;
}

void UdiskDevice::readWatchEvents()
{
#ifdef Q_OS_LINUX
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            // Gone with its file or volume: the next pass adds it again if it comes back.
            if (event->mask & IN_IGNORED) {
                for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
                    if (it.value() == event->wd) {
                        m_watches.erase(it);
                        break;
                    }
                }
            }
            at += ssize_t(sizeof(struct inotify_event) + event->len);
        }
    }
#endif
    scheduleDetect();
}

QList<UdiskDevice::Volume> UdiskDevice::mountedVolumes()
{
    QList<Volume> volumes;
    const auto add = [&volumes](const QString &root, const QString &type) {
        // The mount stacked last on a mount point is the one seen there.
        for (int i = 0; i < volumes.size(); ++i) {
            if (volumes.at(i).rootPath == root) {
                volumes.removeAt(i);
                break;
            }
        }
        volumes.append(Volume { root, type });
    };
#ifdef Q_OS_LINUX
    // Read straight from the kernel: QStorageInfo would also ask every
    // volume for its size, which waits for as long as a dead one hangs.
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (mounts.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = mounts.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() >= 3)
                add(unescapeMountField(fields.at(1)), unescapeMountField(fields.at(2)));
        }
        return volumes;
    }
#endif
    const QList<QStorageInfo> infos = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &info : infos)
        add(info.rootPath(), QString::fromLatin1(info.fileSystemType()));
    return volumes;
}

const QStringList &UdiskDevice::lensFileSystemTypes()
{
    // Linux mount types (kernel and FUSE drivers), then Windows file
    // system names. A lens presents a small FAT volume; a directory of any
    // other file system holding DeviceInformation.txt is not a lens (world-
    // writable tmpfs folders would let anyone plant one).
    static const QStringList types {
        QStringLiteral("vfat"),
        QStringLiteral("msdos"),
        QStringLiteral("exfat"),
        QStringLiteral("fuseblk"),
        QStringLiteral("fuse.fusefat"),
        QStringLiteral("fuse.exfat"),
        QStringLiteral("FAT"),
        QStringLiteral("FAT32"),
        QStringLiteral("exFAT"),
    };
    return types;
}

bool UdiskDevice::isLensFileSystem(const QString &fileSystemType)
{
    return lensFileSystemTypes().contains(fileSystemType, Qt::CaseInsensitive);
}

QString UdiskDevice::modelName() const
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    return m_modelName;
}

QString UdiskDevice::firmwareVersion() const
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    return m_firmwareVersion;
}

QString UdiskDevice::modelCode() const
{
    return LensCatalogue::modelCode(modelName());
}

QString UdiskDevice::volumeRoot() const
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    return m_volumeRoot;
}

QString UdiskDevice::lastWriteError() const
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    return m_lastWriteError;
}

int UdiskDevice::lensVolumeCount() const
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    return m_lensVolumeCount;
}

QList<UdiskDevice::Lens> UdiskDevice::findLenses(QStringList *fatRoots, QStringList *infoFiles) const
{
    QList<Lens> lenses;
    const QList<Volume> volumes = m_volumeLister();
    for (const Volume &volume : volumes) {
        if (!isLensFileSystem(volume.fileSystemType))
            continue;
        // A volume that hangs holds up neither the others nor a write.
        const UdiskFiles::InfoFile info
            = UdiskFiles::readInfoFileWithin(volume.rootPath, MaxInfoFileBytes, VolumeAnswerMs);
        if (info.status == UdiskFiles::InfoStatus::NotAnswering) {
            qCDebug(lcUdisk) << volume.rootPath << "does not answer";
            continue;
        }
        if (fatRoots)
            fatRoots->append(volume.rootPath);
        if (info.status == UdiskFiles::InfoStatus::Missing)
            continue;
        if (infoFiles && info.status != UdiskFiles::InfoStatus::NotAFile)
            infoFiles->append(UdiskFiles::filePath(volume.rootPath, "DeviceInformation.txt"));
        if (info.status == UdiskFiles::InfoStatus::NotAFile) {
            qCDebug(lcUdisk) << "not a lens:" << volume.rootPath
                             << "holds an information file that is no regular file";
            continue;
        }
        Lens lens;
        lens.rootPath = volume.rootPath;
        if (info.status == UdiskFiles::InfoStatus::Read) {
            parseLensInfo(info.contents, &lens.modelName, &lens.firmwareVersion);
        } else {
            qCDebug(lcUdisk) << "cannot read the information file of" << volume.rootPath;
        }
        lenses.append(lens);
    }
    return lenses;
}

void UdiskDevice::timerUdiskModeDetect()
{
    // The first pass reports what is there; later ones follow events.
    const bool afterEvent = m_byEvents;
    QStringList fatRoots;
    QStringList infoFiles;
    const QList<Lens> lenses = findLenses(&fatRoots, &infoFiles);
    watchForChanges(fatRoots, infoFiles);
    // Found by an event, an information file is often read the moment it is
    // created, before its lines are written: look again shortly rather than
    // report a lens without a name. A file that stays so is reported as it is.
    const bool unfinished = std::any_of(
        lenses.cbegin(), lenses.cend(), [](const Lens &lens) { return lens.modelName.isEmpty(); });
    if (unfinished && afterEvent && m_unfinishedInfoPasses < kUnfinishedInfoRetries) {
        ++m_unfinishedInfoPasses;
        QTimer::singleShot(kUnfinishedInfoRetryMs, this, &UdiskDevice::scheduleDetect);
        return;
    }
    m_unfinishedInfoPasses = 0;
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        m_lensVolumeCount = lenses.size();
        if (lenses.isEmpty()) {
            m_volumeRoot.clear();
        } else {
            m_modelName = lenses.last().modelName;
            m_firmwareVersion = lenses.last().firmwareVersion;
            m_volumeRoot = lenses.last().rootPath;
        }
    }
    if (!m_mustReport && lenses == m_reported)
        return;
    m_mustReport = false;
    m_reported = lenses;
    emit isUdiskModeConnecte(!lenses.isEmpty());
}

void UdiskDevice::updateHandle(QByteArray firmware, QString volumeRoot)
{
    runUpdates(PendingUpdate { firmware, volumeRoot, UdiskFiles::VolumeIdentity() });
}

void UdiskDevice::updateChecked(QByteArray firmware, QString volumeRoot, UdiskFiles::VolumeIdentity checked)
{
    runUpdates(PendingUpdate { firmware, volumeRoot, checked });
}

void UdiskDevice::runUpdates(const PendingUpdate &first)
{
    // Detection passes run inside the waits below, and so would a second
    // update arriving meanwhile; it waits its turn instead of writing the
    // same Fw.dat at the same time.
    if (m_updating) {
        m_pendingUpdates.append(first);
        return;
    }
    m_updating = true;
    emit updateStateChanged(updateOnce(first));
    while (!m_pendingUpdates.isEmpty()) {
        const PendingUpdate next = m_pendingUpdates.takeFirst();
        emit updateStateChanged(updateOnce(next));
    }
    m_updating = false;
    // Whoever waits for the lens after a write hears from the next pass,
    // even when it finds the volume as it was.
    m_mustReport = true;
}

int UdiskDevice::updateOnce(const PendingUpdate &update)
{
    const QByteArray &firmware = update.firmware;
    if (update.checked.found) {
        // Only the volume checked is looked at here: the mount table is
        // read without touching any volume.
        const QList<Volume> volumes = m_volumeLister();
        const bool listed = std::any_of(volumes.cbegin(), volumes.cend(), [&update](const Volume &volume) {
            return sameRoot(volume.rootPath, update.volumeRoot) && isLensFileSystem(volume.fileSystemType);
        });
        if (!listed) {
            qCWarning(lcUdisk) << "the lens checked at" << update.volumeRoot << "is gone";
            return UpdateNoLens;
        }
        if (lensVolumeCount() > 1) {
            qCWarning(lcUdisk) << lensVolumeCount() << "lens volumes mounted; nothing written";
            return UpdateSeveralLenses;
        }
        if (firmware.isEmpty()) {
            qCWarning(lcUdisk) << "no firmware to write onto" << update.volumeRoot;
            return UpdateWriteFailed;
        }
        return write(firmware, update.volumeRoot, &update.checked);
    }

    const QList<Lens> lenses = findLenses();
    if (lenses.isEmpty())
        return firmware.isEmpty() ? UpdateNoFirmware : UpdateNoLens;
    // Which of them the window checked cannot be told by the user; none
    // gets an image meant for one.
    if (lenses.size() > 1) {
        qCWarning(lcUdisk) << lenses.size() << "lens volumes mounted; nothing written";
        return UpdateSeveralLenses;
    }
    const QString root = lenses.first().rootPath;
    if (!sameRoot(root, update.volumeRoot)) {
        qCWarning(lcUdisk) << "the lens checked at" << update.volumeRoot << "is gone; another is at" << root;
        return UpdateNoLens;
    }
    // An empty Fw.dat would be taken by the lens as its new firmware.
    if (firmware.isEmpty()) {
        qCWarning(lcUdisk) << "no firmware to write onto" << root;
        return UpdateWriteFailed;
    }
    return write(firmware, root, nullptr);
}

int UdiskDevice::write(
    const QByteArray &firmware, const QString &root, const UdiskFiles::VolumeIdentity *checked)
{
    QThread *thread = QThread::currentThread();
    QString error;
    bool changed = false;
    const QByteArray infoBefore = UdiskFiles::takeStateWithin(root, VolumeAnswerMs).infoStamp;
    const bool written = UdiskFiles::writeFirmware(
        root, firmware, [this, thread] { return !m_writeStopped && !thread->isInterruptionRequested(); },
        &error, checked, &changed,
        [this, total = firmware.size()](qint64 written) { emit writeProgress(written, total); });
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        m_lastWriteError = error;
    }
    if (!written) {
        qCWarning(lcUdisk).noquote() << error;
        return changed ? UpdateLensChanged : UpdateWriteFailed;
    }
    return waitForLensToTake(root, infoBefore) ? UpdateWritten : UpdateNotTaken;
}

void UdiskDevice::stopWrite()
{
    m_writeStopped = true;
}

void UdiskDevice::allowWrite()
{
    m_writeStopped = false;
}

bool UdiskDevice::waitForLensToTake(const QString &root, const QByteArray &infoBefore)
{
    // A detection pass inside a wait may be held up by a volume that hangs;
    // a lens that took the file and came back meanwhile has written its
    // information file anew, or removed Fw.dat.
    int checks = 0;
    const char *how = nullptr;
    while (checks < TakeCheckCount && !how) {
        if (!localWait(TakeCheckIntervalMs))
            return false;
        ++checks;
        // A volume that hangs now is asked again at the next check.
        const UdiskFiles::TakeState state = UdiskFiles::takeStateWithin(root, VolumeAnswerMs);
        if (!state.answered)
            continue;
        if (state.infoStamp.isEmpty())
            how = "information file gone";
        else if (!infoBefore.isEmpty() && state.infoStamp != infoBefore)
            how = "information file written anew";
        else if (!state.hasFirmware)
            how = "Fw.dat gone";
    }
    if (how)
        qCDebug(lcUdisk, "%s after %d checks", how, checks);
    else
        qCDebug(lcUdisk, "information file still there after %d checks", checks);
    return localWait(SettleMs) && how;
}

bool UdiskDevice::readLensInfo(const QString &root, QString *modelName, QString *firmwareVersion)
{
    const UdiskFiles::InfoFile info = UdiskFiles::readInfoFile(root, MaxInfoFileBytes);
    if (info.status != UdiskFiles::InfoStatus::Read)
        return false;
    parseLensInfo(info.contents, modelName, firmwareVersion);
    return true;
}

void UdiskDevice::parseLensInfo(const QByteArray &contents, QString *modelName, QString *firmwareVersion)
{
    const QList<QByteArray> lines = contents.split('\n');
    *modelName = valueAfterLead(infoLine(lines, 0), kModelNameLead);
    *firmwareVersion = valueAfterLead(infoLine(lines, 3), kVersionLead);
}

// A local event loop, so that this thread keeps serving its queued calls.
// Waits in short slices so that a stop request is seen within one; false
// when the thread is asked to stop or its event loop is told to quit.
bool UdiskDevice::localWait(int ms)
{
    QThread *thread = QThread::currentThread();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (thread->isInterruptionRequested())
            return false;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return true;
        QEventLoop loop;
        QTimer::singleShot(
            int(qMin<qint64>(left, TakeCheckIntervalMs)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // Once the thread has been told to quit, every loop on it ends at
        // once and later ones do not start.
        if (loop.exec() != 0)
            return false;
    }
}
