// The main window with a lens in U-disk mode, end to end: the real Widget
// and its U-disk thread, a lens simulated on a real mounted FAT volume and
// the local HTTPS firmware server. No HID lens is plugged in.

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

#include "app/widget.h"
#include "session/lenslock.h"
#include "net/devicefirmwareprocess.h"
#include "session/updatesession.h"
#include "tests/support/windowflow/windowflow.h"
#include "tools/fwserver/firmwareserver.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/lenssim/simulatedhidapi.h"
#include "tools/testca/testca.h"
#include "tools/udisklens/udisklensvolume.h"
#include "tools/windowharness/noticerecorder.h"
#include "tools/windowharness/windowharness.h"
#include "udisk/udiskdevice.h"
#include "udisk/udiskfiles.h"
#include "widgets/warningwidget.h"

namespace {

// The window has counted more than one lens (volumes are looked at on a timer).
bool seesSeveralLenses(const Widget &w)
{
    // Looks up the UpdateSession among the window's children. A window without one counts as not
    // seeing several lenses, so the helper returns false and never dereferences null.
    const auto *session = w.findChild<UpdateSession *>();
    return session && session->severalLenses();
}

// kModel is the name written into the volume's information file, and kCode is the catalogue code
// the server files it under. The query checks at the top of lensUpdates expect the window to send
// kCode for a volume that names kModel.
const QString kModel = QStringLiteral("AF 56mm F1.8 Z");
const QString kCode = QStringLiteral("58G31");
// The colours compared through NoticeRecorder::colourOf: kRed for failure and disconnect notices,
// kGreen for the success notice.
const QColor kRed(0xEC, 0x45, 0x45);
const QColor kGreen(0x22, 0xF5, 0x17);
// Exact notice texts. waitFor and count match against these, and the refusal checks compare the
// last notice with one of them followed by a reason.
const QString kSuccess = QStringLiteral("更新成功！");
const QString kFailure = QStringLiteral("更新失败！");
const QString kDisconnected = QStringLiteral("设备断开！");

} // namespace

// Each slot builds its own volume and window. The firmware server lives for the whole run and is
// emptied by init, and the recorder is replaced for every test.
class tst_UdiskFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lensUpdates();
    void writeFails_data();
    void writeFails();
    void unknownModelIsNotOffered();
    void removedOnReadyPage();
    void firmwareOfAnotherModelIsRefusedWithANotice();
    void volumeBeside_data();
    void volumeBeside();

private:
    // The default size is 48 KiB plus 5 bytes, so the image does not end on a whole kilobyte.
    QByteArray serve(const QString &version, const QString &modelName = kModel, int size = 48 * 1024 + 5);
    // Hands the current recorder to the window, so every notice it raises is counted for this test
    // alone.
    std::unique_ptr<TestWindow> openWindow(const Widget::Workers &workers = Widget::Workers());
    // The 30 s bound covers detection, the catalogue query and the picture download.
    bool waitUntilReady(Widget &w, const QString &latestVersion);
    QWidget *part(Widget &w, const char *name) { return WindowHarness::part(&w, QLatin1String(name)); }
    QString text(Widget &w, const char *name) { return WindowHarness::text(&w, QLatin1String(name)); }
    QString page(Widget &w) { return WindowHarness::page(&w); }

    // Started once in initTestCase and shared by every test. Only its models, faults and request
    // log are reset between tests.
    FirmwareServer server;
    // Created in init and dropped in cleanup, so no count or notice carries over into the next
    // test.
    std::unique_ptr<NoticeRecorder> notices;
};

void tst_UdiskFlow::initTestCase()
{
    QString reason;
    // Every test here needs a mounted volume, so without that ability the whole class is skipped
    // with the reason canMount reports.
    if (!UdiskLensVolume::canMount(&reason))
        QSKIP(qPrintable(QStringLiteral("cannot mount lens volumes here: ") + reason));
    QVERIFY(WindowFlow::startServer(server, 1000));
}

void tst_UdiskFlow::init()
{
    // Resets the simulated HID lens and then unplugs it, so the only lens the window can find is
    // the U-disk volume.
    SimulatedHidapi::lens()->reset();
    SimulatedHidapi::lens()->unplug();
    server.clearModels();
    server.clearFaults();
    server.clearRequestLog();
    // Clears the reachability verdict left by the previous test's window, so each window starts
    // its own network check.
    DeviceFirmwareProcess::resetReachability();
    notices.reset(new NoticeRecorder);
}

