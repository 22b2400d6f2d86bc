/*
 * Exercises UdiskDevice, which finds lens volumes among the mounted ones, reads their information
 * file and writes firmware images to them, along with the UdiskFiles writer beneath it. Tests give
 * the device either plain folders shown as FAT through a lister lambda, or real volumes mounted by
 * UdiskLensVolume and narrowed to this process's own mounts. Synchronous tests run one detection
 * pass directly on the test thread and check accessors and QSignalSpy counts. Asynchronous tests
 * use DeviceOnThread, which moves the device onto a worker thread and relays its signals back
 * through Relay in arrival order. Firmware results are read as the integer state the relay
 * delivers, plus what the simulated lens received or left on its volume.
 */
#include "tools/udisklens/udisklensvolume.h"
#include "udisk/udiskdevice.h"
#include "udisk/udiskfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Counts of "information file gone after N checks" lines from the device.
QMutex g_logMutex;
// Appended to under g_logMutex, because the device may log from its own thread while the test
// thread reads. Nothing ever clears it, so it holds the counts of every earlier test as well.
QList<int> g_takeChecks;
// Set once by initTestCase. Every message is passed on to it, so normal test output still appears.
QtMessageHandler g_previousHandler = nullptr;

// Runs on whichever thread logs. It only records; it never filters anything out.
void captureUdiskLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category is compared by content. Messages from any other category go straight to the
    // previous handler.
    if (qstrcmp(context.category, "lens.udisk") == 0) {
        // Compiled once and shared across calls. A message ending in "after 7 checks" appends 7; a
        // message without the phrase adds nothing.
        static const QRegularExpression checks(QStringLiteral("after (\\d+) checks"));
        const QRegularExpressionMatch m = checks.match(message);
        if (m.hasMatch()) {
            QMutexLocker locker(&g_logMutex);
            g_takeChecks.append(m.captured(1).toInt());
        }
    }
    // Reached for every message, matched or not, so captured lines still print.
    g_previousHandler(type, context, message);
}

// Returns a copy of the whole list. Callers note its size before an update and take mid(size)
// afterwards to see only their own lines.
QList<int> takeChecks()
{
    QMutexLocker locker(&g_logMutex);
    return g_takeChecks;
}

// The real volume list, narrowed to the lens volumes this process mounted,
// so that volumes of tests running beside this one are left alone. Their
// file system types are the platform's: the device itself must pass over
// the tmpfs ones.
QList<UdiskDevice::Volume> ownMountedVolumes()
{
    // With a temp path of /tmp and pid 1234 the prefix is "/tmp/udisklens-1234-". The trailing
    // dash stops pid 123 from matching the mounts of pid 1234.
    const QString prefix = QDir::tempPath() + QLatin1String("/udisklens-")
        + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-');
    QList<UdiskDevice::Volume> own;
    const QList<UdiskDevice::Volume> all = UdiskDevice::mountedVolumes();
    for (const UdiskDevice::Volume &volume : all) {
        // Keeps the order of the real mount table, which severalLensVolumesGetNothing relies on
        // when it compares against mount order.
        if (volume.rootPath.startsWith(prefix))
            own << volume;
    }
    return own;
}

// Roots are returned in the same order as the volumes given.
QStringList rootsOf(const QList<UdiskDevice::Volume> &volumes)
{
    QStringList roots;
    for (const UdiskDevice::Volume &volume : volumes)
        roots << volume.rootPath;
    return roots;
}

// Folders presented to the device as FAT volumes.
UdiskDevice::VolumeLister asFat(const QStringList &roots)
{
    // The roots are captured by value, so the lister is independent of the caller's list. Each
    // call builds a fresh list with every entry typed "vfat", so the device's file system check
    // passes them whatever they really sit on.
    return [roots] {
        QList<UdiskDevice::Volume> volumes;
        for (const QString &root : roots)
            volumes << UdiskDevice::Volume { root, QStringLiteral("vfat") };
        return volumes;
    };
}

// WriteOnly truncates any earlier file. The result is true only if the file opened and at least
// one byte was written. The file closes when the QFile goes out of scope.
bool writeInfo(const QString &root, const QString &name, const QString &version)
{
    QFile file(root + QLatin1String("/DeviceInformation.txt"));
    return file.open(QIODevice::WriteOnly)
        && file.write(UdiskLensVolume::deviceInformationText(name, version)) > 0;
}

// Collects the device's signals on the test thread, in arrival order.
class Relay : public QObject
{
    Q_OBJECT
public:
    // Has no parent and is built on the test thread, so its own slots and lambdas run in the test
    // thread's event loop while the device emits from its own thread.
    explicit Relay(UdiskDevice *device)
    {
        // Queued connections hand each emission over to the test thread. Re-emitting it as a Relay
        // signal lets a QSignalSpy on the test thread watch it.
        connect(device, &UdiskDevice::isUdiskModeConnecte, this, &Relay::connected, Qt::QueuedConnection);
        connect(device, &UdiskDevice::updateStateChanged, this, &Relay::state, Qt::QueuedConnection);
        // Same-thread lambdas, so events is only ever touched from the test thread.
        connect(this, &Relay::connected, this,
            [this](bool c) { events << (c ? QStringLiteral("connected") : QStringLiteral("gone")); });
        connect(this, &Relay::state, this, [this](int s) {
            events << QStringLiteral("state %1").arg(s);
            // Milliseconds since this Relay was built. lensTakesFirmware compares it against times
            // read from the same clock.
            stateClock = clock.elapsed();
        });
        // The clock starts here, so the times in stateClock and lensTakesFirmware count from the
        // relay's construction.
        clock.start();
    }
    // Entries such as "gone", "connected" and "state 0", in the order they arrived.
    QStringList events;
    QElapsedTimer clock;
    // Stays -1 until the first state arrives. After that it holds the time of the most recent one.
    qint64 stateClock = -1;
signals:
    void connected(bool connected);
    void state(int state);
};

// UdiskDevice as the window runs it: moved onto a thread of its own, its
// detection timer left on this thread.
class DeviceOnThread
{
public:
    // By default the device sees only this process's real mounts. It is moved before the thread
    // starts, so its queued slots always run on the worker.
    explicit DeviceOnThread(UdiskDevice::VolumeLister lister = ownMountedVolumes)
        : device(new UdiskDevice(std::move(lister)))
    {
        device->moveToThread(&thread);
        relay.reset(new Relay(device));
        thread.start();
    }
    // The interruption request reaches any update still running, and fullVolume uses the same flag
    // deliberately. Quit and wait stop the worker before the relay and device go, so the device is
    // deleted from the test thread only once none of its slots can be running.
    ~DeviceOnThread()
    {
        thread.requestInterruption();
        thread.quit();
        thread.wait();
        relay.reset();
        delete device;
    }
    // Returns at once. The slot is invoked by name on the worker thread, and the result arrives
    // later as Relay::state. Queued calls run one after another, which
    // secondUpdateWaitsForTheFirst relies on.
    void update(const QByteArray &firmware, const QString &volumeRoot)
    {
        QMetaObject::invokeMethod(device, "updateHandle", Qt::QueuedConnection, Q_ARG(QByteArray, firmware),
            Q_ARG(QString, volumeRoot));
    }
    // Goes to updateChecked instead, carrying an identity taken earlier from the volume so the
    // device can compare it with what is mounted now.
    void update(const QByteArray &firmware, const QString &volumeRoot, const UdiskFiles::VolumeIdentity &checked)
    {
        QMetaObject::invokeMethod(device, "updateChecked", Qt::QueuedConnection, Q_ARG(QByteArray, firmware),
            Q_ARG(QString, volumeRoot), Q_ARG(UdiskFiles::VolumeIdentity, checked));
    }

    // Declared before device and relay. By the time members are destroyed, the destructor body has
    // already stopped it.
    QThread thread;
    UdiskDevice *device;
    std::unique_ptr<Relay> relay;
};

// Byte i is (i*131 + i/251) & 0xff. For example i=1 gives 131, i=2 gives 262 & 0xff = 6, and i=251
// gives (32881 + 1) & 0xff = 114. Because 131 is odd the first term cycles every 256 bytes, and
// the i/251 term shifts that cycle, so a misplaced block shows up in a comparison.
QByteArray testImage(int size)
{
    QByteArray image(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 131 + i / 251) & 0xff);
    return image;
}

// A direct invocation by name runs one whole detection pass synchronously on the calling thread,
// with no event loop. QVERIFY inside this helper ends only the helper, so a missing slot fails the
// test without returning from the caller.
void runPass(UdiskDevice &device)
{
    QVERIFY(QMetaObject::invokeMethod(&device, "timerUdiskModeDetect", Qt::DirectConnection));
}

