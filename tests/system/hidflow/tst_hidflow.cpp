// The main window over the HID link, end to end: the real Widget with its
// reader thread, a simulated lens behind the stand-in hidapi and the local
// HTTPS firmware server.

#include <QAccessible>
#include <QCryptographicHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>

#include <memory>

#include "app/widget.h"
#include "net/devicefirmwareprocess.h"
#include "session/updatehistory.h"
#include "tests/support/windowflow/windowflow.h"
#include "tools/fwserver/firmwareserver.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/lenssim/simulatedhidapi.h"
#include "tools/testca/testca.h"
#include "tools/windowharness/noticerecorder.h"
#include "tools/windowharness/windowharness.h"
#include "widgets/bubblepopup.h"
#include "widgets/spotfoldcircle.h"
#include "widgets/updateguidewidget.h"
#include "widgets/warningwidget.h"

namespace {

// The model name the simulated lens is expected to report after reset, and the default model that
// serveLens both builds the image for and files it under; only a test passing another imageModel
// makes the two differ.
const QString kModel = QStringLiteral("AF 85mm F1.8 SIM");
// The model code the firmware is filed under on the server; the window's query must arrive under
// this same code, as lensFoundOnLinkPage checks.
const QString kCode = QStringLiteral("SIM85");
// Expected on both serial labels and as the query's sn item; the query sends it upper-cased, which
// changes nothing for this all-capital value.
const QString kSerial = QStringLiteral("SN2024000001");
// Notice colours as NoticeRecorder reports them: red for disconnection and failure, green (next
// line) for the restarting and success notices.
const QColor kRed(0xEC, 0x45, 0x45);
const QColor kGreen(0x22, 0xF5, 0x17);

// The exact notice texts the window posts; NoticeRecorder counts and waits by whole text, so any
// change in the window's wording must be made here too. A refusal or failure notice may carry a
// reason after the kFailure text.
const QString kRestarting = QStringLiteral("更新成功！正在重启中...");
const QString kSuccess = QStringLiteral("更新成功！");
const QString kFailure = QStringLiteral("更新失败！");
const QString kDisconnected = QStringLiteral("设备断开！");

// The one simulated lens that every test shares, so its settings outlive a test unless init resets
// them.
LensSimulator *lens()
{
    return SimulatedHidapi::lens();
}

// Translates in the window's "Widget" context, so it yields whatever the installed translator
// holds for the window's own source strings; progressReports rebuilds the expected label from
// these pieces.
QString widgetTr(const char *text)
{
    return QCoreApplication::translate("Widget", text);
}

} // namespace

// Qt Test runs initTestCase once, then init, one slot and cleanup for each test; each *_data slot
// feeds rows to the slot of the same name, which then runs once per row.
class tst_HidFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lensFoundOnLinkPage();
    void updateToNewVersion_data();
    void updateToNewVersion();
    void sameVersionAsksBeforeRewrite_data();
    void sameVersionAsksBeforeRewrite();
    void betaOfInstalledAsksBeforeDowngrade();
    void foreignFirmwareIsRefusedWithANotice();
    void updateBeforeFirmwareArrives();
    void unplugDuringTransfer();
    void lensReportsFailure();
    void noRestartModelFinishesAtOnce();
    void lensBackWithOldVersion();
    void progressReports_data();
    void progressReports();
    void helpOverlaySlides();
    void languageQuestion();
    void noticesWithoutSender();

private:
    // Serves firmware for the simulated lens; returns the image.
    QByteArray serveLens(const QString &version, const QString &imageModel = kModel, int size = 56 * 120 + 17,
        const QString &code = kCode, const QString &modelName = kModel);
    // Opens the window with notices recording into this test's recorder; the pointer can be empty,
    // so every test checks it before use.
    std::unique_ptr<TestWindow> openWindow();
    // The lens reported, the server answered and the firmware is in.
    bool waitUntilReady(Widget &w, const QString &latestVersion);
    // From the ready page through the transfer to the finished page.
    bool runUpdate(Widget &w);
    // Lookups by object name through WindowHarness; page() gives the current page as a name such
    // as "link", "ready", "updating" or "finished".
    QWidget *part(Widget &w, const char *name) { return WindowHarness::part(&w, QLatin1String(name)); }
    QString text(Widget &w, const char *name) { return WindowHarness::text(&w, QLatin1String(name)); }
    QString page(Widget &w) { return WindowHarness::page(&w); }

    // One HTTPS server for the whole run, started in initTestCase; its models, faults and request
    // log are wiped in init so no test sees another's.
    FirmwareServer server;
    // Recreated in init so counts and waits start from no notices for each test.
    std::unique_ptr<NoticeRecorder> notices;
    // Each test's own state folder: the history its window writes.
    std::unique_ptr<QTemporaryDir> state;
};

// If the server cannot start, the failed check here makes Qt Test skip every test in the class.
void tst_HidFlow::initTestCase()
{
    QVERIFY(WindowFlow::startServer(server, 500));
}

