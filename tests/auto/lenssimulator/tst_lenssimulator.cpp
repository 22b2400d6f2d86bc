// The simulated lens as the program meets it: the real reader thread, the
// queued receiveData and UpdateProcess, with the stand-in hidapi underneath.
#include "hid/hiddeviceprocess.h"
#include "protocol/updateprocess.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/lenssim/simulatedhidapi.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {

// USB ids the simulated lens answers to after reset(); otherUsbIdsAreNotFound shows that an open
// with any other pair finds nothing.
constexpr unsigned short kVendor = 0x0483;
constexpr unsigned short kProduct = 0xC8C0;

// Builds a test image with no zero bytes and, from 64 bytes up, the model name as a 32-byte field
// at offset 32. An image this way matches the lens only when modelName equals the lens's model
// name.
QByteArray firmware(int size, const QString &modelName)
{
    QByteArray image(size, '\0');
    // The pattern (i * 131 + 17) % 253 + 1 stays within 1..253, so every byte is non-zero and the
    // zero padding of the name field is the only run of zeros. For example, i = 0 gives 18 and i =
    // 1 gives 149.
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 131 + 17) % 253 + 1);
    // At most 31 bytes of name, padded with zeros to exactly 32, so the field always ends in at
    // least one zero.
    QByteArray name = modelName.toUtf8().left(31);
    name.append(QByteArray(32 - name.size(), '\0'));
    // Images under 64 bytes cannot hold the field at offset 32 and carry only the pattern.
    if (size >= 64)
        image.replace(32, 32, name);
    return image;
}

// Runs the event loop until `done` holds. Unlike QTest::qWaitFor it does not
// sleep between rounds, so a transfer runs at the pace of the lens.
template <typename Predicate> bool waitUntil(Predicate done, int timeoutMs = 30000)
{
    QEventLoop loop;
    QTimer check;
    // A 1 ms check interval keeps the wait close to the pace of the lens, with no fixed sleep
    // between rounds.
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The single shot ends the loop even if the predicate never holds, so a stalled transfer fails
    // the test instead of hanging it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    // Skips the loop when the condition already holds, because otherwise it would run until the
    // next tick at the earliest.
    if (!done())
        loop.exec();
    // Evaluated again after the loop, so a timeout returns false and the callers' QVERIFY fails.
    return done();
}

// The program's HID side, wired as the main window wires it.
class Host : public QObject
{
public:
    // The protocol takes the address of link, so link must be declared first. Its declaration
    // above protocol makes it constructed before protocol and destroyed after it.
    Host()
        : protocol(&link)
    {
        // The protocol's slot goes first, so each report reaches UpdateProcess before it reaches
        // the counting lambda.
        connect(&link, &HidDeviceProcess::receiveData, &protocol, &UpdateProcess::cmdReceive);
        // Counts only non-empty reports. fullTransfer expects this to stay 0.
        connect(&link, &HidDeviceProcess::receiveData, this, [this](const QByteArray &report) {
            reportsQueued += !report.isEmpty();
        });
        connect(&link, &HidDeviceProcess::connectState, this, [this](bool state) { states << state; });
        connect(&link, &HidDeviceProcess::deviceRemoved, this, [this] { ++removed; });
        connect(
            &protocol, &UpdateProcess::updateStatus, this, [this](uint8_t code) { statuses << int(code); });
        connect(
            &protocol, &UpdateProcess::updateProcess, this, [this](float percent) { progress << percent; });
        connect(
            &protocol, &UpdateProcess::lensInfoFlush, this, [this](const LensInfo &info) { infos << info; });
    }

    bool connectToLens()
    {
        link.requestOpen(kVendor, kProduct);
        // Succeeds once any connectState(true) has arrived. An earlier false does not fail it.
        return waitUntil([this] { return states.contains(true); });
    }

    // Every command goes out with a 56-byte zero payload and a length of 56.
    void send(quint8 command) { protocol.sendCommand(command, QByteArray(56, '\0'), 56); }

