/*
 * Tests HidDevice against SimulatedHidapi, which answers the hidapi calls for one LensSimulator
 * lens. init takes that shared lens and resets it. cleanup requires that no hidapi handle is left
 * open, so each test must close whatever it opens. The tests cover several areas. These include
 * hidapi initialisation on construction, and opening by vendor, product and an optional serial.
 * They also cover device strings, write and read lengths, timeouts, blocking reads ended by a
 * report or an unplug, and feature reports.
 */
#include "hid/hiddevice.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/lenssim/simulatedhidapi.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

constexpr unsigned short kVendor = 0x0483;
constexpr unsigned short kProduct = 0xC8C0;

// Puts report id 0 in front of a frame; a 64-byte frame becomes a 65-byte output report.
QByteArray report(const QByteArray &frame)
{
    return QByteArray(1, '\0') + frame;
}

} // namespace

class tst_HidDevice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructorInitialisesHidapi();
    void open_data();
    void open();
    void closeReleasesTheHandle();
    void stringsOfAClosedDevice();
    void stringsOfAnOpenDevice();
    void writePassesTheBytesAndTheLength_data();
    void writePassesTheBytesAndTheLength();
    void readWithoutTimeoutWaitsForAReport();
    void readTimesOut();
    void readLengthMinusOneUsesTheBufferSize();
    void readAfterUnplugFailsWithAnEmptyBuffer();
    void unplugWakesABlockedRead();
    void featureReports();

private:
    // Taken from SimulatedHidapi in init; the test neither creates nor deletes it.
    LensSimulator *lens = nullptr;
};

void tst_HidDevice::init()
{
    lens = SimulatedHidapi::lens();
    lens->reset();
}

void tst_HidDevice::cleanup()
{
    // A handle left open makes the test fail here, even when its own checks passed.
    QCOMPARE(SimulatedHidapi::openHandles(), 0);
}

void tst_HidDevice::constructorInitialisesHidapi()
{
    const int before = SimulatedHidapi::initCalls();
    HidDevice device;
    // Compared with the count taken just before, since earlier tests also constructed devices;
    // each construction adds one init call.
    QCOMPARE(SimulatedHidapi::initCalls(), before + 1);
    QVERIFY(!device.isOpen());
}

void tst_HidDevice::open_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("productId");
    QTest::addColumn<bool>("passSerial");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("interfaces");
    QTest::addColumn<int>("counted"); // lenses attachedCount() sees

    // A null serial pointer and a pointer to an empty string both open the lens; only a serial
    // that differs is refused.
    QTest::newRow("null serial") << true << int(kProduct) << false << QString() << true << 1 << 1;
    QTest::newRow("empty serial") << true << int(kProduct) << true << QString() << true << 1 << 1;
    QTest::newRow("matching serial") << true << int(kProduct) << true << QStringLiteral("SIM0001") << true << 1
                                     << 1;
    QTest::newRow("other serial") << true << int(kProduct) << true << QStringLiteral("SIM0002") << false << 1
                                  << 1;
    // No lens has this product id, so there is nothing to open and the count is 0.
    QTest::newRow("other product") << true << 0xC8C1 << false << QString() << false << 1 << 0;
    QTest::newRow("lens absent") << false << int(kProduct) << false << QString() << false << 1 << 0;
    // Listed once per interface, with one serial number: one lens, not several.
    QTest::newRow("a lens with two HID interfaces") << true << int(kProduct) << false << QString() << true << 2
                                                    << 1;
}

void tst_HidDevice::open()
{
    QFETCH(bool, present);
    QFETCH(int, productId);
    QFETCH(bool, passSerial);
    QFETCH(QString, serial);
    QFETCH(bool, opened);
    QFETCH(int, interfaces);
    QFETCH(int, counted);

    lens->setHidInterfaces(interfaces);
    if (!present)
        lens->unplug();
    // Counted before open, so the count does not depend on whether the lens gets opened.
    QCOMPARE(HidDevice::attachedCount(kVendor, quint16(productId)), counted);
    HidDevice device;
    // passSerial decides between passing the address of serial and passing a null pointer.
    QCOMPARE(device.open(kVendor, quint16(productId), passSerial ? &serial : nullptr), opened);
    QCOMPARE(device.isOpen(), opened);
    QCOMPARE(lens->isOpen(), opened);
    if (device.isOpen())
        device.close();
}