// Restores the shared lens and server to a known state; without it a plug, fault or changed
// version from an earlier test would leak into the next.
void tst_HidFlow::init()
{
    lens()->reset();
    // A short default restart; updateToNewVersion raises it to watch the page while the lens is
    // away.
    lens()->setRestartTime(300);
    server.clearModels();
    server.clearFaults();
    server.clearRequestLog();
    // Clears reachability state held by DeviceFirmwareProcess itself, which would otherwise carry
    // over from a test that met server faults.
    DeviceFirmwareProcess::resetReachability();
    notices.reset(new NoticeRecorder);
    state.reset(new QTemporaryDir);
    QVERIFY(state->isValid());
    // The window's UpdateHistory reads and writes under XDG_STATE_HOME, so each test starts with
    // an empty history and counts its own records from one. It must be set before openWindow;
    // resetting the old QTemporaryDir removes the previous test's folder.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state->path()));
}

void tst_HidFlow::cleanup()
{
    // The window is already gone, since each test owns it in a local unique_ptr; the recorder is
    // dropped first so late notices are not counted for the next test.
    notices.reset();
    // Requests the closed window had in flight land before the next test.
    QTest::qWait(200);
}

QByteArray tst_HidFlow::serveLens(const QString &version, const QString &imageModel, int size,
    const QString &code, const QString &modelName)
{
    // The third argument varies with size, so different rows get different images. It is computed
    // in quint32 so overflow wraps instead of being undefined: for the ten-thousand-packet row,
    // 559997 × 7919 = 4434616243, which wraps to 139648947.
    const QByteArray image = WindowHarness::firmwareImage(imageModel, size, quint32(size) * 7919u);
    // The release notes go up as HTML paragraphs; the window is expected to show them as plain
    // lines joined by a newline, as lensFoundOnLinkPage checks.
    server.addModel(code, version,
        QStringLiteral("<p>Faster focus in low light.</p><p>Quieter aperture.</p>"), QStringLiteral("AF85"),
        modelName, WindowHarness::lensPicture(), image);
    return image;
}

std::unique_ptr<TestWindow> tst_HidFlow::openWindow()
{
    return WindowFlow::openWindow({}, notices.get());
}

bool tst_HidFlow::waitUntilReady(Widget &w, const QString &latestVersion)
{
    return WindowFlow::waitUntilReady(w, latestVersion, 30000);
}

// The page must turn to "updating" as the click is handled; if the window asks and gets no, or the
// firmware is not in yet, it stays on "ready" and this returns false at once instead of waiting
// out the timeout.
bool tst_HidFlow::runUpdate(Widget &w)
{
    QTest::mouseClick(part(w, "button_update"), Qt::LeftButton);
    if (page(w) != QLatin1String("updating"))
        return false;
    return WindowFlow::waitForPage(w, QStringLiteral("finished"), 20000);
}

