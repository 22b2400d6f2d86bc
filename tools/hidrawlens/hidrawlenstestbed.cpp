// GLib first: its headers use the word Qt takes for signals.
#include <umockdev.h>

#include "hidrawlenstestbed.h"

#include "tools/lenssim/lenssimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#ifndef LENS_UMOCKDEV_PRELOAD
#define LENS_UMOCKDEV_PRELOAD "libumockdev-preload.so.0"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Matches the 64-byte reports of the descriptor below: the pump reads at most this much, and
// onWrite() cuts a report to this plus its id byte.
constexpr int kReportSize = 64;
// How often follow() checks the lens's bus, so a plug or unplug shows on the node within about
// this many milliseconds.
constexpr int kFollowMs = 5;
// A restarting lens leaves once the host has read its last report; a host
// that never reads does not keep it on the bus for ever.
constexpr int kDrainLimitMs = 1000;

// Where the lens's node sits; the lens at `index` is on USB port 4 + index.
struct Paths
{
    QByteArray usb, interface, hid, hidraw, node;

    // Example, index 1: port "1-5", interface ".../1-5/1-5:1.0", HID suffix "0002" (index + 1 in
    // four upper-case hex digits, so index 10 gives "000B"), "hidraw1" and "/dev/hidraw1".
    explicit Paths(int index)
    {
        const QByteArray port = "1-" + QByteArray::number(4 + index);
        usb = "/devices/pci0000:00/0000:00:14.0/usb1/" + port;
        interface = usb + "/" + port + ":1.0";
        hid = interface + "/0003:0483:C8C0." + QByteArray::number(index + 1, 16).rightJustified(4, '0').toUpper();
        hidraw = hid + "/hidraw/hidraw" + QByteArray::number(index);
        node = "/dev/hidraw" + QByteArray::number(index);
    }
};

// Vendor page, one 64-byte input and one 64-byte output report, no ids.
const unsigned char kDescriptor[] = {
    0x06, 0x00, 0xFF, // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01, // Usage (1)
    0xA1, 0x01, // Collection (Application)
    0x09, 0x02, //   Usage (2)
    0x15, 0x00, //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08, //   Report Size (8)
    0x95, 0x40, //   Report Count (64)
    0x81, 0x02, //   Input (Data, Variable, Absolute)
    0x09, 0x03, //   Usage (3)
    0x15, 0x00, //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08, //   Report Size (8)
    0x95, 0x40, //   Report Count (64)
    0x91, 0x02, //   Output (Data, Variable, Absolute)
    0xC0, // End Collection
};

// Hex text of raw bytes, used for the report_descriptor attribute of the device tree.
QString hex(const unsigned char *data, size_t size)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), int(size)).toHex());
}

} // namespace

// What the umockdev worker thread, the lens's pump thread and the owner's
// thread share.
struct HidrawLensTestbed::Shared
{
    // What a handler was attached for: calls on a node that has since gone
    // fail as on a removed device, even once a new node is there.
    struct Binding
    {
        // Owner of the handler's state; the callbacks get only the binding as their data.
        Shared *shared;
        // The generation current when the handler was attached; servesLocked() compares it with
        // Shared::generation.
        int generation;
    };

    // Guards every plain field below except handler and binding; the atomics are read without it.
    std::mutex mutex;
    QByteArray node; // the node's path as the program sees it
    LensSimulator *lens = nullptr;
    bool present = false;
    // Raised on each plug under the lock, so a binding from an earlier plug no longer matches.
    int generation = 0;
    // The lens handle of the current plug; 0 while no node is present.
    LensSimulator::Handle handle = 0;
    int masterFd = -1; // a byte per queued report makes the program's poll() wake
    int slaveFd = -1; // ... and one is drained here per report read
    // Reports that arrived while no read was waiting, served oldest first.
    std::deque<QByteArray> reports;
    // Reads with nothing to hand, each holding a reference from onRead() that queue() or
    // failHeldReads() drops.
    std::vector<UMockdevIoctlClient *> heldReads;
    std::atomic<bool> lost { false }; // the lens left the bus under the node
    QByteArray product, serial;
    std::atomic<int> writes { 0 };
    std::atomic<int> reads { 0 };
    std::atomic<int> ioctls { 0 };
    // Times of the first and last packet-counting write; see onWrite().
    Clock::time_point firstPacket, lastPacket;
    int packets = 0;

