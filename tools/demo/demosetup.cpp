/*
 * Holds the demo's build-time settings (server port, simulator socket name, CA file, volume path)
 * and applies them at start-up. prepare() adds the demo CA to the process's default TLS
 * configuration and points the socket-based HID layer at the simulator. If the environment asks
 * for it, prepare() also starts the autopilot. The endpoint and volume-lister helpers are handed
 * to the updater separately and narrow the firmware client and volume discovery to the demo's own
 * server and volume.
 */
#include "demosetup.h"

#include "demoautopilot.h"
#include "net/devicefirmwareprocess.h"
#include "sockethidapi.h"

#include <QCoreApplication>
#include <QDir>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTextStream>
#include <QUrl>

#ifndef LENS_DEMO_PORT
#error "The demo build names its server port (LENS_DEMO_PORT)"
#endif

QString DemoSetup::serverOrigin()
{
    return QStringLiteral("https://127.0.0.1:%1").arg(LENS_DEMO_PORT);
}

QString DemoSetup::simulatorName()
{
    return QStringLiteral(LENS_DEMO_SOCKET);
}

QString DemoSetup::caFile()
{
    return QStringLiteral(LENS_DEMO_CA_FILE);
}

DeviceFirmwareProcess::Endpoints DemoSetup::firmwareEndpoints()
{
    // Starting from the built-in endpoints keeps every field not set here at its product value.
    DeviceFirmwareProcess::Endpoints endpoints = DeviceFirmwareProcess::builtInEndpoints();
    endpoints.origin = serverOrigin();
    endpoints.probeUrl = QUrl(serverOrigin() + QLatin1Char('/'));
    // The demo's server is on this machine, whatever the desktop says of
    // the internet.
    endpoints.askDesktop = false;
    return endpoints;
}

QString DemoSetup::volumePath()
{
    return QDir::cleanPath(QStringLiteral(LENS_DEMO_VOLUME));
}

UdiskDevice::VolumeLister DemoSetup::volumeLister()
{
    return [] {
        QList<UdiskDevice::Volume> own;
        const QList<UdiskDevice::Volume> all = UdiskDevice::mountedVolumes();
        for (const UdiskDevice::Volume &volume : all) {
            // Both sides are cleaned, so a trailing slash or doubled separator on either still
            // matches.
            if (QDir::cleanPath(volume.rootPath) == volumePath())
                own.append(volume);
        }
        return own;
    };
}

bool DemoSetup::prepare()
{
    QTextStream err(stderr);
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(caFile());
    // An empty list covers both a missing file and one holding no certificate.
    if (ca.isEmpty()) {
        err << "lens-updater-demo: the demo CA " << caFile() << " is missing; build the demo first "
            << "(scripts/run.sh does).\n";
        return false;
    }
    // Added to what the system trusts, for this process only.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Set before any connection is made, so every later TLS client in the process trusts the
    // demo's server.
    ssl.addCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(ssl);

    SocketHidapi::setServerName(simulatorName());

    err << "lens-updater-demo: firmware server " << serverOrigin() << ", lens simulator \"" << simulatorName()
        << "\"\n";
    if (!SocketHidapi::serverReachable())
        err << "lens-updater-demo: lens-sim is not running (yet); the lens appears once it is.\n";
    err.flush();

    if (qgetenv("LENS_DEMO_AUTOPILOT") == "1")
        (new DemoAutopilot(QCoreApplication::instance()))->start();
    return true;
}
