/*
 * Waits for one of three things: a HID device with the stored ids appearing, a call to wake(), or
 * a time-out. With libudev and a working monitor, wait() polls two descriptors, an eventfd that
 * wake() writes to and the udev monitor filtered to hidraw nodes, and checks each "add" event
 * against ids copied under the mutex when the wait begins. Otherwise wake() sets a flag under the
 * mutex, and wait() sleeps on the condition variable, so the wait is a plain pause. A null monitor
 * selects the fallback path in every method.
 */
#include "hidarrivalwatch.h"

#include "hidlog.h"

#include <QDeadlineTimer>

#include <chrono>

#ifdef LENS_HAVE_LIBUDEV
#include <libudev.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Defined by the hidapi stand-ins of the tools, whose devices udev never
// sees; unresolved (null) with the system hidapi.
extern "C" __attribute__((weak)) int lens_hidapi_standin(void);
#endif

#ifdef LENS_HAVE_LIBUDEV
struct HidArrivalWatch::Monitor
{
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    int wakeFd = -1;

    ~Monitor()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }

    // sysfs holds ids as bare hex text, so "1a2b" reads as 0x1a2b. A missing attribute gives 0,
    // which matches only an id of 0.
    static unsigned hexAttribute(udev_device *device, const char *name)
    {
        const char *value = udev_device_get_sysattr_value(device, name);
        return value ? unsigned(std::strtoul(value, nullptr, 16)) : 0u;
    }

    // The USB device above the hidraw node carries the ids; a HID device
    // on another bus says them in HID_ID ("bus:vendor:product").
    static bool matches(udev_device *hidraw, unsigned short vendorId, unsigned short productId)
    {
        // A hidraw node under a USB device is decided by that device's ids alone; the HID_ID
        // branch is then never tried.
        if (udev_device *usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device"))
            return hexAttribute(usb, "idVendor") == vendorId && hexAttribute(usb, "idProduct") == productId;
        udev_device *hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
        const char *id = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
        unsigned bus = 0, vendor = 0, product = 0;
        // For example, "0005:00001A2B:00003C4D" parses to vendor 0x1A2B and product 0x3C4D. With
        // fewer than three fields parsed there is no match, and a value above 0xFFFF can never
        // equal an unsigned short id.
        return id && std::sscanf(id, "%x:%x:%x", &bus, &vendor, &product) == 3 && vendor == vendorId
            && product == productId;
    }
};
#else
struct HidArrivalWatch::Monitor
{
};
#endif

std::unique_ptr<HidArrivalWatch::Monitor> HidArrivalWatch::createMonitor()
{
#ifdef LENS_HAVE_LIBUDEV
    if (lens_hidapi_standin)
        return nullptr;
    auto monitor = std::make_unique<Monitor>();
    monitor->context = udev_new();
    if (monitor->context)
        monitor->monitor = udev_monitor_new_from_netlink(monitor->context, "udev");
    // If any step fails, null is returned, and the Monitor destructor releases whatever was
    // already created.
    if (!monitor->monitor
        || udev_monitor_filter_add_match_subsystem_devtype(monitor->monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(monitor->monitor) < 0) {
        qCWarning(lcHid) << "no udev monitor: the lens is looked for by polling";
        return nullptr;
    }
    monitor->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the eventfd, wake() could not interrupt poll(), so the udev handles are dropped as
    // well.
    if (monitor->wakeFd < 0)
        return nullptr;
    return monitor;
#else
    return nullptr;
#endif
}

HidArrivalWatch::HidArrivalWatch()
    : m_monitor(createMonitor())
{
}

HidArrivalWatch::~HidArrivalWatch() = default;

bool HidArrivalWatch::isEventDriven() const
{
    return m_monitor != nullptr;
}

void HidArrivalWatch::setIds(unsigned short vendorId, unsigned short productId)
{
    const std::lock_guard<std::mutex> locker(m_mutex);
    m_vendorId = vendorId;
    m_productId = productId;
}

void HidArrivalWatch::wake()
{
#ifdef LENS_HAVE_LIBUDEV
    if (m_monitor) {
        // eventfd adds each write to its counter, so several wakes before a wait collapse into one
        // Woken.
        const uint64_t one = 1;
        // A full counter is still readable: the wake is not lost.
        [[maybe_unused]] const ssize_t written = ::write(m_monitor->wakeFd, &one, sizeof one);
        return;
    }
#endif
    {
        // The flag is set under the lock before notifying, so a wake with no wait running is still
        // seen by the next wait's predicate.
        const std::lock_guard<std::mutex> locker(m_mutex);
        m_wakePending = true;
    }
    m_woken.notify_all();
}

HidArrivalWatch::Result HidArrivalWatch::wait(int timeoutMs)
{
#ifdef LENS_HAVE_LIBUDEV
    if (m_monitor) {
        // With a negative time-out, remainingTime() stays -1, which poll() takes as no limit.
        QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
        unsigned short vendorId;
        unsigned short productId;
        {
            const std::lock_guard<std::mutex> locker(m_mutex);
            // The ids are copied once per wait: a setIds() during a wait applies only to the next
            // wait.
            vendorId = m_vendorId;
            productId = m_productId;
        }
        pollfd fds[2]
            = { { m_monitor->wakeFd, POLLIN, 0 }, { udev_monitor_get_fd(m_monitor->monitor), POLLIN, 0 } };
        for (;;) {
            const qint64 left = deadline.remainingTime();
            // The time left is capped at 2^30 ms to fit poll()'s int argument. A longer deadline
            // simply loops, for example 3e9 ms left polls 1073741824 ms at a time.
            const int ready = ::poll(fds, 2, left < 0 ? -1 : int(qMin<qint64>(left, 1 << 30)));
            // An interrupted poll() retries with the time recomputed; any other error is reported
            // as TimedOut.
            if (ready < 0 && errno != EINTR)
                return Result::TimedOut;
            // A wake is checked before udev events, so when both are ready Woken wins and the
            // events stay queued. The read empties the counter.
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(m_monitor->wakeFd, &count, sizeof count);
                return Result::Woken;
            }
            // Every queued event is received and released, including removals and other devices,
            // so non-matching ones are consumed. Arrived is returned only after the queue is
            // drained.
            if (ready > 0 && fds[1].revents) {
                bool arrived = false;
                while (udev_device *device = udev_monitor_receive_device(m_monitor->monitor)) {
                    const char *action = udev_device_get_action(device);
                    if (action && std::strcmp(action, "add") == 0
                        && Monitor::matches(device, vendorId, productId)) {
                        qCDebug(lcHid) << "udev: lens arrived at" << udev_device_get_devnode(device);
                        arrived = true;
                    }
                    udev_device_unref(device);
                }
                if (arrived)
                    return Result::Arrived;
            }
            // This is reached after only non-matching events or an interrupt; the loop polls again
            // with the time that remains.
            if (deadline.hasExpired())
                return Result::TimedOut;
        }
    }
#endif
    std::unique_lock<std::mutex> locker(m_mutex);
    const auto woken = [this] { return m_wakePending; };
    if (timeoutMs < 0)
        m_woken.wait(locker, woken);
    else if (!m_woken.wait_for(locker, std::chrono::milliseconds(timeoutMs), woken))
        return Result::TimedOut;
    // Clearing the flag under the lock turns each pending wake into exactly one Woken.
    m_wakePending = false;
    return Result::Woken;
}
