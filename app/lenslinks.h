#pragma once

#include <QList>

#include "protocol/lensrecord.h"

class HidDeviceProcess;
class LensList;
class QThread;
class UdiskDevice;
class UpdateProcess;

// The window's two ways to a lens: the HID reader thread with the protocol
// over it, and the U-disk handler on a thread of its own. Owns them all and
// stops the threads when the window goes, without letting closing hang.
class LensLinks
{
public:
    // Null workers are built as usual; `threadStopMs` is how long each
    // thread is waited for at the end.
    LensLinks(HidDeviceProcess *hid, UdiskDevice *udisk, int threadStopMs);
    ~LensLinks();

    LensLinks(const LensLinks &) = delete;
    LensLinks &operator=(const LensLinks &) = delete;

    HidDeviceProcess *hid() const { return m_hid; }
    UpdateProcess *protocol() const { return m_protocol; }
    UdiskDevice *udisk() const { return m_udisk; }

    // Lets `list` count the HID lenses on the bus and hear of one leaving,
    // hands the reports to the protocol, then opens the lens and starts the
    // U-disk handler.
    void start(LensList *list);

    // The lens volumes the U-disk handler's report of `isConnected` means
    // for `list`, and how many lens volumes there are (`count`).
    QList<LensRecord> volumeLenses(bool isConnected, const LensList &list, int *count) const;

private:
    HidDeviceProcess *m_hid;
    UpdateProcess *m_protocol;
    UdiskDevice *m_udisk;
    QThread *m_udiskThread;
    int m_threadStopMs;
};
