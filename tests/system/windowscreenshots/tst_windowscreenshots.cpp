// Every page, overlay, question and notice of the running window, reached
// the way a user reaches them (simulated HID lens, local firmware server,
// mounted lens volume), in Chinese and in English, written as PNG files
// into shots/ of this build folder to be looked at.

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include <memory>

#include "app/apphighdpi.h"
#include "app/apptranslators.h"
#include "app/widget.h"
#include "net/devicefirmwareprocess.h"
#include "tools/fwserver/firmwareserver.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/lenssim/simulatedhidapi.h"
#include "tools/testca/testca.h"
#include "tools/udisklens/udisklensvolume.h"
#include "tools/windowharness/testwindow.h"
#include "tools/windowharness/windowharness.h"
#include "widgets/bubblepopup.h"
#include "widgets/updateguidewidget.h"
#include "widgets/warningwidget.h"

namespace {

// The simulated HID lens model and the catalogue code the scenarios serve it under.
const QString kModel = QStringLiteral("AF 85mm F1.8 SIM");
const QString kCode = QStringLiteral("SIM85");

// Every scenario drives the single simulated HID lens through this accessor.
LensSimulator *lens()
{
    return SimulatedHidapi::lens();
}

// Saves each notice as it appears.
class NoticeCamera : public QObject
{
public:
    // Row name, such as "zh-link", used to prefix each notice file.
    QString prefix;
    // One "file: text" entry per saved notice. Its size gives the next file number.
    QStringList saved;

protected:
    // Installed on the whole application in initTestCase. On each Show event of a BubblePopup it
    // saves a grab numbered from 1, for example "en-hid-notice-2.png". It returns the base result,
    // so the event still reaches the popup.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *popup = qobject_cast<BubblePopup *>(watched)) {
                const QString name = prefix + QStringLiteral("-notice-%1.png").arg(saved.size() + 1);
                popup->grab().save(QStringLiteral(LENS_SHOT_DIR "/") + name);
                saved << name + QLatin1String(": ") + popup->text();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class tst_WindowScreenshots : public QObject
{
    Q_OBJECT

public:
    // As the program: before the application object exists.
    static void initMain() { AppHighDpi::configure(); }

private slots:
    // initTestCase starts the server once. init resets the lens and catalogue before every row,
    // and cleanup removes that row's translators.
    void initTestCase();
    void init();
    void cleanup();

    void shots_data();
    void shots();

private:
    void linkAndOverlays();
    void hidUpdate();
    void questions();
    void foreignFirmwareAndNoNetwork();
    void udiskLens();
    void keyboardAndFailure();

    std::unique_ptr<TestWindow> openWindow();
    bool waitUntilReady(Widget &w);
    void shoot(QWidget *w, const QString &name);
    // The same with the keyboard focus on `button`, to show its mark.
    void shootFocused(Widget &w, QWidget *button, const QString &name);
    void checkTexts(Widget &w, const QString &name);
    QWidget *part(Widget &w, const char *name) { return WindowHarness::part(&w, QLatin1String(name)); }
    QString page(Widget &w) { return WindowHarness::page(&w); }

    // Started once; init empties it and adds the default model again for every row.
    FirmwareServer server;
    // The current row's language, "zh" or "en", used as the first part of every file name.
    QString language;
    // The program's and Qt's, so the question boxes have their real buttons.
    std::unique_ptr<AppTranslators> translators;
    NoticeCamera camera;
    // Points each window's firmware process at the local server. The probe URL is the server's
    // home page, checked every 200 ms.
    DeviceFirmwareProcess::Endpoints endpoints;
    // The default image, rebuilt in init. hidUpdate checks that the lens holds it.
    QByteArray image;
};

void tst_WindowScreenshots::initTestCase()
{
    WindowHarness::initApplication();
    // Shots land in LENS_SHOT_DIR, which is created if it is missing.
    QVERIFY(QDir().mkpath(QStringLiteral(LENS_SHOT_DIR)));
    QVERIFY(TestCa::startServer(server));
    endpoints.origin = server.origin();
    endpoints.probeUrl = server.homePageUrl();
    endpoints.probeIntervalMs = 200;
    // Filters the whole application, so popups created by any window are seen.
    QCoreApplication::instance()->installEventFilter(&camera);
}

void tst_WindowScreenshots::init()
{
    lens()->reset();
    server.clearModels();
    server.clearFaults();
    server.clearRequestLog();
    DeviceFirmwareProcess::resetReachability();
    // The image is 56 × 1200 + 7 = 67207 bytes.
    image = WindowHarness::firmwareImage(kModel, 56 * 1200 + 7, 4242);
    // The release notes mix English and Chinese lines, so both scripts appear in the screenshots.
    server.addModel(kCode, QStringLiteral("V1.3.0"),
        QStringLiteral("<p>1. Faster focus in low light.</p><p>2. Fixed aperture flicker.</p>"
                       "<p>3. 修正了对焦马达的噪音。</p>"),
        QStringLiteral("AF85"), kModel, WindowHarness::lensPicture(), image);
}

void tst_WindowScreenshots::cleanup()
{
    // Clears the prefix and removes this row's translators before the next row installs its own.
    camera.prefix.clear();
    translators.reset();
    QTest::qWait(200);
}

void tst_WindowScreenshots::shots_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("scenario");
    // 2 languages × 6 scenarios give 12 rows, named like "zh-link" or "en-udisk".
    for (const char *lang : { "zh", "en" }) {
        for (const char *scenario : { "link", "hid", "questions", "foreign", "udisk", "keys" })
            QTest::addRow("%s-%s", lang, scenario) << lang << scenario;
    }
}

void tst_WindowScreenshots::shots()
{
    QFETCH(QString, lang);
    QFETCH(QString, scenario);
    language = lang;
    // Installed before any window opens, so every text the window builds is already translated.
    translators = std::make_unique<AppTranslators>();
    QVERIFY(translators->install(
        QLocale(lang == QLatin1String("zh") ? QStringLiteral("zh_CN") : QStringLiteral("en_US"))));
    camera.prefix = lang + QLatin1Char('-') + scenario;
    camera.saved.clear();

    // Any scenario not named in a branch, here "udisk", falls through to udiskLens.
    if (scenario == QLatin1String("link"))
        linkAndOverlays();
    else if (scenario == QLatin1String("hid"))
        hidUpdate();
    else if (scenario == QLatin1String("questions"))
        questions();
    else if (scenario == QLatin1String("foreign"))
        foreignFirmwareAndNoNetwork();
    else if (scenario == QLatin1String("keys"))
        keyboardAndFailure();
    else
        udiskLens();
    // Prints the notices the row saved, with their texts, next to the test output.
    for (const QString &notice : camera.saved)
        qDebug().noquote() << notice;
}

std::unique_ptr<TestWindow> tst_WindowScreenshots::openWindow()
{
    Widget::Workers workers;
    // Every window gets a firmware process aimed at the local server, not at the default
    // endpoints.
    workers.firmware = new DeviceFirmwareProcess(endpoints);
    std::unique_ptr<TestWindow> w(new TestWindow(workers));
    // Placed at the screen origin so the window is fully on screen for grabbing.
    w->move(0, 0);
    w->show();
    // Returns null if the window is never exposed; each caller verifies the pointer.
    if (!QTest::qWaitForWindowExposed(w.get()))
        return nullptr;
    return w;
}

bool tst_WindowScreenshots::waitUntilReady(Widget &w)
{
    // Ready means the lens picture has loaded and the window reports its firmware ready. A picture
    // alone is not enough.
    auto ready = [&w] {
        return !WindowHarness::part<QLabel>(&w, QStringLiteral("label_model_img"))
                    ->pixmap(Qt::ReturnByValue)
                    .isNull()
            && w.firmwareReady();
    };
    return QTest::qWaitFor(ready, 15000);
}

void tst_WindowScreenshots::shoot(QWidget *w, const QString &name)
{
    // A short wait lets pending repaints finish before the grab.
    QTest::qWait(30);
    // For example, the zh row's "01-link" shot becomes LENS_SHOT_DIR/zh-01-link.png.
    const QString file
        = QStringLiteral(LENS_SHOT_DIR "/") + language + QLatin1Char('-') + name + QLatin1String(".png");
    QVERIFY2(w->grab().save(file), qPrintable(file));
    // Only the main window gets the text-fit check; question boxes are saved as they are.
    if (auto *window = qobject_cast<Widget *>(w))
        checkTexts(*window, name);
}

void tst_WindowScreenshots::shootFocused(Widget &w, QWidget *button, const QString &name)
{
    // The window must be active for the focus mark to be drawn.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    shoot(&w, name);
    // Clears the focus again, so the mark does not show in later shots.
    button->clearFocus();
}

// Visible texts of the form fit their widgets.
void tst_WindowScreenshots::checkTexts(Widget &w, const QString &name)
{
    // Only descendants of the header and the central stack are checked, and only visible, named
    // widgets among them.
    for (const char *row : { "headWidget", "centerStackedWidget" }) {
        for (QWidget *widget : part(w, row)->findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(&w) || widget->objectName().isEmpty())
                continue;
            QString text;
            int room = widget->width();
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                // Word-wrapped labels are skipped, since they wrap instead of clipping.
                if (label->wordWrap())
                    continue;
                text = label->text();
            } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
                text = button->text();
                // Buttons keep 16 px for their frame: a 120 px button allows text up to 104 px
                // wide.
                room -= 16;
            }
            // Widgets that are neither labels nor buttons have no text and are skipped.
            if (text.isEmpty())
                continue;
            QVERIFY2(QFontMetrics(widget->font()).horizontalAdvance(text) <= room,
                qPrintable(QStringLiteral("%1-%2: %3 clips \"%4\"")
                               .arg(language, name, widget->objectName(), text)));
        }
    }
}

