#pragma once

#include "udiskfiles.h"

#include "protocol/lensrecord.h"
#include "session/udiskaccess.h"

#include <QHash>
#include <QSet>

#include <functional>

class UdiskDevice;

// The real volumes: the write runs in the U-disk handler that watches the
// volume (on its own thread), which reports how it ended. The volume written
// must still be the one identified last for that root.
class UdiskDeviceAccess : public UdiskAccess
{
    Q_OBJECT

public:
    // The handler that writes onto a root; null when none watches it.
    using DeviceFor = std::function<UdiskDevice *(const QString &root)>;

    explicit UdiskDeviceAccess(DeviceFor deviceFor, QObject *parent = nullptr);

    // The lens on a volume as the detection of `device` last saw it: only a
    // lens the server can be asked about (a model code the catalogue knows
    // and a version) is a lens to show and update; link None otherwise.
    static LensRecord lensOn(const UdiskDevice &device, const QString &root);

    Identity identify(const QString &root) override;
    void write(const QByteArray &image, const QString &root) override;
    void stopWrite() override;
    QString lastError() const override;

private:
    // How the handler's end state reads to the session.
    static Result resultOf(int state);

    DeviceFor m_deviceFor;
    bool m_writing = false;
    UdiskDevice *m_writer = nullptr;
    QSet<UdiskDevice *> m_devices;
    // What each volume was last identified as: the writer checks it again.
    QHash<QString, UdiskFiles::VolumeIdentity> m_checked;
};