void tst_UdiskFlow::cleanup()
{
    // Drops the recorder before the wait below, so notices raised by late requests are not counted
    // anywhere.
    notices.reset();
    // Requests the closed window had in flight land before the next test.
    QTest::qWait(200);
}

QByteArray tst_UdiskFlow::serve(const QString &version, const QString &modelName, int size)
{
    // Builds the image for modelName. The caller keeps the returned bytes to compare with what the
    // volume receives.
    const QByteArray image = WindowHarness::firmwareImage(modelName, size, quint32(size) * 31u, true);
    // Registers the image, release notes and picture under kCode. A second serve call in the same
    // test adds another version under the same code.
    server.addModel(kCode, version, QStringLiteral("<p>Sharper wide open.</p>"), kCode, modelName,
        WindowHarness::lensPicture(QColor(0xD8, 0x8F, 0x4A)), image);
    return image;
}

std::unique_ptr<TestWindow> tst_UdiskFlow::openWindow(const Widget::Workers &workers)
{
    return WindowFlow::openWindow(workers, notices.get());
}

bool tst_UdiskFlow::waitUntilReady(Widget &w, const QString &latestVersion)
{
    return WindowFlow::waitUntilReady(w, latestVersion, 30000);
}

void tst_UdiskFlow::lensUpdates()
{
    const QByteArray image = serve(QStringLiteral("V1.1.0"));
    UdiskLensVolume volume;
    // A failed mount stops the test with the volume's own error text.
    QVERIFY2(volume.mount(1 << 20), qPrintable(volume.errorString()));
    QVERIFY(volume.writeDeviceInformation(kModel, QStringLiteral("V1.0.3")));
    volume.setTakeDelay(200);
    // Away long enough for a detection pass to see it gone.
    volume.setComeBack(QStringLiteral("V1.1.0"), 1500);
    // Starts the simulated lens only after its information, delays and return version are set, so
    // the window never sees a half-configured volume.
    volume.startLens();

    // Opened after the volume exists, so the window's first detection pass can find it.
    auto w = openWindow();
    QVERIFY(w);
    // Found by itself; the page stays.
    QTRY_COMPARE_WITH_TIMEOUT(text(*w, "label_model"), QStringLiteral("产品型号 ： ") + kModel, 10000);
    QCOMPARE(text(*w, "label_model_F"), QStringLiteral("产品型号 ： ") + kModel);
    QCOMPARE(text(*w, "label_nowVer"), QStringLiteral("当前版本 ： V1.0.3"));
    QCOMPARE(text(*w, "label_newVer_F"), QStringLiteral("当前镜头版本 ： V1.0.3"));
    // In U-disk mode both serial-number labels stay hidden, while the current-version label is
    // shown.
    QVERIFY(part(*w, "label_SN")->isHidden());
    QVERIFY(part(*w, "label_SN_F")->isHidden());
    QVERIFY(!part(*w, "label_nowVer")->isHidden());
    QVERIFY(part(*w, "button_update")->isEnabled());
    // Detection alone leaves the window on the link page; only button_link moves it to ready.
    QCOMPARE(page(*w), QStringLiteral("link"));
    // Waits for the latest version in lowercase form, v1.1.0, while the catalogue holds V1.1.0.
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.1.0")));

    // Asked for with the catalogue's code and the code as serial number.
    const FirmwareServer::Request query = server.requests(FirmwareServer::Route::Query).first();
    QCOMPARE(query.modelCode, kCode);
    // The serial number sent is the code padded with seven zeros: "58G31" becomes "58G310000000",
    // 12 characters.
    QCOMPARE(query.query.queryItemValue(QStringLiteral("sn")), kCode + QStringLiteral("0000000"));
    QCOMPARE(query.query.queryItemValue(QStringLiteral("ver")), QStringLiteral("V1.0.3"));

    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));

    // The spy is attached before the click, so an early firmwareReceived emission cannot be
    // missed.
    QSignalSpy received(&volume, &UdiskLensVolume::firmwareReceived);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("updating"));
    QCOMPARE(text(*w, "label_progress"), QStringLiteral("正在更新。。。"));
    // A U-disk update shows the animation instead of the progress bar, since no progress is
    // reported here.
    QVERIFY(part(*w, "progressBar")->isHidden());
    QVERIFY(!part(*w, "label_gif")->isHidden());

    QVERIFY(received.wait(10000));
    // Argument 0 carries the bytes the lens took and must equal the served image; argument 1 must
    // be true.
    QCOMPARE(received.first().at(0).toByteArray(), image);
    QVERIFY(received.first().at(1).toBool());

    QVERIFY(notices->waitFor(kSuccess, 20000));
    QCOMPARE(notices->colourOf(kSuccess), kGreen);
    QCOMPARE(page(*w), QStringLiteral("finished"));
    // The volume's disappearance while the lens took the image is no unplug.
    QCOMPARE(notices->count(kDisconnected), 0);
    QCOMPARE(notices->count(kFailure), 0);
    QCOMPARE(volume.receivedFirmware(), image);
    // Exactly one image reached the lens, so the volume's brief absence did not cause a second
    // write.
    QCOMPARE(volume.firmwareCount(), 1);
    QVERIFY(part(*w, "label_gif")->isHidden());

    // Back with its new version.
    QTRY_COMPARE_WITH_TIMEOUT(text(*w, "label_newVer_F"), QStringLiteral("当前镜头版本 ： V1.1.0"), 10000);

    // Now the lens leaves for good: reported.
    QVERIFY(volume.unmount());
    // The disconnect notice must appear within 10 s of the final unmount, in red, and the window
    // returns to the link page with update disabled.
    QVERIFY(notices->waitFor(kDisconnected, 10000));
    QCOMPARE(notices->colourOf(kDisconnected), kRed);
    QCOMPARE(page(*w), QStringLiteral("link"));
    QVERIFY(!part(*w, "button_update")->isEnabled());
}

