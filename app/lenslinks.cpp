#include "lenslinks.h"

#include "applog.h"

#include <QThread>

#include "hid/hiddevice.h"
#include "hid/hiddeviceprocess.h"
#include "protocol/updateprocess.h"
#include "session/lenslist.h"
#include "udisk/udiskdevice.h"
#include "udisk/udiskdeviceaccess.h"

namespace {

constexpr unsigned short kLensVendorId = 0x0483;
constexpr unsigned short kLensProductId = 0xC8C0;

} // namespace

LensLinks::LensLinks(HidDeviceProcess *hid, UdiskDevice *udisk, int threadStopMs)
    : m_hid(hid ? hid : new HidDeviceProcess)
    , m_protocol(new UpdateProcess(m_hid))
    , m_udisk(udisk ? udisk : new UdiskDevice)
    , m_udiskThread(new QThread)
    , m_threadStopMs(threadStopMs)
{
    m_udisk->moveToThread(m_udiskThread);
}

LensLinks::~LensLinks()
{
    // Interrupts the U-disk handler's waits. A handler stuck in a file call
    // of the operating system is left to it: closing must not hang.
    m_udiskThread->requestInterruption();
    m_udiskThread->quit();
    if (m_udiskThread->wait(unsigned(m_threadStopMs))) {
        delete m_udisk;
        delete m_udiskThread;
    } else {
        qCWarning(lcApp) << "U-disk thread still busy at exit; left to the system";
    }

    // The reader thread finishes within one read slice; the workers go with
    // it rather than with the process, so nothing runs on after the window.
    m_hid->stop();
    if (m_hid->wait(unsigned(m_threadStopMs))) {
        delete m_hid;
        delete m_protocol;
    } else {
        qCWarning(lcApp) << "HID thread still busy at exit; left to the system";
    }
}

void LensLinks::start(LensList *list)
{
    list->setHidBusCounter([] { return HidDevice::attachedCount(kLensVendorId, kLensProductId); });
    QObject::connect(m_hid, &HidDeviceProcess::deviceRemoved, list, &LensList::hidRemoved);
    QObject::connect(m_hid, &HidDeviceProcess::receiveData, m_protocol, &UpdateProcess::cmdReceive);
    m_hid->requestOpen(kLensVendorId, kLensProductId, nullptr);
    m_udiskThread->start(QThread::InheritPriority);
}

QList<LensRecord> LensLinks::volumeLenses(bool isConnected, const LensList &list, int *count) const
{
    QList<LensRecord> lenses;
    *count = isConnected ? qMax(1, m_udisk->lensVolumeCount()) : 0;
    const LensRecord found = UdiskDeviceAccess::lensOn(*m_udisk, m_udisk->volumeRoot());
    if (isConnected && found.isPresent())
        lenses.append(found);
    // With several volumes the handler describes only one of them: the lens
    // shown stays shown, and the list knows there are several.
    if (*count > 1 && !list.volumeLenses().isEmpty())
        lenses = list.volumeLenses();
    return lenses;
}
