#include "udiskdeviceaccess.h"

#include "udisk/udiskdevice.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

constexpr int kInfoReadAttempts = 5;
constexpr unsigned long kInfoRereadMs = 40;

} // namespace

UdiskDeviceAccess::UdiskDeviceAccess(DeviceFor deviceFor, QObject *parent)
    : UdiskAccess(parent)
    , m_deviceFor(std::move(deviceFor))
{
}

UdiskAccess::Identity UdiskDeviceAccess::identify(const QString &root)
{
    Identity identity;
    // An information file caught while it is being written reads empty; it
    // is read again a few times, briefly, before the lens counts as unknown.
    for (int attempt = 0; attempt < kInfoReadAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(kInfoRereadMs);
        identity.found = UdiskDevice::readLensInfo(root, &identity.modelName, &identity.version)
            && !identity.modelName.isEmpty() && !identity.version.isEmpty();
        if (identity.found)
            break;
    }
    if (!identity.found)
        return identity;
#ifdef Q_OS_UNIX
    // Every mount gets its own device number, FUSE mounts included.
    struct stat info;
    if (::stat(QFile::encodeName(root).constData(), &info) == 0)
        identity.volumeId = QString::number(qulonglong(info.st_dev));
#else
    identity.volumeId = QString::fromLatin1(QStorageInfo(root).device());
#endif
    return identity;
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
        connect(device, &UdiskDevice::updateStateChanged, this, [this](int state) {
            if (!m_writing)
                return;
            m_writing = false;
            switch (state) {
            case UdiskDevice::UpdateWritten:
                emit written(Taken);
                break;
            case UdiskDevice::UpdateNotTaken:
                emit written(NotTaken);
                break;
            case UdiskDevice::UpdateWriteFailed:
                emit written(WriteFailed);
                break;
            case UdiskDevice::UpdateSeveralLenses:
                emit written(SeveralLenses);
                break;
            default:
                emit written(LensGone);
                break;
            }
        });
    }
    // Queued: the handler's waits are local event loops on its own thread.
    QMetaObject::invokeMethod(
        device, "updateHandle", Qt::QueuedConnection, Q_ARG(QByteArray, image), Q_ARG(QString, root));
}

void UdiskDeviceAccess::stopWrite()
{
    if (m_writing && m_writer)
        m_writer->stopWrite();
}