    // Greets the lens and asks for its information, as the window does.
    bool readLensInfo()
    {
        const int before = infos.size();
        send(UpdateProcess::CMD_CONNECT);
        send(UpdateProcess::CMD_LENS_INFO);
        // Returns true only once a new LensInfo has arrived, so a lens that stays silent fails
        // within 10 s.
        return waitUntil([&] { return infos.size() > before; }, 10000);
    }

    bool update(const QByteArray &image)
    {
        const int before = statuses.size();
        protocol.startFirmwareUpdate(image);
        // Waits for one more status of any value. The caller then checks which value it was, since
        // a failure status also ends the wait.
        return waitUntil([&] { return statuses.size() > before; }, 60000);
    }

    // Each signal below is recorded in a list, and the tests compare those lists against what the
    // lens did.
    HidDeviceProcess link;
    UpdateProcess protocol;
    QList<bool> states;
    QList<int> statuses;
    QList<float> progress;
    QList<LensInfo> infos;
    int removed = 0;
    // Reports the link queued to the GUI thread besides handing them to
    // the protocol on the reader thread.
    int reportsQueued = 0;
};

// Counts the data frames in a list of reports, with the command read from byte 4. Reports of 4
// bytes or fewer are skipped.
int dataFramesIn(const QList<QByteArray> &reports)
{
    int count = 0;
    for (const QByteArray &report : reports)
        count += report.size() > 4 && uchar(report[4]) == UpdateProcess::CMD_UPDATE_DATA;
    return count;
}

} // namespace

class tst_LensSimulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lensInfoOverTheWire();
    void fullTransfer_data();
    void fullTransfer();
    void restartReportsTheNewVersion();
    void noRestartModelKeepsItsConnection();
    void imageOfAnotherModelFails();
    void modelNameFieldCanMove();
    void failNextUpdate();
    void unplugAtPacket();
    void stopAcknowledging();
    void corruptFrameToTheHost();
    void corruptFrameFromTheHost();
    void extraAcknowledgement();
    void latencyPerExchange();
    void statusCodesFromTheLens();
    void reportsThatAreNotFramesGetNoAnswer();
    void otherUsbIdsAreNotFound();
    void reportsBeforeTheHostOpensAreLost();

private:
    LensSimulator *lens = nullptr;
    std::unique_ptr<Host> host;
};

void tst_LensSimulator::init()
{
    // The lens is shared by every test through SimulatedHidapi. reset() puts its model, ids,
    // version and counters back before each test.
    lens = SimulatedHidapi::lens();
    lens->reset();
    // A short restart time keeps tests that wait for a restart quick. restartReportsTheNewVersion
    // raises it for its own run.
    lens->setRestartTime(100);
    // A fresh Host per test, so signal lists and counters start empty.
    host.reset(new Host);
}

void tst_LensSimulator::cleanup()
{
    // The Host is destroyed before the check, so its link has closed its handle. Any handle left
    // open fails the test that leaked it.
    host.reset();
    QCOMPARE(SimulatedHidapi::openHandles(), 0);
}

