// One situation, two front ends: the window and lens-update meet the same
// lens, the same server and the same answer from the user, and must end the
// same way: the same fault, the same bytes at the lens, the same history
// record, with the window's notice and the terminal's exit code and JSON
// saying it. Rows are data; every row runs through the same steps.

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "catalogue/lenscatalogue.h"

#include <memory>

#include "app/widget.h"
#include "session/updatehistory.h"
#include "session/updatesession.h"
#include "tests/support/windowflow/windowflow.h"
#include "tools/fwserver/firmwareserver.h"
#include "tools/lenssim/lenssettings.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/lenssim/simulatedhidapi.h"
#include "tools/testca/testca.h"
#include "tools/udisklens/udisklensvolume.h"
#include "tools/windowharness/noticerecorder.h"
#include "tools/windowharness/windowharness.h"

namespace {

const QString kModel = QStringLiteral("AF 85mm F1.8 SIM");
const QString kCode = QStringLiteral("SIM85");
const QString kOtherModel = QStringLiteral("AF 33mm F1.4 SIM");
// A lens in U-disk mode: a catalogue model, named in the image's short header.
const QString kUdiskModel = QStringLiteral("AF 56mm F1.8 Z");
const QString kUdiskCode = QStringLiteral("58G31");
constexpr int kRestartSeconds = 8;
constexpr int kImageSize = 56 * 300 + 7;
constexpr int kWaitMs = 60000;

// What one front end did with the situation.
struct Result
{
    QString fault; // the fault's name; "None" for success
    QString record; // the history record's outcome; empty when none was written
    QByteArray received; // what the lens received, whole packets
};

// "image": exactly the served image; "nothing"; "part": a beginning of it.
// Over HID the last packet is padded with zeros.
QString whatReached(const QByteArray &received, const QByteArray &image, bool hid)
{
    if (received.isEmpty())
        return QStringLiteral("nothing");
    QByteArray padded = image;
    if (hid)
        padded.append(QByteArray((56 - image.size() % 56) % 56, '\0'));
    if (received == padded)
        return QStringLiteral("image");
    return padded.startsWith(received) ? QStringLiteral("part") : QStringLiteral("other bytes");
}

QString lastRecordOutcome(const QString &historyPath)
{
    const QList<QJsonObject> records = UpdateHistory(historyPath).records();
    return records.isEmpty() ? QString() : records.first().value(QStringLiteral("outcome")).toString();
}

// The lens of every row, before the row's own settings.
QProcessEnvironment lensSettings(const QStringList &row, const QString &offered)
{
    QProcessEnvironment settings;
    settings.insert(QStringLiteral("LENS_SIM_MODEL_NAME"), kModel);
    settings.insert(QStringLiteral("LENS_SIM_MODEL_CODE"), kCode);
    settings.insert(QStringLiteral("LENS_SIM_SERIAL"), QStringLiteral("SN0001"));
    settings.insert(QStringLiteral("LENS_SIM_VERSION"), QStringLiteral("V1.0.0"));
    settings.insert(QStringLiteral("LENS_SIM_VERSION_AFTER"), offered);
    settings.insert(QStringLiteral("LENS_SIM_RESTART_MS"), QStringLiteral("300"));
    for (const QString &setting : row) {
        // The volume's own settings are the volume's.
        if (setting == QLatin1String("UDISK") || setting == QLatin1String("READ_ONLY")
            || setting.startsWith(QLatin1String("COME_BACK=")))
            continue;
        settings.insert(QStringLiteral("LENS_SIM_") + setting.section(QLatin1Char('='), 0, 0),
            setting.section(QLatin1Char('='), 1));
    }
    return settings;
}

} // namespace

class tst_Situations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bothFrontEnds_data();
    void bothFrontEnds();

private:
    Result runWindow(const QProcessEnvironment &lens, bool yes, QStringList *notices);
    Result runTerminal(const QProcessEnvironment &lens, bool yes, int *exitCode, QJsonObject *json);
    // The row's lens volume, mounted anew for each front end; null for a HID lens.
    std::unique_ptr<UdiskLensVolume> mountVolume(const QStringList &row, const QString &offered);

    FirmwareServer m_server;
    QTemporaryDir m_files;
    int m_runs = 0;
};

