#pragma once

#include <QByteArray>
#include <QString>

// What a firmware image must be before it is offered: the size and SHA-256
// its source announced. Both are optional; an image is refused with a
// sentence that says why.
class FirmwareChecksum
{
public:
    // -1: no size announced.
    static constexpr qint64 noSize = -1;

    // Lower-case hex SHA-256 of the bytes: Sha256::hex(), computed once
    // where the image arrives.
    static QString sha256Hex(const QByteArray &bytes);
    // 64 hex digits, either case.
    static bool isSha256Text(const QString &text);

    // Empty when the image matches what is expected (an empty sha256 and
    // noSize expect nothing); otherwise the sentence that refuses it.
    // actualSha256 is the image's sha256Hex(), computed by the caller.
    static QString check(
        qint64 actualSize, const QString &actualSha256, qint64 expectedSize, const QString &expectedSha256);
    // The same, hashing the image itself.
    static QString check(const QByteArray &image, qint64 expectedSize, const QString &expectedSha256);

    // The sentences for an announcement that cannot be used.
    static QString malformedSha256(const QString &given);
    static QString malformedSize(const QString &given);
};