    // The owner's thread only: the handler attached to the node's path
    // (kept after an unplug, so that a program still holding the old node
    // gets errors rather than losing the preload's connection).
    UMockdevIoctlBase *handler = nullptr;
    Binding *binding = nullptr;

    // The handler is detached from the path before it is released, and the binding it was given as
    // data is freed only after that, so no callback can still reach a freed binding.
    void detach(UMockdevTestbed *testbed)
    {
        if (!handler)
            return;
        umockdev_testbed_detach_ioctl(testbed, node.constData(), nullptr);
        g_object_unref(handler);
        delete binding;
        handler = nullptr;
        binding = nullptr;
    }

    // Under the lock.
    void hand(UMockdevIoctlClient *client, const QByteArray &report)
    {
        // Copies at most the caller's buffer: a 64-byte report into a 32-byte read completes with
        // 32 and the other 32 bytes are dropped.
        UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
        const int n = qMin(report.size(), arg->data_len);
        umockdev_ioctl_data_update(
            arg, 0, reinterpret_cast<guint8 *>(const_cast<char *>(report.constData())), n);
        char byte;
        // One pty byte was written per report, so one is drained per report handed; the slave is
        // non-blocking, so this read never waits.
        if (slaveFd >= 0 && ::read(slaveFd, &byte, 1) < 0) {
            // The pty only wakes the program's poll(); nothing to do.
        }
        ++reads;
        umockdev_ioctl_client_complete(client, n, 0);
    }

    // Under the lock. Ends every waiting read with EIO and drops the reference each one held.
    void failHeldReads()
    {
        for (UMockdevIoctlClient *client : heldReads) {
            umockdev_ioctl_client_complete(client, -1, EIO);
            g_object_unref(client);
        }
        heldReads.clear();
    }

    // A report from the lens, on the pump thread.
    void queue(const QByteArray &report)
    {
        // After an unplug present is false, so late reports from the pump are dropped.
        std::lock_guard<std::mutex> lock(mutex);
        if (!present)
            return;
        // A waiting read takes the report at once, oldest waiter first. The byte is still written
        // so that hand()'s drain finds one and the pty's readable bytes keep matching the queued
        // reports.
        if (!heldReads.empty()) {
            UMockdevIoctlClient *client = heldReads.front();
            heldReads.erase(heldReads.begin());
            const char byte = 1;
            if (::write(masterFd, &byte, 1) < 0) {
                // See hand().
            }
            hand(client, report);
            g_object_unref(client);
            return;
        }
        reports.push_back(report);
        const char byte = 1;
        if (::write(masterFd, &byte, 1) < 0) {
            // See hand().
        }
    }

    // False once the node is unplugged, and for any handler attached before the latest plug.
    bool servesLocked(gpointer data) const
    {
        return present && static_cast<Binding *>(data)->generation == generation;
    }

    static gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data);
    static gboolean onRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data);
    static gboolean onWrite(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data);
};