// Milliseconds. This is the upper bound for every asynchronous wait here.
const int kLongWait = 30000;

} // namespace

// A macro rather than a function because QSKIP has to return from the test function itself. The
// do/while(false) wrapper makes it behave as a single statement.
#define REQUIRE_MOUNT()                                                                                      \
    do {                                                                                                     \
        QString reason;                                                                                      \
        if (!UdiskLensVolume::canMount(&reason))                                                             \
            QSKIP(qPrintable(reason));                                                                       \
    } while (false)

// Slots run in declaration order. The ones that need real mounts skip when
// UdiskLensVolume::canMount fails, while the folder-based ones still run.
class TestUdiskDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Information file on plain folders and on mounted volumes.
    void parse_data();
    void parse();
    void parseOnMountedVolume_data() { parse_data(); }
    void parseOnMountedVolume();
    void infoFileThatIsNoFile_data();
    void infoFileThatIsNoFile();
    void valuesKeptWhenLensGoes();
    void lastLensVolumeWins();
    void accessorsAcrossThreads();

    // Detection on real mounts.
    void defaultListSeesNewMounts();
    void onlyFatVolumesAreLenses();
    void detectionFollowsTheVolume();

    // Firmware write.
    void noLensVolume_data();
    void noLensVolume();
    void lensTakesFirmware();
    void lensKeepsItsFileIsNowNotTaken();
    void lensComesBackWithNewVersion_data();
    void lensComesBackWithNewVersion();
    void readOnlyVolume();
    void fullVolume_data();
    void fullVolume();
    void zeroBytesAreNoUpdate();
    void stopAtAnyPointLeavesNoImage();
    void severalLensVolumesGetNothing_data();
    void severalLensVolumesGetNothing();
    void onlyTheCheckedLensIsWritten_data();
    void onlyTheCheckedLensIsWritten();
    void firmwareNameThatIsNoFile_data();
    void firmwareNameThatIsNoFile();
    void secondUpdateWaitsForTheFirst();
};

// Turns on debug output for lens.udisk so the "after N checks" lines are emitted, then installs
// the capturing handler once for the whole run.
void TestUdiskDevice::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("lens.udisk.debug=true"));
    g_previousHandler = qInstallMessageHandler(captureUdiskLog);
}

// The name is the first line minus its first 20 characters, and the version is the fourth line
// minus its first 18. mid supplies lines two and three. The code is empty for names the device
// does not know as a model.
void TestUdiskDevice::parse_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("code");

    const QByteArray lead1 = "Lens model        : "; // 20 characters
    const QByteArray lead4 = "Firmware version: "; // 18 characters
    // Several rows depend on these exact lead lengths, so they are checked before any row is
    // built.
    QCOMPARE(lead1.size(), 20);
    QCOMPARE(lead4.size(), 18);
    const QByteArray mid = "Hardware revision : H1.0\nLoader            : B1.2\n";

    // The text the lens helper itself writes must parse back to the values it was given.
    QTest::newRow("as the lens writes it")
        << UdiskLensVolume::deviceInformationText(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.0.3"))
        << "AF 56mm F1.8 Z"
        << "V1.0.3"
        << "58G31";
    QTest::newRow("LF line ends") << QByteArray(
        lead1 + "AF 56mm F1.8 Z\n" + mid + lead4 + "V1.0.3\nMode : U-disk\n")
                                  << "AF 56mm F1.8 Z"
                                  << "V1.0.3"
                                  << "58G31";
    QTest::newRow("four lines, no final line end")
        << QByteArray(lead1 + "AF 56mm F1.8 Z\n" + mid + lead4 + "V1.0.3") << "AF 56mm F1.8 Z"
        << "V1.0.3"
        << "58G31";
    // Spaces and tabs around a value, and a CR before the LF, are trimmed. The name still maps to
    // its code.
    QTest::newRow("white space around values")
        << QByteArray(lead1 + "  \t AF 56mm F1.8 Z \t \r\n" + mid + lead4 + " \tV1.0.3  \r\n")
        << "AF 56mm F1.8 Z"
        << "V1.0.3"
        << "58G31";
    // Inner runs of spaces stay as they are. The double space makes the name no known model, so
    // the code is empty.
    QTest::newRow("white space inside values kept")
        << QByteArray(lead1 + "AF  56mm F1.8 Z\r\n" + mid + lead4 + "V1.0 beta 2\r\n") << "AF  56mm F1.8 Z"
        << "V1.0 beta 2"
        << "";
    // Boundary cases: exactly the 20-character lead yields an empty name; one character more, in
    // the 21-character row, yields "Q".
    QTest::newRow("first line of 20 characters")
        << QByteArray(lead1 + "\r\n" + mid + lead4 + "V1.0.3\r\n") << ""
        << "V1.0.3"
        << "";
    // A line shorter than the lead gives no name. It is not cut at a colon either.
    QTest::newRow("first line shorter than its lead")
        << QByteArray("Lens: AF 56mm\r\n" + mid + lead4 + "V1.0.3\r\n") << ""
        << "V1.0.3"
        << "";
    QTest::newRow("first line of 21 characters")
        << QByteArray(lead1 + "Q\r\n" + mid + lead4 + "V1.0.3\r\n") << "Q"
        << "V1.0.3"
        << "";
    // The same boundary for the version: an 18-character fourth line gives an empty version, while
    // the name and code still parse.
    QTest::newRow("fourth line of 18 characters")
        << QByteArray(lead1 + "AF 56mm F1.8 Z\r\n" + mid + lead4 + "\r\n") << "AF 56mm F1.8 Z"
        << ""
        << "58G31";
    // With no fourth line the version is empty, but the first line is still read.
    QTest::newRow("three lines") << QByteArray(lead1 + "AF 56mm F1.8 Z\r\n" + mid) << "AF 56mm F1.8 Z"
                                 << ""
                                 << "58G31";
    QTest::newRow("one line") << QByteArray(lead1 + "AF 56mm F1.8 Z") << "AF 56mm F1.8 Z"
                              << ""
                              << "58G31";
    // An empty file gives no values, yet checkParse still expects the volume to count as a lens.
    QTest::newRow("empty file") << QByteArray() << ""
                                << ""
                                << "";
    // A zero byte ends the line's value: "AF 56mm F1.8 Z\0junk" yields the name alone, and the
    // same happens for the version.
    QTest::newRow("zero byte ends a line") << QByteArray(lead1 + "AF 56mm F1.8 Z" + QByteArray(1, '\0')
        + "junk\r\n" + mid + lead4 + "V1.0.3" + QByteArray(1, '\0') + "\r\n")
                                           << "AF 56mm F1.8 Z"
                                           << "V1.0.3"
                                           << "58G31";
    // The second version text sits on the sixth line and must not replace the fourth line's value.
    QTest::newRow("lines after the fifth ignored")
        << QByteArray(lead1 + "AF 56mm F1.8 Z\r\n" + mid + lead4 + "V1.0.3\r\nfive\r\n" + lead4 + "V9\r\n")
        << "AF 56mm F1.8 Z"
        << "V1.0.3"
        << "58G31";
    // The test runs with a UTF-8 locale, so the local code page is UTF-8;
    // leads count characters, not bytes.
    QTest::newRow("local code page") << QByteArray(lead1 + "镜头 AF 35mm\r\n" + mid + lead4 + "V2.0\r\n")
                                     << "镜头 AF 35mm"
                                     << "V2.0"
                                     << "";
    // Twenty wide characters take three bytes each in UTF-8, 60 bytes in all. Because the lead is
    // cut by characters, exactly the name remains.
    QTest::newRow("lead of wide characters")
        << QByteArray(QString(20, QChar(0x578B)).toUtf8() + "AF 56mm F1.8 Z\r\n" + mid + lead4 + "V2.0\r\n")
        << "AF 56mm F1.8 Z"
        << "V2.0"
        << "58G31";
    // A lens writes a few short lines; a larger file is not read at all,
    // yet still shows a lens, of no known model.
    const QByteArray longLine = lead1 + QByteArray(3900, 'x') + "\r\n" + mid + lead4 + "V1.0.3\r\n";
    // The whole file stays within the 4096-byte limit, so even a 3900-character first line is read
    // in full.
    QTest::newRow("long first line, file within 4 KiB")
        << longLine << QString(3900, QLatin1Char('x')) << "V1.0.3"
        << "";
    // Pads with 'y' up to exactly 4096 bytes. The padding forms the fifth line, which affects no
    // value.
    const QByteArray exact = longLine + QByteArray(4096 - longLine.size(), 'y');
    QTest::newRow("file of exactly 4 KiB") << exact << QString(3900, QLatin1Char('x')) << "V1.0.3"
                                           << "";
    // At 4097 bytes the file is not read at all. Every value is empty, but checkParse still finds
    // a lens.
    QTest::newRow("file one byte over 4 KiB") << QByteArray(exact + "y") << ""
                                              << ""
                                              << "";
    QTest::newRow("oversized file") << QByteArray(
        lead1 + "AF 56mm F1.8 Z\r\n" + mid + lead4 + "V1.0.3\r\n" + QByteArray(64 * 1024, 'z'))
                                    << ""
                                    << ""
                                    << "";
}

