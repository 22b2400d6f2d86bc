#include "updatereport.h"

#include "exitcode.h"
#include "lensreport.h"

#include <QJsonObject>

namespace {

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QString UpdateReport::outcome(int exitCode, UpdateSession::Fault fault, bool wrote)
{
    if (fault == UpdateSession::Interrupted || fault == UpdateSession::NotConfirmed)
        return UpdateSession::outcomeName(fault);
    switch (exitCode) {
    case ExitCode::Success:
        return wrote ? QStringLiteral("succeeded") : QStringLiteral("leftAlone");
    case ExitCode::NoLens:
        return QStringLiteral("noLens");
    case ExitCode::ServerUnreachable:
        return QStringLiteral("serverUnreachable");
    case ExitCode::Refused:
        return QStringLiteral("refused");
    default:
        return QStringLiteral("failed");
    }
}

QString UpdateReport::jsonText(
    const LensRecord &lens, const QString &offeredVersion, const QString &outcome, UpdateSession::Fault fault)
{
    QJsonObject object;
    if (lens.isPresent()) {
        QJsonObject lensObject;
        lensObject.insert(QStringLiteral("link"), LensReport::linkName(lens));
        lensObject.insert(QStringLiteral("modelName"), lens.modelName);
        lensObject.insert(QStringLiteral("modelCode"), textOrNull(lens.modelCode));
        lensObject.insert(QStringLiteral("serialNumber"), textOrNull(lens.serialNumber));
        object.insert(QStringLiteral("lens"), lensObject);
    } else {
        object.insert(QStringLiteral("lens"), QJsonValue(QJsonValue::Null));
    }
    object.insert(QStringLiteral("fromVersion"), textOrNull(lens.version));
    object.insert(QStringLiteral("toVersion"), textOrNull(offeredVersion));
    object.insert(QStringLiteral("outcome"), outcome);
    if (fault == UpdateSession::None) {
        object.insert(QStringLiteral("error"), QJsonValue(QJsonValue::Null));
    } else {
        QJsonObject error;
        error.insert(QStringLiteral("code"), UpdateSession::faultName(fault));
        error.insert(QStringLiteral("message"), UpdateSession::sentence(fault));
        object.insert(QStringLiteral("error"), error);
    }
    return LensReport::jsonText(object);
}
