#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "udiskfiles.h"

#include <atomic>
#include <functional>
#include <mutex>

class QFile;
class QSocketNotifier;
class QTimer;

// Watches the mounted volumes for a lens in U-disk mode (a FAT-family volume
// whose root holds a regular DeviceInformation.txt) and writes firmware onto
// it as Fw.dat.
//
// Meant to be moved onto a thread of its own. A detection pass runs there
// once at start and then whenever something a lens volume could change
// does: on Linux, a change of the mount table (/proc/self/mounts polled for
// POLLPRI) or of the root folder of a FAT-family volume (inotify); nothing
// runs while nothing changes. Elsewhere a timer on the constructing thread
// runs a pass every DetectIntervalMs. The accessors may be called from any
// thread; they return the values of one complete detection pass.
class UdiskDevice : public QObject
{
    Q_OBJECT

public:
    // Outcome of one updateHandle() call, carried as an int by
    // updateStateChanged().
    enum UpdateState {
        UpdateWritten = 0, // written whole, and the lens took it
        UpdateWriteFailed = 1, // Fw.dat could not be written whole; none is left
        UpdateNoFirmware = 4, // no bytes given and no lens volume mounted
        UpdateNoLens = 5, // the lens volume named is not (or no longer) a mounted lens
        UpdateSeveralLenses = 6, // more than one lens volume mounted; nothing written
        UpdateNotTaken = 7, // written whole, but the information file stayed: the lens did not take it
        UpdateLensChanged = 8, // the volume is no longer the lens that was checked; nothing named Fw.dat
    };
    Q_ENUM(UpdateState)

    struct Volume
    {
        QString rootPath;
        // As the platform names it: "vfat", "fuse.fusefat", "FAT32", ...
        QString fileSystemType;
    };
    // The mounted volumes, in the order the platform lists them. Called on
    // the thread the object lives on.
    using VolumeLister = std::function<QList<Volume>()>;

    explicit UdiskDevice(QObject *parent = nullptr);
    explicit UdiskDevice(VolumeLister volumeLister, QObject *parent = nullptr);
    ~UdiskDevice() override;

    // The default volume list, read afresh on every call so that new mounts
    // are seen at once. On Linux it comes from /proc/self/mounts without
    // touching the volumes, so a hung mount cannot stall it. A mount point
    // listed twice (one mount stacked on another) is the last one.
    static QList<Volume> mountedVolumes();
    // The file systems a lens volume can have; nothing else is looked at.
    static const QStringList &lensFileSystemTypes();
    static bool isLensFileSystem(const QString &fileSystemType);
    // Reads the information file at root afresh; false when there is none.
    static bool readLensInfo(const QString &root, QString *modelName, QString *firmwareVersion);
    // The model name and version in the bytes of an information file.
    static void parseLensInfo(const QByteArray &contents, QString *modelName, QString *firmwareVersion);

    // Of the lens volume found last by the last complete detection pass.
    // Name and version keep their values when the lens goes; the root is
    // empty while no lens volume is mounted.
    QString modelName() const;
    QString firmwareVersion() const;
    // Catalogue code of modelName(); empty when the name is not listed.
    QString modelCode() const;
    QString volumeRoot() const;
    // Why the last write failed (no room, a name that is no file, ...);
    // empty after a write that succeeded.
    QString lastWriteError() const;
    int lensVolumeCount() const;

    // Stops a write in progress, or the next one not yet begun, from any
    // thread: it fails between two pieces, removes its temporary file and
    // never names the image Fw.dat. allowWrite() clears the request; call it
    // before asking for a write.
    void stopWrite();
    void allowWrite();

