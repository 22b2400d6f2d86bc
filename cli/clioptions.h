#pragma once

#include <QString>

// What the command line asked for.
struct CliOptions
{
    enum class Command { List, Check, Update, Watch };

    Command command = Command::List;
    bool json = false;
    bool all = false; // update: every lens connected, one after another
    bool assumeYes = false; // answers the confirmation of an ordinary update only
    bool allowReinstall = false; // update: a re-write of the version the lens runs
    bool allowOlder = false; // update: a downgrade, a test build of the lens's release included
    bool verbose = false;
    bool exitStatus = false; // check: whether an update is on offer, told by the exit code
    QString firmwareFile; // update from this image instead of the server's
    QString firmwareVersion; // the version that image holds, when known
    QString firmwareSha256; // lower-case SHA-256 that image must have; empty: not checked
    int waitMs = 3000; // how long to wait for a lens to appear
    int restartTimeoutMs = 30000;
    int stallTimeoutMs = 15000;
    QString serverOrigin; // empty: the built-in server
    QString caFile; // an extra CA to trust (test servers)
    QString volumesUnder; // only volumes below this folder count (tests beside other mounts)
};
