/*
 * Wraps a single hidapi handle in operations on QByteArray and QString: opening by ids or by path,
 * reads and writes, feature reports and string queries. Two static calls count or list the devices
 * with given ids. Enumeration yields one entry per HID interface, so both merge entries by serial
 * number, falling back on the path when the serial is empty. The constructor and each static call
 * run hid_init first.
 */
#include "hiddevice.h"

#include <QSet>

#include <algorithm>
#include <cwchar>
#include <string>

namespace {

constexpr int kStringChars = 50;

// An explicit length is never allowed to reach past the array.
int boundedLength(const QByteArray &data, int length)
{
    // For 65 bytes of data, a length of -1 or 100 gives 65, while a length of 10 gives 10.
    return (length < 0 || length > data.size()) ? data.size() : length;
}

template <typename Getter> QString deviceString(hid_device *handle, Getter getter)
{
    // A closed handle gives fixed text, and a nonzero hidapi result gives an empty string.
    if (!handle)
        return QStringLiteral("Device Closed");
    wchar_t buffer[kStringChars] = {};
    if (getter(handle, buffer, kStringChars) != 0)
        return QString();
    // The last slot is forced to zero, so wcslen stops inside the buffer even if hidapi filled it
    // without a terminator; the result is at most 49 characters.
    buffer[kStringChars - 1] = 0;
    return QString::fromWCharArray(buffer, int(std::wcslen(buffer)));
}

} // namespace

HidDevice::HidDevice()
    : handle(nullptr)
{
    hid_init();
}

int HidDevice::attachedCount(unsigned short vendorId, unsigned short productId)
{
    hid_init();
    hid_device_info *devices = hid_enumerate(vendorId, productId);
    // A lens with several HID interfaces is listed once per interface; they
    // share its USB serial number.
    QSet<QString> lenses;
    for (const hid_device_info *device = devices; device; device = device->next) {
        const QString serial
            = device->serial_number ? QString::fromWCharArray(device->serial_number) : QString();
        // Without a serial number the path is the key, so each interface without one counts
        // separately.
        lenses.insert(serial.isEmpty() ? QString::fromLocal8Bit(device->path) : serial);
    }
    hid_free_enumeration(devices);
    return lenses.size();
}

QList<HidDevice::Attached> HidDevice::attached(unsigned short vendorId, unsigned short productId)
{
    hid_init();
    hid_device_info *devices = hid_enumerate(vendorId, productId);
    QList<Attached> found;
    QSet<QString> seen;
    for (const hid_device_info *device = devices; device; device = device->next) {
        Attached one;
        one.path = QByteArray(device->path);
        one.serialNumber = device->serial_number ? QString::fromWCharArray(device->serial_number) : QString();
        const QString key = one.serialNumber.isEmpty() ? QString::fromLocal8Bit(one.path) : one.serialNumber;
        // The first entry of each key in enumeration order is kept. The sort afterwards orders
        // entries by the bytes of their paths.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        found.append(one);
    }
    hid_free_enumeration(devices);
    std::sort(
        found.begin(), found.end(), [](const Attached &a, const Attached &b) { return a.path < b.path; });
    return found;
}

bool HidDevice::openPath(const QByteArray &path, const QString &serialNumber)
{
    handle = hid_open_path(path.constData());
    // If the serial does not match, the newly opened handle is closed and false is returned.
    if (handle && !serialNumber.isEmpty() && this->serialNumber() != serialNumber)
        close();
    return handle != nullptr;
}

bool HidDevice::open(unsigned short vendorId, unsigned short productId, const QString *serialNumber)
{
    // An empty serial string is treated like a null one.
    if (serialNumber && !serialNumber->isEmpty()) {
        const std::wstring serial = serialNumber->toStdWString();
        handle = hid_open(vendorId, productId, serial.c_str());
    } else {
        handle = hid_open(vendorId, productId, nullptr);
    }
    return handle != nullptr;
}

void HidDevice::close()
{
    hid_close(handle);
    handle = nullptr;
}

bool HidDevice::isOpen() const
{
    return handle != nullptr;
}

int HidDevice::write(const QByteArray &data, int length)
{
    return hid_write(handle, reinterpret_cast<const unsigned char *>(data.constData()),
        size_t(boundedLength(data, length)));
}

int HidDevice::read(QByteArray &buffer, int length, int timeoutMs)
{
    if (length < 0)
        length = buffer.size();
    // The buffer is sized to length and zeroed before the read. It is then cut to the result: for
    // a length of 65, a 64-byte read leaves 64 bytes, and -1 leaves it empty.
    buffer.fill('\0', length);
    const int result = hid_read_timeout(
        handle, reinterpret_cast<unsigned char *>(buffer.data()), size_t(length), timeoutMs);
    buffer.resize(result > 0 ? result : 0);
    return result;
}

int HidDevice::sendFeatureReport(const QByteArray &data, int length)
{
    return hid_send_feature_report(handle, reinterpret_cast<const unsigned char *>(data.constData()),
        size_t(boundedLength(data, length)));
}

int HidDevice::getFeatureReport(QByteArray &buffer, int length)
{
    if (length < 0)
        length = buffer.size();
    // There is no resize afterwards, so the buffer keeps length bytes whatever the result.
    buffer.fill('\0', length);
    return hid_get_feature_report(handle, reinterpret_cast<unsigned char *>(buffer.data()), size_t(length));
}

QString HidDevice::serialNumber() const
{
    return deviceString(handle, hid_get_serial_number_string);
}

QString HidDevice::manufacturer() const
{
    return deviceString(handle, hid_get_manufacturer_string);
}

QString HidDevice::product() const
{
    return deviceString(handle, hid_get_product_string);
}