void tst_HidDevice::closeReleasesTheHandle()
{
    HidDevice device;
    QVERIFY(device.open(kVendor, kProduct));
    QCOMPARE(SimulatedHidapi::openHandles(), 1);
    device.close();
    QVERIFY(!device.isOpen());
    QVERIFY(!lens->isOpen());
    QCOMPARE(SimulatedHidapi::openHandles(), 0);
}

void tst_HidDevice::stringsOfAClosedDevice()
{
    HidDevice device;
    QCOMPARE(device.serialNumber(), QStringLiteral("Device Closed"));
    QCOMPARE(device.manufacturer(), QStringLiteral("Device Closed"));
    QCOMPARE(device.product(), QStringLiteral("Device Closed"));
}

void tst_HidDevice::stringsOfAnOpenDevice()
{
    lens->setUsbString(LensSimulator::Manufacturer, QStringLiteral("Zoom Works"));
    lens->setUsbString(LensSimulator::Product, QString::fromUtf8("自动对焦镜头"));
    // Longer than the 50-character buffer: cut, still terminated.
    lens->setUsbString(LensSimulator::UsbSerialNumber, QString(60, QLatin1Char('7')));

    HidDevice device;
    QVERIFY(device.open(kVendor, kProduct));
    QCOMPARE(device.manufacturer(), QStringLiteral("Zoom Works"));
    QCOMPARE(device.product(), QString::fromUtf8("自动对焦镜头"));
    // Sixty sevens set and 49 read back: the last of the 50 characters holds the terminator.
    QCOMPARE(device.serialNumber(), QString(49, QLatin1Char('7')));

    // A failing hidapi call gives an empty text.
    lens->unplug();
    QCOMPARE(device.manufacturer(), QString());
    device.close();
}

void tst_HidDevice::writePassesTheBytesAndTheLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("written");
    // data is 65 bytes: report id plus a 64-byte frame. Both -1 and a length past the end write
    // all 65 bytes, while 10 writes only the first 10.
    QTest::newRow("-1: the whole array") << -1 << 65;
    QTest::newRow("explicit length") << 10 << 10;
    QTest::newRow("length beyond the array") << 100 << 65;
}

void tst_HidDevice::writePassesTheBytesAndTheLength()
{
    QFETCH(int, length);
    QFETCH(int, written);

    HidDevice device;
    QVERIFY(device.open(kVendor, kProduct));
    const QByteArray data = report(LensSimulator::buildFrame(0xEE, QByteArray(56, '\0'), 0xFFFF));
    QCOMPARE(device.write(data, length), written);
    // The simulator records exactly the bytes that hidapi was handed.
    QCOMPARE(lens->lastWrittenReport(), data.left(written));
    device.close();
}

void tst_HidDevice::readWithoutTimeoutWaitsForAReport()
{
    HidDevice device;
    QVERIFY(device.open(kVendor, kProduct));

    const QByteArray frame = LensSimulator::buildFrame(0x42, QByteArray(1, char(5)), 0xFFFF);
    std::atomic<bool> returned { false };
    QByteArray buffer;
    int result = 0;
    // The read runs on its own thread because a timeout of -1 blocks until a report arrives.
    QThread *reader = QThread::create([&] {
        result = device.read(buffer, 65, -1);
        returned = true;
    });
    reader->start();
    // After 100 ms with no report sent, the read must still be waiting.
    QTest::qWait(100);
    QVERIFY(!returned);

    lens->sendToHost(0x42, QByteArray(1, char(5)));
    QVERIFY(reader->wait(10000));
    delete reader;
    // The result is the frame's 64 bytes, not the 65 asked for, and the buffer holds exactly those
    // bytes.
    QCOMPARE(result, 64);
    QCOMPARE(buffer, frame);
    device.close();
}

