// The shipped lens-updater, unchanged, over a real hidraw node: the system
// hidapi finds the lens through libudev and talks to /dev/hidraw0 with
// open, ioctl, write, poll and read, all emulated in user space by the
// hidraw lens testbed. The window is driven through the preloaded shim; the
// compiled-in server address reaches the local HTTPS server through a tunnel.
// lens-update, the command-line program, runs over the same node.

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/fwserver/firmwareserver.h"
#include "tools/hidrawlens/hidrawlenstestbed.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/programdriver/connecttunnel.h"
#include "tools/programdriver/shimmedprogram.h"
#include "tools/udisklens/udisklensvolume.h"

namespace {

const QString kModel = QStringLiteral("AF 85mm F1.8 SIM");
const QString kCode = QStringLiteral("SIM85");
const QString kSerial = QStringLiteral("SN2024000001");
const QString kRestarting = QStringLiteral("更新成功！正在重启中...");
const QString kSuccess = QStringLiteral("更新成功！");
const QString kFailure = QStringLiteral("更新失败！");
const QString kDisconnected = QStringLiteral("设备断开！");
const QString kConnected = QStringLiteral("HID lens connected");
const QString kUdiskModel = QStringLiteral("AF 56mm F1.8 Z");
const QString kUdiskCode = QStringLiteral("58G31");

// An image naming the lens's model at offset 32, the rest a pattern whose
// last byte is not zero (the final packet's padding must be told apart).
QByteArray firmwareImage(int size)
{
    QByteArray image(size, '\0');
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        image[i] = char(x & 0xFF);
    }
    const QByteArray name = kModel.toUtf8();
    std::memset(image.data() + 32, 0, 32);
    std::memcpy(image.data() + 32, name.constData(), size_t(name.size()));
    image[size - 1] = '\x5A';
    return image;
}

QByteArray picture()
{
    QImage image(260, 370, QImage::Format_RGB32);
    image.fill(QColor(0x4A, 0x8F, 0xD8));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

class tst_HidrawProgram : public QObject
{
    Q_OBJECT

public:
    enum Scenario {
        InformationShown,
        FullUpdate,
        UnplugMidTransfer,
        UnplugAtRest,
        LensStopsAnswering,
        PluggedInLater,
        TerminatedMidTransfer,
        HungUpMidTransfer,
    };
    Q_ENUM(Scenario)

private slots:
    void initTestCase();
    void window_data();
    void window();
    void udiskWindow_data();
    void udiskWindow();
    void commandLine();

private:
    QProcessEnvironment environment() const;
    bool startProgram(ShimmedProgram &program, HidrawLensTestbed &testbed, const QString &path);
    // From the link page: firmware in, ready page, update pressed.
    bool startUpdate(ShimmedProgram &program);

    FirmwareServer server;
    ConnectTunnel tunnel;
    QByteArray image;
    QByteArray bigImage;
    std::unique_ptr<QTemporaryDir> tmp;
    QString skipReason;
};

void tst_HidrawProgram::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    if (!HidrawLensTestbed::isAvailable(&skipReason))
        return;
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    QVERIFY(
        server.setCertificateFiles(ShimmedProgram::serverCertificateFile(), ShimmedProgram::serverKeyFile()));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(tunnel.start(server.port()));
    image = firmwareImage(56 * 400 + 9);
    server.addModel(kCode, QStringLiteral("V1.2.0"), QStringLiteral("<p>Faster focus in low light.</p>"),
        QStringLiteral("AF85"), kModel, picture(), image);
    // Large enough that writing it onto a FAT volume takes a while.
    bigImage = firmwareImage(14 << 20);
    const QByteArray udiskName = kUdiskModel.toUtf8();
    std::memset(bigImage.data() + 16, 0, 48);
    std::memcpy(bigImage.data() + 16, udiskName.constData(), size_t(udiskName.size()));
    server.addModel(kUdiskCode, QStringLiteral("V1.2.0"), QStringLiteral("<p>Sharper.</p>"), kUdiskCode,
        kUdiskModel, picture(), bigImage);
}

QProcessEnvironment tst_HidrawProgram::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its own temporary folder keeps its single-instance guard apart.
    env.insert(QStringLiteral("TMPDIR"), tmp->path());
    env.insert(QStringLiteral("HOME"), tmp->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QPA_FONTDIR"), QStringLiteral("/usr/share/fonts"));
    // The window's own texts, untranslated.
    env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lens.*.debug=true"));
    return env;
}

