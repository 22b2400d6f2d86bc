#pragma once

#include <QString>

// Where a program keeps what it leaves behind on this computer: its log and
// the record of update attempts, side by side.
class StateFolder
{
public:
    // <XDG_STATE_HOME or ~/.local/state>/<name> on Linux, the local
    // application data folder elsewhere.
    static QString path();
    // "lens-updater" unless a program keeps its state apart (the demo);
    // set before anything is logged or recorded.
    static void setName(const QString &name);
};
