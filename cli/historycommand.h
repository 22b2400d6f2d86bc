#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class Terminal;
class UpdateHistory;

// lens-update history: the recorded update attempts, newest first, one
// line each or as one JSON object {"schemaVersion":1,"records":[...]}.
class HistoryCommand
{
public:
    static constexpr int schemaVersion = 1;

    // Prints the well-formed records (how many others were skipped goes to
    // stderr); returns the exit code.
    static int run(const UpdateHistory &history, bool json, Terminal *terminal);

    // One record as a line: local time with its offset, link, model,
    // serial, from → to, outcome, fault.
    static QString textLine(const QJsonObject &record);
    static QByteArray json(const QList<QJsonObject> &records);
};