void tst_HidFlow::lensFoundOnLinkPage()
{
    serveLens(QStringLiteral("V1.2.0"));
    // Unplugged before the window opens, so the window starts with no lens at all.
    lens()->unplug();
    auto w = openWindow();
    QVERIFY(w);
    auto *warning = w->findChild<WarningWidget *>();
    auto *reconnect = warning->findChild<QPushButton *>(QStringLiteral("button_reconnect"));
    // The overlay moves between the centre stack's place and a point 500 pixels above it.
    const QPoint home = part(*w, "centerStackedWidget")->pos();
    const QPoint above = home - QPoint(0, 500);
    QCOMPARE(home, QPoint(0, 40));

    // No lens: the warning slides in from above and the help button goes.
    QCOMPARE(page(*w), QStringLiteral("link"));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QVERIFY(warning->isVisible());
    // Right after the click the overlay sits at its start point; the QTRY below waits out the
    // slide.
    QCOMPARE(warning->pos(), above);
    QVERIFY(part(*w, "button_help")->isHidden());
    QTRY_COMPARE(warning->pos(), home);
    QCOMPARE(warning->findChild<QLabel *>(QStringLiteral("label_hint"))->text(),
        QStringLiteral("未查询到任何设备"));

    // Reconnecting without a lens changes nothing.
    QTest::mouseClick(reconnect, Qt::LeftButton);
    // Gives the reconnect attempt time to run; the overlay and page must be unchanged afterwards.
    QTest::qWait(300);
    QCOMPARE(warning->pos(), home);
    QCOMPARE(page(*w), QStringLiteral("link"));

    // The lens is plugged in: the labels fill behind the overlay, the page
    // stays as it is.
    lens()->plug();
    QTRY_COMPARE(text(*w, "label_model"), QStringLiteral("产品型号 ： ") + kModel);
    QCOMPARE(text(*w, "label_SN"), QStringLiteral("序列号  ： ") + kSerial);
    QCOMPARE(text(*w, "label_nowVer"), QStringLiteral("当前版本 ： V1.0.0"));
    QCOMPARE(text(*w, "label_model_F"), QStringLiteral("产品型号 ： ") + kModel);
    QCOMPARE(text(*w, "label_SN_F"), QStringLiteral("序列号  ： ") + kSerial);
    QCOMPARE(text(*w, "label_newVer_F"), QStringLiteral("当前镜头版本 ： V1.0.0"));
    // The latest version is shown lower-cased, hence "v1.2.0" although the server holds "V1.2.0".
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.2.0")));
    QCOMPARE(text(*w, "textEdit_contect"), QStringLiteral("Faster focus in low light.\nQuieter aperture."));
    QTRY_VERIFY(!WindowHarness::part<QLabel>(w.get(), QStringLiteral("label_model_img"))
                     ->pixmap(Qt::ReturnByValue)
                     .isNull());
    QCOMPARE(page(*w), QStringLiteral("link"));
    // At least once, because the window may repeat the connect and information commands.
    QVERIFY(lens()->connectCommands() >= 1);
    QVERIFY(lens()->lensInfoRequests() >= 1);

    // The server was asked for this lens.
    const QList<FirmwareServer::Request> queries = server.requests(FirmwareServer::Route::Query);
    QVERIFY(!queries.isEmpty());
    QCOMPARE(queries.last().modelCode, kCode);
    // The serial is sent upper-cased, and the installed version as the lens reports it.
    QCOMPARE(queries.last().query.queryItemValue(QStringLiteral("sn")), kSerial.toUpper());
    QCOMPARE(queries.last().query.queryItemValue(QStringLiteral("ver")), QStringLiteral("V1.0.0"));

    // Now the reconnect button brings the ready page as the overlay leaves.
    QTest::mouseClick(reconnect, Qt::LeftButton);
    // The stack has already switched while the click is handled, before the overlay has left.
    QCOMPARE(part(*w, "centerStackedWidget")->property("currentIndex").toInt(), 1);
    QTRY_COMPARE(warning->pos(), above);
    QTRY_COMPARE(page(*w), QStringLiteral("ready"));
    // The warning gone, the help button is back and the keyboard is on the
    // update button.
    QVERIFY(!part(*w, "button_help")->isHidden());
    QCOMPARE(w->focusWidget(), part(*w, "button_update"));

    // The logo leads back; the connect button then opens the ready page.
    QTest::mousePress(part(*w, "label_logo"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("link"));
    QVERIFY(!part(*w, "button_help")->isHidden());
    QVERIFY(warning->isHidden());
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QVERIFY(warning->isHidden());
    QVERIFY(part(*w, "button_update")->isEnabled());
    // The lens was never pulled while this window was open, so no disconnection notice may appear.
    QCOMPARE(notices->count(kDisconnected), 0);
}

void tst_HidFlow::updateToNewVersion_data()
{
    // Sizes against 56-byte packets: 65 bytes is one full packet and 9 bytes; 56 × 150 fills 150
    // exactly; one byte more adds a one-byte final packet; 56 × 10000 − 3 is 10000 packets, the
    // last holding 53 bytes.
    QTest::addColumn<int>("size");
    QTest::newRow("two packets") << 65;
    QTest::newRow("whole packets") << 56 * 150;
    QTest::newRow("short final packet") << 56 * 150 + 1;
    QTest::newRow("ten thousand packets") << 56 * 10000 - 3;
}

void tst_HidFlow::updateToNewVersion()
{
    QFETCH(int, size);
    const QByteArray image = serveLens(QStringLiteral("V1.2.0"), kModel, size);
    lens()->setVersionAfterUpdate(QStringLiteral("V1.2.0"));
    // Long enough to look at the page while the lens is away.
    lens()->setRestartTime(1500);

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.2.0")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));

    auto *bar = WindowHarness::part<QProgressBar>(w.get(), QStringLiteral("progressBar"));
    QSignalSpy values(bar, &QProgressBar::valueChanged);
    // Different versions: no question.
    w->setDefaultAnswer(false);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("updating"));

    QVERIFY(notices->waitFor(kRestarting));
    QCOMPARE(notices->colourOf(kRestarting), kGreen);
    QCOMPARE(w->questionCount(), 0);
    // The status the simulated lens last gave must be 5 after a good update; lensReportsFailure
    // expects 6 when the lens fails.
    QCOMPARE(lens()->lastStatus(), 5);
    // Both the image the lens keeps and the bytes it received must match the served image exactly.
    QVERIFY(lens()->holdsImage(image));
    QCOMPARE(lens()->receivedImage(), image);

    // At 100 % the bar gives way to the busy indicator until the lens is back.
    QCOMPARE(page(*w), QStringLiteral("updating"));
    QCOMPARE(text(*w, "label_progress"), QStringLiteral("正在更新 ： 100.0%。正在重启中..."));
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->value(), 100);
    QVERIFY(!part(*w, "label_gif")->isHidden());
    // The busy indicator must actually animate: its angle has to change while the lens restarts.
    auto *spinner = w->findChild<SpotFoldCircle *>();
    const double angle = spinner->angle();
    QTRY_VERIFY(spinner->angle() != angle);
    QVERIFY(!values.isEmpty());
    // Progress never goes back: each reported value is at least the one before.
    for (int i = 1; i < values.size(); ++i)
        QVERIFY(values.at(i).at(0).toInt() >= values.at(i - 1).at(0).toInt());

    // The lens restarts: no disconnection notice; back, it shows the new
    // version on the finished page.
    QTRY_COMPARE(lens()->restartCount(), 1);
    // Up to 15 seconds, since the lens needs its restart time and must then be queried again.
    QTRY_COMPARE_WITH_TIMEOUT(page(*w), QStringLiteral("finished"), 15000);
    QVERIFY(notices->waitFor(kSuccess));
    QCOMPARE(notices->colourOf(kSuccess), kGreen);
    QCOMPARE(notices->count(kDisconnected), 0);
    QCOMPARE(notices->count(kFailure), 0);
    QCOMPARE(text(*w, "label_newVer_F"), QStringLiteral("当前镜头版本 ： V1.2.0"));
    QCOMPARE(text(*w, "label_nowVer"), QStringLiteral("当前版本 ： V1.2.0"));
    QVERIFY(part(*w, "label_gif")->isHidden());
    QCOMPARE(lens()->updatesStarted(), 1);
    // One record of the window's update.
    QTRY_COMPARE(UpdateHistory().records().size(), 1);
    const QList<QJsonObject> records = UpdateHistory().records();
    QCOMPARE(records.first().value(QStringLiteral("frontEnd")).toString(), QStringLiteral("window"));
    QCOMPARE(records.first().value(QStringLiteral("outcome")).toString(), QStringLiteral("succeeded"));
    QCOMPARE(records.first().value(QStringLiteral("versionAfter")).toString(), QStringLiteral("V1.2.0"));
    // The record's size and SHA-256 must describe the image that was actually sent.
    QCOMPARE(records.first().value(QStringLiteral("imageSize")).toInt(), size);
    QCOMPARE(records.first().value(QStringLiteral("imageSha256")).toString(),
        QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));

    // The returned lens is asked for again with its new version.
    QTRY_COMPARE(
        server.requests(FirmwareServer::Route::Query).last().query.queryItemValue(QStringLiteral("ver")),
        QStringLiteral("V1.2.0"));

    // A second unplug is an unplug.
    lens()->unplug();
    QVERIFY(notices->waitFor(kDisconnected));
    QCOMPARE(notices->colourOf(kDisconnected), kRed);
    QCOMPARE(page(*w), QStringLiteral("link"));
}

