#include "app/runlensupdater.h"
#include "demosetup.h"

int main(int argc, char *argv[])
{
    StartupOptions options;
    // Kept apart from the log and the history of real updates.
    options.logName = QStringLiteral("lens-updater-demo");
    options.stateFolderName = QStringLiteral("lens-updater-demo");
    options.beforeWindow = &DemoSetup::prepare;
    options.firmwareEndpoints = DemoSetup::firmwareEndpoints();
    options.volumeLister = DemoSetup::volumeLister();
    return runLensUpdater(argc, argv, options);
}
