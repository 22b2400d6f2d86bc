#pragma once

#include <QByteArray>
#include <QString>

// The fingerprint of a firmware image, as the history records it and a
// server or a user announces it. One pass over an image is the most it
// should cost: whoever receives an image computes it once and carries the
// value along.
class Sha256
{
public:
    // Lower-case hex; empty if the digest could not be computed.
    static QString hex(const QByteArray &bytes);
};
