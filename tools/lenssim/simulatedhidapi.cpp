/*
 * Implements the hidapi C entry points over a single process-wide LensSimulator, so code linked
 * against hidapi talks to a simulated lens instead of USB. Each hid_device_ wraps a simulator
 * handle obtained from open, and reads, writes, feature reports and string queries pass that
 * handle to the simulator after null checks. Two atomic counters record successful opens minus
 * closes and calls to hid_init, which tests read through SimulatedHidapi. hid_enumerate lists one
 * entry per simulated HID interface, and hid_open_path opens only the first entry's path.
 */
#include "simulatedhidapi.h"

#include "hidapistandin.h"
#include "lenssimulator.h"

#include <hidapi.h>

#include <QString>

#include <atomic>
#include <cstring>

// The state behind each hid_device handed out; nonBlocking only changes the timeout that hid_read
// passes on.
struct hid_device_
{
    LensSimulator::Handle handle;
    std::atomic<bool> nonBlocking { false };
};

namespace {

// Raised in hid_open only after the simulator accepted the open, and lowered in hid_close for each
// non-null device, so a nonzero value after a test means devices were left open.
std::atomic<int> g_openHandles { 0 };
std::atomic<int> g_initCalls { 0 };

// Shared by the three string getters: -1 for a null device or buffer, for zero maxlen, or when the
// simulator has no string for that handle; otherwise whatever copyString returns.
int getString(hid_device *dev, LensSimulator::UsbString which, wchar_t *string, size_t maxlen)
{
    if (!dev || !string || maxlen == 0)
        return -1;
    QString text;
    if (!SimulatedHidapi::lens()->usbString(dev->handle, which, &text))
        return -1;
    return HidapiStandIn::copyString(text, string, maxlen);
}

} // namespace

LensSimulator *SimulatedHidapi::lens()
{
    // Created on first use from any entry point, so calls made without hid_init still find the
    // simulator; it is never deleted. Initialisation of a function-local static is thread-safe in
    // C++11.
    static LensSimulator *instance = new LensSimulator;
    return instance;
}

int SimulatedHidapi::openHandles()
{
    return g_openHandles;
}

int SimulatedHidapi::initCalls()
{
    return g_initCalls;
}

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void)
{
    // Only counted; no state is set up, and hid_exit has nothing to undo.
    ++g_initCalls;
    SimulatedHidapi::lens();
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void)
{
    return 0;
}

struct hid_device_info HID_API_EXPORT *HID_API_CALL hid_enumerate(
    unsigned short vendor_id, unsigned short product_id)
{
    LensSimulator *lens = SimulatedHidapi::lens();
    // 0 matches any id, as in hidapi.
    const quint16 vendor = vendor_id ? vendor_id : lens->vendorId();
    const quint16 product = product_id ? product_id : lens->productId();
    // A pair the simulator would refuse gives an empty list (nullptr), as hidapi does when nothing
    // matches.
    if (!lens->wouldOpen(vendor, product))
        return nullptr;
    hid_device_info *first = nullptr;
    // next always points at the link still to be filled, first at first and then at the last
    // entry's next field, so entries are appended in interface order without walking the list.
    hid_device_info **next = &first;
    for (int i = 0; i < lens->hidInterfaces(); ++i) {
        // Interface 0 gets the plain path that hid_open_path accepts; others get a numbered
        // suffix, so interface 2 is "sim:lens:2".
        const QByteArray path = i == 0 ? QByteArray("sim:lens") : "sim:lens:" + QByteArray::number(i);
        *next = HidapiStandIn::deviceInfo(path.constData(), vendor, product,
            lens->usbString(LensSimulator::UsbSerialNumber), lens->usbString(LensSimulator::Manufacturer),
            lens->usbString(LensSimulator::Product));
        (*next)->interface_number = i;
        next = &(*next)->next;
    }
    return first;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info *devs)
{
    HidapiStandIn::freeEnumeration(devs);
}

HID_API_EXPORT hid_device *HID_API_CALL hid_open(
    unsigned short vendor_id, unsigned short product_id, const wchar_t *serial_number)
{
    // A null serial is passed on as a null QString; how open treats it is decided in the
    // simulator.
    const QString serial = serial_number ? QString::fromWCharArray(serial_number) : QString();
    const LensSimulator::Handle handle = SimulatedHidapi::lens()->open(vendor_id, product_id, serial);
    // A zero handle means the simulator refused; nothing is allocated and the counter is left
    // alone.
    if (!handle)
        return nullptr;
    ++g_openHandles;
    auto *dev = new hid_device_;
    dev->handle = handle;
    return dev;
}

// The simulated lens is at the one path enumeration names.
HID_API_EXPORT hid_device *HID_API_CALL hid_open_path(const char *path)
{
    // Numbered paths from enumeration are refused here; the accepted path opens with the
    // simulator's own ids and no serial.
    if (!path || std::strcmp(path, "sim:lens") != 0)
        return nullptr;
    LensSimulator *lens = SimulatedHidapi::lens();
    return hid_open(lens->vendorId(), lens->productId(), nullptr);
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device *dev)
{
    if (!dev)
        return;
    // The simulator handle is released before the wrapper that holds it is deleted.
    SimulatedHidapi::lens()->close(dev->handle);
    --g_openHandles;
    delete dev;
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    if (!dev || !data)
        return -1;
    return SimulatedHidapi::lens()->write(dev->handle, data, length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(
    hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    if (!dev || !data)
        return -1;
    return SimulatedHidapi::lens()->read(dev->handle, data, length, milliseconds);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    if (!dev)
        return -1;
    // Blocking mode becomes timeout -1 and non-blocking becomes 0, the hid_read_timeout meanings;
    // the null data check happens there.
    return hid_read_timeout(dev, data, length, dev->nonBlocking ? 0 : -1);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device *dev, int nonblock)
{
    if (!dev)
        return -1;
    dev->nonBlocking = nonblock != 0;
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(
    hid_device *dev, const unsigned char *data, size_t length)
{
    if (!dev || !data)
        return -1;
    return SimulatedHidapi::lens()->sendFeatureReport(dev->handle, data, length);
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device *dev, unsigned char *data, size_t length)
{
    if (!dev || !data)
        return -1;
    return SimulatedHidapi::lens()->getFeatureReport(dev->handle, data, length);
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return getString(dev, LensSimulator::Manufacturer, string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return getString(dev, LensSimulator::Product, string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return getString(dev, LensSimulator::UsbSerialNumber, string, maxlen);
}

HID_API_EXPORT const wchar_t *HID_API_CALL hid_error(hid_device *dev)
{
    if (!dev)
        return L"Success";
    // The text depends only on whether the simulator as a whole is open, not on which device is
    // asked; a null device always gets "Success".
    return SimulatedHidapi::lens()->isOpen() ? L"Success" : L"Simulated lens is not on the bus";
}

} // extern "C"
