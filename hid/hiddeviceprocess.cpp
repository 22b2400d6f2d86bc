#include "hiddeviceprocess.h"

#include "hidarrivalwatch.h"
#include "hiddevice.h"
#include "hidlog.h"

#include <cstring>

HidDeviceProcess::HidDeviceProcess(QObject *parent)
    : QThread(parent)
    , device(new HidDevice)
    , openRequested(false)
    , connected(false)
    , vendorId(0)
    , productId(0)
    , stopRequested(false)
    , arrivals(new HidArrivalWatch)
{
}

HidDeviceProcess::~HidDeviceProcess()
{
    stop();
    wait();
    // Takes the lock the reader thread released last: everything it did
    // comes before what follows.
    releaseDevice();
    delete device;
    delete arrivals;
}

bool HidDeviceProcess::detectsArrivalsByEvents() const
{
    return arrivals->isEventDriven();
}

void HidDeviceProcess::setReportHandler(ReportHandler *handler)
{
    const std::lock_guard<std::mutex> locker(handlerMutex);
    reportHandler = handler;
}

void HidDeviceProcess::requestOpen(
    unsigned short vendorId, unsigned short productId, const QString *serialNumber)
{
    {
        const std::lock_guard<std::mutex> locker(requestMutex);
        this->vendorId = vendorId;
        this->productId = productId;
        if (serialNumber)
            this->serialNumber = *serialNumber;
        openRequested = true;
    }
    arrivals->setIds(vendorId, productId);
    arrivals->wake();
    if (!isRunning()) {
        stopRequested = false;
        start(QThread::InheritPriority);
    }
}

void HidDeviceProcess::requestOpenPath(
    unsigned short vendorId, unsigned short productId, const QByteArray &path, const QString &serialNumber)
{
    {
        const std::lock_guard<std::mutex> locker(requestMutex);
        devicePath = path;
    }
    requestOpen(vendorId, productId, &serialNumber);
}

bool HidDeviceProcess::openDevice(
    unsigned short vendorId, unsigned short productId, const QString &serialNumber)
{
    {
        const std::lock_guard<std::mutex> locker(requestMutex);
        this->vendorId = vendorId;
        this->productId = productId;
        this->serialNumber = serialNumber;
    }
    arrivals->setIds(vendorId, productId);
    return attemptOpen(vendorId, productId, serialNumber);
}

bool HidDeviceProcess::attemptOpen(
    unsigned short vendorId, unsigned short productId, const QString &serialNumber, const QByteArray &path)
{
    {
        const std::lock_guard<std::mutex> locker(handleMutex);
        if (!device->isOpen() && !path.isEmpty())
            device->openPath(path, serialNumber);
        else if (!device->isOpen())
            device->open(vendorId, productId, &serialNumber);
        connected = device->isOpen();
    }
    if (connected && !isRunning())
        start(QThread::InheritPriority);
    // Failed attempts are the normal state without a lens: not worth a line each.
    if (connected)
        qCInfo(lcHid) << "opened" << Qt::hex << vendorId << productId;
    emit connectState(connected);
    return connected;
}

void HidDeviceProcess::closeDevice()
{
    connected = false;
    if (QThread::currentThread() == this || !isRunning())
        releaseDevice();
}

void HidDeviceProcess::cancelOpenRequest()
{
    openRequested = false;
}

void HidDeviceProcess::stop()
{
    stopRequested = true;
    arrivals->wake();
}

int HidDeviceProcess::writeData(const QByteArray &frame)
{
    const std::lock_guard<std::mutex> locker(handleMutex);
    if (!connected || !device->isOpen())
        return -1;
    // One buffer for every write: a transfer writes a report per packet.
    writeBuffer.fill('\0', ReportSize);
    std::memcpy(writeBuffer.data() + 1, frame.constData(), size_t(qMin(frame.size(), FrameSize)));
    return device->write(writeBuffer);
}

int HidDeviceProcess::readData(QByteArray &frame)
{
    if (!connected)
        return 0;
    QByteArray &report = readBuffer;
    int result;
    do {
        result = device->read(report, ReportSize, ReadSliceMs);
    } while (result == 0 && connected && !stopRequested);
    if (result == 0)
        return 0;

    bool taken = false;
    {
        const std::lock_guard<std::mutex> locker(handlerMutex);
        if (reportHandler && result > 0)
            taken = reportHandler->handleReport(report);
        else if (reportHandler)
            reportHandler->reportsEnded();
    }
    if (!taken)
        emit receiveData(report);
    frame = report;
    if (result == -1) {
        qCInfo(lcHid) << "read failed: lens removed";
        emit deviceRemoved();
    }
    return result;
}

void HidDeviceProcess::run()
{
    // At start and after the lens left, one attempt at once; otherwise only
    // after an arrival, a new request or the pause.
    bool attemptNow = true;
    while (!stopRequested) {
        QByteArray frame;
        if (connected)
            attemptNow = true;
        while (connected && !stopRequested) {
            const int result = readData(frame);
            // Not held from one read to the next: the reader's buffer is
            // then its own again and filled without a new allocation.
            frame.clear();
            if (result == -1)
                releaseDevice();
        }
        // Dropped by closeDevice() from another thread, or stopping.
        releaseDevice();

        for (;;) {
            {
                const std::lock_guard<std::mutex> locker(requestMutex);
                if (openRequested || stopRequested)
                    break;
            }
            arrivals->wait(-1);
            attemptNow = true;
        }
        if (stopRequested)
            break;
        if (!attemptNow)
            waitBeforeReopen();
        attemptNow = false;
        if (stopRequested)
            break;

        unsigned short vid;
        unsigned short pid;
        QString serial;
        QByteArray path;
        {
            const std::lock_guard<std::mutex> locker(requestMutex);
            if (!openRequested)
                continue;
            vid = vendorId;
            pid = productId;
            serial = serialNumber;
            path = devicePath;
        }
        // Not openDevice(): storing the copied request again could undo a
        // requestOpen() made in the meantime.
        attemptOpen(vid, pid, serial, path);
    }
    releaseDevice();
}

void HidDeviceProcess::releaseDevice()
{
    const std::lock_guard<std::mutex> locker(handleMutex);
    connected = false;
    if (device->isOpen())
        device->close();
}

void HidDeviceProcess::waitBeforeReopen()
{
    // A new request, a stop or (with udev) a matching arrival ends the wait.
    const int pause = arrivals->isEventDriven() ? SafetyPassMs : ReopenPauseMs;
    if (arrivals->wait(pause) == HidArrivalWatch::Result::TimedOut && arrivals->isEventDriven())
        qCDebug(lcHid) << "safety pass";
}
