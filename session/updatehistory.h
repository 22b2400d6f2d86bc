#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The record of every update attempt: one JSON object a line in
// history.jsonl beside the program's log, newest last in the file. Holds
// at most maxRecords; the oldest go first.
//
// Writing never throws and never waits long: a record that cannot be
// written is logged and reported by append() returning false, and the
// update goes on. Reading skips any line that is not a JSON object.
class UpdateHistory
{
public:
    static constexpr int maxRecords = 1000;

    // Uses defaultPath().
    UpdateHistory();
    explicit UpdateHistory(const QString &path);

    // <XDG_STATE_HOME or ~/.local/state>/lens-updater/history.jsonl on
    // Linux, the local application data folder elsewhere: beside the log.
    static QString defaultPath();
    QString path() const;

    // The keys of a record, in the order they are written.
    static QStringList recordKeys();
    // ISO 8601 in UTC with milliseconds, as "start" and "end" hold it.
    static QString timeStamp(const QDateTime &time);

    // Adds one record (rewriting the file through a temporary one). Keys
    // not in recordKeys() are left out; missing ones are written empty
    // ("imageSize" as 0). False when the file cannot be written.
    bool append(const QJsonObject &record) const;

    // Every readable record, newest first.
    QList<QJsonObject> records() const;
    // The records in the bytes of a history file, newest first.
    static QList<QJsonObject> parseRecords(const QByteArray &contents);

private:
    QString m_path;
};
