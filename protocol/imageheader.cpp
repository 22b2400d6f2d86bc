/*
 * Reads a firmware image's model name from one of two header fields, and the nickname decides
 * which.
 */
#include "imageheader.h"

#include "catalogue/lenscatalogue.h"

QString ImageHeader::modelName(const QByteArray &image, const QString &nickname)
{
    if (image.size() <= 64)
        return QStringLiteral("error -1");
    const bool shortHeader = LensCatalogue::shortHeaderNicknames().contains(nickname, Qt::CaseSensitive);
    const QByteArray field = shortHeader ? image.mid(16, 16) : image.mid(32, 32);
    const QByteArray trimmed = field.trimmed();
    // The name ends at the first zero byte inside the trimmed field.
    return QString::fromUtf8(trimmed.constData(), int(qstrnlen(trimmed.constData(), uint(trimmed.size()))));
}