void tst_WindowScreenshots::linkAndOverlays()
{
    // With the lens unplugged, the link page shows no lens.
    lens()->unplug();
    auto w = openWindow();
    QVERIFY(w);
    shoot(w.get(), QStringLiteral("01-link"));
    shootFocused(*w, part(*w, "button_link"), QStringLiteral("01-link-focus-connect"));
    shootFocused(*w, part(*w, "button_help"), QStringLiteral("01-link-focus-help"));

    // The warning, half-way and in place.
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    // Taken 100 ms after the click, while the warning is still sliding in.
    QTest::qWait(100);
    shoot(w.get(), QStringLiteral("02-warning-sliding"));
    auto *warning = w->findChild<WarningWidget *>();
    // (0, 40) is where the overlay comes to rest.
    QTRY_COMPARE(warning->pos(), QPoint(0, 40));
    shoot(w.get(), QStringLiteral("03-warning"));

    // The help overlay over it, and its pages.
    QTest::mousePress(part(*w, "label_logo"), Qt::LeftButton);
    QTest::mouseClick(part(*w, "button_help"), Qt::LeftButton);
    auto *guide = w->findChild<UpdateGuideWidget *>();
    QTRY_COMPARE(guide->pos(), QPoint(0, 40));
    shoot(w.get(), QStringLiteral("04-help-1"));
    auto *next = guide->findChild<QPushButton *>(QStringLiteral("button_next"));
    QVERIFY(next);
    shootFocused(*w, next, QStringLiteral("04-help-focus-next"));
    // Turns to pages 2 to 5, waiting 450 ms each so the page turn has ended before the shot.
    for (int i = 2; i <= 5; ++i) {
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::qWait(450);
        shoot(w.get(), QStringLiteral("04-help-%1").arg(i));
    }
    QTest::mouseClick(part(*w, "button_help"), Qt::LeftButton);
    // The guide is gone once it reaches (0, -460).
    QTRY_COMPARE(guide->pos(), QPoint(0, -460));
    shoot(w.get(), QStringLiteral("05-help-gone"));

    // A lens plugged in on the link page: the page stays.
    lens()->plug();
    QVERIFY(waitUntilReady(*w));
    shoot(w.get(), QStringLiteral("06-link-lens-found"));
}