bool tst_HidrawProgram::startProgram(ShimmedProgram &program, HidrawLensTestbed &testbed, const QString &path)
{
    return program.start(
        path, testbed.environment(environment(), { ShimmedProgram::shimLibrary() }), tunnel.address());
}

bool tst_HidrawProgram::startUpdate(ShimmedProgram &program)
{
    if (!program.waitForLabel(QStringLiteral("label_newVer"), QStringLiteral("最新版本 ： v1.2.0"))
        || !program.waitForOutput(QStringLiteral("firmware ready")))
        return false;
    program.click(QStringLiteral("button_link"));
    if (!program.waitForPage(QStringLiteral("ready")))
        return false;
    program.click(QStringLiteral("button_update"));
    return program.waitForPage(QStringLiteral("updating"));
}

void tst_HidrawProgram::window_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::newRow("found by itself, information shown") << InformationShown;
    QTest::newRow("full update, restart, new version") << FullUpdate;
    QTest::newRow("unplugged mid-transfer, plugged in again") << UnplugMidTransfer;
    QTest::newRow("unplugged at rest, plugged in again") << UnplugAtRest;
    QTest::newRow("lens stops answering, now the failure notice with the reason") << LensStopsAnswering;
    QTest::newRow("plugged in later, found and lost through udev events") << PluggedInLater;
    QTest::newRow("SIGTERM mid-transfer: the window closes, the lens keeps its firmware")
        << TerminatedMidTransfer;
    QTest::newRow("SIGHUP mid-transfer: the window closes, the lens keeps its firmware") << HungUpMidTransfer;
}