// Counts every ioctl, rejected ones included, before taking the lock. A stale or absent node
// answers ENODEV.
gboolean HidrawLensTestbed::Shared::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    Shared *s = static_cast<Binding *>(data)->shared;
    ++s->ioctls;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->servesLocked(data)) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    GError *error = nullptr;
    // Errors are freed here, so a failed resolve only gives null, answered as EFAULT.
    auto resolve = [&](gsize size) -> UMockdevIoctlData * {
        UMockdevIoctlData *target = umockdev_ioctl_data_resolve(arg, 0, size, &error);
        if (!target && error) {
            g_error_free(error);
            error = nullptr;
        }
        return target;
    };
    // The buffer size comes from the request number itself. The text is cut to size - 1 bytes and
    // a NUL added, and the call returns the byte count with the NUL: "A B" into 256 bytes returns
    // 4.
    auto answerString = [&](const QByteArray &text) {
        const gsize size = _IOC_SIZE(request);
        UMockdevIoctlData *target = resolve(size);
        if (!target) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        QByteArray bytes = text.left(int(size) - 1);
        bytes.append('\0');
        umockdev_ioctl_data_update(target, 0, reinterpret_cast<guint8 *>(bytes.data()), bytes.size());
        umockdev_ioctl_data_unref(target);
        umockdev_ioctl_client_complete(client, bytes.size(), 0);
    };

    if (request == HIDIOCGRDESCSIZE) {
        if (UMockdevIoctlData *target = resolve(sizeof(int))) {
            int size = int(sizeof(kDescriptor));
            umockdev_ioctl_data_update(target, 0, reinterpret_cast<guint8 *>(&size), sizeof(size));
            umockdev_ioctl_data_unref(target);
            umockdev_ioctl_client_complete(client, 0, 0);
        } else {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
        }
    } else if (request == HIDIOCGRDESC) {
        // The caller's wanted size sits at the start of the struct; it is clamped to the
        // descriptor's length before the copy, so a caller asking for 4096 bytes gets only the
        // descriptor.
        if (UMockdevIoctlData *target = resolve(sizeof(hidraw_report_descriptor))) {
            hidraw_report_descriptor descriptor {};
            std::memcpy(&descriptor, target->data, sizeof(descriptor.size));
            if (descriptor.size > sizeof(kDescriptor))
                descriptor.size = sizeof(kDescriptor);
            std::memcpy(descriptor.value, kDescriptor, descriptor.size);
            umockdev_ioctl_data_update(
                target, 0, reinterpret_cast<guint8 *>(&descriptor), sizeof(descriptor));
            umockdev_ioctl_data_unref(target);
            umockdev_ioctl_client_complete(client, 0, 0);
        } else {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
        }
    } else if (request == HIDIOCGRAWINFO) {
        if (UMockdevIoctlData *target = resolve(sizeof(hidraw_devinfo))) {
            hidraw_devinfo info {};
            info.bustype = BUS_USB;
            // hidraw_devinfo holds the ids as signed 16-bit fields, hence the casts.
            info.vendor = __s16(s->lens->vendorId());
            info.product = __s16(s->lens->productId());
            umockdev_ioctl_data_update(target, 0, reinterpret_cast<guint8 *>(&info), sizeof(info));
            umockdev_ioctl_data_unref(target);
            umockdev_ioctl_client_complete(client, 0, 0);
        } else {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
        }
    } else if (_IOC_TYPE(request) == 'H' && _IOC_DIR(request) == _IOC_READ
        && (_IOC_NR(request) == 0x04 || _IOC_NR(request) == 0x05 || _IOC_NR(request) == 0x08)) {
        if (_IOC_NR(request) == 0x04)
            answerString(s->product);
        else if (_IOC_NR(request) == 0x05)
            answerString("usb-0000:00:14.0-4/input0");
        else
            answerString(s->serial);
    } else {
        // Feature reports and the rest: the lens has none.
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
    }
    return TRUE;
}

