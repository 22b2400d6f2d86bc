/*
 * Prints the recorded update attempts as one text line per record, or as one JSON object holding a
 * schema version and the records array. run reads the records from UpdateHistory, reports any
 * skipped ones on stderr and then picks JSON or text. textLine builds each line from the record's
 * fields: field() puts "-" in place of a missing value, and outcomeText turns the stored outcome
 * keys into translated words. Every path through run returns Success.
 */
#include "historycommand.h"

#include "exitcode.h"
#include "session/updatehistory.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {

// Translates under the "HistoryCommand" context, so each QT_TRANSLATE_NOOP below must name that
// same context, or its translation is not found.
QString text(const char *source)
{
    return QCoreApplication::translate("HistoryCommand", source);
}

// A missing key or a non-string value gives an empty string through toString(), which is shown as
// "-" so that every column still takes its place in the line.
QString field(const QJsonObject &record, const char *key)
{
    const QString value = record.value(QLatin1String(key)).toString();
    return value.isEmpty() ? QStringLiteral("-") : value;
}

QString outcomeText(const QString &outcome)
{
    if (outcome == QLatin1String("succeeded"))
        return text(QT_TRANSLATE_NOOP("HistoryCommand", "成功"));
    if (outcome == QLatin1String("failed"))
        return text(QT_TRANSLATE_NOOP("HistoryCommand", "失败"));
    if (outcome == QLatin1String("interrupted"))
        return text(QT_TRANSLATE_NOOP("HistoryCommand", "被中断"));
    if (outcome == QLatin1String("refused"))
        return text(QT_TRANSLATE_NOOP("HistoryCommand", "被拒绝"));
    if (outcome == QLatin1String("notConfirmed"))
        return text(QT_TRANSLATE_NOOP("HistoryCommand", "未确认"));
    // Written as the update started and never replaced by its end.
    if (outcome == QLatin1String("unknown"))
        return text(QT_TRANSLATE_NOOP("HistoryCommand", "未知（没有记录结束）"));
    // An outcome not listed above is shown as stored, untranslated, rather than dropped.
    return outcome.isEmpty() ? QStringLiteral("-") : outcome;
}

} // namespace

int HistoryCommand::run(const UpdateHistory &history, bool json, Terminal *terminal)
{
    int skipped = 0;
    const QList<QJsonObject> records = history.records(&skipped);
    // The count of skipped records goes to stderr, so in JSON mode stdout still holds only the
    // JSON object.
    if (skipped > 0)
        terminal->printError(QStringLiteral("lens-update: ")
            + text(QT_TRANSLATE_NOOP("HistoryCommand", "跳过了 %1 条不完整或损坏的记录（%2）。"))
                  .arg(skipped)
                  .arg(history.path()));
    // An empty history still prints the whole object with an empty records array, never the text
    // message; trimmed() drops the newline that the indented JSON ends with.
    if (json) {
        terminal->print(QString::fromUtf8(HistoryCommand::json(records)).trimmed());
        return ExitCode::Success;
    }
    if (records.isEmpty()) {
        terminal->print(text(QT_TRANSLATE_NOOP("HistoryCommand", "还没有更新记录。")));
        return ExitCode::Success;
    }
    for (const QJsonObject &record : records)
        terminal->print(textLine(record));
    return ExitCode::Success;
}

QString HistoryCommand::textLine(const QJsonObject &record)
{
    const QString start = record.value(QStringLiteral("start")).toString();
    // A start that does not parse leaves the time invalid, and the raw string (or "-") is shown
    // instead.
    const QDateTime time = QDateTime::fromString(start, Qt::ISODateWithMs);
    // ISO 8601 in local time, with its offset from UTC.
    const QDateTime local = time.toLocalTime();
    // A plain local time prints without an offset; fixing it to its own offset makes the ISO text
    // end in one such as "+02:00".
    const QString when = time.isValid() ? local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate)
                                        : field(record, "start");

    const QString offered = field(record, "versionOffered");
    const QString after = record.value(QStringLiteral("versionAfter")).toString();
    // With before 1.0, offered 1.2 and after 1.1, the line reads "1.0 → 1.2" plus the note naming
    // 1.1; an after of "1.2" in any letter case adds no note.
    QString versions = field(record, "versionBefore") + QStringLiteral(" → ") + offered;
    // What the lens said afterwards, when that is not what was offered.
    if (!after.isEmpty() && after.compare(offered, Qt::CaseInsensitive) != 0)
        versions += text(QT_TRANSLATE_NOOP("HistoryCommand", "（现为 %1）")).arg(after);

    QStringList parts { when, field(record, "link"), field(record, "modelName"),
        field(record, "serialNumber"), versions,
        outcomeText(record.value(QStringLiteral("outcome")).toString()) };
    const QString fault = record.value(QStringLiteral("fault")).toString();
    // A fault stored as "None" is no fault and is left out of the line.
    if (!fault.isEmpty() && fault != QLatin1String("None"))
        parts << fault;
    return parts.join(QStringLiteral("  "));
}

QByteArray HistoryCommand::json(const QList<QJsonObject> &records)
{
    QJsonArray array;
    for (const QJsonObject &record : records)
        array.append(record);
    QJsonObject root;
    root.insert(QStringLiteral("schemaVersion"), schemaVersion);
    root.insert(QStringLiteral("records"), array);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