void tst_UdiskFlow::writeFails_data()
{
    QTest::addColumn<QString>("cause");
    // Three ways the write to the volume can fail. In each, the row later removes the cause and
    // expects the second attempt to succeed.
    QTest::newRow("read-only volume") << "read-only";
    QTest::newRow("volume full") << "full";
    // One updater per lens: another holds this one, with its FW.TMP.
    QTest::newRow("another updater holds the lens") << "held";
}

void tst_UdiskFlow::writeFails()
{
    QFETCH(QString, cause);
    const bool readOnly = cause == QLatin1String("read-only");
    const bool held = cause == QLatin1String("held");
    // Uses a larger image than the 48 KiB default, 160 KiB plus 3 bytes.
    const QByteArray image = serve(QStringLiteral("V1.1.0"), kModel, 160 * 1024 + 3);
    UdiskLensVolume volume;
    // The read-only row mounts the volume read-only from the start.
    QVERIFY2(volume.mount(1 << 20, readOnly), qPrintable(volume.errorString()));
    QVERIFY(volume.writeDeviceInformation(kModel, QStringLiteral("V1.0.3")));
    if (cause == QLatin1String("full"))
        QVERIFY(volume.fill(64 * 1024));
    // A second lock in this process stands for the other updater. It is only taken in the held row
    // and released before the retry.
    LensLock otherUpdater;
    if (held) {
        // The key is built from the volume identity read from its root with
        // UdiskDevice::MaxInfoFileBytes, so the lock names this volume.
        QVERIFY(otherUpdater.tryLock(LensLock::volumeKey(
            UdiskFiles::volumeIdentity(volume.rootPath(), UdiskDevice::MaxInfoFileBytes).key())));
        QVERIFY(volume.writeFile(QStringLiteral("FW.TMP"), QByteArray("written by the other updater")));
    }
    volume.setTakeDelay(200);
    volume.setComeBack(QStringLiteral("V1.1.0"), 300);
    volume.startLens();

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.1.0")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);

    QVERIFY(notices->waitFor(kFailure, 20000));
    QCOMPARE(notices->colourOf(kFailure), kRed);
    // In the held row the notice carries the refusal reason after the failure text, and the page
    // is not checked.
    if (held) {
        QCOMPARE(notices->texts().last(), kFailure + QStringLiteral("另一个更新程序正在更新这个镜头：没有发送任何数据。"));
        QCOMPARE(volume.readFile(QStringLiteral("FW.TMP")), QByteArray("written by the other updater"));
    } else {
        // For a read-only or full volume the window falls back to the link page.
        QCOMPARE(page(*w), QStringLiteral("link"));
    }
    QCOMPARE(notices->count(kSuccess), 0);
    QCOMPARE(volume.firmwareCount(), 0);
    // A failed write must never leave Fw.dat behind on the volume.
    QVERIFY(!volume.entries().contains(QStringLiteral("Fw.dat")));
    QVERIFY(part(*w, "label_gif")->isHidden());

    // With room to write, or the lens let go, the next update goes through.
    if (readOnly)
        QVERIFY(volume.setReadOnly(false));
    else if (held)
        otherUpdater.unlock();
    else
        QVERIFY(QFile::remove(volume.rootPath() + QStringLiteral("/filler.bin")));
    // Only the rows that fell back to the link page need button_link again to reach ready; the
    // held row may still be on ready.
    if (page(*w) != QLatin1String("ready"))
        QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    QVERIFY(notices->waitFor(kSuccess, 20000));
    QCOMPARE(page(*w), QStringLiteral("finished"));
    QCOMPARE(volume.receivedFirmware(), image);
    QCOMPARE(notices->count(kDisconnected), 0);
    // Polled, because FW.TMP disappears some time after the success notice rather than with it.
    QTRY_VERIFY(!volume.entries().contains(QStringLiteral("FW.TMP")));
}