void tst_WindowScreenshots::hidUpdate()
{
    lens()->setVersionAfterUpdate(QStringLiteral("V1.3.0"));
    // Slow enough to catch the transfer and the restart on the way.
    lens()->setRestartTime(1500);
    lens()->setLatency(1000);
    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    shoot(w.get(), QStringLiteral("10-ready"));
    shootFocused(*w, part(*w, "button_update"), QStringLiteral("10-ready-focus-update"));

    auto *bar = WindowHarness::part<QProgressBar>(w.get(), QStringLiteral("progressBar"));
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("updating"));
    // The thresholds 8 and 40 catch the bar early in the transfer and again partway through.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 8, 20000);
    shoot(w.get(), QStringLiteral("11-updating-early"));
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 40, 20000);
    shoot(w.get(), QStringLiteral("12-updating"));
    // During the lens restart the page must still read updating.
    QTRY_VERIFY_WITH_TIMEOUT(lens()->restartCount() == 1, 20000);
    QCOMPARE(page(*w), QStringLiteral("updating"));
    shoot(w.get(), QStringLiteral("13-restarting"));
    QTRY_COMPARE_WITH_TIMEOUT(page(*w), QStringLiteral("finished"), 20000);
    shoot(w.get(), QStringLiteral("14-finished"));
    shootFocused(*w, part(*w, "button_update_F"), QStringLiteral("14-finished-focus"));
    QVERIFY(lens()->holdsImage(image));

    lens()->unplug();
    QTRY_COMPARE(page(*w), QStringLiteral("link"));
    shoot(w.get(), QStringLiteral("15-unplugged"));
}