void tst_Situations::initTestCase()
{
    QVERIFY(m_files.isValid());
    // The lens locks of this test's own: other tests hold locks of lenses
    // with the same serial numbers at the same time.
    QVERIFY(QDir().mkpath(m_files.filePath(QStringLiteral("run"))));
    QVERIFY(QDir().mkpath(m_files.filePath(QStringLiteral("volumes"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_files.filePath(QStringLiteral("run"))));
    QVERIFY(WindowFlow::startServer(m_server));
}

void tst_Situations::bothFrontEnds_data()
{
    QTest::addColumn<QStringList>("lens"); // LENS_SIM_* settings without the prefix
    QTest::addColumn<QString>("offer"); // the version served; "none": no firmware; "foreign": another model's image
    QTest::addColumn<bool>("yes"); // the user's answer to a question about the update
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("record"); // the history record's outcome; empty: none
    QTest::addColumn<QString>("reached"); // what reached the lens
    QTest::addColumn<QString>("notice"); // the window's last notice; empty: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("json"); // update --json's outcome

    const QString failed = QStringLiteral("更新失败！");
    QTest::newRow("a newer offer: updated")
        << QStringList() << "V1.2.0" << true << int(UpdateSession::None) << "succeeded" << "image"
        << "更新成功！" << 0 << "succeeded";
    QTest::newRow("the version the lens runs, re-written")
        << QStringList { "VERSION=V1.2.0" } << "V1.2.0" << true << int(UpdateSession::None) << "succeeded"
        << "image" << "更新成功！" << 0 << "succeeded";
    QTest::newRow("the version the lens runs, left alone")
        << QStringList { "VERSION=V1.2.0" } << "V1.2.0" << false << int(UpdateSession::Declined) << ""
        << "nothing" << "" << 0 << "leftAlone";
    QTest::newRow("an older offer, refused")
        << QStringList { "VERSION=V1.3.0" } << "V1.2.0" << false << int(UpdateSession::Declined) << ""
        << "nothing" << "" << 5 << "refused";
    QTest::newRow("an older offer, agreed to")
        << QStringList { "VERSION=V1.3.0" } << "V1.2.0" << true << int(UpdateSession::None) << "succeeded"
        << "image" << "更新成功！" << 0 << "succeeded";
    QTest::newRow("an offer that cannot be compared, refused")
        << QStringList() << "release-7" << false << int(UpdateSession::Declined) << "" << "nothing" << ""
        << 5 << "refused";
    QTest::newRow("the lens rejects the image")
        << QStringList { "FAIL=1" } << "V1.2.0" << true << int(UpdateSession::LensRejected) << "failed"
        << "image" << failed + "镜头拒绝了固件。" << 1 << "failed";
    QTest::newRow("the lens leaves in the middle of the transfer")
        << QStringList { "UNPLUG_AT=150" } << "V1.2.0" << true << int(UpdateSession::LensGone) << "failed"
        << "part" << "设备断开！" << 1 << "failed";
    QTest::newRow("back from its restart with the old version")
        << QStringList { "VERSION_AFTER=V1.0.0" } << "V1.2.0" << true << int(UpdateSession::WrongVersion)
        << "failed" << "image" << failed + "镜头重启后报告的版本不是刚写入的版本。" << 1 << "failed";
    QTest::newRow("no firmware for the model")
        << QStringList() << "none" << true << int(UpdateSession::NoFirmwareForModel) << "" << "nothing"
        << "固件服务器没有这个型号的固件。" << 1 << "failed";
    QTest::newRow("an image for another model")
        << QStringList() << "foreign" << true << int(UpdateSession::WrongImage) << "refused" << "nothing"
        << failed + "固件与镜头型号不符。" << 5 << "refused";
    // U-disk mode: a lens volume of the row's own for each front end.
    QTest::newRow("a lens volume: updated")
        << QStringList { "UDISK" } << "V1.2.0" << true << int(UpdateSession::None) << "succeeded" << "image"
        << "更新成功！" << 0 << "succeeded";
    QTest::newRow("a lens volume back with its old version")
        << QStringList { "UDISK", "COME_BACK=V1.0.3" } << "V1.2.0" << true << int(UpdateSession::WrongVersion)
        << "failed" << "image" << failed + "镜头重启后报告的版本不是刚写入的版本。" << 1 << "failed";
    QTest::newRow("a lens volume not seen again")
        << QStringList { "UDISK", "COME_BACK=" } << "V1.2.0" << true << int(UpdateSession::NotConfirmed)
        << "notConfirmed" << "image"
        << "镜头收下了固件，但之后没有再出现，无法确认它的新版本：请重新插入镜头，查看它的版本。" << 6
        << "notConfirmed";
    QTest::newRow("a lens volume running the offer, left alone")
        << QStringList { "UDISK" } << "V1.0.3" << false << int(UpdateSession::Declined) << "" << "nothing" << ""
        << 0 << "leftAlone";
    QTest::newRow("a lens that reports no model code")
        << QStringList { "MODEL_CODE=" } << "V1.2.0" << true << int(UpdateSession::NotInCatalogue) << "refused"
        << "nothing" << failed + "镜头没有报告镜头目录认识的型号代码，无法为它选择或核对固件。" << 5
        << "refused";
}

void tst_Situations::bothFrontEnds()
{
    QFETCH(QStringList, lens);
    QFETCH(QString, offer);
    QFETCH(bool, yes);
    QFETCH(int, fault);
    QFETCH(QString, record);
    QFETCH(QString, reached);
    QFETCH(QString, notice);
    QFETCH(int, exitCode);
    QFETCH(QString, json);

    m_server.clearModels();
    m_server.clearFaults();
    const QString version = offer == QLatin1String("none") || offer == QLatin1String("foreign")
        ? QStringLiteral("V1.2.0")
        : offer;
    const bool udisk = lens.contains(QStringLiteral("UDISK"));
    QString reason;
    if (udisk && !UdiskLensVolume::canMount(&reason))
        QSKIP(qPrintable(reason));
    QByteArray image;
    if (udisk) {
        image = WindowHarness::firmwareImage(kUdiskModel, kImageSize, 4242,
            LensCatalogue::shortHeaderNicknames().contains(kUdiskCode));
        m_server.addModel(kUdiskCode, version, QStringLiteral("<p>U-disk</p>"), kUdiskCode, kUdiskModel,
            WindowHarness::lensPicture(), image);
    } else if (offer != QLatin1String("none")) {
        image = WindowFlow::serveModel(m_server, kCode, version,
            offer == QLatin1String("foreign") ? kOtherModel : kModel, kImageSize);
    }
    QProcessEnvironment settings = lensSettings(lens, version);
    if (udisk)
        settings.insert(QStringLiteral("LENS_SIM_PLUGGED"), QStringLiteral("0"));
    const QString faultName = UpdateSession::faultName(UpdateSession::Fault(fault));

    QStringList notices;
    std::unique_ptr<UdiskLensVolume> volume = mountVolume(lens, version);
    if (QTest::currentTestFailed())
        return;
    Result window = runWindow(settings, yes, &notices);
    if (volume) {
        window.received = volume->receivedFirmware();
        volume.reset();
    }
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(window.fault, faultName);
    QCOMPARE(window.record, record);
    QCOMPARE(whatReached(window.received, image, !udisk), reached);
    QCOMPARE(notices.isEmpty() ? QString() : notices.last(), notice);
    // Never a success said for a lens that does not hold the image.
    QCOMPARE(notices.contains(QStringLiteral("更新成功！")), reached == QLatin1String("image") && record == QLatin1String("succeeded"));

    int code = -1;
    QJsonObject object;
    volume = mountVolume(lens, version);
    if (QTest::currentTestFailed())
        return;
    Result terminal = runTerminal(settings, yes, &code, &object);
    if (volume)
        terminal.received = volume->receivedFirmware();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(code, exitCode);
    QCOMPARE(object.value(QStringLiteral("outcome")).toString(), json);
    // A question answered no is the user's choice, not an error.
    QCOMPARE(terminal.fault, fault == UpdateSession::Declined ? QStringLiteral("None") : faultName);
    QCOMPARE(terminal.record, record);
    QCOMPARE(whatReached(terminal.received, image, !udisk), reached);
}

std::unique_ptr<UdiskLensVolume> tst_Situations::mountVolume(const QStringList &row, const QString &offered)
{
    if (!row.contains(QStringLiteral("UDISK")))
        return nullptr;
    QString comeBack = offered;
    for (const QString &setting : row) {
        if (setting.startsWith(QLatin1String("COME_BACK=")))
            comeBack = setting.mid(10);
    }
    auto volume = std::make_unique<UdiskLensVolume>();
    // Below the test's own folder: lens-update looks only there.
    const bool mounted = volume->mount(m_files.filePath(QStringLiteral("volumes/v%1").arg(++m_runs)), 1 << 20,
        row.contains(QStringLiteral("READ_ONLY")));
    [&] { QVERIFY2(mounted, qPrintable(volume->errorString())); }();
    if (!mounted)
        return nullptr;
    [&] { QVERIFY(volume->writeDeviceInformation(kUdiskModel, QStringLiteral("V1.0.3"))); }();
    volume->setTakeDelay(200);
    volume->setComeBack(comeBack, 300);
    volume->startLens();
    return volume;
}

Result tst_Situations::runWindow(const QProcessEnvironment &settings, bool yes, QStringList *noticesShown)
{
    Result result;
    LensSimulator *lens = SimulatedHidapi::lens();
    LensSettings::apply(lens, settings);
    const QString state = m_files.filePath(QStringLiteral("window%1").arg(++m_runs));
    [&] { QVERIFY(QDir().mkpath(state)); }();
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));

    NoticeRecorder notices;
    Widget::Workers workers;
    workers.limits.restartWaitMs = kRestartSeconds * 1000;
    std::unique_ptr<TestWindow> w = WindowFlow::openWindow(workers, &notices);
    [&] { QVERIFY(w); }();
    if (!w)
        return result;
    w->setDefaultAnswer(yes);
    auto *session = w->findChild<UpdateSession *>();
    // Everything before the click has happened: the lens reported, its
    // offer and image are in, or it is known why there are none.
    const bool settled = QTest::qWaitFor(
        [session] {
            const UpdateSession::State s = session->state();
            return session->lens().isPresent()
                && (s == UpdateSession::Ready || s == UpdateSession::NoOffer || s == UpdateSession::Unidentified);
        },
        kWaitMs);
    [&] { QVERIFY2(settled, qPrintable(QMetaEnum::fromType<UpdateSession::State>().valueToKey(session->state()))); }();
    if (!settled)
        return result;

    QSignalSpy refusals(session, &UpdateSession::refused);
    QSignalSpy attempts(w.get(), &Widget::attemptFinished);
    notices.clear();
    if (WindowHarness::page(w.get()) == QLatin1String("link"))
        QTest::mouseClick(WindowHarness::part(w.get(), QStringLiteral("button_link")), Qt::LeftButton);
    QTest::mouseClick(WindowHarness::part(w.get(), QStringLiteral("button_update")), Qt::LeftButton);
    const bool ended = QTest::qWaitFor([&] { return !refusals.isEmpty() || !attempts.isEmpty(); }, kWaitMs);
    [&] { QVERIFY2(ended, "neither refused nor ended"); }();
    if (!refusals.isEmpty())
        result.fault = UpdateSession::faultName(refusals.first().first().value<UpdateSession::Fault>());
    else if (!attempts.isEmpty())
        result.fault = attempts.first().first().value<UpdateAttempt>().fault;
    // A lens that left is said once it is seen gone, after the end.
    if (result.fault == QLatin1String("LensGone"))
        notices.waitFor(QStringLiteral("设备断开！"), 5000);
    result.record = lastRecordOutcome(UpdateHistory::defaultPath());
    result.received = lens->receivedData();
    *noticesShown = notices.texts();
    w.reset();
    return result;
}

