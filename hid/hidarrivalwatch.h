#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

// Tells the HID reader thread when an open attempt is worth making while no
// lens is open. With libudev (Linux, the system hidapi) it waits for udev's
// "add" of a hidraw node whose USB device has the ids asked for, and costs
// nothing in between. Without it, or over a hidapi that is no hidraw one
// (the stand-ins), the wait is a plain pause and the caller polls.
class HidArrivalWatch
{
public:
    enum class Result {
        Arrived, // a matching device arrived
        Woken, // wake() was called
        TimedOut,
    };

    // Whether arrivals come as events in this process: built with libudev,
    // linked with a hidapi whose devices are udev's, and the monitor could
    // be set up.
    HidArrivalWatch();
    ~HidArrivalWatch();
    HidArrivalWatch(const HidArrivalWatch &) = delete;
    HidArrivalWatch &operator=(const HidArrivalWatch &) = delete;

    bool isEventDriven() const;
    // The ids an arrival must carry; any thread.
    void setIds(unsigned short vendorId, unsigned short productId);

    // Blocks until a matching arrival, wake() or the time-out (-1: none).
    // One thread at a time.
    Result wait(int timeoutMs);
    // Cuts a wait short, or the next one if none is running; any thread.
    void wake();

private:
    struct Monitor;
    static std::unique_ptr<Monitor> createMonitor();

    // Set up in the constructor and kept unchanged until the destructor,
    // which runs once the waiting thread has finished with it: both threads
    // may read it without a lock.
    const std::unique_ptr<Monitor> m_monitor;

    // Standard ones, not QMutex/QWaitCondition: thread sanitizers see these
    // (Qt's lock and wake-up paths are not instrumented).
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wakePending = false;
    unsigned short m_vendorId = 0;
    unsigned short m_productId = 0;
};
