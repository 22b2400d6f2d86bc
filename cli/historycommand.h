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

    // Prints the history; returns the exit code.
    static int run(const UpdateHistory &history, bool json, Terminal *terminal);

    // One record as a line: time, link, model, serial, from → to, outcome, fault.
    static QString textLine(const QJsonObject &record);
    static QByteArray json(const QList<QJsonObject> &records);
};