// Counts every write. The lock is held only to check the binding and take the handle; the lens's
// write runs without it.
gboolean HidrawLensTestbed::Shared::onWrite(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    Shared *s = static_cast<Binding *>(data)->shared;
    ++s->writes;
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    const QByteArray written(reinterpret_cast<const char *>(arg->data), arg->data_len);
    LensSimulator::Handle handle;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (!s->servesLocked(data)) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        handle = s->handle;
    }
    // Fewer than two bytes cannot hold a report id and any data.
    if (written.size() < 2) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
    }
    // Unnumbered reports: the kernel drops a leading 0 and sends the rest.
    // Any other first byte would go out as part of the report.
    QByteArray report = written;
    // Example: 64 bytes starting with 0x00 stay as they are; 64 bytes starting with 0x24 become 65
    // with a leading 0; 65 bytes starting with a non-zero byte become 66 and are cut to 65, losing
    // the last byte.
    if (uchar(report.at(0)) != 0)
        report.prepend('\0');
    report.truncate(1 + kReportSize);

    // Byte 1 is the first byte after the id and byte 4 the command. Command 0x80 resets the packet
    // count; each 0x81 stamps lastPacket, and the one that finds the count at 0 also stamps
    // firstPacket.
    if (report.size() > 4 && uchar(report.at(1)) == 0x24) {
        const uchar command = uchar(report.at(4));
        std::lock_guard<std::mutex> lock(s->mutex);
        if (command == 0x80) {
            s->packets = 0;
        } else if (command == 0x81) {
            s->lastPacket = Clock::now();
            if (s->packets++ == 0)
                s->firstPacket = s->lastPacket;
        }
    }
    const int result = s->lens->write(
        handle, reinterpret_cast<const unsigned char *>(report.constData()), size_t(report.size()));
    // A failing lens write is taken as the device gone. Success reports the caller's byte count,
    // not the size of the adjusted report.
    if (result < 0)
        umockdev_ioctl_client_complete(client, -1, ENODEV);
    else
        umockdev_ioctl_client_complete(client, written.size(), 0);
    return TRUE;
}

// A stale or absent node answers EIO here, unlike ioctl and write, which answer ENODEV.
gboolean HidrawLensTestbed::Shared::onRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    Shared *s = static_cast<Binding *>(data)->shared;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->servesLocked(data)) {
        umockdev_ioctl_client_complete(client, -1, EIO);
        return TRUE;
    }
    if (!s->reports.empty()) {
        const QByteArray report = s->reports.front();
        s->reports.pop_front();
        s->hand(client, report);
        return TRUE;
    }
    // Blocks, as a read of the real node does, until a report comes.
    s->heldReads.push_back(static_cast<UMockdevIoctlClient *>(g_object_ref(client)));
    return TRUE;
}

// What one plug owns: the pump thread, its stop flag, the pty slave's path, and when a restart was
// first seen, for the drain limit in follow().
struct HidrawLensTestbed::Node
{
    std::thread pump;
    std::atomic<bool> stop { false };
    QString slavePath;
    Clock::time_point lostAt;
    bool lostSeen = false;
};

HidrawLensTestbed::HidrawLensTestbed(LensSimulator *lens, QObject *parent)
    : HidrawLensTestbed(lens, nullptr, parent)
{
}

// A later testbed takes its node number from the first one's counter, so the nodes under one
// testbed get distinct paths. The path is set now, so nodePath() holds before start().
HidrawLensTestbed::HidrawLensTestbed(LensSimulator *lens, HidrawLensTestbed *first, QObject *parent)
    : QObject(parent)
    , m_lens(lens)
    , m_shared(std::make_shared<Shared>())
    , m_first(first)
{
    m_shared->lens = lens;
    if (first)
        m_nodeIndex = ++first->m_lastIndex;
    m_shared->node = Paths(m_nodeIndex).node;
}

HidrawLensTestbed::~HidrawLensTestbed()
{
    // The node goes first: its pump thread is joined and its pty closed while the handler is still
    // attached.
    unplugNode();
    if (m_testbed)
        m_shared->detach(static_cast<UMockdevTestbed *>(m_testbed));
    // Drops this testbed's reference; later testbeds hold their own, taken in start().
    if (m_testbed)
        g_object_unref(static_cast<UMockdevTestbed *>(m_testbed));
}

int HidrawLensTestbed::nodeIndex() const
{
    return m_nodeIndex;
}