void tst_WindowScreenshots::questions()
{
    // The same version: the re-write question.
    lens()->setFirmwareVersion(QStringLiteral("V1.3.0"));
    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    // shot counts the questions asked and indexes names. A third question would find no name and
    // save under an empty one.
    int shot = 0;
    const QStringList names
        = { QStringLiteral("20-question-rewrite"), QStringLiteral("21-question-downgrade") };
    // The window's question, as the box it would show.
    auto photograph = [&](const QString &title, const QString &text) {
        // The box is built from the asked title and text, with No as the default, to look like the
        // window's own question.
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.show();
        if (QTest::qWaitForWindowExposed(&box))
            shoot(&box, names.value(shot));
        ++shot;
    };
    // The window's question arrives through asked, and setDefaultAnswer(false) answers No so no
    // update starts.
    connect(w.get(), &TestWindow::asked, this, photograph);
    w->setDefaultAnswer(false);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    // Exactly one question: the lens already has the served version.
    QCOMPARE(shot, 1);
    // Closes the first window and lets its requests settle before the second one opens.
    w.reset();
    QTest::qWait(200);

    // The installed release of a test build: the downgrade question.
    server.addModel(kCode, QStringLiteral("1.2.3BETA1"), QStringLiteral("<p>Test build.</p>"),
        QStringLiteral("AF85"), kModel, WindowHarness::lensPicture(), image);
    lens()->setFirmwareVersion(QStringLiteral("1.2.3"));
    w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w));
    connect(w.get(), &TestWindow::asked, this, photograph);
    w->setDefaultAnswer(false);
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    QCOMPARE(shot, 2);
}

void tst_WindowScreenshots::foreignFirmwareAndNoNetwork()
{
    // Replaces the default image with one built for another model under the same code, so the
    // window refuses it after download.
    server.addModel(kCode, QStringLiteral("V1.3.0"), QStringLiteral("<p>Not for this lens.</p>"),
        QStringLiteral("AF85"), kModel, WindowHarness::lensPicture(),
        WindowHarness::firmwareImage(QStringLiteral("AF 50mm OTHER"), 4096, 1));
    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    shoot(w.get(), QStringLiteral("30-foreign-firmware"));

    // Dropping page requests makes the window's probe fail, so the no-network text replaces the
    // picture.
    server.setFault(FirmwareServer::Route::Page, FirmwareServer::Fault::Drop);
    QTRY_COMPARE_WITH_TIMEOUT(WindowHarness::part<QLabel>(w.get(), QStringLiteral("label_model_img"))->text(),
        QCoreApplication::translate("Widget", "当前无网络连接！"), 10000);
    // The update button, still there, says why nothing happens.
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    shoot(w.get(), QStringLiteral("31-no-network"));
    server.clearFaults();
    // Once the fault is cleared, update is enabled again and the picture comes back.
    QTRY_VERIFY_WITH_TIMEOUT(part(*w, "button_update")->isEnabled(), 10000);
    QTRY_VERIFY(!WindowHarness::part<QLabel>(w.get(), QStringLiteral("label_model_img"))
                     ->pixmap(Qt::ReturnByValue)
                     .isNull());
    shoot(w.get(), QStringLiteral("32-network-back"));
}

