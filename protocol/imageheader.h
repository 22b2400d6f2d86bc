#pragma once

#include <QByteArray>
#include <QString>

// What the header of a firmware image says, read before the image is
// offered or written, wherever the image came from (server, file, cache).
class ImageHeader
{
public:
    // The model name in the header; "error -1" when the image is too short
    // to hold one. The nickname selects the layout: the catalogue's
    // short-header nicknames keep the name in a narrower field.
    static QString modelName(const QByteArray &image, const QString &nickname);
};