void tst_LensSimulator::lensInfoOverTheWire()
{
    lens->setModelName(QString::fromUtf8("自动对焦 AF 35mm F1.4"));
    lens->setModelCode(QStringLiteral("ZM35"));
    lens->setSerialNumber(QStringLiteral("SN35000042"));
    lens->setFirmwareVersion(QStringLiteral("V3.2.1"));
    lens->setField(LensSimulator::Text224, QString(60, QLatin1Char('w')));
    lens->setField(LensSimulator::Text288, QStringLiteral("last"));

    QVERIFY(host->connectToLens());
    QVERIFY(host->readLensInfo());
    QCOMPARE(host->infos.size(), 1);
    const LensInfo info = host->infos.first();
    QCOMPARE(LensInfo::text(info.modelName), QString::fromUtf8("自动对焦 AF 35mm F1.4"));
    QCOMPARE(LensInfo::text(info.modelCode), QStringLiteral("ZM35"));
    QCOMPARE(LensInfo::text(info.serialNumber), QStringLiteral("SN35000042"));
    QCOMPARE(LensInfo::text(info.firmwareVersion), QStringLiteral("V3.2.1"));
    QCOMPARE(LensInfo::text(info.text224), QString(47, QLatin1Char('w')));
    QCOMPARE(LensInfo::text(info.text288), QStringLiteral("last"));
    // The parsed LensInfo serialises back byte for byte to the lens's record, so no field is lost
    // or moved in parsing.
    QCOMPARE(info.toBytes(), lens->record());
    QCOMPARE(lens->connectCommands(), 1);
    QCOMPARE(lens->lensInfoRequests(), 1);
    // One greeting and one info request produce exactly six frames to the host.
    // reportsBeforeTheHostOpensAreLost relies on the same count.
    QCOMPARE(lens->framesToHost(), 6);
}

void tst_LensSimulator::fullTransfer_data()
{
    QTest::addColumn<int>("size");
    // The GUI thread sleeps in slices of this many ms, without serving its
    // events, until the lens has taken the image.
    QTest::addColumn<int>("guiBlockedMs");
    // Sizes around the 56-byte packet: 57 needs 2 packets, 112 exactly 2, 113 needs 3, and 65543
    // needs 1171, more than a 16-bit byte count holds.
    QTest::newRow("57 bytes") << 57 << 0;
    QTest::newRow("112 bytes") << 112 << 0;
    QTest::newRow("113 bytes") << 113 << 0;
    QTest::newRow("250 bytes") << 250 << 0;
    QTest::newRow("5000 bytes") << 5000 << 0;
    QTest::newRow("65543 bytes") << 65543 << 0;
    QTest::newRow("65543 bytes, GUI thread blocked") << 65543 << 2000;
}

void tst_LensSimulator::fullTransfer()
{
    QFETCH(int, size);
    const QByteArray image = firmware(size, size >= 64 ? lens->modelName() : QString());
    // Images under 64 bytes have no name field, so the lens is told to look for a 1-byte name at
    // offset 0. It is then named after that byte, for example the character 18 for the pattern's
    // first byte.
    if (size < 64)
        lens->setImageModelNameField(0, 1); // too short for a name: any first byte will do
    if (size < 64)
        lens->setModelName(QString(QChar(uchar(image[0]))));

    QFETCH(int, guiBlockedMs);
    // Ceiling of size / 56. For example, 57 gives (57 + 55) / 56 = 2, and 113 gives 3.
    const int packets = (size + 55) / 56;

    QVERIFY(host->connectToLens());
    if (guiBlockedMs > 0) {
        // The lens's ready status and every acknowledgement are answered on
        // the reader thread: the whole image goes over while this thread
        // serves nothing.
        host->protocol.startFirmwareUpdate(image);
        QElapsedTimer blocked;
        blocked.start();
        // Sleeps without serving events. Only the reader thread can move the transfer on, and the
        // loop ends on the lens's own count or after 30 s.
        while (lens->updatesFinished() == 0 && blocked.elapsed() < 30000)
            QThread::msleep(ulong(guiBlockedMs));
        QCOMPARE(lens->updatesFinished(), 1);
        // The status signal is queued to this thread, which has served no events, so none has been
        // delivered yet.
        QVERIFY(host->statuses.isEmpty());
        // Every packet once, in order, the final one marked.
        QList<int> indices;
        const QList<QByteArray> reports = lens->writtenReports();
        for (const QByteArray &report : reports) {
            // The packet index is read little-endian from bytes 2 and 3 of each data frame.
            if (report.size() > 4 && uchar(report[4]) == UpdateProcess::CMD_UPDATE_DATA)
                indices << (uchar(report[2]) | uchar(report[3]) << 8);
        }
        QList<int> expected;
        for (int i = 0; i < packets - 1; ++i)
            expected << i;
        // Every packet but the last carries its position, and the final one carries 0xFFFF. For 57
        // bytes the expected list is {0, 0xFFFF}.
        expected << 0xFFFF;
        QCOMPARE(indices, expected);
        QTRY_COMPARE_WITH_TIMEOUT(host->statuses, QList<int> { 5 }, 10000);
    } else {
        QVERIFY(host->update(image));
    }
    QCOMPARE(host->statuses, QList<int> { 5 });
    QVERIFY(lens->holdsImage(image));
    QCOMPARE(lens->receivedImage(), image);
    QCOMPARE(lens->packetsReceived(), packets);
    // Coalesced on the way to the GUI thread: some of the values, in order,
    // and always the final 100 %.
    QVERIFY(!host->progress.isEmpty());
    // Progress values are at most one fewer than the packets, since some are coalesced on the way
    // to the GUI thread.
    QVERIFY(host->progress.size() <= packets - 1);
    QCOMPARE(host->progress.last(), 100.0f);
    QVERIFY(std::is_sorted(host->progress.begin(), host->progress.end()));
    // The protocol took every report on the reader thread: none woke the
    // GUI thread on its own, one per packet.
    QCOMPARE(host->reportsQueued, 0);
}

