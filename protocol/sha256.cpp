#include "sha256.h"

#include <openssl/evp.h>

QString Sha256::hex(const QByteArray &bytes)
{
    // OpenSSL's digest uses the processor's SHA extensions or vector code:
    // about eight times Qt's portable one on a large image.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr))
        return QString();
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(digest), int(length)).toHex());
}