void tst_UdiskFlow::unknownModelIsNotOffered()
{
    // The catalogue only knows kModel, while the volume below names another model, so the window
    // has nothing to match it to.
    serve(QStringLiteral("V1.1.0"));
    UdiskLensVolume volume;
    QVERIFY2(volume.mount(1 << 20), qPrintable(volume.errorString()));
    QVERIFY(volume.writeDeviceInformation(QStringLiteral("AF 99mm F0.9 Unknown"), QStringLiteral("V1.0.0")));
    volume.startLens();

    // The window has taken the handler's report of the volume once this
    // receiver, connected after the window, has.
    Widget::Workers workers;
    // The handler is created here so the test can connect to it before the window takes it.
    workers.udisk = new UdiskDevice;
    QObject receiver;
    bool reported = false;
    // reported latches on the first true report; a later false report does not clear it.
    connect(
        workers.udisk, &UdiskDevice::isUdiskModeConnecte, &receiver,
        [&](bool connected) { reported = reported || connected; }, Qt::QueuedConnection);
    auto w = openWindow(workers);
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(reported, 15000);
    // A lens of an unknown model is never shown as linked.
    QCOMPARE(w->shownLens().link, LensRecord::Link::None);
    // Gives any late state change 300 ms to appear before the checks below.
    QTest::qWait(300);
    QVERIFY(!part(*w, "button_update")->isEnabled());
    QVERIFY(part(*w, "label_nowVer")->isHidden());
    QVERIFY(part(*w, "label_SN")->isHidden());
    // No catalogue query is made for a model the window cannot map.
    QVERIFY(server.requests(FirmwareServer::Route::Query).isEmpty());

    // Not offered: the connect button finds nothing.
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    // The warning overlay appears and the page stays on link.
    QVERIFY(w->findChild<WarningWidget *>()->isVisible());
    QCOMPARE(page(*w), QStringLiteral("link"));

    // Its going is still an unplug.
    QVERIFY(volume.unmount());
    // Even a volume the window never offered produces the disconnect notice when it goes.
    QVERIFY(notices->waitFor(kDisconnected, 10000));
}

void tst_UdiskFlow::removedOnReadyPage()
{
    serve(QStringLiteral("V1.1.0"));
    UdiskLensVolume volume;
    QVERIFY2(volume.mount(1 << 20), qPrintable(volume.errorString()));
    QVERIFY(volume.writeDeviceInformation(kModel, QStringLiteral("V1.0.3")));
    volume.startLens();

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.1.0")));
    // Waits for the picture to load, so that its clearing after the unplug below can be observed.
    QTRY_VERIFY(!WindowHarness::part<QLabel>(w.get(), QStringLiteral("label_model_img"))
                     ->pixmap(Qt::ReturnByValue)
                     .isNull());
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));

    QVERIFY(volume.unmount());
    QVERIFY(notices->waitFor(kDisconnected, 10000));
    QCOMPARE(notices->colourOf(kDisconnected), kRed);
    QCOMPARE(page(*w), QStringLiteral("link"));
    QVERIFY(!part(*w, "button_update")->isEnabled());
    // On unplug the release notes and the lens picture are both cleared.
    QVERIFY(text(*w, "textEdit_contect").isEmpty());
    QVERIFY(WindowHarness::part<QLabel>(w.get(), QStringLiteral("label_model_img"))
                ->pixmap(Qt::ReturnByValue)
                .isNull());

    // Nothing is written when the button is pressed now.
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("link"));
}