// Empty unless the build gives an absolute path that exists, so the default bare library name
// always yields empty here.
QString HidrawLensTestbed::preloadLibrary()
{
    const QString path = QStringLiteral(LENS_UMOCKDEV_PRELOAD);
    return QFileInfo(path).isAbsolute() && QFileInfo::exists(path) ? path : QString();
}

bool HidrawLensTestbed::isAvailable(QString *reason)
{
    auto why = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return false;
    };
    if (preloadLibrary().isEmpty())
        return why(QStringLiteral(
            "the umockdev preload library is missing (install umockdev; scripts/setup.sh does)"));
    // A testbed inside another one's preload is refused.
    if (qEnvironmentVariableIsSet("UMOCKDEV_DIR") && qgetenv("LD_PRELOAD").contains("umockdev"))
        return why(QStringLiteral("already running inside a umockdev testbed"));
    return true;
}

bool HidrawLensTestbed::start(QString *error)
{
    // Calling start() again does nothing.
    if (m_testbed)
        return true;
    if (m_first) {
        // Another node in the first lens's testbed.
        if (!m_first->m_testbed) {
            if (error)
                *error = QStringLiteral("the first lens's testbed is not started");
            return false;
        }
        // Shares the first testbed through a new reference, and its root, so every node sits under
        // one UMOCKDEV_DIR.
        m_testbed = g_object_ref(m_first->m_testbed);
        m_root = m_first->m_root;
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &HidrawLensTestbed::follow);
        timer->start(kFollowMs);
        // A lens off the bus is no error: the timer plugs the node once it appears.
        return !m_lens->isOnBus() || plugNode(error);
    }
    QString reason;
    if (!isAvailable(&reason)) {
        if (error)
            *error = reason;
        return false;
    }
    UMockdevTestbed *testbed = umockdev_testbed_new();
    if (!testbed) {
        if (error)
            *error = QStringLiteral("umockdev could not make a testbed");
        return false;
    }
    m_testbed = testbed;
    gchar *root = umockdev_testbed_get_root_dir(testbed);
    m_root = QString::fromLocal8Bit(root);
    g_free(root);
    // Where plugNode() puts its pty links.
    QDir(m_root).mkpath(QStringLiteral("dev/.ptymap"));

    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &HidrawLensTestbed::follow);
    timer->start(kFollowMs);
    // A lens on the bus gets its node at once; if that fails, start() fails, though the testbed
    // stays made.
    if (m_lens->isOnBus() && !plugNode(error))
        return false;
    return true;
}

bool HidrawLensTestbed::sendsUevents()
{
    // umockdev builds an event from the fake /sys, which only a process
    // under its preload sees.
    return qgetenv("LD_PRELOAD").contains("libumockdev-preload");
}

bool HidrawLensTestbed::isStarted() const
{
    return m_testbed != nullptr;
}

// The testbed's preload goes first, then the extra ones, then any the base already had: a base
// LD_PRELOAD of "libx.so" gives "<preload>:<extras>:libx.so".
QProcessEnvironment HidrawLensTestbed::environment(
    const QProcessEnvironment &base, const QStringList &extraPreloads) const
{
    QProcessEnvironment env = base;
    QStringList preloads { preloadLibrary() };
    preloads += extraPreloads;
    const QString existing = base.value(QStringLiteral("LD_PRELOAD"));
    if (!existing.isEmpty())
        preloads << existing;
    env.insert(QStringLiteral("LD_PRELOAD"), preloads.join(QLatin1Char(':')));
    env.insert(QStringLiteral("UMOCKDEV_DIR"), m_root);
    return env;
}

QString HidrawLensTestbed::rootDir() const
{
    return m_root;
}

QString HidrawLensTestbed::nodePath() const
{
    return QString::fromLatin1(m_shared->node);
}

bool HidrawLensTestbed::isNodePresent() const
{
    return m_node != nullptr;
}

int HidrawLensTestbed::plugCount() const
{
    return m_plugs;
}