void tst_LensSimulator::restartReportsTheNewVersion()
{
    lens->setFirmwareVersion(QStringLiteral("V1.0.0"));
    lens->setVersionAfterUpdate(QStringLiteral("V1.1.0"));
    lens->setRestartTime(300);
    QVERIFY(host->connectToLens());
    QVERIFY(host->readLensInfo());

    // Status 5 is the result every successful transfer in these tests ends with.
    QVERIFY(host->update(firmware(3000, lens->modelName())));
    QCOMPARE(host->statuses, QList<int> { 5 });
    // The window asks again at once; the restarting lens does not answer.
    host->send(UpdateProcess::CMD_LENS_INFO);
    // Cleared after the request, so only the states from the restart onward are counted: a false,
    // then one true.
    host->states.clear();

    QTRY_COMPARE_WITH_TIMEOUT(host->removed, 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(host->states.contains(true), 10000);
    QCOMPARE(host->states.first(), false);
    QCOMPARE(host->states.count(true), 1);
    QCOMPARE(lens->restartCount(), 1);
    // The request sent during the restart never produced a LensInfo.
    QCOMPARE(host->infos.size(), 1);

    QVERIFY(host->readLensInfo());
    QCOMPARE(LensInfo::text(host->infos.last().firmwareVersion), QStringLiteral("V1.1.0"));
    QCOMPARE(host->removed, 1);
}

void tst_LensSimulator::noRestartModelKeepsItsConnection()
{
    // Naming the lens's own model code as the no-restart model keeps the lens attached after the
    // update.
    lens->setNoRestartModelCode(lens->modelCode());
    lens->setVersionAfterUpdate(QStringLiteral("V9.9.9"));
    QVERIFY(host->connectToLens());

    QVERIFY(host->update(firmware(1000, lens->modelName())));
    QCOMPARE(host->statuses, QList<int> { 5 });
    QVERIFY(host->readLensInfo());
    QCOMPARE(LensInfo::text(host->infos.last().firmwareVersion), QStringLiteral("V9.9.9"));
    QCOMPARE(host->removed, 0);
    QCOMPARE(lens->restartCount(), 0);
    // The only state is the connect at the start, with no drop during or after the update.
    QCOMPARE(host->states, QList<bool> { true });
}

void tst_LensSimulator::imageOfAnotherModelFails()
{
    lens->setFirmwareVersion(QStringLiteral("V1.0.0"));
    lens->setVersionAfterUpdate(QStringLiteral("V2.0.0"));
    QVERIFY(host->connectToLens());

    QVERIFY(host->update(firmware(1000, QStringLiteral("Some other lens"))));
    // An image named for another model ends in status 6, and the version stays as it was.
    QCOMPARE(host->statuses, QList<int> { 6 });
    QVERIFY(host->readLensInfo());
    QCOMPARE(LensInfo::text(host->infos.last().firmwareVersion), QStringLiteral("V1.0.0"));
    QCOMPARE(host->removed, 0);
    QCOMPARE(lens->lastStatus(), 6);
}

void tst_LensSimulator::modelNameFieldCanMove()
{
    // The name field moves to offset 16 with a length of 16, so the copy of "not here" that
    // firmware() writes at offset 32 is ignored.
    lens->setImageModelNameField(16, 16);
    lens->setModelName(QStringLiteral("SHORT16"));
    lens->setNoRestartModelCode(lens->modelCode());
    QByteArray image = firmware(500, QStringLiteral("not here"));
    // Seven name bytes plus 9 zeros fill the 16-byte field exactly.
    image.replace(16, 16, QByteArray("SHORT16") + QByteArray(9, '\0'));

    QVERIFY(host->connectToLens());
    QVERIFY(host->update(image));
    QCOMPARE(host->statuses, QList<int> { 5 });
}

void tst_LensSimulator::failNextUpdate()
{
    lens->setNoRestartModelCode(lens->modelCode());
    const QByteArray image = firmware(800, lens->modelName());
    QVERIFY(host->connectToLens());

    // Only the next transfer fails. The second one, with the same image, succeeds.
    lens->failNextUpdate();
    QVERIFY(host->update(image));
    QVERIFY(host->update(image));
    QCOMPARE(host->statuses, (QList<int> { 6, 5 }));
    QVERIFY(lens->holdsImage(image));
    // Failed transfers also count as finished.
    QCOMPARE(lens->updatesFinished(), 2);
}

void tst_LensSimulator::unplugAtPacket()
{
    QVERIFY(host->connectToLens());
    lens->unplugAtPacket(10);
    // Exactly 50 packets, so the progress denominator is 49.
    host->protocol.startFirmwareUpdate(firmware(50 * 56, lens->modelName()));

    QTRY_COMPARE_WITH_TIMEOUT(host->removed, 1, 10000);
    QCOMPARE(lens->packetsReceived(), 10);
    QVERIFY(host->statuses.isEmpty());
    // Packets 0-9 were acknowledged and sent on; packet 10 met no lens. The
    // last value reaches the window although no acknowledgement follows it.
    QTRY_COMPARE_WITH_TIMEOUT(host->progress.last(), float(10.0 / 49.0 * 100.0), 10000);
    // At most one value per acknowledged packet, which is 10.
    QVERIFY(host->progress.size() <= 10);
    QVERIFY(!lens->isPlugged());

    host->states.clear();
    lens->plug();
    QTRY_VERIFY_WITH_TIMEOUT(host->states.contains(true), 10000);
}

void tst_LensSimulator::stopAcknowledging()
{
    lens->setNoRestartModelCode(lens->modelCode());
    // The lens keeps the connection, so the manual acknowledgement below can finish the transfer
    // without a restart.
    const QByteArray image = firmware(20 * 56, lens->modelName());
    QVERIFY(host->connectToLens());

    lens->setAcknowledging(false);
    host->protocol.startFirmwareUpdate(image);
    QTRY_COMPARE_WITH_TIMEOUT(lens->packetsReceived(), 1, 10000);
    QTest::qWait(200);
    // Without acknowledgements the host sends nothing further, and no packet is repeated in 200
    // ms.
    QCOMPARE(lens->packetsReceived(), 1);
    QVERIFY(host->progress.isEmpty());

    // Only the lens can move the transfer on.
    lens->setAcknowledging(true);
    lens->sendToHost(UpdateProcess::CMD_DATA_ACK);
    QVERIFY(waitUntil([this] { return !host->statuses.isEmpty(); }, 10000));
    QCOMPARE(host->statuses, QList<int> { 5 });
    QVERIFY(lens->holdsImage(image));
}

void tst_LensSimulator::corruptFrameToTheHost()
{
    lens->setNoRestartModelCode(lens->modelCode());
    const QByteArray image = firmware(600, lens->modelName());
    QVERIFY(host->connectToLens());

    // The lens's "ready" arrives damaged: the host complains and waits.
    lens->corruptNextFrameToHost();
    host->protocol.startFirmwareUpdate(image);
    QTRY_COMPARE_WITH_TIMEOUT(lens->crcErrorNotices(), 1, 10000);
    const QByteArray complaint = lens->lastWrittenReport();
    QCOMPARE(uchar(complaint[4]), UpdateProcess::CMD_CRC_ERROR);
    const QByteArray ready
        = LensSimulator::buildFrame(UpdateProcess::CMD_UPDATE_STATUS, QByteArray(1, '\0'), 0xFFFF);
    // The complaint carries in byte 5 the low byte of the CRC over the first 60 bytes of that
    // frame.
    QCOMPARE(uchar(complaint[5]), uchar(LensSimulator::crc(ready, 60) & 0xFF));
    QTest::qWait(100);
    QCOMPARE(lens->packetsReceived(), 0);

    // A ready status sent again by hand is what starts the packets.
    lens->sendToHost(UpdateProcess::CMD_UPDATE_STATUS, QByteArray(1, '\0'));
    QVERIFY(waitUntil([this] { return !host->statuses.isEmpty(); }, 10000));
    QCOMPARE(host->statuses, QList<int> { 5 });
    QVERIFY(lens->holdsImage(image));
}

void tst_LensSimulator::corruptFrameFromTheHost()
{
    lens->setNoRestartModelCode(lens->modelCode());
    const QByteArray image = firmware(600, lens->modelName());
    QVERIFY(host->connectToLens());

    // The lens sees a bad CRC on the host's first frame, so the update never starts.
    lens->corruptNextFrameFromHost();
    host->protocol.startFirmwareUpdate(image);
    QTRY_COMPARE_WITH_TIMEOUT(lens->framesToHost(), 1, 10000);
    QCOMPARE(lens->crcErrorsDetected(), 1);
    QCOMPARE(lens->updatesStarted(), 0);
    // The lens's CMD_CRC_ERROR means nothing to the host: nothing is repeated.
    QTest::qWait(100);
    // The single exchange shows the host did not resend after the lens's complaint.
    QCOMPARE(lens->exchangeCount(), 1);
    QVERIFY(host->statuses.isEmpty());

    // A fresh update after the failed one succeeds, so the host is not left stuck.
    QVERIFY(host->update(image));
    QCOMPARE(host->statuses, QList<int> { 5 });
}

void tst_LensSimulator::extraAcknowledgement()
{
    lens->setNoRestartModelCode(lens->modelCode());
    // 30 × 56 + 9 bytes means 31 packets. With the one resend of packet 0, there are 32 data
    // frames.
    const QByteArray image = firmware(30 * 56 + 9, lens->modelName());
    QVERIFY(host->connectToLens());

    lens->sendExtraAcknowledgement();
    QVERIFY(host->update(image));
    QCOMPARE(host->statuses, QList<int> { 5 });
    QVERIFY(lens->holdsImage(image));
    QVERIFY(host->progress.contains(100.0f));
    // The surplus acknowledgement made the host start over with packet 0.
    QTRY_COMPARE_WITH_TIMEOUT(dataFramesIn(lens->writtenReports()), 31 + 1, 10000);
    // The last progress value is 0 because the restart at packet 0 reported no progress.
    QTRY_COMPARE_WITH_TIMEOUT(host->progress.last(), 0.0f, 10000);
}

void tst_LensSimulator::latencyPerExchange()
{
    lens->setNoRestartModelCode(lens->modelCode());
    // Each answer is delayed by this much. The comment below counts it as 2 ms.
    lens->setLatency(2000);
    const QByteArray image = firmware(30 * 56, lens->modelName());
    QVERIFY(host->connectToLens());

    QElapsedTimer timer;
    timer.start();
    QVERIFY(host->update(image));
    const qint64 elapsed = timer.elapsed();
    qInfo("30 packets in %lld ms at 2 ms per exchange", elapsed);
    // Start, 29 acknowledged packets, end: 31 answers, each 2 ms late.
    QVERIFY(elapsed >= 31 * 2);
    QCOMPARE(host->statuses, QList<int> { 5 });
    QVERIFY(lens->holdsImage(image));
}

void tst_LensSimulator::statusCodesFromTheLens()
{
    QVERIFY(host->connectToLens());
    // Outside a transfer nothing is passed on.
    lens->sendToHost(UpdateProcess::CMD_UPDATE_STATUS, QByteArray(1, char(5)));
    QVERIFY(host->readLensInfo());
    QVERIFY(host->statuses.isEmpty());

    lens->setAcknowledging(false);
    host->protocol.startFirmwareUpdate(firmware(10 * 56, lens->modelName()));
    // Waits until a data frame has gone out, so the transfer is under way when the status codes
    // are sent.
    QTRY_VERIFY_WITH_TIMEOUT(lens->commandCount(UpdateProcess::CMD_UPDATE_DATA) > 0, 10000);
    for (int code = 1; code <= 9; ++code)
        lens->sendToHost(UpdateProcess::CMD_UPDATE_STATUS, QByteArray(1, char(code)));
    // Reading the lens info gives the status frames sent above time to reach the host before the
    // check.
    QVERIFY(host->readLensInfo());
    // Success ends the transfer: the 6 after it belongs to none.
    QCOMPARE(host->statuses, (QList<int> { 1, 2, 3, 4, 5 }));
}

void tst_LensSimulator::reportsThatAreNotFramesGetNoAnswer()
{
    QVERIFY(host->connectToLens());
    lens->sendReportToHost(QByteArray("short report"));
    QByteArray foreign
        = LensSimulator::buildFrame(UpdateProcess::CMD_UPDATE_STATUS, QByteArray(1, char(5)), 0xFFFF);
    // A damaged first byte alone makes the frame foreign, so it is ignored.
    foreign[0] = '#';
    lens->sendReportToHost(foreign);
    QVERIFY(host->readLensInfo());
    QCOMPARE(lens->exchangeCount(), 2); // the greeting and the request only
    QVERIFY(host->statuses.isEmpty());
}

void tst_LensSimulator::otherUsbIdsAreNotFound()
{
    lens->setUsbIds(0x1234, 0x5678);
    host->link.requestOpen(kVendor, kProduct);
    // At least two states, none true, so the failed open was reported rather than left pending.
    QTRY_VERIFY_WITH_TIMEOUT(host->states.size() >= 2, 10000);
    QVERIFY(!host->states.contains(true));

    host->link.requestOpen(0x1234, 0x5678);
    // The same link opens once the ids match the lens.
    QTRY_VERIFY_WITH_TIMEOUT(host->states.contains(true), 10000);
}

void tst_LensSimulator::reportsBeforeTheHostOpensAreLost()
{
    // Sent while no handle is open, so the frame goes nowhere.
    lens->sendToHost(UpdateProcess::CMD_UPDATE_STATUS, QByteArray(1, char(5)));
    QVERIFY(host->connectToLens());
    QVERIFY(host->readLensInfo());
    QVERIFY(host->statuses.isEmpty());
    // The same six frames as in lensInfoOverTheWire, so the early frame was not counted.
    QCOMPARE(lens->framesToHost(), 6);
}

QTEST_GUILESS_MAIN(tst_LensSimulator)
#include "tst_lenssimulator.moc"
