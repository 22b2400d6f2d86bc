/*
 * Converts the lens's 304-byte information record to and from raw bytes, reads and writes its
 * fixed-width text fields, and turns it into a HID LensRecord.
 */
#include "lensinfo.h"

#include <cstring>

LensInfo::LensInfo()
{
    // Zeroing the whole struct leaves every field and every gap that fromBytes does not fill at
    // zero, which operator== relies on because it compares byte by byte.
    std::memset(static_cast<void *>(this), 0, sizeof(LensInfo));
}

LensInfo LensInfo::fromBytes(const QByteArray &bytes)
{
    LensInfo info;
    // A reply shorter than 304 bytes leaves the rest zero; a longer one is cut at Size.
    std::memcpy(static_cast<void *>(&info), bytes.constData(), size_t(qMin(bytes.size(), Size)));
    return info;
}

QByteArray LensInfo::toBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(this), Size);
}

QString LensInfo::fieldText(const char *field, int width)
{
    const void *end = std::memchr(field, 0, size_t(width));
    // Without a zero byte the text fills the whole width, for example 16 bytes in serialNumber.
    const int length = end ? int(static_cast<const char *>(end) - field) : width;
    return QString::fromUtf8(field, length).trimmed();
}

void LensInfo::setFieldText(char *field, int width, const QString &value)
{
    std::memset(field, 0, size_t(width));
    QByteArray utf8 = value.toUtf8();
    // At most width - 1 bytes are kept, so the last byte stays zero. Example for width 16: if a
    // 3-byte character fills bytes 14 to 16, byte 15 is a continuation byte, so the cut backs off
    // to 14 and drops the whole character.
    int length = qMin(utf8.size(), width - 1);
    // Never split a multi-byte character.
    while (length > 0 && length < utf8.size() && (uchar(utf8.at(length)) & 0xC0) == 0x80)
        --length;
    std::memcpy(field, utf8.constData(), size_t(length));
}

bool LensInfo::operator==(const LensInfo &other) const
{
    return std::memcmp(this, &other, sizeof(LensInfo)) == 0;
}

LensRecord LensInfo::record() const
{
    LensRecord lens;
    lens.link = LensRecord::Link::Hid;
    lens.modelName = text(modelName);
    lens.modelCode = text(modelCode);
    lens.serialNumber = text(serialNumber);
    lens.version = text(firmwareVersion);
    return lens;
}
