// The main window when the network or the firmware server lets it down:
// the real Widget, the simulated HID lens, the local HTTPS server (whose
// home page is the connectivity probe) and, for a lens in U-disk mode, a
// real mounted volume.

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/widget.h"
#include "net/devicefirmwareprocess.h"
#include "tests/support/windowflow/windowflow.h"
#include "tools/fwserver/firmwareserver.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/lenssim/simulatedhidapi.h"
#include "tools/testca/testca.h"
#include "tools/udisklens/udisklensvolume.h"
#include "tools/windowharness/noticerecorder.h"
#include "tools/windowharness/windowharness.h"

namespace {

// The model name and code this file's firmware is filed under. modelUnknownToServer expects the
// reset lens to show kModel, and lostAndBack expects kCode as the query's model code.
const QString kModel = QStringLiteral("AF 85mm F1.8 SIM");
const QString kCode = QStringLiteral("SIM85");
// The colours notices are checked against: kRed for the lost, offline and refusal notices, and
// kGreen for the restored one.
const QColor kRed(0xEC, 0x45, 0x45);
const QColor kGreen(0x22, 0xF5, 0x17);
// The notices awaited when the probe starts failing (kLost) and when it succeeds again (kBack).
// lostAndBack expects each only once per change.
const QString kLost = QStringLiteral("未检测网络连接，请检查网络连接状态！");
const QString kBack = QStringLiteral("网络连接已恢复！");

// The one simulated lens that every test shares, which is why init resets it.
LensSimulator *lens()
{
    return SimulatedHidapi::lens();
}

} // namespace

// Each test opens a real window against the single shared server and lens. init and cleanup reset
// that shared state, so a test depends only on its own steps.
class tst_NetworkFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lostAndBack();
    void lostAndBackWithoutLens();
    void lostAndBackWithUdiskLens();
    void modelUnknownToServer();
    void firmwareDownloadCut();
    void imageTooLargeForHid();

private:
    // Returns the image it registered, so a test can later check that the lens holds exactly those
    // bytes.
    QByteArray serveLens(const QString &version);
    std::unique_ptr<TestWindow> openWindow(const Widget::Workers &workers = Widget::Workers());
    // Waits in two stages of up to 15 s each: first for the version label and picture, then for
    // the downloaded image.
    bool waitUntilReady(Widget &w, const QString &latestVersion);
    // The outage is a Drop fault on the Page route only, the probe's route. The Query and Firmware
    // routes keep answering throughout.
    void loseNetwork() { server.setFault(FirmwareServer::Route::Page, FirmwareServer::Fault::Drop); }
    void restoreNetwork() { server.setFault(FirmwareServer::Route::Page, FirmwareServer::Fault::None); }
    QWidget *part(Widget &w, const char *name) { return WindowHarness::part(&w, QLatin1String(name)); }
    QString text(Widget &w, const char *name) { return WindowHarness::text(&w, QLatin1String(name)); }
    QString page(Widget &w) { return WindowHarness::page(&w); }
    // Tells a loaded picture from the text the label shows in its place when offline.
    bool hasPicture(Widget &w)
    {
        return !WindowHarness::part<QLabel>(&w, QStringLiteral("label_model_img"))
                    ->pixmap(Qt::ReturnByValue)
                    .isNull();
    }

    // Started once in initTestCase. Its models, faults and request log are cleared before each
    // test.
    FirmwareServer server;
    // Made anew in init and dropped in cleanup, so notice counts never carry over between tests.
    std::unique_ptr<NoticeRecorder> notices;
};

void tst_NetworkFlow::initTestCase()
{
    // No test can run without the server, so a failure here stops the whole case.
    QVERIFY(WindowFlow::startServer(server, 200));
}

