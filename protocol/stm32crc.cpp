/*
 * Computes the STM32 hardware CRC with a lookup table built at compile time. Data is taken as
 * whole 32-bit little-endian words, and any trailing bytes are left out.
 */
#include "stm32crc.h"

#include <array>

namespace {

constexpr quint32 kPolynomial = 0x04C11DB7u;

// Each entry is the register after one byte, placed in the top eight bits, has gone through eight
// MSB-first steps of the polynomial.
constexpr std::array<quint32, 256> makeTable()
{
    std::array<quint32, 256> table {};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 reg = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : (reg << 1);
        table[i] = reg;
    }
    return table;
}

constexpr std::array<quint32, 256> kTable = makeTable();
// These compile-time checks on two entries stop any build whose generated table differs.
static_assert(kTable[1] == 0x04C11DB7u, "CRC table");
static_assert(kTable[255] == 0xB1F740B4u, "CRC table");

} // namespace

Stm32Crc::Stm32Crc(QObject *parent)
    : QObject(parent)
    , polynomial(kPolynomial)
    , initialValue(0xFFFFFFFFu)
{
}

quint32 Stm32Crc::calculate(const QByteArray &data) const
{
    return calculate(data, data.size());
}

quint32 Stm32Crc::calculate(const QByteArray &data, int length) const
{
    // A length beyond the array is cut down to its size, and the member initial value is used as
    // the start.
    if (length > data.size())
        length = data.size();
    return compute(data.constData(), length, initialValue);
}

quint32 Stm32Crc::compute(const void *data, int length, quint32 initial)
{
    // The length is rounded down to a multiple of four: 10 bytes give two words, and the last 2
    // bytes are left out. A zero or negative length returns `initial` unchanged.
    const int words = length > 0 ? length & ~3 : 0;
    const auto *bytes = static_cast<const unsigned char *>(data);

    quint32 crc = initial;
    for (int k = 0; k < words; k += 4) {
        // The little-endian word enters from its most significant byte down.
        for (int b = 3; b >= 0; --b)
            crc = (crc << 8) ^ kTable[((crc >> 24) ^ bytes[k + b]) & 0xFFu];
    }
    return crc;
}
