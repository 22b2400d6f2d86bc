#include "udiskdeviceaccess.h"

#include "udiskdevice.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kInfoReadAttempts = 5;
constexpr unsigned long kInfoRereadMs = 40;
constexpr int kAnswerMs = 2000;

} // namespace

UdiskDeviceAccess::UdiskDeviceAccess(DeviceFor deviceFor, QObject *parent)
    : UdiskAccess(parent)
    , m_deviceFor(std::move(deviceFor))
{
}

LensRecord UdiskDeviceAccess::lensOn(const UdiskDevice &device, const QString &root)
{
    LensRecord lens;
    lens.modelName = device.modelName();
    lens.modelCode = device.modelCode();
    lens.version = device.firmwareVersion();
    if (lens.modelCode.isEmpty() || lens.version.isEmpty())
        return LensRecord();
    lens.link = LensRecord::Link::Udisk;
    lens.volumeRoot = root;
    return lens;
}

UdiskAccess::Identity UdiskDeviceAccess::identify(const QString &root)
{
    Identity identity;
    UdiskFiles::VolumeIdentity volume;
    // An information file caught while it is being written reads empty; it
    // is read again a few times, briefly, before the lens counts as unknown.
    for (int attempt = 0; attempt < kInfoReadAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(kInfoRereadMs);
        // A lens volume that hangs must not stop this thread.
        volume = UdiskFiles::volumeIdentityWithin(root, UdiskDevice::MaxInfoFileBytes, kAnswerMs);
        if (volume.found)
            UdiskDevice::parseLensInfo(volume.info, &identity.modelName, &identity.version);
        identity.found = volume.found && !identity.modelName.isEmpty() && !identity.version.isEmpty();
        if (identity.found)
            break;
    }
    m_checked.insert(root, identity.found ? volume : UdiskFiles::VolumeIdentity());
    if (identity.found)
        identity.volumeId = volume.key();
    return identity;
}

UdiskAccess::Result UdiskDeviceAccess::resultOf(int state)
{
    switch (state) {
    case UdiskDevice::UpdateWritten:
        return Taken;
    case UdiskDevice::UpdateNotTaken:
        return NotTaken;
    case UdiskDevice::UpdateWriteFailed:
        return WriteFailed;
    case UdiskDevice::UpdateSeveralLenses:
        return SeveralLenses;
    case UdiskDevice::UpdateLensChanged:
        return LensChanged;
    default:
        return LensGone;
    }
}

void UdiskDeviceAccess::write(const QByteArray &image, const QString &root)
{
    UdiskDevice *device = m_deviceFor(root);
    if (!device) {
        QTimer::singleShot(0, this, [this] { emit written(LensGone); });
        return;
    }
    m_writing = true;
    m_writer = device;
    // Set on this thread, as a stop is: a stop meant for an earlier write
    // does not reach this one, and one made before the handler starts does.
    device->allowWrite();
    if (!m_devices.contains(device)) {
        m_devices.insert(device);
        // Only the write under way speaks; a late word of an ended one does not.
        connect(device, &UdiskDevice::writeProgress, this, [this](qint64 written, qint64 total) {
            if (m_writing)
                emit writeProgress(written, total);
        });
        connect(device, &UdiskDevice::updateStateChanged, this, [this](int state) {
            if (m_writing) {
                m_writing = false;
                emit written(resultOf(state));
            }
        });
    }
    // Queued: the handler's waits are local event loops on its own thread.
    const UdiskFiles::VolumeIdentity checked = m_checked.value(root);
    QMetaObject::invokeMethod(device, "updateChecked", Qt::QueuedConnection, Q_ARG(QByteArray, image),
        Q_ARG(QString, root), Q_ARG(UdiskFiles::VolumeIdentity, checked));
}

void UdiskDeviceAccess::stopWrite()
{
    if (m_writing && m_writer)
        m_writer->stopWrite();
}

QString UdiskDeviceAccess::lastError() const
{
    return m_writer ? m_writer->lastWriteError() : QString();
}