void tst_NetworkFlow::init()
{
    lens()->reset();
    // The version the lens reports once an update is written. It matches the V1.2.0 that serveLens
    // is given, so the full update in lostAndBack ends on the served version.
    lens()->setVersionAfterUpdate(QStringLiteral("V1.2.0"));
    server.clearModels();
    server.clearFaults();
    server.clearRequestLog();
    // Without this, a lost or restored network left over from the previous test could hide the
    // change this test waits to be told about.
    DeviceFirmwareProcess::resetReachability();
    notices.reset(new NoticeRecorder);
}

void tst_NetworkFlow::cleanup()
{
    notices.reset();
    // Requests the closed window had in flight land before the next test.
    QTest::qWait(200);
}

QByteArray tst_NetworkFlow::serveLens(const QString &version)
{
    // 56 * 300 + 11 = 16811 bytes, not a multiple of 56. The last of the 301 packets is therefore
    // partial.
    const QByteArray image = WindowHarness::firmwareImage(kModel, 56 * 300 + 11, 77);
    server.addModel(kCode, version, QStringLiteral("<p>Faster focus.</p>"), QStringLiteral("AF85"), kModel,
        WindowHarness::lensPicture(), image);
    return image;
}

std::unique_ptr<TestWindow> tst_NetworkFlow::openWindow(const Widget::Workers &workers)
{
    return WindowFlow::openWindow(workers, notices.get());
}

bool tst_NetworkFlow::waitUntilReady(Widget &w, const QString &latestVersion)
{
    const QString expected = QStringLiteral("最新版本 ： ") + latestVersion;
    // The label shows the version with a lower-case v, so a server version of "V1.2.0" is expected
    // as "v1.2.0".
    if (!QTest::qWaitFor([&] { return text(w, "label_newVer") == expected && hasPicture(w); }, 15000))
        return false;
    return QTest::qWaitFor([&] { return w.firmwareReady(); }, 15000);
}

void tst_NetworkFlow::lostAndBack()
{
    const QByteArray image = serveLens(QStringLiteral("V1.2.0"));
    // The window's client, to tell when the firmware asked for again is in.
    Widget::Workers workers;
    // Built here rather than by the window, so the test can spy on its finished signal after the
    // network returns.
    auto *client = new DeviceFirmwareProcess(WindowFlow::endpoints());
    workers.firmware = client;
    auto w = openWindow(workers);
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.2.0")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));

    loseNetwork();
    QVERIFY(notices->waitFor(kLost));
    QCOMPARE(notices->colourOf(kLost), kRed);
    // While offline, the update button stays enabled, the version and notes are hidden, and text
    // takes the picture's place.
    QVERIFY(part(*w, "button_update")->isEnabled());
    QVERIFY(part(*w, "label_newVer")->isHidden());
    QVERIFY(part(*w, "textEdit_contect")->isHidden());
    QCOMPARE(text(*w, "label_model_img"), QStringLiteral("当前无网络连接！"));
    QVERIFY(!hasPicture(*w));
    // Told once, not on every probe.
    QTest::qWait(1000);
    QCOMPARE(notices->count(kLost), 1);

    // Without network the update button says why, and does nothing else,
    // not even ask.
    const QString offline = QStringLiteral("当前无网络连接！");
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    QVERIFY(notices->waitFor(offline));
    QCOMPARE(notices->colourOf(offline), kRed);
    QCOMPARE(notices->count(offline), 1);
    QCOMPARE(w->questionCount(), 0);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QCOMPARE(lens()->updatesStarted(), 0);

    // Back: told, and the lens last seen is asked for again.
    const int queries = server.requests(FirmwareServer::Route::Query).size();
    QSignalSpy downloaded(client, &DeviceFirmwareProcess::deviceFirmwareFinished);
    restoreNetwork();
    QVERIFY(notices->waitFor(kBack));
    QCOMPARE(notices->colourOf(kBack), kGreen);
    QVERIFY(part(*w, "button_update")->isEnabled());
    QTRY_VERIFY(server.requests(FirmwareServer::Route::Query).size() > queries);
    const FirmwareServer::Request query = server.requests(FirmwareServer::Route::Query).last();
    QCOMPARE(query.modelCode, kCode);
    // The serial and V1.0.0 are what the reset simulated lens reports. The query repeats them for
    // the lens last seen.
    QCOMPARE(query.query.queryItemValue(QStringLiteral("sn")), QStringLiteral("SN2024000001"));
    QCOMPARE(query.query.queryItemValue(QStringLiteral("ver")), QStringLiteral("V1.0.0"));
    // The image must be fetched again before the window counts as ready.
    QTRY_VERIFY_WITH_TIMEOUT(downloaded.count() > 0, 15000);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.2.0")));
    QVERIFY(!part(*w, "label_newVer")->isHidden());
    QVERIFY(!part(*w, "textEdit_contect")->isHidden());
    QCOMPARE(notices->count(kBack), 1);

    // And the update runs.
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    // Allows 20 s for the transfer and the lens's restart.
    QTRY_COMPARE_WITH_TIMEOUT(page(*w), QStringLiteral("finished"), 20000);
    QVERIFY(lens()->holdsImage(image));
}

