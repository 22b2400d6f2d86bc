#pragma once

#include <QProcessEnvironment>

class LensSimulator;

// Sets up the simulated lens from LENS_SIM_* settings, so that a program
// started with them in its environment and a test that holds the lens in
// its own process can be given the same lens.
//
//   LENS_SIM_PLUGGED=0         no HID lens on the bus
//   LENS_SIM_MODEL_NAME, LENS_SIM_MODEL_CODE, LENS_SIM_SERIAL, LENS_SIM_VERSION
//   LENS_SIM_VERSION_AFTER     the version reported after a successful update
//   LENS_SIM_UNPLUG_AT=N       leaves the bus when data packet N arrives
//   LENS_SIM_LATENCY_US=N      delay of every answer
//   LENS_SIM_FAIL=1            the next update ends with status 6
//   LENS_SIM_SILENT=1          packets are not acknowledged (a lens that hangs)
//   LENS_SIM_RESTART_MS=N      time away from the bus to restart
class LensSettings
{
public:
    static void apply(LensSimulator *lens, const QProcessEnvironment &settings);
};
