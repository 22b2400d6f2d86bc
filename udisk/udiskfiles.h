#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <functional>

// The two files of a lens volume, handled so that no file call waits on
// what a hostile or broken volume puts under their names: symlinks are
// never followed, FIFOs and devices never opened for real, and a name that
// leads off the volume (a mount stacked onto it) is not the lens's file.
namespace UdiskFiles {

enum class InfoStatus {
    Missing, // no DeviceInformation.txt (or the volume cannot be looked at)
    NotAFile, // something else than a regular file of this volume
    Unreadable, // a regular file that cannot be read, or a larger one than a lens writes
    Read,
    NotAnswering, // the volume did not answer in time (it hangs)
};

struct InfoFile
{
    InfoStatus status = InfoStatus::Missing;
    QByteArray contents;
};

// Who a lens volume is, as far as a lens without a serial number can be
// told apart: the device under its root, this one mounting of it (a volume
// mounted afresh at the same place is another), and its information file.
struct VolumeIdentity
{
    bool found = false; // a regular information file was read
    quint64 device = 0;
    quint64 mount = 0; // 0 where the platform does not tell
    QByteArray info;

    // The device alone, the same in every process and across a remount of
    // the volume: for lock names and for telling lenses apart over time.
    QString key() const;
    bool operator==(const VolumeIdentity &other) const
    {
        return found == other.found && device == other.device && mount == other.mount && info == other.info;
    }
    bool operator!=(const VolumeIdentity &other) const { return !(*this == other); }
};

QString filePath(const QString &root, const char *name);

VolumeIdentity volumeIdentity(const QString &root, int maxInfoBytes);
// The same, given up after timeoutMs (then not found) as readInfoFileWithin.
VolumeIdentity volumeIdentityWithin(const QString &root, int maxInfoBytes, int timeoutMs);

// DeviceInformation.txt of the volume at root, read whole when it is a
// regular file of at most maxBytes.
InfoFile readInfoFile(const QString &root, int maxBytes);
// The same, given up after timeoutMs: the reading goes on in a thread of
// its own, and while it is stuck the volume is not asked again.
InfoFile readInfoFileWithin(const QString &root, int maxBytes, int timeoutMs);
// Adds path to the inotify instance inotifyFd, asked of its volume within
// timeoutMs: one that hangs is passed over (its watch may then still come
// later, and only ever adds events).
enum class Access { Allowed, Denied, NotAnswering };
struct Watch
{
    Access access = Access::NotAnswering;
    int descriptor = -1; // -1: not added
};
Watch watchWithin(int inotifyFd, const QString &path, quint32 mask, int timeoutMs);
// The information file's inode, size and times; empty when it is not a
// regular file of the volume. A lens that took Fw.dat and came back between
// two looks has written it anew.
QByteArray infoFileStamp(const QString &root);
// Whether root holds Fw.dat as a regular file.
bool hasFirmwareFile(const QString &root);
// Both of the above, asked of the volume within timeoutMs.
struct TakeState
{
    bool answered = false;
    QByteArray infoStamp;
    bool hasFirmware = false;
};
TakeState takeStateWithin(const QString &root, int timeoutMs);

// Writes firmware as Fw.dat into root, in full and synced, replacing a
// regular Fw.dat of that volume and nothing else. The bytes go to a
// temporary name first (removing one a killed run left), which is renamed
// to Fw.dat only once whole, so the lens never finds a short image. A
// volume without room for the image fails before the first byte. keepGoing
// is asked between pieces; false stops the write. On failure no file of
// ours is left and *error says why.
//
// written, when given, hears the bytes on the volume as the write goes.
//
// With expected given, right before the temporary file is created and again
// right before it is renamed the volume must still be that one; otherwise
// nothing is named Fw.dat and *changed is set.
//
// On Unix the file work runs in a child process: a thread stuck in a
// request of a hung volume cannot be ended, and an open file of such a
// volume keeps even an exiting process alive, while a child can be killed.
// A write stopped and not ended within StopGraceMs is killed that way; its
// temporary file may then stay, and is removed as a leftover by the next
// write.
bool writeFirmware(const QString &root, const QByteArray &firmware, const std::function<bool()> &keepGoing,
    QString *error, const VolumeIdentity *expected = nullptr, bool *changed = nullptr,
    const std::function<void(qint64)> &written = {});

constexpr int StopGraceMs = 1000;

} // namespace UdiskFiles

// Passed to the U-disk thread by name, so that it is copied by Qt as the
// queued call crosses threads.
Q_DECLARE_METATYPE(UdiskFiles::VolumeIdentity)
