// Linked only into lens-update-simlens: before lens-update runs, sets up the
// simulated lens behind the stand-in hidapi from the environment (the
// LENS_SIM_* settings LensSettings reads), so that a test can start the
// built program against the lens it needs.
//
//   LENS_SIM_NET_DEADLINE_MS=N the whole-request deadlines of the firmware
//                              client (a query; a download's floor)
//   LENS_SIM_RECEIVED=path     at the end, what the lens received is written there

#include "net/devicefirmwareprocess.h"
#include "tools/lenssim/lenssettings.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/lenssim/simulatedhidapi.h"

#include <QCoreApplication>
#include <QFile>

namespace {

void saveReceived()
{
    QFile file(QString::fromLocal8Bit(qgetenv("LENS_SIM_RECEIVED")));
    if (file.open(QIODevice::WriteOnly))
        file.write(SimulatedHidapi::lens()->receivedData());
}

void setUpSimulatedLens()
{
    LensSettings::apply(SimulatedHidapi::lens(), QProcessEnvironment::systemEnvironment());
    if (qEnvironmentVariableIsSet("LENS_SIM_NET_DEADLINE_MS")) {
        const int ms = qEnvironmentVariableIntValue("LENS_SIM_NET_DEADLINE_MS");
        DeviceFirmwareProcess::setBuiltInDeadlines(ms, ms);
    }
    if (qEnvironmentVariableIsSet("LENS_SIM_RECEIVED"))
        qAddPostRoutine(saveReceived);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(setUpSimulatedLens)