void tst_UdiskFlow::firmwareOfAnotherModelIsRefusedWithANotice()
{
    // The catalogue entry stays under kCode, but its image is built for another model name, so the
    // image and the volume's model disagree.
    serve(QStringLiteral("V1.1.0"), QStringLiteral("AF 56mm F1.8 Z II"));
    UdiskLensVolume volume;
    QVERIFY2(volume.mount(1 << 20), qPrintable(volume.errorString()));
    QVERIFY(volume.writeDeviceInformation(kModel, QStringLiteral("V1.0.3")));
    volume.startLens();

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.1.0")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    // The refusal is a failure notice with the session's reason.
    QVERIFY(notices->waitFor(kFailure));
    QCOMPARE(notices->texts().last(), kFailure + QStringLiteral("固件与镜头型号不符。"));
    // The release notes are shown without their paragraph markup, and the page stays on ready
    // after the refusal.
    QCOMPARE(text(*w, "textEdit_contect"), QStringLiteral("Sharper wide open."));
    QCOMPARE(page(*w), QStringLiteral("ready"));
    // Waits 500 ms so that a late write would show up before the counts are checked.
    QTest::qWait(500);
    QCOMPARE(volume.firmwareCount(), 0);
    QVERIFY(!volume.entries().contains(QStringLiteral("Fw.dat")));
}

// Threads of this process waiting for a FUSE volume to answer.
static QStringList threadsWaitingOnVolumes()
{
    // Each thread's wchan file names the kernel function it sleeps in. A name containing "fuse" or
    // "request_wait_answer" marks a thread blocked on a FUSE reply, and unreadable entries are
    // skipped. Each result reads "tid:function".
    QStringList waiting;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks.filePath(task + QStringLiteral("/wchan")));
        if (!wchan.open(QIODevice::ReadOnly))
            continue;
        const QByteArray at = wchan.readAll();
        if (at.contains("fuse") || at.contains("request_wait_answer"))
            waiting << task + QLatin1Char(':') + QString::fromLatin1(at);
    }
    return waiting;
}

void tst_UdiskFlow::volumeBeside_data()
{
    // What is mounted beside the lens once the window has accepted it, and
    // whether the update is then held back for two lenses.
    QTest::addColumn<QString>("beside");
    // held is true when the window must count the extra volume as a second lens and refuse to
    // update.
    QTest::addColumn<bool>("held");
    QTest::newRow("a second lens of another model, now the warning page's message") << "lens" << true;
    QTest::newRow("a tmpfs volume holding a lens's file") << "tmpfs" << false;
    QTest::newRow("a FAT volume whose information file is a FIFO") << "fifo" << false;
    QTest::newRow("a FAT volume with an oversized information file, now the warning page's message")
        << "oversized" << true;
    QTest::newRow("a FAT volume that hangs") << "hung" << false;
}

