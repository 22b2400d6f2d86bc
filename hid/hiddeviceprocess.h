#pragma once

#include "deviceinterface.h"
#include "reporthandler.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

class HidArrivalWatch;
class HidDevice;

// Keeps the lens's HID link alive: a thread that opens the lens by vendor
// and product id, reads its input reports and hands each one over as
// receiveData, notices the lens leaving and looks for it until it is back.
// The protocol writes its frames through DeviceInterface from any thread; a
// ReportHandler set on it gets every report on the reader thread first, and
// a report it takes is not handed over as receiveData.
//
// Where udev tells of arrivals (Linux, system hidapi), the lens is looked
// for once at start, once after it leaves, once per matching arrival and in
// a safety pass every SafetyPassMs; elsewhere by polling every ReopenPauseMs.
//
// Reports: 65 bytes out (report id 0, then the 64-byte frame); in, hidapi
// strips the report id, so a full report is the 64-byte frame.
class HidDeviceProcess : public QThread, public DeviceInterface, public ReportSource
{
    Q_OBJECT
    Q_INTERFACES(DeviceInterface)

public:
    static constexpr int ReportSize = 65;
    static constexpr int FrameSize = 64;
    // Pause after an open attempt that found no lens: no busy polling, and a
    // lens that is plugged in is still found well within half a second.
    static constexpr int ReopenPauseMs = 150;
    // With udev events: the open attempt made without an event, in case one
    // was missed.
    static constexpr int SafetyPassMs = 10000;
    // A blocking read cannot be interrupted through hidapi (closing the
    // handle under it frees memory the read still uses, and hidapi gives no
    // descriptor to poll beside a wake-up one), so the read waits for a
    // report in slices of this length and looks at the stop flag in between:
    // one wake-up a second for an idle lens, and stop() or closeDevice()
    // take effect within a second. Unplugging ends the read at once.
    // An expired slice is not a report: nothing is emitted for it.
    static constexpr int ReadSliceMs = 1000;

    explicit HidDeviceProcess(QObject *parent = nullptr);
    // Stops the reader thread and waits for it (at most one read slice).
    ~HidDeviceProcess() override;

    // Stores the ids (and the serial number if given; null keeps the stored
    // one) and starts the reader thread unless it is running. A second call
    // takes effect at the next open attempt.
    void requestOpen(
        unsigned short vendorId, unsigned short productId, const QString *serialNumber = nullptr);
    // Opens the lens at this device path from now on, and only while it
    // carries the serial number (empty: any), instead of the first device
    // with the ids; an empty path goes back to the ids. Then as requestOpen.
    void requestOpenPath(unsigned short vendorId, unsigned short productId, const QByteArray &path,
        const QString &serialNumber);
    // Stores the request and makes one open attempt, reported through
    // connectState. Meant for the reader thread.
    bool openDevice(unsigned short vendorId, unsigned short productId, const QString &serialNumber);
    // Drops the link; the reader thread closes the handle within one read
    // slice and, while an open is requested, looks for the lens again.
    void closeDevice();
    void cancelOpenRequest();

    // Asks the reader thread to finish; QThread::wait() then returns within
    // one read slice or reopen pause. requestOpen() after wait() restarts it.
    void stop();

    bool isConnected() const { return connected; }
    // Whether arrivals come from udev rather than from polling.
    bool detectsArrivalsByEvents() const;

    void setReportHandler(ReportHandler *handler) override;

    // -1 without touching the device while no lens is connected. The frame
    // is padded with zeros or cut to 64 bytes behind the report id.
    int writeData(const QByteArray &frame) override;
    // 0 and no signal while not connected. Otherwise blocks until a report
    // arrives or the device fails, then emits receiveData (empty after a
    // failure, followed by deviceRemoved) unless the ReportHandler took the
    // report. Reader thread only.
    int readData(QByteArray &frame) override;

signals:
    void connectState(bool connected);
    void deviceRemoved();
    void receiveData(QByteArray data);

protected:
    void run() override;

private:
    bool attemptOpen(unsigned short vendorId, unsigned short productId, const QString &serialNumber,
        const QByteArray &path = QByteArray());
    void releaseDevice();
    void waitBeforeReopen();

    HidDevice *device;
    std::atomic<bool> openRequested;
    std::atomic<bool> connected;
    unsigned short vendorId;
    unsigned short productId;
    QString serialNumber;
    QByteArray devicePath; // empty: the first device with the ids

    std::atomic<bool> stopRequested;
    // The locks are standard ones, not QMutex: thread sanitizers see them
    // (Qt's lock paths are not instrumented).
    // Guards the open request (ids, serial number, openRequested).
    std::mutex requestMutex;
    // Wakes the reader thread when the request changes or a stop is asked
    // for, and tells it of arrivals.
    HidArrivalWatch *arrivals;
    // Held while the handler runs, so that it can be swapped safely.
    std::mutex handlerMutex;
    ReportHandler *reportHandler = nullptr;
    // The GUI thread's write and the reader thread's close must not overlap:
    // hid_close frees the handle a write would still be using. The reader
    // thread's last step is a release under it, which also orders all its
    // work before the destructor's (QThread::wait() is not seen by thread
    // sanitizers when the thread has finished already).
    std::mutex handleMutex;
    // Reused from report to report: the reader's (reader thread only) and
    // the writer's (under handleMutex).
    QByteArray readBuffer;
    QByteArray writeBuffer;
};
