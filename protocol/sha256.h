#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The fingerprint of a firmware image, as the history records it and a
// server or a user announces it. One pass over an image is the most it
// should cost: whoever receives an image computes it once and carries the
// value along, and an image that arrives in pieces is hashed as they come.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    // Starts over.
    void reset();
    void add(const char *data, qint64 size);
    // Of everything added since the start; empty if it could not be computed.
    QString finish();

    // Lower-case hex; empty if the digest could not be computed.
    static QString hex(const QByteArray &bytes);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    bool m_ok = false;
};