void tst_NetworkFlow::lostAndBackWithoutLens()
{
    serveLens(QStringLiteral("V1.2.0"));
    // Unplugged before the window opens, so it never sees a lens.
    lens()->unplug();
    auto w = openWindow();
    QVERIFY(w);

    // Without a lens the answer does not matter: nothing goes out.
    loseNetwork();
    QSignalSpy requests(&server, &FirmwareServer::requestReceived);
    // Any request within 8 * 200 = 1600 ms fails the check, even though the page route is broken.
    QVERIFY(!requests.wait(8 * 200));
    QCOMPARE(notices->count(kLost), 0);
    QCOMPARE(page(*w), QStringLiteral("link"));

    // A lens plugged in: now the probe finds the network gone.
    lens()->plug();
    QVERIFY(notices->waitFor(kLost));
    QCOMPARE(text(*w, "label_model_img"), QStringLiteral("当前无网络连接！"));
    // Plugging the lens in starts the probe, so page requests reach the server again.
    QVERIFY(!server.requests(FirmwareServer::Route::Page).isEmpty());

    restoreNetwork();
    QVERIFY(notices->waitFor(kBack));
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.2.0")));

    // Unplugged again: the probe stops (one on its way may still land).
    lens()->unplug();
    // The count only starts once the window shows no lens.
    QTRY_VERIFY(!w->shownLens().isPresent());
    requests.clear();
    int late = 0;
    // Counts 1600 ms windows that each bring a request. No request ends the loop with late = 0,
    // one then silence ends it with 1, and two ends it with 2 and fails.
    while (late <= 1 && requests.wait(8 * 200))
        ++late;
    QVERIFY(late <= 1);
}

void tst_NetworkFlow::lostAndBackWithUdiskLens()
{
    QString reason;
    // Mounting a volume needs support from the host, so without it the test is skipped rather than
    // failed.
    if (!UdiskLensVolume::canMount(&reason))
        QSKIP(qPrintable(QStringLiteral("cannot mount lens volumes here: ") + reason));
    // The HID lens is removed, so the volume holds the only lens the window can find.
    lens()->unplug();
    const QString model = QStringLiteral("AF 56mm F1.8 Z");
    const QString code = QStringLiteral("58G31");
    server.addModel(code, QStringLiteral("V1.1.0"), QStringLiteral("<p>Sharper.</p>"), code, model,
        WindowHarness::lensPicture(), WindowHarness::firmwareImage(model, 4096, 3, true));
    UdiskLensVolume volume;
    // A 1 << 20 = 1048576 byte volume.
    QVERIFY2(volume.mount(1 << 20), qPrintable(volume.errorString()));
    // The model and version written here are what the repeated query must carry.
    QVERIFY(volume.writeDeviceInformation(model, QStringLiteral("V1.0.3")));
    volume.startLens();

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.1.0")));
    loseNetwork();
    QVERIFY(notices->waitFor(kLost));
    const int queries = server.requests(FirmwareServer::Route::Query).size();
    restoreNetwork();
    QVERIFY(notices->waitFor(kBack));

    // The lens on the volume is the one asked for again.
    QTRY_VERIFY(server.requests(FirmwareServer::Route::Query).size() > queries);
    const FirmwareServer::Request query = server.requests(FirmwareServer::Route::Query).last();
    QCOMPARE(query.modelCode, code);
    // The expected serial is the model code followed by seven zeros, here "58G310000000".
    QCOMPARE(query.query.queryItemValue(QStringLiteral("sn")), code + QStringLiteral("0000000"));
    QCOMPARE(query.query.queryItemValue(QStringLiteral("ver")), QStringLiteral("V1.0.3"));
    QTRY_VERIFY(hasPicture(*w));
    QVERIFY(!part(*w, "label_newVer")->isHidden());
}