void tst_UdiskFlow::volumeBeside()
{
    QFETCH(QString, beside);
    QFETCH(bool, held);
    const QByteArray image = serve(QStringLiteral("V1.1.0"));
    UdiskLensVolume volume;
    // The window accepts this lens first. The second volume is only mounted once the ready page
    // shows.
    QVERIFY2(volume.mount(1 << 20), qPrintable(volume.errorString()));
    QVERIFY(volume.writeDeviceInformation(kModel, QStringLiteral("V1.0.3")));
    volume.setTakeDelay(200);
    volume.setComeBack(QStringLiteral("V1.1.0"), 300);
    volume.startLens();

    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(waitUntilReady(*w, QStringLiteral("v1.1.0")));
    QTest::mouseClick(part(*w, "button_link"), Qt::LeftButton);
    QCOMPARE(page(*w), QStringLiteral("ready"));

    // Holds the FIFO outside any lens volume. It is made in every row but only bound over a file
    // in the fifo row.
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString fifo = outside.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Only the tmpfs row uses a tmpfs volume; every other row mounts FAT.
    UdiskLensVolume other(beside == QLatin1String("tmpfs") ? UdiskLensVolume::Tmpfs : UdiskLensVolume::Fat);
    QVERIFY2(other.mount(1 << 20), qPrintable(other.errorString()));
    if (beside == QLatin1String("fifo")) {
        QVERIFY2(
            other.bindOver(QStringLiteral("DeviceInformation.txt"), fifo), qPrintable(other.errorString()));
    } else if (beside == QLatin1String("oversized")) {
        // A valid information text followed by 8192 spaces.
        QVERIFY(other.writeDeviceInformationRaw(
            UdiskLensVolume::deviceInformationText(kModel, QStringLiteral("V1")) + QByteArray(8192, ' ')));
    } else if (beside != QLatin1String("hung")) {
        QVERIFY(
            other.writeDeviceInformation(QStringLiteral("AF 16mm F1.2 XF Pro"), QStringLiteral("V2.0.0")));
    }
    // The hung volume stops answering instead of running the simulated lens.
    if (beside == QLatin1String("hung"))
        QVERIFY2(other.hang(), qPrintable(other.errorString()));
    else
        other.startLens();
    if (held) {
        // Rows that must hold the update wait up to 20 s for the window to count a second lens.
        QTRY_VERIFY_WITH_TIMEOUT(seesSeveralLenses(*w), 20000);
    } else {
        // Nothing to wait for when it is rightly ignored: two detection
        // passes with it mounted (on a slow machine fewer, which can only
        // let a fault through, never fail the test).
        QTest::qWait(2 * 500 + 200);
    }

    QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    if (held) {
        // One rule for several lenses: the warning page's own message.
        auto *warning = w->findChild<WarningWidget *>();
        // The warning overlay must appear with the several-devices hint, and the update page must
        // not be reached.
        QTRY_VERIFY(warning->isVisible());
        QCOMPARE(warning->findChild<QLabel *>(QStringLiteral("label_hint"))->text(),
            QStringLiteral("检测到有多个设备\n请移除其他设备"));
        QTRY_VERIFY(page(*w) != QLatin1String("updating"));
        // Neither volume received any data.
        QCOMPARE(volume.firmwareCount() + other.firmwareCount(), 0);
        QVERIFY(!volume.entries().contains(QStringLiteral("Fw.dat")));
        QVERIFY(!other.entries().contains(QStringLiteral("Fw.dat")));
        QCOMPARE(notices->count(kSuccess), 0);
        // With the other one unplugged, the lens checked gets the image:
        // Reconnect on the warning (nothing beneath it takes a click) brings
        // the ready page.
        QVERIFY(other.unmount());
        // Reconnect is only pressed after the window has stopped counting two lenses.
        QTRY_VERIFY_WITH_TIMEOUT(!seesSeveralLenses(*w), 20000);
        QTest::mouseClick(warning->findChild<QPushButton *>(QStringLiteral("button_reconnect")), Qt::LeftButton);
        QTRY_VERIFY(warning->isHidden());
        QTRY_COMPARE(page(*w), QStringLiteral("ready"));
        QTest::mouseClick(part(*w, "button_update"), Qt::LeftButton);
    }
    // Both the held rows, after reconnecting, and the ignored rows, directly, must end in success.
    QVERIFY(notices->waitFor(kSuccess, 20000));
    QCOMPARE(volume.receivedFirmware(), image);
    // A thread of the window stuck in a volume's request, once the volume
    // has taken it, could never be ended: the program could not exit.
    QVERIFY2(threadsWaitingOnVolumes().isEmpty(), qPrintable(threadsWaitingOnVolumes().join(' ')));
    // resume must succeed in every row, including rows whose volume never hung.
    QVERIFY(other.resume());
    QCOMPARE(other.firmwareCount(), 0);
    // The held rows unmounted the other volume above, so its entries are only listed while it is
    // still mounted.
    if (other.isMounted())
        QVERIFY(!other.entries().contains(QStringLiteral("Fw.dat")));
    QCOMPARE(notices->count(kFailure), 0);
}

QTEST_MAIN(tst_UdiskFlow)

#include "tst_udiskflow.moc"