int HidrawLensTestbed::writesTaken() const
{
    return m_shared->writes;
}

int HidrawLensTestbed::readsServed() const
{
    return m_shared->reads;
}

int HidrawLensTestbed::ioctlCount() const
{
    return m_shared->ioctls;
}

qint64 HidrawLensTestbed::transferMicroseconds() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // A span needs at least two packets; with one or none it is 0.
    if (m_shared->packets < 2)
        return 0;
    return std::chrono::duration_cast<std::chrono::microseconds>(m_shared->lastPacket - m_shared->firstPacket)
        .count();
}

qint64 HidrawLensTestbed::firstPacketTime() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->packets == 0)
        return 0;
    // Steady-clock nanoseconds, meaningful only when compared with each other in this process; 0
    // when no packet was counted.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(m_shared->firstPacket.time_since_epoch()).count();
}

qint64 HidrawLensTestbed::lastPacketTime() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->packets == 0)
        return 0;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(m_shared->lastPacket.time_since_epoch()).count();
}

int HidrawLensTestbed::transferPackets() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->packets;
}

// The node follows the lens's bus.
void HidrawLensTestbed::follow()
{
    // A failed plug is ignored and tried again on the next tick, since m_node stays null.
    if (!m_node) {
        if (m_lens->isOnBus())
            plugNode(nullptr);
        return;
    }
    // Set by the pump thread when a read from the lens fails.
    if (!m_shared->lost)
        return;
    // Pulled out: gone at once. Restarting: once the host has read what the
    // lens said last (its status), as a real lens leaves after answering.
    if (m_lens->isPlugged()) {
        // The wait is measured from the first tick that saw the loss. Example: lost at t, reports
        // still queued at t + 300 ms keeps the node; queued at t + 1000 ms unplugs it anyway.
        if (!m_node->lostSeen) {
            m_node->lostSeen = true;
            m_node->lostAt = Clock::now();
        }
        bool drained;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            drained = m_shared->reports.empty();
        }
        if (!drained && Clock::now() - m_node->lostAt < std::chrono::milliseconds(kDrainLimitMs))
            return;
    }
    unplugNode();
}