void tst_HidFlow::sameVersionAsksBeforeRewrite_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("latest");
    // The second row has the window treat "1.2.0" and "v1.2.0" as the same version, so letter case
    // and a leading V are ignored.
    QTest::newRow("equal") << "V1.2.0"
                           << "V1.2.0";
    QTest::newRow("case and leading V do not count") << "1.2.0"
                                                     << "v1.2.0";
}

void tst_HidFlow::sameVersionAsksBeforeRewrite()
{
    QFETCH(QString, installed);
    QFETCH(QString, latest);
    const QByteArray image = serveLens(latest);
    lens()->setFirmwareVersion(installed);

    auto w = openWindow();
    QVERIFY(w);
    // waitUntilReady compares against the lower-cased latest version the window shows.
    QVERIFY(waitUntilReady(*w, latest.toLower()));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);

    // No: nothing happens.
    w->setDefaultAnswer(false);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    QCOMPARE(w->questionCount(), 1);
    QCOMPARE(w->questionTitles().first(), QStringLiteral("提示"));
    QCOMPARE(w->questions().first(), QStringLiteral("当前连接设备版本与软件版本一致，是否重新写入？"));
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QTest::qWait(200);
    QCOMPARE(lens()->updatesStarted(), 0);
    // Nothing may reach the lens after a no: no update started and no command with this code sent.
    QCOMPARE(lens()->commandCount(0x80), 0);

    // Yes: the same firmware is written again.
    w->setDefaultAnswer(true);
    QVERIFY(runUpdate(*w));
    // questionCount adds up over the window's life, so the second click brings it to two.
    QCOMPARE(w->questionCount(), 2);
    QVERIFY(notices->waitFor(kSuccess));
    QVERIFY(lens()->holdsImage(image));
    QCOMPARE(lens()->updatesStarted(), 1);
}