Result tst_Situations::runTerminal(
    const QProcessEnvironment &settings, bool yes, int *exitCode, QJsonObject *json)
{
    Result result;
    const QString state = m_files.filePath(QStringLiteral("terminal%1").arg(++m_runs));
    const QString received = state + QStringLiteral("/received.bin");
    const QString volumes = m_files.filePath(QStringLiteral("volumes"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(settings);
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    environment.insert(QStringLiteral("LENS_SIM_RECEIVED"), received);
    QStringList args { QStringLiteral("update"), QStringLiteral("--json"), QStringLiteral("--server"),
        m_server.origin(), QStringLiteral("--ca-file"), TestCa::directory() + QStringLiteral("/ca.pem"),
        QStringLiteral("--restart-timeout"), QString::number(kRestartSeconds), QStringLiteral("--volumes-under"),
        volumes };
    // The terminal's answers are its flags; an ordinary update from a
    // script is not asked about.
    if (yes)
        args << QStringLiteral("--allow-reinstall") << QStringLiteral("--allow-older");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(QStringLiteral(LENS_UPDATE_SIMLENS), args);
    // The server answers from this process's event loop.
    const bool finished
        = QTest::qWaitFor([&program] { return program.state() == QProcess::NotRunning; }, kWaitMs);
    const QByteArray err = program.readAllStandardError();
    [&] {
        QVERIFY2(finished && program.exitStatus() == QProcess::NormalExit,
            qPrintable(QStringLiteral("exit status %1, code %2: %3")
                           .arg(int(program.exitStatus()))
                           .arg(program.exitCode())
                           .arg(QString::fromLocal8Bit(err))));
    }();
    *exitCode = program.exitCode();
    *json = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    const QJsonValue error = json->value(QStringLiteral("error"));
    result.fault = error.isObject() ? error.toObject().value(QStringLiteral("code")).toString()
                                    : QStringLiteral("None");
    result.record = lastRecordOutcome(state + QStringLiteral("/lens-updater/history.jsonl"));
    QFile file(received);
    if (file.open(QIODevice::ReadOnly))
        result.received = file.readAll();
    if (result.fault != QLatin1String("None")) {
        qInfo().noquote() << "lens-update said:" << err.trimmed();
        QFile log(state + QStringLiteral("/lens-updater/lens-update.log"));
        if (log.open(QIODevice::ReadOnly))
            qInfo().noquote() << "its log:" << log.readAll().trimmed();
    }
    return result;
}

QTEST_MAIN(tst_Situations)
#include "tst_situations.moc"