bool HidrawLensTestbed::plugNode(QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    auto *testbed = static_cast<UMockdevTestbed *>(m_testbed);
    const Paths paths(m_nodeIndex);
    // Opening the lens first: a lens off the bus gives handle 0, and nothing else is made.
    const LensSimulator::Handle handle = m_lens->open(m_lens->vendorId(), m_lens->productId(), QString());
    if (!handle)
        return fail(QStringLiteral("the lens is not on the bus"));

    int master = -1, slave = -1;
    char slaveName[128] = {};
    // The pty slave stands in for the node: the program opens it through a link, and its readable
    // bytes track the queued reports.
    if (::openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
        m_lens->close(handle);
        return fail(QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    // A program started later must not inherit the ends: the master would
    // then never close, and an unplug would never reach its poll().
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Raw mode passes each byte through unchanged, and non-blocking lets hand()'s drain read
    // return when no byte is there.
    termios raw {};
    if (::tcgetattr(slave, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
    }
    ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
    struct stat st
    {
    };
    ::fstat(slave, &st);
    // The slave's device numbers become the hidraw node's MAJOR, MINOR and dev in the tree, and
    // the target of the pty link.
    const QString devNumbers = QStringLiteral("%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));

    auto node = std::make_unique<Node>();
    node->slavePath = QString::fromLocal8Bit(slaveName);

    // The handler goes first: the program may open the node as soon as it
    // is there.
    m_shared->detach(testbed);
    int generation;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // Raised under the lock because the handlers compare against it on other threads.
        generation = ++m_shared->generation;
    }
    m_shared->binding = new Shared::Binding { m_shared.get(), generation };
    m_shared->handler = umockdev_ioctl_base_new();
    g_signal_connect(m_shared->handler, "handle-ioctl", G_CALLBACK(&Shared::onIoctl), m_shared->binding);
    g_signal_connect(m_shared->handler, "handle-read", G_CALLBACK(&Shared::onRead), m_shared->binding);
    g_signal_connect(m_shared->handler, "handle-write", G_CALLBACK(&Shared::onWrite), m_shared->binding);
    GError *gerror = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, paths.node.constData(), m_shared->handler, &gerror)) {
        const QString text = QString::fromUtf8(gerror ? gerror->message : "attach_ioctl failed");
        if (gerror)
            g_error_free(gerror);
        g_object_unref(m_shared->handler);
        delete m_shared->binding;
        m_shared->handler = nullptr;
        m_shared->binding = nullptr;
        ::close(master);
        ::close(slave);
        m_lens->close(handle);
        return fail(text);
    }

    // Four lower-case hex digits: an id of 0x1A2B gives "1a2b", and HID_ID then holds "00001A2B".
    const QString vendor = QStringLiteral("%1").arg(m_lens->vendorId(), 4, 16, QLatin1Char('0'));
    const QString product = QStringLiteral("%1").arg(m_lens->productId(), 4, 16, QLatin1Char('0'));
    const QString serial = m_lens->usbString(LensSimulator::UsbSerialNumber);
    const QString productName = m_lens->usbString(LensSimulator::Product);
    const QString manufacturer = m_lens->usbString(LensSimulator::Manufacturer);
    const QString hidId = QStringLiteral("0003:0000%1:0000%2").arg(vendor.toUpper(), product.toUpper());
    // Four devices in umockdev's text format, each path nested in the one before. The first arg()
    // fills %1 to %9 and the second the lowest remaining ones, %10 to %17, so the placeholders'
    // numbers must keep that split.
    const QString tree = QStringLiteral(
        "P: %1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
        "A: idVendor=%5\nA: idProduct=%6\nA: bcdDevice=0100\nA: manufacturer=%7\nA: product=%8\nA: "
        "serial=%9\n"
        "A: busnum=1\nA: devnum=4\nA: speed=12\n\n"
        "P: %2\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=usbhid\n"
        "A: bInterfaceNumber=00\nA: bInterfaceClass=03\n\n"
        "P: %3\nE: SUBSYSTEM=hid\nE: DRIVER=hid-generic\nE: HID_ID=%10\nE: HID_NAME=%7 %8\n"
        "E: HID_PHYS=usb-0000:00:14.0-4/input0\nE: HID_UNIQ=%9\nE: MODALIAS=hid:b0003g0001v0000%11p0000%12\n"
        "H: report_descriptor=%13\n\n"
        "P: %4\nE: SUBSYSTEM=hidraw\nE: DEVNAME=%14\nE: MAJOR=%15\nE: MINOR=%16\nA: dev=%17\nL: "
        "device=../../\n")
                             .arg(QString::fromLatin1(paths.usb), QString::fromLatin1(paths.interface),
                                 QString::fromLatin1(paths.hid), QString::fromLatin1(paths.hidraw), vendor, product,
                                 manufacturer, productName, serial)
                             .arg(hidId, vendor.toUpper(), product.toUpper(),
                                 hex(kDescriptor, sizeof(kDescriptor)), QString::fromLatin1(paths.node),
                                 QString::number(major(st.st_rdev)), QString::number(minor(st.st_rdev)),
                                 devNumbers);
    // A failed tree undoes the whole plug: handler, pty and lens handle.
    if (!umockdev_testbed_add_from_string(testbed, tree.toUtf8().constData(), &gerror)) {
        const QString text = QString::fromUtf8(gerror ? gerror->message : "add_from_string failed");
        if (gerror)
            g_error_free(gerror);
        m_shared->detach(testbed);
        ::close(master);
        ::close(slave);
        m_lens->close(handle);
        return fail(text);
    }

    {
        // Set only once the device exists; from here the handlers serve and the pump's reports are
        // queued.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->present = true;
        m_shared->handle = handle;
        m_shared->masterFd = master;
        m_shared->slaveFd = slave;
        m_shared->reports.clear();
        m_shared->lost = false;
        m_shared->product = (manufacturer + QLatin1Char(' ') + productName).toUtf8();
        m_shared->serial = serial.toUtf8();
    }
    // The node itself: the pty, which isatty() must not take for a terminal.
    const QString ptyMap = m_root + QStringLiteral("/dev/.ptymap/")
        + QString(node->slavePath).replace(QLatin1Char('/'), QLatin1Char('_'));
    QFile::remove(ptyMap);
    QFile::link(devNumbers, ptyMap);
    // The node under the testbed root is a link to the pty slave; any stale link from an earlier
    // plug is removed first.
    QFile::remove(m_root + QString::fromLatin1(paths.node));
    QFile::link(node->slavePath, m_root + QString::fromLatin1(paths.node));
    // udev's "add", once the node is there to open.
    if (sendsUevents())
        umockdev_testbed_uevent(testbed, (QByteArray("/sys") + paths.hidraw).constData(), "add");

    // The lens's reports, as they come.
    std::shared_ptr<Shared> shared = m_shared;
    Node *raw_node = node.get();
    // The thread holds its own reference to Shared. Reads wait up to 50 ms, so the stop flag is
    // checked between them; 0 means nothing came, and a negative result marks the lens lost for
    // follow() and ends the thread.
    node->pump = std::thread([shared, raw_node, handle]() {
        unsigned char buffer[kReportSize];
        while (!raw_node->stop) {
            const int n = shared->lens->read(handle, buffer, sizeof(buffer), 50);
            if (n > 0) {
                shared->queue(QByteArray(reinterpret_cast<const char *>(buffer), n));
            } else if (n < 0) {
                shared->lost = true;
                return;
            }
        }
    });
    // Counted and announced only once the pump runs.
    m_node = std::move(node);
    ++m_plugs;
    emit nodeAdded();
    return true;
}

void HidrawLensTestbed::unplugNode()
{
    if (!m_node)
        return;
    auto *testbed = static_cast<UMockdevTestbed *>(m_testbed);
    const Paths paths(m_nodeIndex);
    LensSimulator::Handle handle;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // Cleared before anything is removed, so every handler call fails from here even while the
        // files still exist.
        m_shared->present = false; // from now on: ENODEV, EIO
        handle = m_shared->handle;
        m_shared->handle = 0;
        m_shared->reports.clear();
    }
    QFile::remove(m_root + QString::fromLatin1(paths.node));
    if (sendsUevents())
        umockdev_testbed_uevent(testbed, (QByteArray("/sys") + paths.hidraw).constData(), "remove");
    // Leaf first: removing a parent leaves its children's links behind.
    for (const QByteArray &path : { paths.hidraw, paths.hid, paths.interface, paths.usb })
        umockdev_testbed_remove_device(testbed, (QByteArray("/sys") + path).constData());
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // Held reads are failed and both pty ends closed under the lock, so queue() cannot write
        // to a closed descriptor.
        m_shared->failHeldReads();
        // A program blocked in poll() gets POLLHUP.
        ::close(m_shared->masterFd);
        ::close(m_shared->slaveFd);
        m_shared->masterFd = -1;
        m_shared->slaveFd = -1;
    }
    // The stop flag ends the pump after its current read; the join waits for that before the
    // node's state is freed.
    m_node->stop = true;
    m_lens->close(handle);
    if (m_node->pump.joinable())
        m_node->pump.join();
    // The ptymap link goes last, after the thread is done, and the handler stays attached so a
    // program still holding the old node keeps getting errors.
    QFile::remove(m_root + QStringLiteral("/dev/.ptymap/")
        + QString(m_node->slavePath).replace(QLatin1Char('/'), QLatin1Char('_')));
    m_node.reset();
    emit nodeRemoved();
}