void tst_HidrawProgram::window()
{
    if (!skipReason.isEmpty())
        QSKIP(qPrintable(skipReason));
    QFETCH(Scenario, scenario);

    LensSimulator lens;
    lens.setVersionAfterUpdate(QStringLiteral("V1.2.0"));
    lens.setRestartTime(500);
    HidrawLensTestbed testbed(&lens);
    QString why;
    if (!testbed.start(&why))
        QSKIP(qPrintable(why));
    ShimmedProgram program;
    QElapsedTimer sincePlug;
    if (scenario == PluggedInLater) {
        if (!HidrawLensTestbed::sendsUevents())
            QSKIP("this test runs without umockdev's preload: no udev events");
        lens.unplug();
        QTRY_VERIFY(!testbed.isNodePresent());
        QVERIFY(startProgram(program, testbed, QStringLiteral(LENS_UPDATER)));
        // Its one look at start-up is over; the next safety pass is 10 s away.
        QTest::qWait(1500);
        sincePlug.start();
        lens.plug();
    } else {
        QVERIFY(startProgram(program, testbed, QStringLiteral(LENS_UPDATER)));
    }

    // Found by itself: the lens's information from the node.
    QVERIFY2(program.waitForLabel(QStringLiteral("label_SN"), QStringLiteral("序列号  ： ") + kSerial),
        qPrintable(program.otherOutput()));
    QCOMPARE(program.label(QStringLiteral("label_model")), QStringLiteral("产品型号 ： ") + kModel);
    QCOMPARE(program.label(QStringLiteral("label_nowVer")), QStringLiteral("当前版本 ： V1.0.0"));
    QCOMPARE(program.page(), QStringLiteral("link"));
    QVERIFY(lens.connectCommands() >= 1);
    // Every write the lens saw was report id 0 and a whole frame.
    for (const QByteArray &report : lens.writtenReports()) {
        QCOMPARE(report.size(), 65);
        QCOMPARE(report.at(0), '\0');
        QCOMPARE(uchar(report.at(1)), uchar(0x24));
    }

    switch (scenario) {
    case InformationShown:
        // The compiled-in server was asked, through the tunnel.
        QVERIFY(program.waitForLabel(QStringLiteral("label_newVer"), QStringLiteral("最新版本 ： v1.2.0")));
        QVERIFY2(tunnel.hosts().contains(QStringLiteral(LENS_SERVER_HOST) + QStringLiteral(":443")),
            qPrintable(tunnel.hosts().join(QLatin1Char(' '))));
        break;
    case FullUpdate: {
        // A lens's own pace (a real one needs at least 1 ms an exchange):
        // long enough for the window to show the bar moving.
        lens.setLatency(2000);
        QVERIFY(startUpdate(program));
        QVERIFY2(program.waitForNotice(kRestarting), qPrintable(program.transcript()));
        QVERIFY2(program.waitForProgress(100), qPrintable(program.transcript()));
        QCOMPARE(lens.lastStatus(), 5);
        QVERIFY(lens.holdsImage(image));
        QCOMPARE(lens.receivedImage(), image);
        QCOMPARE(lens.packetsReceived(), (image.size() + 55) / 56);
        const QList<int> progress = program.progress();
        // The bar is sampled, and the transfer no longer waits for the
        // window: its last sample may fall short of 100 (the final 100 % is
        // checked where every value is seen, in tst_lenssimulator).
        QVERIFY(progress.size() > 3);
        QVERIFY(progress.last() >= 50);
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress.at(i) >= progress.at(i - 1));
        // The lens restarts: off the bus and back, with its new version.
        QVERIFY(program.waitForPage(QStringLiteral("finished")));
        QVERIFY(program.waitForNotice(kSuccess));
        QCOMPARE(lens.restartCount(), 1);
        QCOMPARE(testbed.plugCount(), 2);
        QVERIFY2(
            program.waitForLabel(QStringLiteral("label_newVer_F"), QStringLiteral("当前镜头版本 ： V1.2.0")),
            qPrintable(program.transcript()));
        QVERIFY(!program.notices().contains(kDisconnected));
        // No failure notice, whatever its reason.
        for (const QString &notice : program.notices())
            QVERIFY2(!notice.startsWith(kFailure), qPrintable(notice));
        break;
    }
    case UnplugMidTransfer:
        lens.unplugAtPacket(120);
        QVERIFY(startUpdate(program));
        QVERIFY2(program.waitForNotice(kDisconnected), qPrintable(program.transcript()));
        QVERIFY(program.waitForPage(QStringLiteral("link")));
        QTRY_VERIFY(!testbed.isNodePresent());
        QCOMPARE(lens.packetsReceived(), 120);
        QCOMPARE(lens.receivedData(), image.left(120 * 56));
        QVERIFY(!program.notices().contains(kSuccess));
        lens.plug();
        QVERIFY(program.waitForOutput(kConnected, 2));
        QTRY_VERIFY_WITH_TIMEOUT(lens.lensInfoRequests() >= 2, 10000);
        QCOMPARE(testbed.plugCount(), 2);
        break;
    case UnplugAtRest:
        lens.unplug();
        QVERIFY2(program.waitForNotice(kDisconnected), qPrintable(program.transcript()));
        QVERIFY(program.waitForOutput(QStringLiteral("HID lens removed")));
        lens.setFirmwareVersion(QStringLiteral("V1.1.0"));
        lens.plug();
        QVERIFY(program.waitForOutput(kConnected, 2));
        QVERIFY(program.waitForLabel(QStringLiteral("label_nowVer"), QStringLiteral("当前版本 ： V1.1.0")));
        QCOMPARE(testbed.plugCount(), 2);
        break;
    case PluggedInLater:
        // Well before the safety pass: only the udev event can have found it.
        qInfo("information shown %lld ms after the lens was plugged in", sincePlug.elapsed());
        QVERIFY2(sincePlug.elapsed() < 6000, qPrintable(QString::number(sincePlug.elapsed())));
        QVERIFY2(program.otherOutput().contains(QLatin1String("udev: lens arrived")),
            qPrintable(program.otherOutput().right(2000)));
        lens.unplug();
        QVERIFY2(program.waitForNotice(kDisconnected), qPrintable(program.transcript()));
        QVERIFY(program.waitForOutput(QStringLiteral("HID lens removed")));
        break;
    case LensStopsAnswering:
        lens.setAcknowledging(false);
        QVERIFY(startUpdate(program));
        // The failure notice says why.
        QVERIFY2(program.waitForNotice(kFailure + QStringLiteral("镜头停止应答，固件没有传完。"), 30000),
            qPrintable(program.transcript()));
        QCOMPARE(lens.packetsReceived(), 1);
        QVERIFY(!program.notices().contains(kSuccess));
        break;
    case TerminatedMidTransfer:
    case HungUpMidTransfer: {
        const int packets = (image.size() + 55) / 56;
        // Slow enough that the signal comes in the middle.
        lens.setLatency(20000);
        QVERIFY(startUpdate(program));
        QTRY_VERIFY_WITH_TIMEOUT(lens.packetsReceived() >= packets / 4, 30000);
        const int signalNumber = scenario == TerminatedMidTransfer ? SIGTERM : SIGHUP;
        QVERIFY2(program.terminate(signalNumber), "the program did not end");
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(
            program.outputCount(QStringLiteral("received; closing")) == 1, qPrintable(program.otherOutput()));
        // Closed as by its close button: the transfer stopped where it
        // was, and the lens was never told to install a partial image.
        QVERIFY(lens.packetsReceived() < packets);
        QVERIFY(!lens.holdsImage(image));
        QVERIFY(lens.lastStatus() != 5);
        QVERIFY(!program.notices().contains(kSuccess));
        break;
    }
    }

    QVERIFY(program.quit());
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(!program.otherOutput().contains(QLatin1String("QObject::")), qPrintable(program.otherOutput()));
}