void tst_WindowScreenshots::udiskLens()
{
    QString reason;
    // Only the udisk rows are skipped where volumes cannot be mounted.
    if (!UdiskLensVolume::canMount(&reason))
        QSKIP(qPrintable(reason));
    lens()->unplug();
    const QString model = QStringLiteral("AF 56mm F1.8 Z");
    const QString code = QStringLiteral("58G31");
    const QByteArray udiskImage = WindowHarness::firmwareImage(model, 96 * 1024, 8, true);
    server.addModel(code, QStringLiteral("V1.1.0"), QStringLiteral("<p>Sharper wide open.</p>"), code, model,
        WindowHarness::lensPicture(QColor(0xD8, 0x8F, 0x4A)), udiskImage);
    UdiskLensVolume volume;
    QVERIFY2(volume.mount(1 << 20), qPrintable(volume.errorString()));
    QVERIFY(volume.writeDeviceInformation(model, QStringLiteral("V1.0.3")));
    // A 1500 ms take delay keeps the updating page up for the shot taken 300 ms after the click.
    volume.setTakeDelay(1500);
    volume.setComeBack(QStringLiteral("V1.1.0"), 1500);
    volume.startLens();

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    shoot(w.get(), QStringLiteral("40-udisk-ready"));
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    QTest::qWait(300);
    shoot(w.get(), QStringLiteral("41-udisk-updating"));
    QTRY_COMPARE_WITH_TIMEOUT(page(*w), QStringLiteral("finished"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        WindowHarness::text(w.get(), QStringLiteral("label_newVer_F")).endsWith(QLatin1String("V1.1.0")),
        10000);
    shoot(w.get(), QStringLiteral("42-udisk-finished"));
    QCOMPARE(volume.receivedFirmware(), udiskImage);
}

// The window driven by the keyboard alone: the help guide opened with
// Return, its pages turned with the arrows, the focus inside it; then an
// update the lens rejects, whose words stay on the ready page.
void tst_WindowScreenshots::keyboardAndFailure()
{
    // The next update the lens receives fails, which is what the last part of this scenario shows.
    lens()->failNextUpdate();
    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // Sends each key to whichever widget holds the focus at that moment.
    auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
    // The link button has the initial focus, so Return connects.
    QTRY_VERIFY(part(*w, "button_link")->hasFocus());
    key(Qt::Key_Return);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    // On the ready page the focus moves to the update button by itself.
    QTRY_VERIFY(part(*w, "button_update")->hasFocus());
    shoot(w.get(), QStringLiteral("50-keys-ready"));

    part(*w, "button_help")->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    auto *guide = w->findChild<UpdateGuideWidget *>();
    QTRY_COMPARE(guide->pos(), QPoint(0, 40));
    // Once open, the guide keeps the focus inside itself.
    QTRY_VERIFY(guide->isAncestorOf(QApplication::focusWidget()));
    key(Qt::Key_Right);
    QTest::qWait(450);
    key(Qt::Key_Tab);
    shoot(w.get(), QStringLiteral("51-keys-guide-page2-focus"));
    // Escape closes the guide and gives the focus back to the help button.
    key(Qt::Key_Escape);
    QTRY_VERIFY(guide->isHidden());
    QTRY_VERIFY(part(*w, "button_help")->hasFocus());

    part(*w, "button_update")->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(part(*w, "button_update")->hasFocus());
    // Enter, not Return, to show the update button takes both keys.
    key(Qt::Key_Enter);
    // The failure label stays visible on the ready page instead of a passing notice.
    QTRY_VERIFY_WITH_TIMEOUT(w->findChild<QLabel *>(QStringLiteral("label_failure"))->isVisible(), 20000);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    // Long after a toast would have gone.
    QTest::qWait(2500);
    shoot(w.get(), QStringLiteral("52-keys-failure-stays"));
}

QTEST_MAIN(tst_WindowScreenshots)

#include "tst_windowscreenshots.moc"