void tst_HidFlow::betaOfInstalledAsksBeforeDowngrade()
{
    // A beta of the installed release counts as older, so the window asks about a downgrade; the
    // question shows the latest version lower-cased.
    const QByteArray image = serveLens(QStringLiteral("1.2.3BETA1"));
    lens()->setFirmwareVersion(QStringLiteral("1.2.3"));
    lens()->setVersionAfterUpdate(QStringLiteral("1.2.3BETA1"));

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("1.2.3beta1")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);

    w->setDefaultAnswer(false);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    QCOMPARE(w->questionCount(), 1);
    QCOMPARE(w->questionTitles().first(), QStringLiteral("提示"));
    QCOMPARE(w->questions().first(), QStringLiteral("当前连接设备版本(1.2.3)较新，是否降为 1.2.3beta1？"));
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QTest::qWait(200);
    QCOMPARE(lens()->updatesStarted(), 0);

    w->setDefaultAnswer(true);
    QVERIFY(runUpdate(*w));
    QVERIFY(notices->waitFor(kSuccess));
    QCOMPARE(notices->count(kFailure), 0);
    QVERIFY(lens()->holdsImage(image));
    // The finished page shows the version exactly as the lens reports it after restarting.
    QCOMPARE(text(*w, "label_newVer_F"), QStringLiteral("当前镜头版本 ： 1.2.3BETA1"));
}

void tst_HidFlow::foreignFirmwareIsRefusedWithANotice()
{
    // The image is built for another model but filed under this lens's code and name, so only the
    // check of the image against the lens can catch it.
    serveLens(QStringLiteral("V1.2.0"), QStringLiteral("AF 50mm F1.4 OTHER"));
    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.2.0")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);

    w->setDefaultAnswer(true);
    // The answer is yes, yet the refusal must come before any question is asked.
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    // The refusal is a failure notice with the session's reason; the
    // release notes stay as the server sent them.
    QVERIFY(notices->waitFor(kFailure));
    // The refusal is the failure text followed at once by the reason.
    QCOMPARE(notices->texts().last(), kFailure + QStringLiteral("固件与镜头型号不符。"));
    QCOMPARE(text(*w, "textEdit_contect"), QStringLiteral("Faster focus in low light.\nQuieter aperture."));
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QCOMPARE(w->questionCount(), 0);
    QTest::qWait(200);
    QCOMPARE(lens()->updatesStarted(), 0);
    QCOMPARE(lens()->commandCount(0x80), 0);
    // Neither command code may reach the lens: the refusal happens before any transfer.
    QCOMPARE(lens()->commandCount(0x81), 0);
}

void tst_HidFlow::updateBeforeFirmwareArrives()
{
    const QByteArray image = serveLens(QStringLiteral("V1.2.0"));
    // Holds back the firmware download so the version is known well before the image.
    server.setFault(FirmwareServer::Route::Firmware, FirmwareServer::Fault::Delay, 1500, 1);
    lens()->setVersionAfterUpdate(QStringLiteral("V1.2.0"));
    auto w = openWindow();
    QVERIFY(w);
    // waitUntilReady would also wait for the firmware, so only the latest-version label is awaited
    // here.
    QTRY_COMPARE_WITH_TIMEOUT(text(*w, "label_newVer"), QStringLiteral("最新版本 ： v1.2.0"), 15000);
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    // Firmware is still downloading at this point, so the click below must be turned away.
    QVERIFY(!w->firmwareReady());

    // The button says why it does nothing yet.
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QVERIFY(notices->waitFor(QStringLiteral("固件尚未下载完成，请稍后再试！")));
    QCOMPARE(lens()->updatesStarted(), 0);

    // Once the delayed image is in, the same button runs a normal update.
    QTRY_VERIFY_WITH_TIMEOUT(w->firmwareReady(), 15000);
    QVERIFY(runUpdate(*w));
    QVERIFY(lens()->holdsImage(image));
}

void tst_HidFlow::unplugDuringTransfer()
{
    // 56 × 400 + 5 = 22405 bytes, 401 packets; pulling the lens at packet 150 cuts the transfer
    // about 37 % through.
    const QByteArray image = serveLens(QStringLiteral("V1.2.0"), kModel, 56 * 400 + 5);
    lens()->setVersionAfterUpdate(QStringLiteral("V1.2.0"));
    lens()->unplugAtPacket(150);

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.2.0")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    auto *bar = WindowHarness::part<QProgressBar>(w.get(), QStringLiteral("progressBar"));
    QSignalSpy values(bar, &QProgressBar::valueChanged);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);

    QVERIFY(notices->waitFor(kDisconnected));
    QCOMPARE(notices->colourOf(kDisconnected), kRed);
    QCOMPARE(page(*w), QStringLiteral("link"));
    // The disconnection resets the ready page: bar at zero, progress, notes, latest version and
    // picture all cleared.
    QCOMPARE(bar->value(), 0);
    QVERIFY(text(*w, "label_progress").isEmpty());
    QVERIFY(text(*w, "textEdit_contect").isEmpty());
    QVERIFY(text(*w, "label_newVer").isEmpty());
    QVERIFY(WindowHarness::part<QLabel>(w.get(), QStringLiteral("label_model_img"))
                ->pixmap(Qt::ReturnByValue)
                .isNull());
    // The bar did move before the lens went away, so this failure is mid-transfer, not before the
    // first packet.
    bool moved = false;
    for (const QList<QVariant> &value : values)
        moved = moved || value.at(0).toInt() > 0;
    QVERIFY(moved);
    // A pulled lens gives only the disconnection notice: no success, restarting or failure notice.
    QCOMPARE(notices->count(kSuccess) + notices->count(kRestarting) + notices->count(kFailure), 0);
    // One record of the failed attempt.
    QTRY_COMPARE(UpdateHistory().records().size(), 1);
    const QJsonObject failed = UpdateHistory().records().first();
    QCOMPARE(failed.value(QStringLiteral("frontEnd")).toString(), QStringLiteral("window"));
    QCOMPARE(failed.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    QCOMPARE(failed.value(QStringLiteral("fault")).toString(), QStringLiteral("LensGone"));
    QVERIFY(!failed.value(QStringLiteral("message")).toString().isEmpty());
    QCOMPARE(failed.value(QStringLiteral("versionBefore")).toString(), QStringLiteral("V1.0.0"));

    // Plugged in again, the lens updates normally.
    lens()->plug();
    // After replugging, the window queries the lens and fetches again before the ready page is
    // usable.
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.2.0")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QVERIFY(runUpdate(*w));
    QVERIFY(lens()->holdsImage(image));
    // And that attempt has its own record, newest first.
    QTRY_COMPARE(UpdateHistory().records().size(), 2);
    QCOMPARE(UpdateHistory().records().first().value(QStringLiteral("outcome")).toString(),
        QStringLiteral("succeeded"));
}

