#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "net/desktopconnectivity.h"
#include "net/devicefirmwareprocess.h"
#include "tools/fwserver/firmwareserver.h"
#include "tools/nmstandin/networkmanagerstandin.h"
#include "tools/nmstandin/privatebus.h"
#include "tools/testca/testca.h"

namespace {

constexpr int kProbeMs = 100;
// Long enough for several probes, had one been due.
constexpr int kQuietMs = 8 * kProbeMs;

} // namespace

// The built-in client asks the system bus; here that is a private daemon
// with a stand-in NetworkManager, and the probe goes to the local server.
class tst_DesktopConnectivity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void probeOrDesktop_data();
    void probeOrDesktop();
    void followsTheDesktop();

private:
    std::unique_ptr<DeviceFirmwareProcess> client();
    int probes() const { return server.requests(FirmwareServer::Route::Page).size(); }

    PrivateBus bus;
    FirmwareServer server;
    std::unique_ptr<NetworkManagerStandIn> networkManager;
};

void tst_DesktopConnectivity::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    // Before anything in this process opens the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    QVERIFY(TestCa::startServer(server));
}

void tst_DesktopConnectivity::init()
{
    DeviceFirmwareProcess::resetReachability();
    server.clearRequestLog();
    networkManager.reset(new NetworkManagerStandIn(bus.address()));
}

void tst_DesktopConnectivity::cleanup()
{
    networkManager.reset();
}

std::unique_ptr<DeviceFirmwareProcess> tst_DesktopConnectivity::client()
{
    DeviceFirmwareProcess::Endpoints endpoints = DeviceFirmwareProcess::builtInEndpoints();
    endpoints.origin = server.origin();
    endpoints.probeUrl = server.homePageUrl();
    endpoints.probeIntervalMs = kProbeMs;
    return std::make_unique<DeviceFirmwareProcess>(endpoints);
}

void tst_DesktopConnectivity::probeOrDesktop_data()
{
    QTest::addColumn<bool>("running"); // NetworkManager on the bus
    QTest::addColumn<uint>("connectivity");
    QTest::addColumn<bool>("wanted"); // the caller needs the answer now
    QTest::addColumn<bool>("probed");
    // The reachability reported: "" none (stays reachable), "false".
    QTest::addColumn<QString>("reported");

    QTest::newRow("full: reachable, no probe") << true << 4u << true << false << "";
    QTest::newRow("none: unreachable at once, no probe") << true << 1u << true << false << "false";
    QTest::newRow("captive portal: unreachable, no probe") << true << 2u << true << false << "false";
    QTest::newRow("limited: unreachable, no probe") << true << 3u << true << false << "false";
    QTest::newRow("desktop known, answer not wanted: told all the same")
        << true << 1u << false << false << "false";
    QTest::newRow("checks turned off (unknown): the probe tells") << true << 0u << true << true << "";
    QTest::newRow("no NetworkManager: the probe tells") << false << 4u << true << true << "";
    QTest::newRow("no NetworkManager, answer not wanted: nothing goes out")
        << false << 4u << false << false << "";
    QTest::newRow("unknown, answer not wanted: nothing goes out") << true << 0u << false << false << "";
}

void tst_DesktopConnectivity::probeOrDesktop()
{
    QFETCH(bool, running);
    QFETCH(uint, connectivity);
    QFETCH(bool, wanted);
    QFETCH(bool, probed);
    QFETCH(QString, reported);

    networkManager->setConnectivity(connectivity);
    if (running)
        QVERIFY(networkManager->start());
    QSignalSpy requests(&server, &FirmwareServer::requestReceived);
    auto c = client();
    QSignalSpy status(c.get(), &DeviceFirmwareProcess::networkConnectStatus);
    c->setProbeWanted(wanted);

    if (probed) {
        QVERIFY(requests.wait(10000));
        QVERIFY(probes() >= 1);
    } else if (reported == QLatin1String("false")) {
        QVERIFY(status.wait(10000));
    }
    // Nothing more, and nothing else, comes.
    QVERIFY(!status.wait(kQuietMs));
    if (!probed)
        QCOMPARE(probes(), 0);
    QCOMPARE(status.count(), reported.isEmpty() ? 0 : 1);
    if (!reported.isEmpty())
        QCOMPARE(status.at(0).at(0).toBool(), false);
}

void tst_DesktopConnectivity::followsTheDesktop()
{
    QVERIFY(networkManager->start());
    auto c = client();
    QSignalSpy status(c.get(), &DeviceFirmwareProcess::networkConnectStatus);
    auto *desktop = c->findChild<DesktopConnectivity *>();
    QVERIFY(desktop);
    QTRY_COMPARE(desktop->state(), DesktopConnectivity::Online);

    // Lost and back, as NetworkManager says, each told once.
    networkManager->setConnectivity(1);
    QVERIFY(status.wait(10000));
    QCOMPARE(status.last().at(0).toBool(), false);
    networkManager->setConnectivity(3);
    networkManager->setConnectivity(4);
    QVERIFY(status.wait(10000));
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.last().at(0).toBool(), true);
    QCOMPARE(probes(), 0);

    // NetworkManager stops: the probe takes over.
    QSignalSpy requests(&server, &FirmwareServer::requestReceived);
    networkManager->stop();
    QVERIFY(requests.wait(10000));
    QVERIFY(probes() >= 1);

    // It comes back knowing no way out: unreachable is told, the probe ends.
    networkManager->setConnectivity(1);
    QVERIFY(networkManager->start());
    QTRY_COMPARE(desktop->state(), DesktopConnectivity::Offline);
    QTRY_COMPARE(status.count(), 3);
    QCOMPARE(status.last().at(0).toBool(), false);
    // A probe already on its way may still land, then none.
    requests.clear();
    int late = 0;
    while (late <= 1 && requests.wait(kQuietMs))
        ++late;
    QVERIFY(late <= 1);
    // Its answer does not outvote the desktop.
    QCOMPARE(status.count(), 3);
}

QTEST_MAIN(tst_DesktopConnectivity)
#include "tst_desktopconnectivity.moc"
