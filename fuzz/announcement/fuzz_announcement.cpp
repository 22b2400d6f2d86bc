// The image's "sha256" and "size" in the server's reply, read from memory
// by the function the reply handler uses on the reply's "data".
//
// Input: the JSON text of "data" (anything that is not an object is
// skipped).
//
// Without a refusal the SHA-256 kept is empty or 64 lower-case hex digits
// equal to the announced one, and the size is "none" or the announced
// whole number of bytes; with a refusal nothing is kept. An image of the
// announced size and hash passes the check.
#include "fuzz/common/fuzzsupport.h"

#include "net/devicefirmwareprocess.h"
#include "net/firmwarechecksum.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();
    QString sha256 = QStringLiteral("unset");
    qint64 expectedSize = -7;
    const QString refusal = DeviceFirmwareProcess::readAnnouncement(object, &sha256, &expectedSize);

    const QJsonValue announcedSha = object.value(QStringLiteral("sha256"));
    const QJsonValue announcedSize = object.value(QStringLiteral("size"));
    if (!object.contains(QStringLiteral("sha256")) && !object.contains(QStringLiteral("size")))
        FUZZ_CHECK(refusal.isEmpty(), "nothing announced, yet refused");
    if (!refusal.isEmpty())
        return 0;

    if (object.contains(QStringLiteral("sha256"))) {
        FUZZ_CHECK(FirmwareChecksum::isSha256Text(sha256) && sha256 == sha256.toLower(),
            "a SHA-256 kept that is not 64 lower-case hex digits");
        FUZZ_CHECK(announcedSha.isString() && sha256 == announcedSha.toString().toLower(),
            "the SHA-256 kept is not the one announced");
    } else {
        FUZZ_CHECK(sha256.isEmpty(), "a SHA-256 kept that was not announced");
    }
    if (object.contains(QStringLiteral("size"))) {
        FUZZ_CHECK(
            announcedSize.isDouble() && expectedSize >= 0 && double(expectedSize) == announcedSize.toDouble(),
            "the size kept is not the one announced");
    } else {
        FUZZ_CHECK(expectedSize == FirmwareChecksum::noSize, "a size kept that was not announced");
    }

    // An image that is what was announced passes (small sizes only).
    if (expectedSize == FirmwareChecksum::noSize || expectedSize <= 4096) {
        const QByteArray image(expectedSize == FirmwareChecksum::noSize ? 100 : int(expectedSize), 'x');
        const QString hash = sha256.isEmpty() ? QString() : FirmwareChecksum::sha256Hex(image);
        FUZZ_CHECK(FirmwareChecksum::check(image, expectedSize, hash).isEmpty(),
            "an image as announced fails the check");
    }
    return 0;
}
