/*
 * Resets the lens first and then applies only the LENS_SIM_* variables present in the environment,
 * so any variable that is absent leaves the value that reset() gives it.
 */
#include "lenssettings.h"

#include "lenssimulator.h"

void LensSettings::apply(LensSimulator *lens, const QProcessEnvironment &settings)
{
    const auto has = [&](const char *name) { return settings.contains(QLatin1String(name)); };
    const auto text = [&](const char *name) { return settings.value(QLatin1String(name)); };
    // toInt() yields 0 for an absent or non-numeric value, so LENS_SIM_FAIL and LENS_SIM_SILENT
    // take effect only when they read exactly 1.
    const auto number = [&](const char *name) { return text(name).toInt(); };
    lens->reset();
    if (has("LENS_SIM_MODEL_NAME"))
        lens->setModelName(text("LENS_SIM_MODEL_NAME"));
    if (has("LENS_SIM_MODEL_CODE"))
        lens->setModelCode(text("LENS_SIM_MODEL_CODE"));
    if (has("LENS_SIM_SERIAL"))
        lens->setSerialNumber(text("LENS_SIM_SERIAL"));
    if (has("LENS_SIM_VERSION"))
        lens->setFirmwareVersion(text("LENS_SIM_VERSION"));
    if (has("LENS_SIM_VERSION_AFTER"))
        lens->setVersionAfterUpdate(text("LENS_SIM_VERSION_AFTER"));
    if (has("LENS_SIM_RESTART_MS"))
        lens->setRestartTime(number("LENS_SIM_RESTART_MS"));
    if (has("LENS_SIM_UNPLUG_AT"))
        lens->unplugAtPacket(number("LENS_SIM_UNPLUG_AT"));
    if (has("LENS_SIM_LATENCY_US"))
        lens->setLatency(number("LENS_SIM_LATENCY_US"));
    if (number("LENS_SIM_FAIL") == 1)
        lens->failNextUpdate();
    if (number("LENS_SIM_SILENT") == 1)
        lens->setAcknowledging(false);
    // Unplugging comes after every other setting has been applied; a value that is present but not
    // a number also reads as 0 and unplugs.
    if (has("LENS_SIM_PLUGGED") && number("LENS_SIM_PLUGGED") == 0)
        lens->unplug();
}
