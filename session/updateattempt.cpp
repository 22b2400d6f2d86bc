/*
 * Turns one update attempt into the JSON object the history stores, with one entry for each of the
 * sixteen keys UpdateHistory::recordKeys() lists and with times as UTC text.
 */
#include "updateattempt.h"

namespace {

// An invalid time, such as the end of an attempt still running, becomes an empty string, which the
// history reads back as null.
QString utc(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

} // namespace

QJsonObject UpdateAttempt::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("start"), utc(start));
    object.insert(QStringLiteral("end"), utc(end));
    object.insert(QStringLiteral("frontEnd"), frontEnd);
    object.insert(QStringLiteral("link"), link);
    object.insert(QStringLiteral("modelName"), modelName);
    object.insert(QStringLiteral("modelCode"), modelCode);
    object.insert(QStringLiteral("serialNumber"), serialNumber);
    object.insert(QStringLiteral("versionBefore"), versionBefore);
    object.insert(QStringLiteral("versionOffered"), versionOffered);
    object.insert(QStringLiteral("versionAfter"), versionAfter);
    object.insert(QStringLiteral("imageSize"), double(imageSize));
    object.insert(QStringLiteral("imageSha256"), imageSha256);
    object.insert(QStringLiteral("imageSource"), imageSource);
    object.insert(QStringLiteral("outcome"), outcome);
    object.insert(QStringLiteral("fault"), fault);
    object.insert(QStringLiteral("message"), message);
    return object;
}
