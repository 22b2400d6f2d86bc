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
// An update's record is appended as it starts (outcome "unknown", no end)
// and replaced when it ends: a record left without an end is an update the
// program did not see to its end (killed, crashed, or still running).
//
// Writing never throws and never waits long: a record that cannot be
// written is logged and reported by append() returning false, and the
// update goes on. Reading skips any line that is not a well-formed record.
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
    // Replaces the record appended when the same attempt started (the same
    // "start" and "frontEnd", no "end"), or appends when there is none.
    bool complete(const QJsonObject &record) const;

    // The outcomes a record may hold: UpdateSession::outcomeName() of any fault.
    static QStringList outcomes();
    // A JSON object with a valid "start" time and a known "outcome", whose
    // other record keys are missing, null or of their type (text; a
    // number of bytes for "imageSize").
    static bool isWellFormed(const QJsonObject &record);
    // Exactly the record keys; null for what is missing or was not known
    // ("", an imageSize of 0, the fault "None" of a success).
    static QJsonObject normalized(const QJsonObject &record);

    // Every well-formed record, normalized, newest first; *skipped counts
    // the lines that are not.
    QList<QJsonObject> records(int *skipped = nullptr) const;
    // The well-formed records in the bytes of a history file, normalized,
    // newest first; *skipped counts the lines that are not.
    static QList<QJsonObject> parseRecords(const QByteArray &contents, int *skipped = nullptr);

private:
    bool write(const QJsonObject &record, bool replaceStarted) const;

    QString m_path;
};
