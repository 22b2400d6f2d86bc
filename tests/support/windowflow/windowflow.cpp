/*
 * Drives the firmware widget in tests against a local firmware server. startServer must run before
 * openWindow: it points the shared endpoint set at the server, and openWindow gives those
 * endpoints to any window it builds without a firmware worker. serveModel publishes a model and
 * returns the image it served, so a test can compare it with what arrives. The wait and click
 * helpers then move the window through its pages ("ready", "link", "finished", "updating") the way
 * a user would.
 */
#include "windowflow.h"

#include "app/widget.h"
#include "net/devicefirmwareprocess.h"
#include "tools/fwserver/firmwareserver.h"
#include "tools/testca/testca.h"
#include "tools/windowharness/noticerecorder.h"
#include "tools/windowharness/windowharness.h"
#include "widgets/warningwidget.h"

#include <QDebug>
#include <QPushButton>
#include <QTest>

namespace {

// Starts as the built-in endpoints, so windows opened without a prior startServer use those.
DeviceFirmwareProcess::Endpoints g_endpoints = DeviceFirmwareProcess::builtInEndpoints();

} // namespace

bool WindowFlow::startServer(FirmwareServer &server, int probeIntervalMs)
{
    // The application object is set up before the server so the server can run inside it.
    WindowHarness::initApplication();
    // On failure the endpoints stay as they were and callers get false.
    if (!TestCa::startServer(server))
        return false;
    // Resets to a default-built set, so fields not assigned below hold default values rather than
    // built-in ones.
    g_endpoints = DeviceFirmwareProcess::Endpoints();
    g_endpoints.origin = server.origin();
    g_endpoints.probeUrl = server.homePageUrl();
    g_endpoints.probeIntervalMs = probeIntervalMs;
    return true;
}

DeviceFirmwareProcess::Endpoints WindowFlow::endpoints()
{
    return g_endpoints;
}

QByteArray WindowFlow::serveModel(FirmwareServer &server, const QString &code, const QString &version,
    const QString &imageModelName, int size, const QString &nickname)
{
    // The image's seed comes from its size, so two calls with the same model name and size yield
    // the same bytes.
    const QByteArray image = WindowHarness::firmwareImage(imageModelName, size, quint32(size) * 7919u);
    server.addModel(code, version, QStringLiteral("<p>Faster focus in low light.</p>"), nickname,
        imageModelName, WindowHarness::lensPicture(), image);
    return image;
}

std::unique_ptr<TestWindow> WindowFlow::openWindow(const Widget::Workers &workers, NoticeRecorder *notices)
{
    // Works on a copy, so the caller's workers are left unchanged when the firmware worker is
    // filled in.
    Widget::Workers given = workers;
    if (!given.firmware)
        given.firmware = new DeviceFirmwareProcess(g_endpoints);
    std::unique_ptr<TestWindow> window(new TestWindow(given));
    if (notices)
        notices->watch(window.get());
    window->show();
    // If the window is never exposed, returning null lets the unique_ptr destroy it.
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

bool WindowFlow::waitUntilReady(Widget &window, const QString &latestVersion, int timeoutMs)
{
    // The label must show this prefix followed by exactly the version asked for.
    const QString expected = QStringLiteral("最新版本 ： ") + latestVersion;
    const bool ready = QTest::qWaitFor(
        [&] {
            return WindowHarness::text(&window, QStringLiteral("label_newVer")) == expected
                && window.firmwareReady();
        },
        timeoutMs);
    // On timeout, logs both conditions so the failing one can be seen.
    if (!ready)
        qWarning() << "latest version shown:" << WindowHarness::text(&window, QStringLiteral("label_newVer"))
                   << "firmware ready:" << window.firmwareReady();
    return ready;
}

bool WindowFlow::waitForPage(Widget &window, const QString &page, int timeoutMs)
{
    return QTest::qWaitFor([&] { return WindowHarness::page(&window) == page; }, timeoutMs);
}

bool WindowFlow::clickUpdate(Widget &window)
{
    // The warning page covers the buttons and takes their clicks: its own
    // button leads on, as it would for the user.
    auto *warning = window.findChild<WarningWidget *>();
    if (warning && warning->isVisible()) {
        QTest::mouseClick(
            warning->findChild<QPushButton *>(QStringLiteral("button_reconnect")), Qt::LeftButton);
        if (!QTest::qWaitFor([warning] { return warning->isHidden(); }, 2000)
            || !QTest::qWaitFor([&window] { return WindowHarness::page(&window) == QLatin1String("ready"); }, 2000))
            return false;
    }
    // A "link" page is first moved on with its own button before the update button is looked for.
    const QString page = WindowHarness::page(&window);
    if (page == QLatin1String("link"))
        QTest::mouseClick(WindowHarness::part(&window, QStringLiteral("button_link")), Qt::LeftButton);
    // The finished page has its own update button, named with an "_F" suffix.
    const bool finished = WindowHarness::page(&window) == QLatin1String("finished");
    QWidget *button = WindowHarness::part(
        &window, finished ? QStringLiteral("button_update_F") : QStringLiteral("button_update"));
    if (!button || (!finished && WindowHarness::page(&window) != QLatin1String("ready")))
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    // True only if the page has already changed by the time the click returns, since no wait
    // follows it.
    return WindowHarness::page(&window) == QLatin1String("updating");
}