void tst_HidFlow::lensReportsFailure()
{
    const QByteArray image = serveLens(QStringLiteral("V1.2.0"));
    lens()->setVersionAfterUpdate(QStringLiteral("V1.2.0"));
    // Only the next update fails, so the retry at the end of the test goes through.
    lens()->failNextUpdate();

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.2.0")));
    // A screen reader hears the failure as an alert (with the bridge on:
    // cmake/with-a11y-bridge.sh).
    if (qEnvironmentVariableIsSet("LENS_A11Y_BRIDGE"))
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 20000);
    // The handler type is a plain function pointer, so the lambda cannot capture; a static list
    // holds the events and is emptied on each run.
    static QList<QPair<QObject *, QAccessible::Event>> events;
    events.clear();
    QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
        events.append({ event->object(), event->type() });
    });
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);

    const bool failed = notices->waitFor(kFailure);
    // The handler is removed before the check below, because a failed QVERIFY returns at once and
    // would leave it installed.
    QAccessible::installUpdateHandler(nullptr);
    QVERIFY(failed);
    QCOMPARE(notices->colourOf(kFailure), kRed);
    QCOMPARE(lens()->lastStatus(), 6);
    // Back on the ready page, where the user can start again.
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QVERIFY(!WindowHarness::isShown(w.get(), QStringLiteral("label_gif")));
    QCOMPARE(notices->count(kSuccess) + notices->count(kRestarting), 0);
    QCOMPARE(lens()->restartCount(), 0);
    // The words stay on the window, not on a toast that goes by itself.
    const QString said = notices->texts().last();
    // The notice must carry a reason after the failure text, not the failure text alone.
    QVERIFY2(said.startsWith(kFailure) && said.size() > kFailure.size(), qPrintable(said));
    auto *note = w->findChild<QLabel *>(QStringLiteral("label_failure"));
    QVERIFY(note && note->isVisible());
    QCOMPARE(note->text(), said);
    // (Events reach a handler only where a screen reader bridge is on.)
    QVERIFY(!QAccessible::isActive() || events.contains(qMakePair(static_cast<QObject *>(note), QAccessible::Alert)));
    const auto toasts = w->findChildren<BubblePopup *>();
    // The failure wording must stay only on the label, never in a toast that vanishes by itself.
    for (BubblePopup *toast : toasts)
        QVERIFY2(toast->text() != said, qPrintable(said));

    // Back through the logo, the words stay; the next update takes them
    // away and goes through.
    QTest::mousePress(part(*w, "label_logo"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("link"));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QVERIFY(note->isVisible());
    QVERIFY(runUpdate(*w));
    // Starting a new update hides the earlier failure text.
    QVERIFY(!note->isVisible());
    QVERIFY(notices->waitFor(kSuccess));
    QVERIFY(lens()->holdsImage(image));
    QVERIFY(part(*w, "label_gif")->isHidden());
}

void tst_HidFlow::noRestartModelFinishesAtOnce()
{
    const QString model = QStringLiteral("AF 16mm F1.2 XF Pro");
    const QString code = QStringLiteral("73U45");
    const QByteArray image = serveLens(QStringLiteral("V2.0.0"), model, 56 * 200 + 9, code, model);
    lens()->setModelName(model);
    lens()->setModelCode(code);
    // A lens whose code is marked as not restarting finishes without the restarting notice or a
    // restart.
    lens()->setNoRestartModelCode(code);
    lens()->setVersionAfterUpdate(QStringLiteral("V2.0.0"));

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v2.0.0")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QVERIFY(runUpdate(*w));
    QVERIFY(notices->waitFor(kSuccess));
    QCOMPARE(notices->colourOf(kSuccess), kGreen);
    QCOMPARE(notices->count(kRestarting), 0);
    QVERIFY(part(*w, "label_gif")->isHidden());
    QVERIFY(lens()->holdsImage(image));
    // The lens answers the information requests with its new version.
    QTRY_COMPARE(text(*w, "label_newVer_F"), QStringLiteral("当前镜头版本 ： V2.0.0"));
    // Time for a restart or disconnection that must not come.
    QTest::qWait(500);
    QCOMPARE(lens()->restartCount(), 0);
    QCOMPARE(notices->count(kDisconnected), 0);
    QCOMPARE(page(*w), QStringLiteral("finished"));
}

