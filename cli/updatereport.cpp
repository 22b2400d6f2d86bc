/*
 * Builds what the update command reports at its end. outcome() names how the command ended,
 * jsonText() assembles the object printed for --json, and transferStopped() words a transfer that
 * was cut short. outcome() prefers the fault's history name and falls back to the exit code.
 * jsonText() turns empty texts into null, so absent fields are reported the same way throughout.
 */
#include "updatereport.h"

#include "exitcode.h"
#include "lensreport.h"
#include "progressmeter.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace {

// The sentences `update` has always used, with their translations.
QString runnerText(const char *text)
{
    return QCoreApplication::translate("CommandRunner", text);
}

// Empty text becomes JSON null rather than an empty string.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QString UpdateReport::outcome(int exitCode, UpdateSession::Fault fault, bool wrote)
{
    // The history's word for the same end.
    if (fault != UpdateSession::None)
        return UpdateSession::outcomeName(fault);
    switch (exitCode) {
    case ExitCode::Success:
        // Without a fault, a success counts as succeeded only if writing had begun; otherwise the
        // lens was left alone.
        return wrote ? QStringLiteral("succeeded") : QStringLiteral("leftAlone");
    case ExitCode::NoLens:
        return QStringLiteral("noLens");
    case ExitCode::ServerUnreachable:
        return QStringLiteral("serverUnreachable");
    case ExitCode::Refused:
        return QStringLiteral("refused");
    default:
        // Any other exit code without a fault is reported as plain failed.
        return QStringLiteral("failed");
    }
}

QString UpdateReport::jsonText(const LensRecord &lens, const QString &offeredVersion, const QString &outcome,
    UpdateSession::Fault fault, const QString &reason)
{
    QJsonObject object;
    // An absent lens gives a null lens object, but fromVersion is still taken from it and is null
    // when its version is empty.
    if (lens.isPresent()) {
        QJsonObject lensObject;
        lensObject.insert(QStringLiteral("link"), LensReport::linkName(lens));
        lensObject.insert(QStringLiteral("modelName"), textOrNull(lens.modelName));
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
        // The message is the given reason, or the fault's own sentence when the reason is empty.
        error.insert(QStringLiteral("message"), reason.isEmpty() ? UpdateSession::sentence(fault) : reason);
        object.insert(QStringLiteral("error"), error);
    }
    return LensReport::jsonText(object);
}

QString UpdateReport::transferStopped(double percent, qint64 imageSize, const QString &version)
{
    // The percent is shown with one decimal, and the bytes received are estimated from it: 40.0%
    // of a 1000000-byte image gives 400000 bytes.
    return runnerText(
        QT_TRANSLATE_NOOP("CommandRunner",
            "传输停止于 %1%（%2 / %3）。镜头只收到了部分固件，也没有收到结束命令：它不会安装这些数据，"
            "仍是版本 %4。请重新连接镜头后再次更新。"))
        .arg(percent, 0, 'f', 1)
        .arg(ProgressMeter::bytes(qint64(double(imageSize) * percent / 100.0)),
            ProgressMeter::bytes(imageSize), version);
}