    // The pace of detection where no change can be waited for.
    static constexpr int DetectIntervalMs = 500;
    // Between passes when volumes are followed by events.
    static constexpr int SafetyPassMs = 10000;
    // Whether this object waits for changes rather than polling (known
    // after the first pass).
    bool detectsByEvents() const;
    static constexpr int TakeCheckIntervalMs = 50;
    static constexpr int TakeCheckCount = 160;
    static constexpr int SettleMs = 1000;
    // A volume that does not answer within this is passed over.
    static constexpr int VolumeAnswerMs = 1000;
    // A larger information file is not read.
    static constexpr int MaxInfoFileBytes = 4096;

signals:
    void isUdiskModeConnecte(bool connected);
    void updateStateChanged(int state);
    // Bytes of Fw.dat on the volume during a write, from this thread.
    void writeProgress(qint64 written, qint64 total);

public slots:
    // Writes Fw.dat onto volumeRoot, and only when that is the one lens
    // volume mounted.
    void updateHandle(QByteArray firmware, QString volumeRoot);
    // Writes Fw.dat onto volumeRoot, which must still be the lens volume
    // checked (right before the temporary file is created and before it is
    // renamed). Only that volume is looked at, so that another one that
    // hangs holds nothing up; several lenses are those of the last pass.
    void updateChecked(QByteArray firmware, QString volumeRoot, UdiskFiles::VolumeIdentity checked);

private slots:
    void timerUdiskModeDetect();
    void scheduleDetect();

private:
    struct Lens
    {
        QString rootPath;
        QString modelName;
        QString firmwareVersion;
        bool operator==(const Lens &other) const
        {
            return rootPath == other.rootPath && modelName == other.modelName
                && firmwareVersion == other.firmwareVersion;
        }
    };
    struct PendingUpdate
    {
        QByteArray firmware;
        QString volumeRoot;
        UdiskFiles::VolumeIdentity checked;
    };

    // fatRoots: the FAT-family volumes that answered; infoFiles: the
    // regular information files found on them.
    QList<Lens> findLenses(QStringList *fatRoots = nullptr, QStringList *infoFiles = nullptr) const;
    void watchForChanges(const QStringList &fatRoots, const QStringList &infoFiles);
    bool mayWatch(const QString &path, UdiskFiles::Access access);
    void readWatchEvents();
    void runUpdates(const PendingUpdate &first);
    int updateOnce(const PendingUpdate &update);
    int write(const QByteArray &firmware, const QString &root, const UdiskFiles::VolumeIdentity *checked);
    // Whether the lens took the file within the wait.
    bool waitForLensToTake(const QString &root, const QByteArray &infoBefore);
    static bool localWait(int ms);

    QTimer *m_detectTimer = nullptr;
    // Event-driven detection, set up by the first pass on the object's own
    // thread: the mount table, the roots of FAT-family volumes, and one
    // zero-time timer that folds a burst of changes into one pass.
    QFile *m_mountTable = nullptr;
    QSocketNotifier *m_mountNotifier = nullptr;
    // Roots of FAT-family volumes and lens information files, by path.
    int m_inotify = -1;
    QSocketNotifier *m_watchNotifier = nullptr;
    QHash<QString, int> m_watches;
    QTimer *m_passTimer = nullptr;
    // Passes held back while a lens's information file names no model yet.
    int m_unfinishedInfoPasses = 0;
    // Passes looked again because a volume's root could not be watched yet.
    int m_unwatchedRetries = 0;
    std::atomic<bool> m_byEvents { false };
    std::atomic<bool> m_writeStopped { false };
    mutable std::mutex m_mutex; // seen by thread sanitizers, unlike QMutex's slow path
    QString m_modelName;
    QString m_firmwareVersion;
    QString m_volumeRoot;
    QString m_lastWriteError;
    int m_lensVolumeCount = 0;
    // What the last signal told; a pass that finds the same says nothing,
    // so that other programs' mounts cost the receivers nothing.
    QList<Lens> m_reported;
    bool m_mustReport = true;

    VolumeLister m_volumeLister;
    bool m_updating = false;
    QList<PendingUpdate> m_pendingUpdates;
};