void tst_HidFlow::lensBackWithOldVersion()
{
    const QByteArray image = serveLens(QStringLiteral("V1.2.0"));
    // Says success, restarts, and still runs its old firmware.
    lens()->setVersionAfterUpdate(QString());

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.2.0")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("updating"));

    QVERIFY(notices->waitFor(kRestarting));
    QVERIFY(notices->waitFor(kFailure));
    QCOMPARE(notices->colourOf(kFailure), kRed);
    QCOMPARE(notices->count(kSuccess), 0);
    QCOMPARE(notices->count(kDisconnected), 0);
    QCOMPARE(lens()->restartCount(), 1);
    // The ready page, with the version the lens really runs.
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QCOMPARE(text(*w, "label_nowVer"), QStringLiteral("当前版本 ： V1.0.0"));
    QVERIFY(part(*w, "label_gif")->isHidden());

    // And it stays usable: the next update takes.
    lens()->setVersionAfterUpdate(QStringLiteral("V1.2.0"));
    // The page is already "ready" after the failure, so no link click is needed before the retry.
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.2.0")));
    QVERIFY(runUpdate(*w));
    QVERIFY(notices->waitFor(kSuccess));
    QCOMPARE(text(*w, "label_newVer_F"), QStringLiteral("当前镜头版本 ： V1.2.0"));
    QVERIFY(lens()->holdsImage(image));
}

void tst_HidFlow::progressReports_data()
{
    // In the rows the label rounds to one decimal (19.99 gives 20.0, 99.98 gives 100.0), while the
    // bar keeps only the whole part (19 and 99).
    QTest::addColumn<QString>("language");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("barValue");
    // The rows fit half the value rounded down below 20: 0.5 gives 0, 12.4 gives 6, 19.99 gives 9;
    // at 20 the radius stays 9 from the earlier 19.
    QTest::addColumn<int>("radius");

    QTest::newRow("zh start") << "Chinese" << 0.5f << "正在更新 ： 0.5%" << 0 << 0;
    QTest::newRow("zh 12.4") << "Chinese" << 12.4f << "正在更新 ： 12.4%" << 12 << 6;
    QTest::newRow("zh 19.99") << "Chinese" << 19.99f << "正在更新 ： 20.0%" << 19 << 9;
    QTest::newRow("zh 20 keeps") << "Chinese" << 20.0f << "正在更新 ： 20.0%" << 20 << 9;
    QTest::newRow("zh 99.98") << "Chinese" << 99.98f << "正在更新 ： 100.0%" << 99 << 9;
    QTest::newRow("en 12.4") << "English" << 12.4f << "Updating : 12.4%" << 12 << 6;
}

void tst_HidFlow::progressReports()
{
    QFETCH(QString, language);
    QFETCH(float, value);
    QFETCH(QString, label);
    QFETCH(int, barValue);
    QFETCH(int, radius);

    QTranslator translator;
    // The translator is loaded from the resource file for the row's language and installed for the
    // whole application, so the window's texts come out in that language.
    QVERIFY(translator.load(QStringLiteral(":/") + language + QStringLiteral(".qm")));
    QCoreApplication::installTranslator(&translator);
    lens()->unplug();
    auto w = openWindow();
    QVERIFY(w);
    auto *bar = WindowHarness::part<QProgressBar>(w.get(), QStringLiteral("progressBar"));
    auto *center = WindowHarness::part<QStackedWidget>(w.get(), QStringLiteral("centerStackedWidget"));
    // The updating page is set directly, so no lens or server is needed; the slot below is called
    // by name through the meta-object and must keep that name.
    center->setCurrentWidget(part(*w, "page_updating"));

    // The chunk radius follows the value below 20 % and stays from there on.
    for (float before : { 3.0f, 19.0f }) {
        if (before < value)
            QMetaObject::invokeMethod(w.get(), "onLensUpdateProcessFunc", Q_ARG(float, before));
    }
    QMetaObject::invokeMethod(w.get(), "onLensUpdateProcessFunc", Q_ARG(float, value));
    QCOMPARE(text(*w, "label_progress"), label);
    QCOMPARE(bar->value(), barValue);
    QVERIFY(!bar->isHidden());
    QVERIFY(!bar->isTextVisible());
    const QString sheet = QStringLiteral(
        "QProgressBar{border-radius:10px; border:0px solid #3B3B3B; background-color: #3B3B3B;}"
        "QProgressBar:chunk{border-radius:%1px; background-color:#1FEF80;}");
    QCOMPARE(bar->styleSheet(), sheet.arg(radius));
    QVERIFY(part(*w, "label_gif")->isHidden());

    // 100 hands over to the busy indicator.
    QMetaObject::invokeMethod(w.get(), "onLensUpdateProcessFunc", Q_ARG(float, 100.0f));
    QVERIFY(bar->isHidden());
    QVERIFY(!part(*w, "label_gif")->isHidden());
    // Checked twice: built from the translated pieces, then against the literal text each language
    // must show.
    QCOMPARE(text(*w, "label_progress"),
        widgetTr("正在更新 ： ") + QStringLiteral("100.0") + widgetTr("%。正在重启中..."));
    QCOMPARE(text(*w, "label_progress"),
        language == QLatin1String("Chinese") ? QStringLiteral("正在更新 ： 100.0%。正在重启中...")
                                             : QStringLiteral("Updating : 100.0%.Restarting..."));
    // The window goes before the translator is removed, and the translator is removed before it
    // leaves scope, since the application keeps a pointer to it.
    w.reset();
    QCoreApplication::removeTranslator(&translator);
}