void tst_HidrawProgram::udiskWindow_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM mid-write: the window closes, no short Fw.dat, no FW.TMP") << int(SIGTERM);
    QTest::newRow("SIGHUP mid-write: the window closes, no short Fw.dat, no FW.TMP") << int(SIGHUP);
}

// The shipped window with a lens in U-disk mode on a mounted FAT volume:
// a signal in the middle of writing a large image stops the write.
void tst_HidrawProgram::udiskWindow()
{
    if (!skipReason.isEmpty())
        QSKIP(qPrintable(skipReason));
    QString reason;
    if (!UdiskLensVolume::canMount(&reason))
        QSKIP(qPrintable(reason));
    QFETCH(int, signalNumber);

    // No HID lens on the bus: only the volume's lens is attached.
    LensSimulator lens;
    HidrawLensTestbed testbed(&lens);
    QString why;
    if (!testbed.start(&why))
        QSKIP(qPrintable(why));
    lens.unplug();
    QTRY_VERIFY(!testbed.isNodePresent());

    UdiskLensVolume volume;
    QVERIFY2(volume.mount(tmp->filePath(QStringLiteral("volume")), qint64(40) << 20),
        qPrintable(volume.errorString()));
    QVERIFY(volume.writeDeviceInformation(kUdiskModel, QStringLiteral("V1.0.3")));
    volume.setExpectedFirmware(bigImage);
    bool onlyWholeImages = true;
    connect(&volume, &UdiskLensVolume::firmwareReceived, this,
        [&](const QByteArray &, bool accepted) { onlyWholeImages = onlyWholeImages && accepted; });
    volume.startLens();

    ShimmedProgram program;
    // Of the lens volumes mounted, the program sees only this one.
    QProcessEnvironment env = testbed.environment(environment(), { ShimmedProgram::shimLibrary() });
    env.insert(QStringLiteral("LENS_SHIM_KEEP_VOLUME"), volume.rootPath());
    QVERIFY(program.start(QStringLiteral(LENS_UPDATER), env, tunnel.address()));
    QVERIFY2(
        program.waitForLabel(QStringLiteral("label_model"), QStringLiteral("产品型号 ： ") + kUdiskModel),
        qPrintable(program.otherOutput()));
    QVERIFY2(startUpdate(program), qPrintable(program.transcript()));
    // Watched closely, without the event loop: the write runs on the
    // program's own thread and can be over within a few of its turns.
    const QByteArray temporary = QFile::encodeName(volume.filePath(QStringLiteral("FW.TMP")));
    const QByteArray final = QFile::encodeName(volume.filePath(QStringLiteral("Fw.dat")));
    QElapsedTimer clock;
    clock.start();
    struct stat st;
    qint64 written = 0;
    while (clock.elapsed() < 60000) {
        if (::stat(temporary.constData(), &st) == 0 && st.st_size >= (1 << 20)) {
            written = st.st_size;
            break;
        }
        if (::stat(final.constData(), &st) == 0)
            break;
        ::usleep(500);
    }
    qInfo("signal with %lld of %d bytes written", written, int(bigImage.size()));
    QVERIFY2(program.terminate(signalNumber), "the program did not end");
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(
        program.outputCount(QStringLiteral("received; closing")) == 1, qPrintable(program.otherOutput()));
    // No partial file; a Fw.dat only when whole (the signal came after the
    // rename on a slow machine), and then the lens takes it.
    QVERIFY2(!volume.entries().contains(QStringLiteral("FW.TMP")), qPrintable(volume.entries().join(' ')));
    if (volume.firmwareCount() == 0 && QFileInfo::exists(volume.filePath(QStringLiteral("Fw.dat"))))
        QCOMPARE(volume.readFile(QStringLiteral("Fw.dat")), bigImage);
    QVERIFY(onlyWholeImages);
    QVERIFY(!program.notices().contains(kSuccess));
}