// QFETCH works in this helper because it is called from a test function while a data row is
// current. The lister decides which roots one pass sees.
static void checkParse(
    const UdiskDevice::VolumeLister &lister, const QString &root, const QByteArray &contents)
{
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(QString, code);

    QFile file(root + QLatin1String("/DeviceInformation.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A short write would make the case test something else, so the byte count must match exactly.
    QCOMPARE(file.write(contents), qint64(contents.size()));
    file.close();

    UdiskDevice device(lister);
    QSignalSpy connected(&device, &UdiskDevice::isUdiskModeConnecte);
    runPass(device);
    // Exactly one report per pass, and it is "connected" whatever was parsed, even when every
    // value is empty.
    QCOMPARE(connected.size(), 1);
    QCOMPARE(connected.at(0).at(0).toBool(), true);
    QCOMPARE(device.volumeRoot(), root);
    QCOMPARE(device.lensVolumeCount(), 1);
    QCOMPARE(device.modelName(), name);
    QCOMPARE(device.firmwareVersion(), version);
    QCOMPARE(device.modelCode(), code);
}

void TestUdiskDevice::parse()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir empty, lens;
    QVERIFY(empty.isValid() && lens.isValid());
    // The empty folder comes first and has no information file. A count of 1 shows a folder
    // without the file is no lens.
    checkParse(asFat({ empty.path(), lens.path() }), lens.path(), contents);
}

void TestUdiskDevice::parseOnMountedVolume()
{
    REQUIRE_MOUNT();
    QFETCH(QByteArray, contents);
    UdiskLensVolume volume;
    // 1 << 20 is a 1 MiB volume.
    QVERIFY2(volume.mount(1 << 20), qPrintable(volume.errorString()));
    // Here the real mount table and real file system type are used instead of a folder labelled
    // vfat.
    checkParse(ownMountedVolumes, volume.rootPath(), contents);
}

void TestUdiskDevice::infoFileThatIsNoFile_data()
{
    // What sits under the name, and whether the volume then counts as a
    // lens (of no known model) or not at all.
    QTest::addColumn<QString>("kind");
    // When found is true the volume still counts as a lens, though with no values read.
    QTest::addColumn<bool>("found");
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("symlink to a lens's file") << "symlink" << false;
    QTest::newRow("dangling symlink") << "dangling" << false;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("character device") << "device" << false;
    QTest::newRow("file of another volume mounted over it (FAT)") << "bind" << false;
    QTest::newRow("FIFO mounted over it (FAT)") << "bindfifo" << false;
    QTest::newRow("oversized regular file") << "oversized" << true;
}

void TestUdiskDevice::infoFileThatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, found);

    QTemporaryDir good, outside;
    QVERIFY(good.isValid() && outside.isValid());
    // The good lens is listed before the bad volume in the second order. If the device followed a
    // bad entry to the outside file, the name "AF 16mm F1.2 XF Pro" would show up instead.
    QVERIFY(writeInfo(good.path(), QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1")));
    const QString outsideInfo = outside.filePath(QStringLiteral("DeviceInformation.txt"));
    QVERIFY(writeInfo(outside.path(), QStringLiteral("AF 16mm F1.2 XF Pro"), QStringLiteral("V9")));
    const QString fifo = outside.filePath(QStringLiteral("fifo"));
    // This FIFO lives outside and is the target that the bindfifo row mounts over the name.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // The hostile volume: a folder shown as FAT, or a real FAT volume for
    // the mounts.
    QTemporaryDir plain;
    QVERIFY(plain.isValid());
    UdiskLensVolume volume;
    QString bad = plain.path();
    const QString badInfo = bad + QLatin1String("/DeviceInformation.txt");
    const QByteArray badPath = QFile::encodeName(badInfo);
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(bad).mkdir(QStringLiteral("DeviceInformation.txt")));
    } else if (kind == QLatin1String("symlink")) {
        QVERIFY(QFile::link(outsideInfo, badInfo));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("none")), badInfo));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(badPath.constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        // Needs privileges in many environments. When creating the node fails, the row is skipped
        // rather than failed.
        if (::mknod(badPath.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) // like /dev/null
            QSKIP("cannot make a device node here");
    } else if (kind == QLatin1String("oversized")) {
        QFile file(badInfo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(UdiskLensVolume::deviceInformationText(
            QStringLiteral("AF 16mm F1.2 XF Pro"), QStringLiteral("V9")));
        // MaxInfoFileBytes spaces follow valid text, so the file is over the limit even though its
        // start parses. It counts as a lens with no values.
        file.write(QByteArray(UdiskDevice::MaxInfoFileBytes, ' '));
    } else {
        // Only the bind rows need a real FAT volume, so the mount check sits here and the other
        // kinds run without mount support.
        REQUIRE_MOUNT();
        QVERIFY2(volume.mount(1 << 20), qPrintable(volume.errorString()));
        bad = volume.rootPath();
        QVERIFY2(volume.bindOver(QStringLiteral("DeviceInformation.txt"),
                     kind == QLatin1String("bind") ? outsideInfo : fifo),
            qPrintable(volume.errorString()));
    }

    // Alone, and listed after a real lens whose values it must not replace.
    const QList<QStringList> orders { { bad }, { good.path(), bad } };
    for (const QStringList &order : orders) {
        // Empty when the bad volume is listed alone.
        const QString goodRoot = order.size() > 1 ? order.first() : QString();
        UdiskDevice device(asFat(order));
        QSignalSpy connected(&device, &UdiskDevice::isUdiskModeConnecte);
        QElapsedTimer clock;
        clock.start();
        runPass(device);
        // Opening a FIFO for reading blocks until a writer appears, so a pass that opened one
        // would not finish within 2 s.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        QCOMPARE(connected.size(), 1);
        // Alone, the bad volume gives "connected" only when found. After the good lens the answer
        // is always "connected".
        QCOMPARE(connected.at(0).at(0).toBool(), found || order.size() > 1);
        // For example, folder after good gives 2 − 1 = 1 with the good root. Oversized after good
        // gives 2 − 0 = 2, and the later, bad root wins.
        QCOMPARE(device.lensVolumeCount(), order.size() - (found ? 0 : 1));
        if (found) {
            QCOMPARE(device.volumeRoot(), bad);
            QCOMPARE(device.modelName(), QString());
            QCOMPARE(device.firmwareVersion(), QString());
        } else {
            QCOMPARE(device.volumeRoot(), goodRoot);
            // When the bad volume is alone and not found, no name may be reported at all.
            QCOMPARE(device.modelName(), goodRoot.isEmpty() ? QString() : QStringLiteral("AF 56mm F1.8 Z"));
        }
    }
}

void TestUdiskDevice::valuesKeptWhenLensGoes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString info = dir.filePath(QStringLiteral("DeviceInformation.txt"));
    UdiskDevice device(asFat({ dir.path() }));
    QSignalSpy connected(&device, &UdiskDevice::isUdiskModeConnecte);

    runPass(device);
    // Even the first pass, with no lens yet, reports once, as "gone".
    QCOMPARE(connected.takeFirst().at(0).toBool(), false);
    QVERIFY(device.modelName().isEmpty());
    QVERIFY(device.firmwareVersion().isEmpty());
    QVERIFY(device.modelCode().isEmpty());

    QFile file(info);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        UdiskLensVolume::deviceInformationText(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.2")));
    file.close();
    runPass(device);
    // Writing the file turns the same folder into a lens on the next pass.
    QCOMPARE(connected.takeFirst().at(0).toBool(), true);

    QVERIFY(QFile::remove(info));
    runPass(device);
    // A pass that finds what the last one told says nothing.
    runPass(device);
    // Only the first of the two passes after removal reported anything.
    QCOMPARE(connected.size(), 1);
    QCOMPARE(connected.at(0).at(0).toBool(), false);
    // The last lens's values outlive it, while its root and the lens count reset.
    QCOMPARE(device.modelName(), QStringLiteral("AF 56mm F1.8 Z"));
    QCOMPARE(device.firmwareVersion(), QStringLiteral("V1.2"));
    QCOMPARE(device.modelCode(), QStringLiteral("58G31"));
    QCOMPARE(device.volumeRoot(), QString());
    QCOMPARE(device.lensVolumeCount(), 0);
}

void TestUdiskDevice::lastLensVolumeWins()
{
    QTemporaryDir a, b, none;
    QVERIFY(a.isValid() && b.isValid() && none.isValid());
    for (auto [dir, name] : { std::pair<QTemporaryDir *, const char *> { &a, "AF 56mm F1.8 Z" },
             std::pair<QTemporaryDir *, const char *> { &b, "AF 16mm F1.2 XF Pro" } }) {
        QFile file(dir->filePath(QStringLiteral("DeviceInformation.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The version is the name's last two characters. "AF 16mm F1.2 XF Pro" gives "ro", and "AF
        // 56mm F1.8 Z" gives " Z", which trimming turns into "Z".
        file.write(UdiskLensVolume::deviceInformationText(QLatin1String(name), QLatin1String(name).right(2)));
    }
    QStringList order { a.path(), b.path(), none.path() };
    // order is captured by reference, so reassigning it below changes what the next pass sees.
    UdiskDevice device([&] { return asFat(order)(); });
    runPass(device);
    // none has no file. Two lenses are counted, and the later one, b, supplies the values.
    QCOMPARE(device.lensVolumeCount(), 2);
    QCOMPARE(device.volumeRoot(), b.path());
    QCOMPARE(device.modelName(), QStringLiteral("AF 16mm F1.2 XF Pro"));
    QCOMPARE(device.firmwareVersion(), QStringLiteral("ro"));
    QCOMPARE(device.modelCode(), QStringLiteral("73U45"));
    // Reversed, a is now last and wins. none is dropped from the list.
    order = QStringList { b.path(), a.path() };
    runPass(device);
    QCOMPARE(device.volumeRoot(), a.path());
    QCOMPARE(device.modelName(), QStringLiteral("AF 56mm F1.8 Z"));
    QCOMPARE(device.firmwareVersion(), QStringLiteral("Z"));
}

void TestUdiskDevice::accessorsAcrossThreads()
{
    // Passes on the device's thread alternate between two lenses while this
    // thread reads; every value read must be one a pass stored.
    QTemporaryDir a, b;
    QVERIFY(a.isValid() && b.isValid());
    const QString nameA = QStringLiteral("AF 56mm F1.8 Z"), nameB = QStringLiteral("AF 16mm F1.2 XF Pro");
    for (auto [dir, name] : { std::pair<QTemporaryDir *, QString> { &a, nameA },
             std::pair<QTemporaryDir *, QString> { &b, nameB } }) {
        QFile file(dir->filePath(QStringLiteral("DeviceInformation.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(UdiskLensVolume::deviceInformationText(name, name + QLatin1String(" v")));
    }
    // Atomic because the lister runs on the worker thread while the final check reads it on this
    // thread.
    std::atomic<int> passes { 0 };
    const QString pathA = a.path(), pathB = b.path();
    // passes 0 gives pathB, 1 gives pathA, and so on. Each pass sees exactly one lens, so stored
    // values flip on every pass.
    DeviceOnThread run([&passes, pathA, pathB] { return asFat({ (passes++ % 2) ? pathA : pathB })(); });
    std::atomic<bool> done { false };
    // Queued, so the lambda runs on the device's thread and drives 400 passes there, back to back,
    // while this thread reads.
    QMetaObject::invokeMethod(
        run.device,
        [&run, &done] {
            for (int i = 0; i < 400; ++i)
                QMetaObject::invokeMethod(run.device, "timerUdiskModeDetect", Qt::DirectConnection);
            // Set after the last pass. It is atomic because the loop below polls it from the other
            // thread.
            done = true;
        },
        Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    // The four accessors are read one at a time, so each value is checked on its own and not
    // against the others.
    while (!done) {
        const QString name = run.device->modelName();
        const QString version = run.device->firmwareVersion();
        const QString code = run.device->modelCode();
        const QString root = run.device->volumeRoot();
        QVERIFY(root.isEmpty() || root == pathA || root == pathB);
        QVERIFY(name.isEmpty() || name == nameA || name == nameB);
        QVERIFY(version.isEmpty() || version == nameA + QLatin1String(" v")
            || version == nameB + QLatin1String(" v"));
        // Each model name has one expected code.
        QVERIFY(code.isEmpty() || code == QLatin1String("58G31") || code == QLatin1String("73U45"));
        // Bounds the loop in case the queued lambda never runs.
        QVERIFY(clock.elapsed() < kLongWait);
    }
    // At least 400, since the device's own detection on its thread may call the lister as well.
    QVERIFY(passes >= 400);
}

void TestUdiskDevice::defaultListSeesNewMounts()
{
    REQUIRE_MOUNT();
    // The real mount table is never empty. This also exercises the default lister with no
    // filtering.
    QVERIFY(!UdiskDevice::mountedVolumes().isEmpty());
    UdiskLensVolume fat, tmpfs(UdiskLensVolume::Tmpfs);
    QVERIFY2(fat.mount(1 << 20), qPrintable(fat.errorString()));
    QVERIFY2(tmpfs.mount(1 << 20), qPrintable(tmpfs.errorString()));
    // Collects every entry at that root, so a volume listed twice would show up as two types.
    const auto typeOf = [](const QString &root) {
        QStringList types;
        const QList<UdiskDevice::Volume> all = UdiskDevice::mountedVolumes();
        for (const UdiskDevice::Volume &volume : all) {
            if (volume.rootPath == root)
                types << volume.fileSystemType;
        }
        return types;
    };
    // The FAT helper mounts through FUSE under this type, and the device must accept it as a lens
    // file system while rejecting tmpfs.
    QCOMPARE(typeOf(fat.rootPath()), QStringList { QStringLiteral("fuse.fusefat") });
    QCOMPARE(typeOf(tmpfs.rootPath()), QStringList { QStringLiteral("tmpfs") });
    QVERIFY(UdiskDevice::isLensFileSystem(QStringLiteral("fuse.fusefat")));
    QVERIFY(!UdiskDevice::isLensFileSystem(QStringLiteral("tmpfs")));
    // A read-only volume stacked onto itself is still one volume.
    QVERIFY(fat.setReadOnly(true));
    QCOMPARE(typeOf(fat.rootPath()), QStringList { QStringLiteral("fuse.fusefat") });
    const QString root = fat.rootPath();
    QVERIFY(fat.unmount());
    // After unmounting, the root has no entry left.
    QVERIFY(typeOf(root).isEmpty());
}

void TestUdiskDevice::onlyFatVolumesAreLenses()
{
    REQUIRE_MOUNT();
    // A tmpfs "lens" on either side of a FAT one, mounted in this order.
    UdiskLensVolume before(UdiskLensVolume::Tmpfs), fat, after(UdiskLensVolume::Tmpfs);
    // Mounted in the order before, fat, after, so the FAT volume sits between the two tmpfs ones
    // in the table.
    for (UdiskLensVolume *volume : { &before, &fat, &after })
        QVERIFY2(volume->mount(1 << 20), qPrintable(volume->errorString()));
    QVERIFY(before.writeDeviceInformation(QStringLiteral("AF 85mm F1.4 X"), QStringLiteral("V7.0")));
    QVERIFY(after.writeDeviceInformation(QStringLiteral("AF 16mm F1.2 XF Pro"), QStringLiteral("V8.0")));

    UdiskDevice device(ownMountedVolumes);
    QSignalSpy connected(&device, &UdiskDevice::isUdiskModeConnecte);
    runPass(device);
    // Both tmpfs volumes hold valid information files, yet the first pass still finds no lens.
    QCOMPARE(connected.takeFirst().at(0).toBool(), false);
    QCOMPARE(device.modelName(), QString());

    // Only the FAT volume's file makes a lens, and its values are the ones stored.
    QVERIFY(fat.writeDeviceInformation(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.0.3")));
    runPass(device);
    QCOMPARE(connected.takeFirst().at(0).toBool(), true);
    QCOMPARE(device.lensVolumeCount(), 1);
    QCOMPARE(device.volumeRoot(), fat.rootPath());
    QCOMPARE(device.modelName(), QStringLiteral("AF 56mm F1.8 Z"));
    QCOMPARE(device.firmwareVersion(), QStringLiteral("V1.0.3"));
}

void TestUdiskDevice::detectionFollowsTheVolume()
{
    REQUIRE_MOUNT();
    DeviceOnThread run;
    QSignalSpy connected(run.relay.get(), &Relay::connected);
    // Reported once at start.
    QTRY_VERIFY_WITH_TIMEOUT(connected.size() >= 1, kLongWait);
    QCOMPARE(connected.last().at(0).toBool(), false);
#ifdef Q_OS_LINUX
    // On Linux the device switches to watching mount-table events, and the checks below assume it
    // has done so.
    QTRY_VERIFY_WITH_TIMEOUT(run.device->detectsByEvents(), kLongWait);
    {
        // No clock: while the mount table stays as it is, no pass runs.
        // Mounts by other programs meanwhile are counted and allowed for.
        QFile table(QStringLiteral("/proc/self/mounts"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        // Linux flags a change to the mount table as an exceptional condition on an open
        // /proc/self/mounts, so each activation counts one change.
        QSocketNotifier changed(int(table.handle()), QSocketNotifier::Exception);
        int changes = 0;
        connect(&changed, &QSocketNotifier::activated, this, [&changes] { ++changes; });
        const int before = connected.size();
        QTest::qWait(4 * UdiskDevice::DetectIntervalMs);
        qInfo("%d passes while the mount table changed %d times", connected.size() - before, changes);
        // Allows up to three reports per table change. With no changes in four intervals, no
        // report is allowed.
        QVERIFY(connected.size() - before <= 3 * changes);
    }
#endif

    // Mounted after the device started: seen through the mount table.
    UdiskLensVolume volume;
    QVERIFY2(volume.mount(1 << 20), qPrintable(volume.errorString()));
    QVERIFY(volume.writeDeviceInformation(QStringLiteral("AF 16mm F1.2 XF Pro"), QStringLiteral("V2.1.0")));
    // The file is seen as soon as it exists, perhaps before its last byte:
    // wait for the pass that read it whole.
    QTRY_VERIFY_WITH_TIMEOUT(connected.last().at(0).toBool(), kLongWait);
    QTRY_COMPARE_WITH_TIMEOUT(run.device->modelName(), QStringLiteral("AF 16mm F1.2 XF Pro"), kLongWait);
    QTRY_COMPARE_WITH_TIMEOUT(run.device->firmwareVersion(), QStringLiteral("V2.1.0"), kLongWait);
    QCOMPARE(run.device->modelCode(), QStringLiteral("73U45"));

    QVERIFY(volume.removeDeviceInformation());
    // Removing the file alone, with the volume still mounted, turns detection to "gone".
    QTRY_VERIFY_WITH_TIMEOUT(!connected.last().at(0).toBool(), kLongWait);

    QVERIFY(volume.writeDeviceInformation(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.0.0")));
    // A new file on the same volume is picked up again, now with the other model's code.
    QTRY_VERIFY_WITH_TIMEOUT(connected.last().at(0).toBool(), kLongWait);
    QTRY_COMPARE_WITH_TIMEOUT(run.device->modelCode(), QStringLiteral("58G31"), kLongWait);

    // Unplugged with its file: the volume leaves the list.
    QVERIFY(volume.unmount());
    QTRY_VERIFY_WITH_TIMEOUT(!connected.last().at(0).toBool(), kLongWait);
    // Values survive the unmount, as in valuesKeptWhenLensGoes.
    QCOMPARE(run.device->modelName(), QStringLiteral("AF 56mm F1.8 Z"));
    QCOMPARE(run.device->firmwareVersion(), QStringLiteral("V1.0.0"));
}

void TestUdiskDevice::noLensVolume_data()
{
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<int>("state");
    // With no lens present, empty firmware and real bytes give different states: 4 and 5.
    // zeroBytesAreNoUpdate expects yet another state when a lens is present.
    QTest::newRow("no bytes") << QByteArray() << 4;
    QTest::newRow("bytes") << testImage(1000) << 5;
}

void TestUdiskDevice::noLensVolume()
{
    QFETCH(QByteArray, firmware);
    QFETCH(int, state);

    // A plain folder and, where possible, a mounted volume, neither a lens.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    UdiskLensVolume volume;
    // The folder is always used, and a mounted volume is added when possible. The update names the
    // last root, so it targets the mounted volume when there is one.
    QStringList roots { folder.path() };
    QString reason;
    if (UdiskLensVolume::canMount(&reason)) {
        QVERIFY2(volume.mount(1 << 20), qPrintable(volume.errorString()));
        roots << volume.rootPath();
    }
    // Both roots are shown as vfat, so only the missing information file keeps them from being
    // lenses.
    DeviceOnThread run(asFat(roots));
    QSignalSpy states(run.relay.get(), &Relay::state);
    run.update(firmware, roots.last());
    QVERIFY(states.wait(kLongWait));
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.at(0).at(0).toInt(), state);
    QVERIFY(QDir(folder.path()).isEmpty());
    // Neither root gained any file.
    QVERIFY(volume.entries().isEmpty());
}

void TestUdiskDevice::lensTakesFirmware()
{
    REQUIRE_MOUNT();
    const QByteArray image = testImage(300 * 1024 + 17);
    UdiskLensVolume lens;
    QVERIFY2(lens.mount(1 << 20), qPrintable(lens.errorString()));
    QVERIFY(lens.writeDeviceInformation(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.0.3")));
    // The lens compares what it receives with this image and removes its information file 200 ms
    // after taking it.
    lens.setExpectedFirmware(image);
    lens.setTakeDelay(200);
    lens.startLens();

    DeviceOnThread run;
    QSignalSpy states(run.relay.get(), &Relay::state);
    // Read from the relay's clock so it can be subtracted from stateClock.
    qint64 removedAt = -1;
    connect(&lens, &UdiskLensVolume::deviceInformationRemoved, this,
        [&] { removedAt = run.relay->clock.elapsed(); });
    // Counts from earlier tests stay in the list, so only lines after this point are examined.
    const int checksBefore = takeChecks().size();

    run.update(image, lens.rootPath());
    QVERIFY(states.wait(kLongWait));
    QCOMPARE(states.at(0).at(0).toInt(), 0);
    QCOMPARE(lens.firmwareCount(), 1);
    QCOMPARE(lens.receivedFirmware(), image);

    // The wait ended on the file going, then paused a full second, with
    // detection running all the while.
    QVERIFY(removedAt >= 0);
    // At least 990 ms separate the file's removal from the state's arrival on the same clock.
    QVERIFY2(run.relay->stateClock - removedAt >= 990,
        qPrintable(QStringLiteral("%1 ms").arg(run.relay->stateClock - removedAt)));
    const QStringList events = run.relay->events;
    const int stateAt = events.indexOf(QStringLiteral("state 0"));
    // A "gone" report must arrive before "state 0", showing that detection ran during the pause.
    QVERIFY(events.mid(0, stateAt).contains(QStringLiteral("gone")));

    const QList<int> checks = takeChecks().mid(checksBefore);
    QCOMPARE(checks.size(), 1);
    // The lens removes its file 200 ms after the write, and a check every
    // 50 ms sees it gone soon after. Each check asks the volume from a child
    // process, whose start costs more under a sanitizer or on a loaded
    // machine: only how long the wait ran on after the file went is bounded.
    qInfo("information file gone after %d checks", checks.at(0));
    QVERIFY2(checks.at(0) >= 1 && checks.at(0) <= 8, qPrintable(QString::number(checks.at(0))));
}

void TestUdiskDevice::lensKeepsItsFileIsNowNotTaken()
{
    REQUIRE_MOUNT();
    const QByteArray image = testImage(200 * 1024 + 5);
    UdiskLensVolume lens;
    QVERIFY2(lens.mount(1 << 20), qPrintable(lens.errorString()));
    QVERIFY(lens.writeDeviceInformation(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.0.3")));
    // With a delay of -1 the lens never takes the file, so the wait has to run out.
    lens.setTakeDelay(-1);
    lens.startLens();

    DeviceOnThread run;
    QSignalSpy states(run.relay.get(), &Relay::state);
    const int checksBefore = takeChecks().size();
    run.update(image, lens.rootPath());
    QVERIFY(states.wait(kLongWait));
    // Not taken within the wait: not updated; the file stays for the lens.
    QCOMPARE(states.at(0).at(0).toInt(), int(UdiskDevice::UpdateNotTaken));
    // Exactly 160 checks: the wait that gives up ends on a count of checks and not on a clock.
    QCOMPARE(takeChecks().mid(checksBefore), QList<int> { 160 });
    // The lens saw the whole image written even though it never took it.
    QCOMPARE(lens.receivedFirmware(), image);
    QVERIFY(lens.hasDeviceInformation());
    QCOMPARE(
        lens.entries(), (QStringList { QStringLiteral("DeviceInformation.txt"), QStringLiteral("Fw.dat") }));
    // On the FAT image itself, whole and alone.
    QVERIFY2(lens.replug(), qPrintable(lens.errorString()));
    QCOMPARE(lens.readFile(QStringLiteral("Fw.dat")), image);
    QCOMPARE(
        lens.entries(), (QStringList { QStringLiteral("DeviceInformation.txt"), QStringLiteral("Fw.dat") }));
}

void TestUdiskDevice::lensComesBackWithNewVersion_data()
{
    QTest::addColumn<int>("awayMs");
    QTest::newRow("away for a while") << 300;
    // As when a volume that hangs holds up the looks meanwhile.
    QTest::newRow("back before the next look, its file written anew") << 0;
}

void TestUdiskDevice::lensComesBackWithNewVersion()
{
    REQUIRE_MOUNT();
    QFETCH(int, awayMs);
    const QByteArray image = testImage(64 * 1024);
    UdiskLensVolume lens;
    QVERIFY2(lens.mount(1 << 20), qPrintable(lens.errorString()));
    QVERIFY(lens.writeDeviceInformation(QStringLiteral("AF 16mm F1.2 XF Pro"), QStringLiteral("V1.0.0")));
    lens.setTakeDelay(100);
    // After taking the image, the lens comes back with version V1.1.0 after awayMs milliseconds.
    lens.setComeBack(QStringLiteral("V1.1.0"), awayMs);
    lens.startLens();

    DeviceOnThread run;
    QSignalSpy states(run.relay.get(), &Relay::state);
    QSignalSpy back(&lens, &UdiskLensVolume::cameBack);
    // The device must first have read V1.0.0, so that seeing V1.1.0 later proves it read the file
    // again.
    QTRY_COMPARE_WITH_TIMEOUT(run.device->firmwareVersion(), QStringLiteral("V1.0.0"), kLongWait);
    run.update(image, lens.rootPath());
    QVERIFY(states.wait(kLongWait));
    QCOMPARE(states.at(0).at(0).toInt(), 0);
    // cameBack may have fired before the spy started waiting, so a count already at one is
    // accepted.
    QVERIFY(back.size() == 1 || back.wait(kLongWait));
    QTRY_COMPARE_WITH_TIMEOUT(run.device->firmwareVersion(), QStringLiteral("V1.1.0"), kLongWait);
    QCOMPARE(run.device->modelCode(), QStringLiteral("73U45"));
    // Only the information file is left: the lens consumed Fw.dat.
    QCOMPARE(lens.entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
}

void TestUdiskDevice::readOnlyVolume()
{
    REQUIRE_MOUNT();
    UdiskLensVolume lens;
    QVERIFY2(lens.mount(1 << 20, true), qPrintable(lens.errorString()));
    QVERIFY2(lens.writeDeviceInformation(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.0.3")),
        qPrintable(lens.errorString()));
    QVERIFY(lens.isReadOnly());
    // Confirms the volume really refuses writes before the device tries to write.
    QVERIFY(!QFile(lens.rootPath() + QLatin1String("/probe")).open(QIODevice::WriteOnly));
    lens.startLens();

    DeviceOnThread run;
    QSignalSpy states(run.relay.get(), &Relay::state);
    run.update(testImage(8192), lens.rootPath());
    QVERIFY(states.wait(kLongWait));
    QCOMPARE(states.size(), 1);
    // A read-only lens gives state 1, with no file created and nothing taken.
    QCOMPARE(states.at(0).at(0).toInt(), 1);
    QCOMPARE(lens.entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
    QCOMPARE(lens.firmwareCount(), 0);
}

// A stop answered at any of the writer's questions, the last one before the
// name included, leaves neither Fw.dat nor a file of ours; only a write
// never stopped gives the lens its image.
void TestUdiskDevice::stopAtAnyPointLeavesNoImage()
{
    QTemporaryDir volume;
    QVERIFY(volume.isValid());
    const QByteArray image = testImage(3 * 64 * 1024 + 17);
    const QString fw = volume.filePath(QStringLiteral("Fw.dat"));
    bool finished = false;
    QList<qint64> written;
    // Each round stops the writer one question later. The loop ends at the first round whose write
    // finishes before its stop answer comes, and 100 bounds it.
    for (int stopAt = 1; stopAt < 100 && !finished; ++stopAt) {
        int asked = 0;
        QString error;
        written.clear();
        // The stop callback returns true while the writer may go on. With stopAt 3 it answers
        // true, true, then false.
        finished = UdiskFiles::writeFirmware(
            volume.path(), image, [&asked, stopAt] { return ++asked < stopAt; }, &error, nullptr, nullptr,
            [&written](qint64 bytes) { written.append(bytes); });
        if (finished)
            break;
        // Asked exactly stopAt times, so the failure came from the stop and not from some other
        // error reported in error.
        QVERIFY2(asked == stopAt, qPrintable(QStringLiteral("failed without being stopped: ") + error));
        QVERIFY2(!QFile::exists(fw), qPrintable(QStringLiteral("Fw.dat after a stop at question %1").arg(stopAt)));
        // No file of any kind, hidden and system ones included, is left after a stop.
        QCOMPARE(QDir(volume.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }
    QVERIFY(finished);
    // The bytes on the volume, as the write went: rising, to the whole image.
    QVERIFY(!written.isEmpty());
    // Progress counts never fall, and the last one equals the image size: 3 × 65536 + 17 = 196625.
    QVERIFY(std::is_sorted(written.cbegin(), written.cend()));
    QCOMPARE(written.last(), qint64(image.size()));
    QFile firmwareFile(fw);
    QVERIFY(firmwareFile.open(QIODevice::ReadOnly));
    QCOMPARE(firmwareFile.readAll(), image);
    firmwareFile.close();
    // The volume is emptied again for the second part.
    QVERIFY(QFile::remove(fw));

    // Stopped once every byte is on the volume: the write runs apart from
    // the caller, so the stop may come before or after the name is given,
    // but the volume holds the whole image as Fw.dat or nothing of ours.
    const auto wholeImageWritten = [&volume, &image] {
        const QFileInfoList files = QDir(volume.path()).entryInfoList(QDir::Files | QDir::Hidden);
        return std::any_of(files.cbegin(), files.cend(),
            [&image](const QFileInfo &file) { return file.size() == image.size(); });
    };
    QString error;
    // The stop answer turns false only once a file of the full image size exists.
    const bool named = UdiskFiles::writeFirmware(
        volume.path(), image, [&wholeImageWritten] { return !wholeImageWritten(); }, &error);
    if (named) {
        QCOMPARE(QDir(volume.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList { QStringLiteral("Fw.dat") });
        QFile whole(fw);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QCOMPARE(whole.readAll(), image);
    } else {
        QVERIFY2(!QFile::exists(fw), "Fw.dat after a write that says it was stopped");
        QCOMPARE(QDir(volume.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }
}

void TestUdiskDevice::fullVolume_data()
{
    QTest::addColumn<qint64>("volumeSize");
    QTest::addColumn<qint64>("leaveFree");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<int>("oldImage"); // bytes of a Fw.dat the lens did not take; 0: none
    QTest::addColumn<int>("leftover"); // bytes of an FW.TMP a killed run left; 0: none
    QTest::addColumn<bool>("stopped"); // the U-disk thread told to stop before the write
    QTest::addColumn<int>("state");

    // leaveFree -1 means no filler. A 256 KiB image cannot fit on a 64 KiB volume.
    QTest::newRow("image larger than the volume")
        << qint64(64 * 1024) << qint64(-1) << 256 * 1024 << 0 << 0 << false << 1;
    QTest::newRow("nearly full, large image")
        << qint64(1 << 20) << qint64(16 * 1024) << 200 * 1024 << 0 << 0 << false << 1;
    QTest::newRow("nearly full, small image")
        << qint64(1 << 20) << qint64(4096) << 10 * 1024 << 0 << 0 << false << 1;
    // With no free bytes at all, even a 100-byte image gets state 1.
    QTest::newRow("full") << qint64(1 << 20) << qint64(0) << 100 << 0 << 0 << false << 1;
    QTest::newRow("room for the old image and the new")
        << qint64(1 << 20) << qint64(-1) << 300 * 1024 << 200 * 1024 << 0 << false << 0;
    // About 150 KiB free plus the 200 KiB old image makes roughly 350 KiB, room enough for 300 KiB
    // once the old Fw.dat goes.
    QTest::newRow("room once the old image goes")
        << qint64(1 << 20) << qint64(150 * 1024) << 300 * 1024 << 200 * 1024 << 0 << false << 0;
    // 50 + 200 KiB is about 250 KiB, short of 300 KiB even after the old image is removed.
    QTest::newRow("no room for the new image even without the old")
        << qint64(1 << 20) << qint64(50 * 1024) << 300 * 1024 << 200 * 1024 << 0 << false << 1;
    QTest::newRow("leftover temporary file removed first")
        << qint64(1 << 20) << qint64(-1) << 300 * 1024 << 0 << 100 * 1024 << false << 0;
    // 100 + 250 KiB is about 350 KiB, enough once the leftover FW.TMP is removed.
    QTest::newRow("room once the leftover temporary file goes")
        << qint64(1 << 20) << qint64(100 * 1024) << 300 * 1024 << 0 << 250 * 1024 << false << 0;
    // 16 + 100 KiB is about 116 KiB, still short of 300 KiB.
    QTest::newRow("leftover removed, still no room")
        << qint64(1 << 20) << qint64(16 * 1024) << 300 * 1024 << 0 << 100 * 1024 << false << 1;
    // There is room, but the stop request set before the update makes the write give up after
    // FW.TMP has been created.
    QTest::newRow("stopped: the temporary file removed")
        << qint64(1 << 20) << qint64(-1) << 300 * 1024 << 200 * 1024 << 0 << true << 1;
}

void TestUdiskDevice::fullVolume()
{
    REQUIRE_MOUNT();
    QFETCH(qint64, volumeSize);
    QFETCH(qint64, leaveFree);
    QFETCH(int, imageSize);
    QFETCH(int, oldImage);
    QFETCH(int, leftover);
    QFETCH(bool, stopped);
    QFETCH(int, state);

    UdiskLensVolume lens;
    QVERIFY2(lens.mount(volumeSize), qPrintable(lens.errorString()));
    QVERIFY(lens.writeDeviceInformation(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.0.3")));
    QStringList expected { QStringLiteral("DeviceInformation.txt") };
    const QByteArray old(oldImage, 'o');
    if (oldImage > 0) {
        QVERIFY(lens.writeFile(QStringLiteral("Fw.dat"), old));
        expected << QStringLiteral("Fw.dat");
    }
    if (leftover > 0)
        QVERIFY(lens.writeFile(QStringLiteral("FW.TMP"), QByteArray(leftover, 't')));
    // The filler leaves about leaveFree bytes. The check below makes sure the image really does
    // not fit as the volume stands.
    if (leaveFree >= 0) {
        QVERIFY2(lens.fill(leaveFree), qPrintable(lens.errorString()));
        QVERIFY(lens.bytesAvailable() < imageSize);
        expected << QStringLiteral("filler.bin");
    }
    expected.sort();
    // Compared after a failed write, to show that no space was consumed.
    const qint64 freeBefore = lens.bytesAvailable();
    const QByteArray image = testImage(imageSize);
    lens.setExpectedFirmware(image);
    lens.startLens();
    // Taken after the lens starts, so an old Fw.dat it may have counted is not mistaken for a new
    // take.
    const int oldSeen = lens.firmwareCount();

    // Which names were created on the volume: the lens's name never is.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // Watches creations in the volume's root only. A rename into place raises IN_MOVED_TO and not
    // IN_CREATE, so a renamed Fw.dat never appears in the list.
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(lens.rootPath()).constData(), IN_CREATE) >= 0);
    const auto created = [watch] {
        QStringList names;
        // Aligned for inotify_event so records can be read in place from the buffer.
        alignas(struct inotify_event) char buffer[4096];
        ssize_t n;
        // The descriptor is non-blocking, so once the queue is drained read returns -1 and the
        // loop ends.
        while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                if (event->len > 0)
                    names << QString::fromLocal8Bit(event->name);
                // Each record is the fixed header followed by len bytes of name, padded, so the
                // next record starts there.
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
        return names;
    };

    DeviceOnThread run;
    if (stopped)
        run.thread.requestInterruption();
    QSignalSpy states(run.relay.get(), &Relay::state);
    run.update(image, lens.rootPath());
    QVERIFY(states.wait(kLongWait));
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.at(0).at(0).toInt(), state);
    const QStringList names = created();
    ::close(watch);
    // Compared case-insensitively, because FAT names ignore case.
    QVERIFY2(!names.contains(QStringLiteral("Fw.dat"), Qt::CaseInsensitive), qPrintable(names.join(' ')));
    if (state == 0) {
        // Renamed into place whole, and taken.
        QVERIFY2(names.contains(QStringLiteral("FW.TMP")), qPrintable(names.join(' ')));
        QCOMPARE(lens.receivedFirmware(), image);
        // Polled rather than checked once, until FW.TMP no longer appears in the volume's entries.
        QTRY_VERIFY(!lens.entries().contains(QStringLiteral("FW.TMP")));
        return;
    }
    // Nothing partial left for the lens, an old image as it was, and no
    // byte written where there was no room.
    QCOMPARE(names.contains(QStringLiteral("FW.TMP")), stopped);
    QVERIFY2(lens.entries() == expected, qPrintable(lens.entries().join(QLatin1Char(' '))));
    // Where a leftover FW.TMP existed its removal frees space, so free space is compared only
    // without one.
    if (leftover == 0)
        QCOMPARE(lens.bytesAvailable(), freeBefore);
    QCOMPARE(lens.firmwareCount(), oldSeen);
    if (oldImage > 0)
        QCOMPARE(lens.readFile(QStringLiteral("Fw.dat")), old);
}

void TestUdiskDevice::zeroBytesAreNoUpdate()
{
    REQUIRE_MOUNT();
    UdiskLensVolume lens;
    QVERIFY2(lens.mount(1 << 20), qPrintable(lens.errorString()));
    QVERIFY(lens.writeDeviceInformation(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.0.3")));
    lens.startLens();

    DeviceOnThread run;
    QSignalSpy states(run.relay.get(), &Relay::state);
    run.update(QByteArray(), lens.rootPath());
    QVERIFY(states.wait(kLongWait));
    QCOMPARE(states.size(), 1);
    // Empty firmware aimed at a real lens gives state 1. With no lens, noLensVolume gets 4 for the
    // same input.
    QCOMPARE(states.at(0).at(0).toInt(), 1);
    QCOMPARE(lens.entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
    QCOMPARE(lens.firmwareCount(), 0);
}

void TestUdiskDevice::severalLensVolumesGetNothing_data()
{
    QTest::addColumn<QString>("secondModel");
    QTest::addColumn<bool>("secondReadOnly");
    QTest::addColumn<bool>("checkSecond");
    QTest::newRow("two lenses of different models") << "AF 16mm F1.2 XF Pro" << false << false;
    QTest::newRow("two lenses of different models, the second checked")
        << "AF 16mm F1.2 XF Pro" << false << true;
    QTest::newRow("two lenses of one model") << "AF 56mm F1.8 Z" << false << false;
    QTest::newRow("the other lens read-only") << "AF 16mm F1.2 XF Pro" << true << false;
}

void TestUdiskDevice::severalLensVolumesGetNothing()
{
    REQUIRE_MOUNT();
    QFETCH(QString, secondModel);
    QFETCH(bool, secondReadOnly);
    QFETCH(bool, checkSecond);

    const QByteArray image = testImage(128 * 1024 + 3);
    UdiskLensVolume first, second;
    QVERIFY2(first.mount(1 << 20), qPrintable(first.errorString()));
    QVERIFY2(second.mount(1 << 20, secondReadOnly), qPrintable(second.errorString()));
    // Exactly these two of this process's mounts, in mount order.
    QCOMPARE(rootsOf(ownMountedVolumes()), (QStringList { first.rootPath(), second.rootPath() }));
    QVERIFY(first.writeDeviceInformation(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.0.3")));
    QVERIFY(second.writeDeviceInformation(secondModel, QStringLiteral("V2.0.0")));
    for (UdiskLensVolume *lens : { &first, &second }) {
        lens->setTakeDelay(200);
        lens->startLens();
    }

    DeviceOnThread run;
    QSignalSpy states(run.relay.get(), &Relay::state);
    // Both lenses are counted before the update, so the refusal is not caused by a pass that has
    // not run yet.
    QTRY_COMPARE_WITH_TIMEOUT(run.device->lensVolumeCount(), 2, kLongWait);
    // Whichever lens is named, the device refuses to write while two lenses are present.
    run.update(image, (checkSecond ? second : first).rootPath());
    QVERIFY(states.wait(kLongWait));
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.at(0).at(0).toInt(), int(UdiskDevice::UpdateSeveralLenses));
    QCOMPARE(first.entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
    QCOMPARE(second.entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
    QCOMPARE(first.firmwareCount() + second.firmwareCount(), 0);

    // With the other lens unplugged, the one checked gets the image.
    QVERIFY((checkSecond ? first : second).unmount());
    UdiskLensVolume &left = checkSecond ? second : first;
    run.update(image, left.rootPath());
    QVERIFY(states.wait(kLongWait));
    // The second update's state is the second one recorded.
    QCOMPARE(states.at(1).at(0).toInt(), int(UdiskDevice::UpdateWritten));
    QCOMPARE(left.receivedFirmware(), image);
}

void TestUdiskDevice::onlyTheCheckedLensIsWritten_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<int>("state");
    QTest::newRow("a lens swapped for another at a new place") << "gone" << int(UdiskDevice::UpdateNoLens);
    QTest::newRow("no volume named") << "" << int(UdiskDevice::UpdateNoLens);
    QTest::newRow("a volume that is no lens") << "tmpfs" << int(UdiskDevice::UpdateNoLens);
    // The identity the session checked goes with the write.
    QTest::newRow("checked, a lens of another model mounted at the same place")
        << "same place" << int(UdiskDevice::UpdateLensChanged);
    QTest::newRow("checked, the same lens mounted again at the same place")
        << "remounted" << int(UdiskDevice::UpdateLensChanged);
    QTest::newRow("checked, its information file rewritten since")
        << "rewritten" << int(UdiskDevice::UpdateLensChanged);
    QTest::newRow("checked, unchanged") << "unchanged" << int(UdiskDevice::UpdateWritten);
}

void TestUdiskDevice::onlyTheCheckedLensIsWritten()
{
    REQUIRE_MOUNT();
    QFETCH(QString, named);
    QFETCH(int, state);
    const QString model = QStringLiteral("AF 56mm F1.8 Z");

    auto checked = std::make_unique<UdiskLensVolume>();
    QVERIFY2(checked->mount(1 << 20), qPrintable(checked->errorString()));
    QVERIFY(checked->writeDeviceInformation(model, QStringLiteral("V1.0.3")));
    const QByteArray image = testImage(20000);
    const QString checkedRoot = checked->rootPath();
    // Taken before any rewrite or remount, and sent later as the volume the session checked.
    const UdiskFiles::VolumeIdentity identity
        = UdiskFiles::volumeIdentity(checkedRoot, UdiskDevice::MaxInfoFileBytes);
    QVERIFY(identity.found);
    if (named == QLatin1String("unchanged") || named == QLatin1String("rewritten")) {
        // Rewriting the information file after the identity was taken is enough to refuse the
        // write.
        if (named == QLatin1String("rewritten"))
            QVERIFY(checked->writeDeviceInformation(model, QStringLiteral("V1.0.4")));
        checked->startLens();
        DeviceOnThread run;
        QSignalSpy states(run.relay.get(), &Relay::state);
        run.update(image, checkedRoot, identity);
        QVERIFY(states.wait(kLongWait));
        QCOMPARE(states.at(0).at(0).toInt(), state);
        QCOMPARE(checked->firmwareCount(), state == UdiskDevice::UpdateWritten ? 1 : 0);
        if (state != UdiskDevice::UpdateWritten)
            QCOMPARE(checked->entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
        return;
    }

    // A tmpfs volume with a valid information file is still no lens.
    UdiskLensVolume notLens(UdiskLensVolume::Tmpfs);
    QVERIFY2(notLens.mount(1 << 20), qPrintable(notLens.errorString()));
    QVERIFY(notLens.writeDeviceInformation(model, QStringLiteral("V1.0.3")));
    QString root = checkedRoot;
    if (named.isEmpty())
        root.clear();
    else if (named == QLatin1String("tmpfs"))
        root = notLens.rootPath();
    const bool samePlace = named == QLatin1String("same place") || named == QLatin1String("remounted");
    // Another lens, where the checked one was not, or in its place.
    QVERIFY(checked->unmount());
    checked.reset();
    UdiskLensVolume other;
    if (samePlace)
        QVERIFY2(other.mount(checkedRoot, 1 << 20), qPrintable(other.errorString()));
    else
        QVERIFY2(other.mount(1 << 20), qPrintable(other.errorString()));
    // In the remounted row the text is the same model and version as before, yet the expected
    // state is still UpdateLensChanged.
    if (named == QLatin1String("remounted"))
        QVERIFY(other.writeDeviceInformation(model, QStringLiteral("V1.0.3")));
    else
        QVERIFY(other.writeDeviceInformation(QStringLiteral("AF 16mm F1.2 XF Pro"), QStringLiteral("V2.0.0")));
    other.startLens();
    // The new lens sits at the named root only in the same-place rows.
    QCOMPARE(other.rootPath() == root, samePlace);

    DeviceOnThread run;
    QSignalSpy states(run.relay.get(), &Relay::state);
    // Only the same-place rows send the identity. The rest rely on the named root alone.
    if (samePlace)
        run.update(image, root, identity);
    else
        run.update(image, root);
    QVERIFY(states.wait(kLongWait));
    QCOMPARE(states.at(0).at(0).toInt(), state);
    QCOMPARE(other.entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
    QCOMPARE(notLens.entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
    // Nothing was written anywhere, and no lens took an image.
    QCOMPARE(other.firmwareCount(), 0);
}

void TestUdiskDevice::firmwareNameThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symlink to a file outside (tmpfs)") << "symlink";
    QTest::newRow("dangling symlink to a path outside (tmpfs)") << "dangling";
    QTest::newRow("folder (FAT)") << "folder";
    QTest::newRow("FIFO (tmpfs)") << "fifo";
    QTest::newRow("file outside mounted over it (FAT)") << "bind";
}

void TestUdiskDevice::firmwareNameThatIsNoFile()
{
    REQUIRE_MOUNT();
    QFETCH(QString, kind);

    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("victim"));
    const QByteArray victimBytes("not to be touched\n");
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(victimBytes);
    }
    const QString absent = outside.filePath(QStringLiteral("absent"));

    // Folders and bind mounts can live on the FAT image. Symlinks and FIFOs need tmpfs.
    const bool onFat = kind == QLatin1String("folder") || kind == QLatin1String("bind");
    UdiskLensVolume lens(onFat ? UdiskLensVolume::Fat : UdiskLensVolume::Tmpfs);
    QVERIFY2(lens.mount(1 << 20), qPrintable(lens.errorString()));
    QVERIFY(lens.writeDeviceInformation(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.0.3")));
    const QString fw = lens.filePath(QStringLiteral("Fw.dat"));
    if (kind == QLatin1String("symlink"))
        QVERIFY(lens.makeSymlink(QStringLiteral("Fw.dat"), victim));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(lens.makeSymlink(QStringLiteral("Fw.dat"), absent));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(lens.rootPath()).mkdir(QStringLiteral("Fw.dat")));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(fw).constData(), 0600), 0);
    else
        QVERIFY2(lens.bindOver(QStringLiteral("Fw.dat"), victim), qPrintable(lens.errorString()));
    lens.startLens();

    // The tmpfs volume shown as FAT: symlinks and FIFOs exist there.
    DeviceOnThread run(onFat ? UdiskDevice::VolumeLister(ownMountedVolumes) : asFat({ lens.rootPath() }));
    QSignalSpy states(run.relay.get(), &Relay::state);
    run.update(testImage(30000), lens.rootPath());
    QVERIFY(states.wait(kLongWait));
    QCOMPARE(states.at(0).at(0).toInt(), int(UdiskDevice::UpdateWriteFailed));
    QCOMPARE(lens.firmwareCount(), 0);
    // A dangling link must not have created its target.
    QVERIFY(!QFileInfo::exists(absent));
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The outside file keeps its exact bytes.
    QCOMPARE(file.readAll(), victimBytes);
    // Left as it was.
    const QFileInfo after(fw);
    // Fw.dat is left in the state it was found: still a link in the symlink rows, still a folder
    // in the folder row.
    QCOMPARE(after.isSymLink(), kind == QLatin1String("symlink") || kind == QLatin1String("dangling"));
    if (kind == QLatin1String("folder"))
        QVERIFY(after.isDir());
}

void TestUdiskDevice::secondUpdateWaitsForTheFirst()
{
    REQUIRE_MOUNT();
    const QByteArray image = testImage(50000);
    UdiskLensVolume lens;
    QVERIFY2(lens.mount(1 << 20), qPrintable(lens.errorString()));
    QVERIFY(lens.writeDeviceInformation(QStringLiteral("AF 56mm F1.8 Z"), QStringLiteral("V1.0.3")));
    lens.setTakeDelay(200);
    lens.startLens();

    DeviceOnThread run;
    QSignalSpy states(run.relay.get(), &Relay::state);
    // Both calls are queued together, and the worker runs the second only after the first has
    // finished.
    run.update(image, lens.rootPath());
    run.update(image, lens.rootPath());
    QTRY_COMPARE_WITH_TIMEOUT(states.size(), 2, kLongWait);
    // The first write was taken; the lens had gone before the second began.
    QCOMPARE(states.at(0).at(0).toInt(), 0);
    // The lens removed its information file after taking the first image, so the second update
    // finds no lens and gets 5, the value noLensVolume expects for bytes and no lens.
    QCOMPARE(states.at(1).at(0).toInt(), 5);
    QCOMPARE(lens.firmwareCount(), 1);
    // A short extra wait shows no third state arrives.
    QTest::qWait(100);
    QCOMPARE(states.size(), 2);
}

// Gives a QCoreApplication, which supplies the event loop, the pid and the temp path used above,
// without a GUI.
QTEST_GUILESS_MAIN(TestUdiskDevice)
#include "tst_udiskdevice.moc"