void tst_HidFlow::helpOverlaySlides()
{
    lens()->unplug();
    auto w = openWindow();
    QVERIFY(w);
    auto *guide = w->findChild<UpdateGuideWidget *>();
    auto *help = WindowHarness::part<QPushButton>(w.get(), QStringLiteral("button_help"));
    QVERIFY(guide->isHidden());

    QTest::mouseClick(help, Qt::LeftButton);
    QVERIFY(help->isChecked());
    QVERIFY(guide->isVisible());
    // The guide starts 500 pixels above its place at (0, 40) and slides down.
    QCOMPARE(guide->pos(), QPoint(0, -460));
    QTRY_COMPARE(guide->pos(), QPoint(0, 40));
    QCOMPARE(page(*w), QStringLiteral("link"));

    // Toggled off, it slides back up and is hidden there, so that its
    // buttons take no focus out of sight.
    QTest::mouseClick(help, Qt::LeftButton);
    QVERIFY(!help->isChecked());
    QTRY_COMPARE(guide->pos(), QPoint(0, -460));
    QTRY_VERIFY(guide->isHidden());

    QTest::mouseClick(help, Qt::LeftButton);
    QTRY_COMPARE(guide->pos(), QPoint(0, 40));
    // Pressing the logo closes the guide at once, with no slide, and unchecks the help button.
    QTest::mousePress(part(*w, "label_logo"), Qt::LeftButton);
    QVERIFY(guide->isHidden());
    QVERIFY(!help->isChecked());
    QCOMPARE(page(*w), QStringLiteral("link"));
}

void tst_HidFlow::languageQuestion()
{
    lens()->unplug();
    auto w = openWindow();
    QVERIFY(w);
    // The language box is hidden, so the slot is called directly by name.
    QVERIFY(part(*w, "comboBox_language")->isHidden());

    w->setDefaultAnswer(false);
    QMetaObject::invokeMethod(
        w.get(), "comboBox_language_currentTextChanged", Q_ARG(QString, QStringLiteral("English")));
    QCOMPARE(w->questionCount(), 1);
    QCOMPARE(w->questions().first(), QStringLiteral("已切换到 English,请重新启动升级程序！"));
    // Answering no leaves the window open; only a yes hides it.
    QVERIFY(w->isVisible());

    w->setDefaultAnswer(true);
    QMetaObject::invokeMethod(
        w.get(), "comboBox_language_currentTextChanged", Q_ARG(QString, QStringLiteral("English")));
    QCOMPARE(w->questionCount(), 2);
    QVERIFY(!w->isVisible());
}

void tst_HidFlow::noticesWithoutSender()
{
    lens()->unplug();
    auto w = openWindow();
    QVERIFY(w);
    // Called with no sender; the notice does not depend on the argument passed.
    QMetaObject::invokeMethod(w.get(), "getErrorMsgHandle", Q_ARG(QString, QStringLiteral("ignored")));
    QCOMPARE(notices->count(QStringLiteral("数据不存在!")), 1);
    QCOMPARE(notices->colourOf(QStringLiteral("数据不存在!")), kRed);
    // A picture signal with no picture held.
    QMetaObject::invokeMethod(w.get(), "onUiLoadLensImage");
    QCOMPARE(notices->count(QStringLiteral("图片不存在！")), 1);
    QCOMPARE(notices->colourOf(QStringLiteral("图片不存在！")), kRed);
    // Notices belong to the window and go by themselves.
    QCOMPARE(w->findChildren<BubblePopup *>().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(w->findChildren<BubblePopup *>().size(), 0, 5000);
}

// Creates the application and runs every test slot; the moc include below is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(tst_HidFlow)

#include "tst_hidflow.moc"
