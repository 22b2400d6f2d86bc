#pragma once

#include <QString>

// What another process costs while it idles: the CPU time and the wake-ups
// of all its threads, read from /proc/<pid>/task every 50 ms (reading /proc
// does not wake the process). A wake-up is a context switch of one of its
// threads: each is a thread going back to sleep or being put off the core.
//
// The program's network probe (a request every 8 s) is told apart by its
// threads, Qt's network thread and the host lookup threads: the 50 ms
// intervals in which they ran, and one either side, are left out of the
// "outside network" rate.
class ProcessActivity
{
public:
    struct Result
    {
        double seconds = 0;
        double cpuPercent = 0; // of one core
        double wakeupsPerSecond = 0;
        double wakeupsOutsideNetworkPerSecond = 0;
        double outsideSeconds = 0; // the time the latter covers
        QString threads; // one line per thread: name, wake-ups, CPU
        bool ok = false;
    };

    // Samples `pid` for `ms` milliseconds, serving the caller's event loop.
    static Result measure(qint64 pid, int ms);
};
