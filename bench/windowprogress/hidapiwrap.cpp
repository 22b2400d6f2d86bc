// The two hidapi calls of the transfer, wrapped at link time (--wrap) around
// the stand-in hidapi, so that AckTiming sees each read return and each
// write start as the window's reader thread makes them.

#include "bench/common/acktiming.h"

#include <hidapi.h>

extern "C" {

int __real_hid_write(hid_device *dev, const unsigned char *data, size_t length);
int __real_hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds);

int __wrap_hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    AckTiming::instance().writeStarting(data, length);
    return __real_hid_write(dev, data, length);
}

int __wrap_hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    const int result = __real_hid_read_timeout(dev, data, length, milliseconds);
    if (result > 0)
        AckTiming::instance().readReturned(data, result);
    return result;
}

} // extern "C"
