#include "lensfinder.h"

#include "clilog.h"
#include "hid/hiddevice.h"
#include "hid/hiddeviceprocess.h"
#include "protocol/lensinfo.h"
#include "protocol/updateprocess.h"
#include "session/lenslist.h"
#include "udisk/udiskdevice.h"
#include "udisk/udiskdeviceaccess.h"

#include <QThread>

#include <QTimer>

#include <algorithm>

namespace {
// A writer stuck in a call of a dead volume is left to the system.
constexpr unsigned long kUdiskStopMs = 1500;
} // namespace

LensFinder::LensFinder(QObject *parent)
    : QObject(parent)
    , m_list(new LensList(this))
    , m_hid(new HidDeviceProcess)
    , m_protocol(new UpdateProcess(m_hid, this))
    , m_udiskThread(new QThread(this))
{
    m_udiskThread->setObjectName(QStringLiteral("udisk"));
    connect(m_hid, &HidDeviceProcess::receiveData, m_protocol, &UpdateProcess::cmdReceive);
    m_list->setHidBusCounter([this] { return hidLensCount(); });
    connect(m_hid, &HidDeviceProcess::connectState, this, [this](bool connected) {
        m_hidLooked = true;
        // The update session greets the lens and asks who it is.
        if (connected)
            m_list->hidConnected();
        emit changed();
    });
    connect(m_hid, &HidDeviceProcess::deviceRemoved, m_list, &LensList::hidRemoved);
    connect(m_list, &LensList::hidLeft, this, &LensFinder::changed);
    connect(m_list, &LensList::hidIdentifiedAs, this, &LensFinder::changed);
    connect(m_list, &LensList::volumesChanged, this, &LensFinder::udiskLensChanged);
}

LensFinder::~LensFinder()
{
    m_hid->stop();
    m_hid->wait();
    delete m_protocol;
    m_protocol = nullptr;
    delete m_hid;
    // Ends the waits of a write still running; its temporary file goes.
    for (const Volume &volume : qAsConst(m_volumes)) {
        volume.thread->requestInterruption();
        volume.thread->quit();
    }
    for (const Volume &volume : qAsConst(m_volumes)) {
        if (volume.thread->wait(kUdiskStopMs)) {
            delete volume.device;
            delete volume.thread;
        } else {
            // Stuck in a call of a volume that hangs: it holds no file of
            // the volume open (the writes run in a child process that is
            // killed), so the process can still end.
            qCWarning(lcCli) << "U-disk thread still busy at exit; left to the system";
        }
    }
    m_udiskThread->requestInterruption();
    m_udiskThread->quit();
    if (m_udiskThread->wait(kUdiskStopMs)) {
        delete m_volumeWatch;
    } else {
        qCWarning(lcCli) << "U-disk thread still busy at exit; left to the system";
        m_udiskThread->setParent(nullptr);
    }
}

void LensFinder::start()
{
    if (m_hidEnabled)
        m_hid->requestOpen(VendorId, ProductId);
    m_udiskThread->start();
    watchNewVolumes();
    // A lens volume mounted after the start is picked up when the detection
    // of all volumes sees it; other programs' mounts reach no further than
    // the U-disk thread.
    // Volumes outside the filter cannot hold a lens to look at: their
    // changes are not followed either.
    UdiskDevice::VolumeLister lister;
    if (!m_volumeFilter.isEmpty()) {
        lister = [folder = m_volumeFilter + QLatin1Char('/')] {
            QList<UdiskDevice::Volume> inside = UdiskDevice::mountedVolumes();
            inside.erase(
                std::remove_if(inside.begin(), inside.end(),
                    [&folder](const UdiskDevice::Volume &v) { return !v.rootPath.startsWith(folder); }),
                inside.end());
            return inside;
        };
    }
    m_volumeWatch = new UdiskDevice(lister);
    m_volumeWatch->moveToThread(m_udiskThread);
    connect(m_volumeWatch, &UdiskDevice::isUdiskModeConnecte, this, &LensFinder::watchNewVolumes);
}

void LensFinder::watchNewVolumes()
{
    const QList<UdiskDevice::Volume> mounted = UdiskDevice::mountedVolumes();
    for (const UdiskDevice::Volume &mount : mounted) {
        const QString root = mount.rootPath;
        // Only FAT-family volumes can be a lens.
        if (!UdiskDevice::isLensFileSystem(mount.fileSystemType))
            continue;
        if (m_volumes.contains(root))
            continue;
        if (!m_volumeFilter.isEmpty() && !root.startsWith(m_volumeFilter + QLatin1Char('/')))
            continue;
        m_list->addVolume(root);
        // One detection per volume: the handler keeps only the last lens it
        // saw, and a write must go to exactly this root.
        Volume volume;
        volume.device = new UdiskDevice([mount] { return QList<UdiskDevice::Volume> { mount }; });
        volume.thread = new QThread;
        volume.thread->setObjectName(QStringLiteral("udisk"));
        volume.device->moveToThread(volume.thread);
        connect(volume.device, &UdiskDevice::isUdiskModeConnecte, this,
            [this, root](bool present) { onUdiskPass(root, present); });
        m_volumes.insert(root, volume);
        volume.thread->start();
        QTimer::singleShot(FirstPassMs, this, [this, root] {
            Volume &late = m_volumes[root];
            if (late.seen)
                return;
            qCWarning(lcCli) << root << "does not answer; not waited for";
            late.seen = true;
            emit changed();
        });
    }
}

void LensFinder::onUdiskPass(const QString &root, bool present)
{
    Volume &volume = m_volumes[root];
    // One rule for both front ends: a volume whose lens the server cannot
    // be asked about is counted, not shown.
    const LensRecord lens = present ? UdiskDeviceAccess::lensOn(*volume.device, root) : LensRecord();
    const bool firstPass = !volume.seen;
    volume.seen = true;
    m_list->setVolume(root, present, lens);
    if (firstPass)
        emit changed();
}

QList<LensRecord> LensFinder::lenses() const
{
    return m_list->lenses();
}

bool LensFinder::settled() const
{
    if (!m_hidLooked || (m_list->hidPresent() && !m_list->hidIdentified()))
        return false;
    for (const Volume &volume : m_volumes) {
        if (!volume.seen)
            return false;
    }
    return true;
}

int LensFinder::hidLensCount() const
{
    return HidDevice::attachedCount(VendorId, ProductId);
}

int LensFinder::lensVolumeCount() const
{
    return m_list->volumeCount();
}

QList<LensRecord> LensFinder::udiskLenses() const
{
    return m_list->volumeLenses();
}