void tst_NetworkFlow::modelUnknownToServer()
{
    // The server files no firmware for this lens.
    auto w = openWindow();
    QVERIFY(w);
    QTRY_COMPARE(text(*w, "label_model"), QStringLiteral("产品型号 ： ") + kModel);
    QTRY_COMPARE(server.requests(FirmwareServer::Route::Query).size(), 1);
    QCOMPARE(server.requests(FirmwareServer::Route::Query).first().status, 404);
    // Said when the server answers, not left to the next click.
    QVERIFY(notices->waitFor(QStringLiteral("固件服务器没有这个型号的固件。")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    // With no offer, the label holds only its prefix.
    QCOMPARE(text(*w, "label_newVer"), QStringLiteral("最新版本："));

    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    // No question, no page change and no update follow the click.
    QTest::qWait(300);
    QCOMPARE(w->questionCount(), 0);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QCOMPARE(lens()->updatesStarted(), 0);
}

void tst_NetworkFlow::firmwareDownloadCut()
{
    serveLens(QStringLiteral("V1.2.0"));
    // The Firmware route now cuts the image short. The offer and picture still arrive.
    server.setFault(FirmwareServer::Route::Firmware, FirmwareServer::Fault::Truncate);
    auto w = openWindow();
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(text(*w, "label_newVer"), QStringLiteral("最新版本 ： v1.2.0"), 15000);
    QTRY_VERIFY(!server.requests(FirmwareServer::Route::Firmware).isEmpty());
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);

    // Half an image is no image: nothing reaches the lens.
    QTest::qWait(1000);
    QMetaObject::invokeMethod(w.get(), "on_button_update_clicked");
    QTest::qWait(300);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QCOMPARE(lens()->updatesStarted(), 0);
    QCOMPARE(lens()->packetsReceived(), 0);
    // A truncated image never counts as ready.
    QVERIFY(!w->firmwareReady());
}

void tst_NetworkFlow::imageTooLargeForHid()
{
    // More than HID can number: refused before the first frame as too large
    // for the link, formerly sent until the lens rejected it.
    server.addModel(kCode, QStringLiteral("V1.2.0"), QStringLiteral("<p>Bigger.</p>"), QStringLiteral("AF85"),
        kModel, WindowHarness::lensPicture(), WindowHarness::firmwareImage(kModel, 4 << 20, 5));
    auto w = openWindow();
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(text(*w, "label_newVer"), QStringLiteral("最新版本 ： v1.2.0"), 15000);
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));

    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    const QString refusal = QStringLiteral("更新失败！固件太大，无法通过 HID 连接传给镜头：没有发送任何数据。");
    QVERIFY(notices->waitFor(refusal));
    QCOMPARE(notices->colourOf(refusal), kRed);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QCOMPARE(lens()->updatesStarted(), 0);
    // No packet at all shows the refusal came before the first frame.
    QCOMPARE(lens()->packetsReceived(), 0);
}

QTEST_MAIN(tst_NetworkFlow)

#include "tst_networkflow.moc"
