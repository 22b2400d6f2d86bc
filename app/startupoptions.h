#pragma once

#include <QString>

#include <functional>

#include "net/devicefirmwareprocess.h"
#include "udisk/udiskdevice.h"

// What differs between the programs that start the updater's window: the
// product passes the defaults; the demo names its own log and prepares its
// simulated lens and server before the window exists.
struct StartupOptions
{
    // Base name of the log file in the user's state folder.
    QString logName = QStringLiteral("lens-updater");
    // Name of that folder, which holds the update history too.
    QString stateFolderName = QStringLiteral("lens-updater");

    // The firmware server the window's client talks to.
    DeviceFirmwareProcess::Endpoints firmwareEndpoints = DeviceFirmwareProcess::builtInEndpoints();

    // Which mounted volumes the U-disk detection looks at; empty: all of
    // them. The demo narrows it to its own simulated lens volume.
    UdiskDevice::VolumeLister volumeLister;

    // Runs after the single-instance guard is taken, before the window is
    // made. Returning false ends the program with exit code 1.
    std::function<bool()> beforeWindow;
};