void tst_HidDevice::readTimesOut()
{
    HidDevice device;
    QVERIFY(device.open(kVendor, kProduct));
    QByteArray buffer("stale");
    // After 20 ms with nothing sent, the read returns 0 and the buffer's old contents are dropped.
    QCOMPARE(device.read(buffer, 65, 20), 0);
    QVERIFY(buffer.isEmpty());
    device.close();
}

void tst_HidDevice::readLengthMinusOneUsesTheBufferSize()
{
    HidDevice device;
    QVERIFY(device.open(kVendor, kProduct));
    lens->sendToHost(0x42, QByteArray(1, char(5)));
    QByteArray buffer(8, 'x');
    // A length of -1 takes the buffer's current size, 8, so only the frame's first 8 bytes are
    // read.
    QCOMPARE(device.read(buffer, -1, 1000), 8);
    QCOMPARE(buffer, LensSimulator::buildFrame(0x42, QByteArray(1, char(5)), 0xFFFF).left(8));
    device.close();
}

void tst_HidDevice::readAfterUnplugFailsWithAnEmptyBuffer()
{
    HidDevice device;
    QVERIFY(device.open(kVendor, kProduct));
    lens->unplug();
    QByteArray buffer("stale bytes");
    // Once the lens is unplugged, even a read with no timeout returns -1 and empties the buffer.
    QCOMPARE(device.read(buffer, 65, -1), -1);
    QVERIFY(buffer.isEmpty());
    // The lens coming back does not revive the old handle.
    lens->plug();
    // A read with timeout 0 and a write on the old handle both fail with -1.
    QCOMPARE(device.read(buffer, 65, 0), -1);
    QCOMPARE(device.write(report(QByteArray(64, '\0'))), -1);
    device.close();
}

void tst_HidDevice::unplugWakesABlockedRead()
{
    HidDevice device;
    QVERIFY(device.open(kVendor, kProduct));
    int result = 0;
    QByteArray buffer;
    QThread *reader = QThread::create([&] { result = device.read(buffer, 65, -1); });
    reader->start();
    // Gives the thread time to enter the blocking read before the lens is unplugged.
    QTest::qWait(50);
    lens->unplug();
    QVERIFY(reader->wait(10000));
    delete reader;
    // The unplug ends the wait with -1 instead of leaving the thread blocked for good.
    QCOMPARE(result, -1);
    QVERIFY(buffer.isEmpty());
    device.close();
}

void tst_HidDevice::featureReports()
{
    HidDevice device;
    QVERIFY(device.open(kVendor, kProduct));

    // The buffer is zero-filled before the call, so report id 0 is asked for.
    QByteArray buffer("\x03", 1);
    QCOMPARE(device.getFeatureReport(buffer, 16), -1);
    // The buffer is resized to the 16 bytes asked for, all of them zero, even though the call
    // failed.
    QCOMPARE(buffer, QByteArray(16, '\0'));

    const QByteArray feature("\x00settings", 9);
    QCOMPARE(device.sendFeatureReport(feature), 9);
    // Sending with length 4 stores only the first 4 bytes, replacing the 9 sent just before.
    QCOMPARE(device.sendFeatureReport(feature, 4), 4);
    // Returns the 4 stored bytes; the buffer keeps the 16 bytes asked for, with zeros after the
    // first 4.
    QCOMPARE(device.getFeatureReport(buffer, 16), 4);
    QCOMPARE(buffer.size(), 16);
    QCOMPARE(buffer.left(4), feature.left(4));
    QCOMPARE(buffer.mid(4), QByteArray(12, '\0'));

    QByteArray small(2, 'x');
    // Without a length, the buffer's own size of 2 is used.
    QCOMPARE(device.getFeatureReport(small), 2);
    QCOMPARE(small, feature.left(2));
    device.close();
}

QTEST_GUILESS_MAIN(tst_HidDevice)
#include "tst_hiddevice.moc"
