/*
 * Turns an announced size and SHA-256 into either nothing, meaning the image is accepted, or one
 * translated sentence that refuses it. The byte-level check() hashes only when a digest is
 * expected and then hands over to the text-level check(), which tests the size first, then the
 * digest's form, then its value.
 */
#include "firmwarechecksum.h"

#include "protocol/sha256.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("FirmwareChecksum", source);
}

// Long garbage would drown the sentence.
QString shortened(const QString &given)
{
    // For example, a 100-character value keeps its first 77 characters plus three dots, 80 in all.
    return given.size() > 80 ? given.left(77) + QStringLiteral("...") : given;
}

} // namespace

QString FirmwareChecksum::sha256Hex(const QByteArray &bytes)
{
    return Sha256::hex(bytes);
}

bool FirmwareChecksum::isSha256Text(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("\\A[0-9A-Fa-f]{64}\\z"));
    return hex.match(text).hasMatch();
}

QString FirmwareChecksum::check(const QByteArray &image, qint64 expectedSize, const QString &expectedSha256)
{
    // Skipping the hash when no digest is expected spares a pass over a large image.
    return check(
        image.size(), expectedSha256.isEmpty() ? QString() : sha256Hex(image), expectedSize, expectedSha256);
}

QString FirmwareChecksum::check(
    qint64 actualSize, const QString &actual, qint64 expectedSize, const QString &expectedSha256)
{
    // A size mismatch is reported even when the digest would also fail, so the sentence names the
    // size alone.
    if (expectedSize != noSize && expectedSize != actualSize)
        return text(QT_TRANSLATE_NOOP(
                        "FirmwareChecksum", "固件大小不符：应为 %1 字节，实际为 %2 字节。固件未被使用。"))
            .arg(expectedSize)
            .arg(actualSize);
    if (expectedSha256.isEmpty())
        return QString();
    if (!isSha256Text(expectedSha256))
        return malformedSha256(expectedSha256);
    // Case-insensitive, so an announced digest in upper case still matches the lower-case hex of
    // sha256Hex().
    if (actual.compare(expectedSha256, Qt::CaseInsensitive) != 0)
        return text(QT_TRANSLATE_NOOP(
                        "FirmwareChecksum", "固件校验和不符：SHA-256 应为 %1，实际为 %2。固件未被使用。"))
            .arg(expectedSha256.toLower(), actual);
    return QString();
}

QString FirmwareChecksum::malformedSha256(const QString &given)
{
    return text(QT_TRANSLATE_NOOP("FirmwareChecksum",
                    "固件的 SHA-256 无效（应为 64 个十六进制数字）：“%1”。固件未被使用。"))
        .arg(shortened(given));
}

QString FirmwareChecksum::malformedSize(const QString &given)
{
    return text(QT_TRANSLATE_NOOP("FirmwareChecksum", "固件大小无效（应为字节数）：“%1”。固件未被使用。"))
        .arg(shortened(given));
}
