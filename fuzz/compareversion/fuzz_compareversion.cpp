// Two version texts into VersionHelper::compareVersion: the server's latest
// version (lower-cased, as the client hands it over) and the lens's own.
//
// Input: the two texts separated by the first zero byte, as UTF-8 (setup
// bit 0x01 of the first byte: as Latin-1, so that every byte is a letter).
//
// The result is one of 1, 0, -1, -2; swapping the texts turns newer into
// older and leaves "same" and "not comparable" alone; a text compared with
// itself is the same or not comparable, and a pair is not comparable exactly
// when one side is not; plain dotted numbers with "beta1" added are older,
// with ".1" added newer and with ".0" added the same.
#include "fuzz/common/fuzzsupport.h"

#include "protocol/versionhelper.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace {

QString decode(const QByteArray &bytes, bool latin1)
{
    return latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool latin1 = data[0] & 0x01;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const int zero = input.indexOf('\0');
    const QString latest = decode(zero < 0 ? input : input.left(zero), latin1).toLower();
    const QString installed = decode(zero < 0 ? QByteArray() : input.mid(zero + 1), latin1);

    VersionHelper helper;
    const QString latestCopy = latest;
    const QString installedCopy = installed;
    const int forward = helper.compareVersion(latest, installed);
    const int backward = helper.compareVersion(installed, latest);
    FUZZ_CHECK(
        latest == latestCopy && installed == installedCopy, "compareVersion changed the caller's texts");
    FUZZ_CHECK(forward >= -2 && forward <= 1, "compareVersion outside 1, 0, -1, -2");
    FUZZ_CHECK(forward == -2 ? backward == -2 : backward == -forward, "the order depends on the side");

    const int self = helper.compareVersion(installed, installed);
    FUZZ_CHECK(self == 0 || self == -2, "a version differs from itself");
    const int selfLatest = helper.compareVersion(latest, latest);
    FUZZ_CHECK((forward == -2) == (self == -2 || selfLatest == -2), "readability depends on the other text");

    const int numeric = VersionHelper::compareNumeric(latest, installed);
    FUZZ_CHECK(numeric >= -2 && numeric <= 1, "compareNumeric outside 1, 0, -1, -2");
    FUZZ_CHECK(numeric == -2 || forward == numeric, "plain numbers ordered unlike versions");

    if (VersionHelper::compareNumeric(installed, installed) == 0) {
        FUZZ_CHECK(helper.compareVersion(installed + QStringLiteral("beta1"), installed) == -1,
            "a test build is not older than its release");
        FUZZ_CHECK(helper.compareVersion(installed + QStringLiteral(".1"), installed) == 1,
            "one more part is not newer");
        FUZZ_CHECK(helper.compareVersion(installed + QStringLiteral(".0"), installed) == 0,
            "a missing part is not 0");
    }
    return 0;
}
