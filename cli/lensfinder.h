#pragma once

#include "protocol/lensrecord.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

class QThread;

class HidDeviceProcess;
class LensList;
class UdiskDevice;
class UpdateProcess;

// Feeds the lens list for a program without a window: the HID link (reader
// thread, connect command, information request, sent by the update session)
// and, for U-disk mode, one detection per mounted volume so that every lens
// volume is seen with its own root.
// Each volume's detection and writes run on a thread of their own, so that a
// signal is served while Fw.dat is being written, and a volume that hangs
// holds up no other. Keeps looking for as long as it lives, so it also sees a
// lens restart. Nothing is polled: the HID link learns of arrivals from udev,
// and a detection of all volumes (on a thread of its own) tells when a lens
// volume comes, goes or changes, which is when new volumes are looked for.
class LensFinder : public QObject
{
    Q_OBJECT

public:
    static constexpr unsigned short VendorId = 0x0483;
    static constexpr unsigned short ProductId = 0xC8C0;
    static constexpr int FirstPassMs = 2000;

    explicit LensFinder(QObject *parent = nullptr);
    ~LensFinder() override;

    // Only volumes whose root lies below this folder are looked at.
    void setVolumeFilter(const QString &folder) { m_volumeFilter = folder; }
    // Without it, the HID link is never opened (the bench opens each lens itself).
    void setHidEnabled(bool enabled) { m_hidEnabled = enabled; }
    void start();
    // What the links see: HID arrivals and removals, and the lens volumes.
    // The HID lens's reports reach it through the session of its protocol.
    LensList *lensList() const { return m_list; }

    // The lenses known now: the HID lens first (once it has reported), then
    // the U-disk lenses in the order of their volumes.
    QList<LensRecord> lenses() const;
    // Every source has answered at least once: the HID link has made its
    // first attempt and is not between connecting and its information
    // report, and every volume has had a detection pass or let FirstPassMs
    // go by without one (a volume that hangs is no lens to wait for).
    bool settled() const;
    // The HID link has made its first attempt to open a lens.
    bool hidLooked() const { return m_hidLooked; }
    // HID lenses on the bus; only one of them is talked to.
    int hidLensCount() const;

    UpdateProcess *protocol() const { return m_protocol; }
    // The detection of one volume; null when the root is not watched.
    UdiskDevice *udiskDevice(const QString &root) const { return m_volumes.value(root).device; }
    // The lens volumes, in the order of their volumes.
    QList<LensRecord> udiskLenses() const;
    // Volumes holding a lens's information file, shown or not.
    int lensVolumeCount() const;

signals:
    void changed();
    void udiskLensChanged();

private:
    struct Volume
    {
        UdiskDevice *device = nullptr;
        QThread *thread = nullptr;
        bool seen = false;
    };

    void watchNewVolumes();
    void onUdiskPass(const QString &root, bool present);

    LensList *m_list;
    HidDeviceProcess *m_hid;
    UpdateProcess *m_protocol;
    bool m_hidEnabled = true;
    bool m_hidLooked = false;
    QThread *m_udiskThread;
    // All mounted volumes, on the U-disk thread; says something only when
    // the lens volumes change.
    UdiskDevice *m_volumeWatch = nullptr;
    QString m_volumeFilter;
    QMap<QString, Volume> m_volumes;
};