// The command-line program over the same testbed: list, update against the
// local server (its address and CA given on the command line), list again.
void tst_HidrawProgram::commandLine()
{
#ifndef LENS_UPDATE_CLI
    QSKIP("the command-line program lens-update is not built in this tree");
#else
    if (!skipReason.isEmpty())
        QSKIP(qPrintable(skipReason));

    LensSimulator lens;
    lens.setVersionAfterUpdate(QStringLiteral("V1.2.0"));
    lens.setRestartTime(500);
    HidrawLensTestbed testbed(&lens);
    QString why;
    if (!testbed.start(&why))
        QSKIP(qPrintable(why));
    QProcessEnvironment env = testbed.environment(environment());
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LC_ALL"));

    // The testbed and the server are served by this event loop while it runs.
    const auto run = [&](const QStringList &arguments, QByteArray *out, QString *all) {
        QProcess cli;
        cli.setProcessEnvironment(env);
        QSignalSpy finished(&cli, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        cli.start(QStringLiteral(LENS_UPDATE_CLI),
            arguments
                + QStringList { QStringLiteral("--server"), server.origin(), QStringLiteral("--ca-file"),
                    ShimmedProgram::caFile(), QStringLiteral("--restart-timeout"), QStringLiteral("30"),
                    QStringLiteral("--volumes-under"), tmp->path() });
        cli.closeWriteChannel();
        const bool ended = cli.waitForStarted() && finished.wait(120000);
        *out = cli.readAllStandardOutput();
        *all = QString::fromUtf8(*out) + QLatin1Char('\n') + QString::fromUtf8(cli.readAllStandardError());
        if (!ended)
            cli.kill();
        return ended && cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    };
    const auto listed = [&](const QString &version) {
        QByteArray out;
        QString all;
        const int code = run({ QStringLiteral("list"), QStringLiteral("--json") }, &out, &all);
        QJsonParseError error;
        const QJsonObject root = QJsonDocument::fromJson(out, &error).object();
        const QJsonArray lenses = root.value(QStringLiteral("lenses")).toArray();
        const QJsonObject found = lenses.at(0).toObject();
        const bool ok = code == 0 && error.error == QJsonParseError::NoError && lenses.size() == 1
            && root.value(QStringLiteral("hidLensesAttached")).toInt() == 1
            && found.value(QStringLiteral("link")).toString() == QLatin1String("hid")
            && found.value(QStringLiteral("modelName")).toString() == kModel
            && found.value(QStringLiteral("modelCode")).toString() == kCode
            && found.value(QStringLiteral("serialNumber")).toString() == kSerial
            && found.value(QStringLiteral("version")).toString() == version;
        if (!ok)
            qWarning().noquote() << "exit code" << code << all;
        return ok;
    };

    QVERIFY(listed(QStringLiteral("V1.0.0")));

    QByteArray out;
    QString all;
    QCOMPARE(run({ QStringLiteral("update"), QStringLiteral("--yes") }, &out, &all), 0);
    for (const QString &text : { QStringLiteral("100.0 %"), QStringLiteral("Update successfully!"),
             QStringLiteral("Current lens version : V1.2.0") })
        QVERIFY2(
            all.contains(text), qPrintable(QStringLiteral("missing: ") + text + QLatin1Char('\n') + all));
    QCOMPARE(lens.lastStatus(), 5);
    QCOMPARE(lens.receivedImage(), image);
    QVERIFY(lens.holdsImage(image));
    QCOMPARE(lens.packetsReceived(), (image.size() + 55) / 56);
    QCOMPARE(lens.restartCount(), 1);
    QCOMPARE(testbed.plugCount(), 2);
    for (const QByteArray &report : lens.writtenReports()) {
        QCOMPARE(report.size(), 65);
        QCOMPARE(report.at(0), '\0');
    }

    QVERIFY(listed(QStringLiteral("V1.2.0")));
#endif
}

QTEST_GUILESS_MAIN(tst_HidrawProgram)
#include "tst_hidrawprogram.moc"
