/*
 * Computes SHA-256 digests as lower-case hex through OpenSSL's EVP interface, either in one call
 * through hex() or piece by piece through add() and finish(). finish() resets the object for the
 * next image.
 */
#include "sha256.h"

#include <openssl/evp.h>

namespace {

QString hexOf(const unsigned char *digest, unsigned int length)
{
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace

struct Sha256::Context
{
    // If the allocation fails this stays null, and reset() then marks the object as failed instead
    // of using it.
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : m_context(new Context)
{
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset()
{
    // m_ok carries any failure forward: after one failed init or update, add() does nothing and
    // finish() returns empty.
    m_ok = m_context->context && EVP_DigestInit_ex(m_context->context, EVP_sha256(), nullptr);
}

void Sha256::add(const char *data, qint64 size)
{
    if (m_ok && size > 0)
        m_ok = EVP_DigestUpdate(m_context->context, data, size_t(size));
}

QString Sha256::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = m_ok && EVP_DigestFinal_ex(m_context->context, digest, &length);
    // Resetting before returning lets the same object hash the next image without a separate
    // reset() call.
    reset();
    return ok ? hexOf(digest, length) : QString();
}

QString Sha256::hex(const QByteArray &bytes)
{
    // OpenSSL's digest uses the processor's SHA extensions or vector code:
    // about eight times Qt's portable one on a large image.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr))
        return QString();
    return hexOf(digest, length);
}
