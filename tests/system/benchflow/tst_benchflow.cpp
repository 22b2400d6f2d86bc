// lens-update as a service bench: `update --all` and `watch` over several
// emulated hidraw nodes at once (the system hidapi, unchanged), lenses of two
// models, a lens volume beside them, the local HTTPS server.

#include "tools/fwserver/firmwareserver.h"
#include "tools/hidrawlens/hidrawlensbench.h"
#include "tools/hidrawlens/hidrawlenstestbed.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/testca/testca.h"
#include "tools/udisklens/udisklensvolume.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// One lens model the server offers and the simulated lenses report.
struct Model
{
    QString code;
    QString name;
    // Byte offset where image() writes the model name; 16 also selects a 16-byte name field, any
    // other value a 32-byte one.
    int nameOffset;
};

const Model kModelA { QStringLiteral("85T01"), QStringLiteral("AF 85mm F1.8 Test"), 32 };
const Model kModelB { QStringLiteral("35T02"), QStringLiteral("AF 35mm F1.4 Test"), 32 };
const Model kModelU { QStringLiteral("58G31"), QStringLiteral("AF 56mm F1.8 Z"), 16 };
const QString kLatest = QStringLiteral("V1.1.0");
// 16809 bytes per firmware image.
const int kImageSize = 56 * 300 + 9;

// Builds a model's image: a byte pattern that depends on the seed, with the model name written as
// a NUL-padded field at the model's offset. For kModelU, the 14-byte name at offset 16 gets 2 NULs
// after it, filling bytes 16 to 31.
QByteArray image(const Model &model, int seed)
{
    QByteArray bytes(kImageSize, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 29 + seed * 11) & 0xFF);
    const int width = model.nameOffset == 16 ? 16 : 32;
    // Keeps at most width - 1 bytes, so the field always ends in at least one NUL.
    QByteArray name = model.name.toUtf8().left(width - 1);
    name.append(QByteArray(width - name.size(), '\0'));
    bytes.replace(model.nameOffset, width, name);
    return bytes;
}

const Model &modelFor(const QString &letter)
{
    // Any letter other than "B" or "U" falls back to model A.
    return letter == QLatin1String("B") ? kModelB : letter == QLatin1String("U") ? kModelU : kModelA;
}

// Follows a slash-separated path such as "summary/updated" one key at a time. A missing key, or a
// step through a non-object, ends in an undefined value.
QJsonValue lookUp(const QJsonObject &object, const QString &path)
{
    QJsonValue value = object;
    for (const QString &part : path.split(QLatin1Char('/')))
        value = value.toObject().value(part);
    return value;
}

// Renders a JSON value for comparison with an expected string. Null and missing values both become
// "null", so "SNA3:error=null" also holds when no error key exists. Numbers print without a
// trailing ".0", so 3 becomes "3". Objects and arrays become empty strings.
QString text(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("null");
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

} // namespace

// Runs the lens-update program once per data row against simulated HID lenses, lens volumes and
// the shared HTTPS firmware server, then checks its JSON or text output, the server's request log,
// the lenses' counters and the files it leaves in its state directory.
class tst_BenchFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bench_data();
    void bench();

private:
    // Shared by all rows, so bench() clears its models, faults and request log at the start of
    // each row.
    FirmwareServer m_server;
    QTemporaryDir m_files;
    // Numbers each row's run directory, so every row gets a fresh state directory and history
    // file.
    int m_runs = 0;
};

void tst_BenchFlow::initTestCase()
{
    QVERIFY(m_files.isValid());
    // Needed so QSignalSpy can record QProcess::finished, which carries this type.
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    QVERIFY(TestCa::startServer(m_server));
}

void tst_BenchFlow::bench_data()
{
    QTest::addColumn<QStringList>("arguments");
    // One lens a line: "SERIAL MODEL VERSION [flags]"; MODEL A or B over HID,
    // U a lens volume. Flags: late=N (plugged once N lens lines are out),
    // silent (stops answering during its transfer), swap (pulled out while
    // its firmware downloads, the spare plugged in instead), spare (off the
    // bus at the start), slow (a few ms per answer), sigint=N (SIGINT to the
    // program once the lens has N packets).
    QTest::addColumn<QStringList>("lenses");
    QTest::addColumn<int>("stopAfter"); // watch: SIGINT once this many lens lines are out
    QTest::addColumn<int>("exitCode");
    // "SERIAL:path=value" in that lens's line ("udisk:" the volume's);
    // "summary:path=value"; "downloads:CODE=N" firmware downloads of a model;
    // "updates:SERIAL=N" updates the lens saw; "lines=N" lens lines;
    // "history=N" records; "order=S1,S2" the lines' serial numbers in order.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("update --all: two models, one already up to date, one download per model")
        << QStringList { "update", "--all", "--json" }
        << QStringList { "SNA1 A V1.0.0", "SNB1 B V1.0.0", "SNA2 A V1.0.0", "SNA3 A V1.1.0" } << -1 << 0
        << QStringList { "lines=4", "SNA1:outcome=succeeded", "SNA1:versionAfter=V1.1.0",
               "SNA1:fromVersion=V1.0.0", "SNA1:lens/modelCode=85T01", "SNB1:outcome=succeeded",
               "SNB1:lens/modelCode=35T02", "SNA2:outcome=succeeded", "SNA3:outcome=leftAlone",
               "SNA3:error=null", "summary:summary/updated=3", "summary:summary/upToDate=1",
               "summary:summary/failed=0", "summary:summary/notConfirmed=0", "downloads:85T01=1",
               "downloads:35T02=1", "updates:SNA1=1", "updates:SNB1=1", "updates:SNA2=1", "updates:SNA3=0",
               "history=3" };
    QTest::newRow("watch: a lens swapped during its download ends only its own update")
        << QStringList { "watch", "--json" }
        << QStringList { "SNA1 A V1.0.0", "SNB1 B V1.0.0 swap", "SNA2 A V1.0.0", "SNX9 B V1.0.0 spare" } << 4
        << 1
        << QStringList { "lines=4", "SNA1:outcome=succeeded", "SNB1:outcome=failed", "SNA2:outcome=succeeded",
               "SNX9:outcome=succeeded", "summary:summary/updated=3", "summary:summary/failed=1",
               "updates:SNB1=0", "updates:SNX9=1", "downloads:85T01=1", "downloads:35T02=1" };
    QTest::newRow("update --all: a silent lens fails alone, the next one is updated")
        << QStringList { "update", "--all", "--json" }
        << QStringList { "SNA1 A V1.0.0 silent", "SNB1 B V1.0.0" } << -1 << 1
        << QStringList { "lines=2", "SNA1:outcome=failed", "SNA1:error/code=TransferSilent",
               "SNB1:outcome=succeeded", "summary:summary/failed=1", "summary:summary/updated=1" };
    // The %imageA% file is written from the same model and seed (A, 1) as the image the server
    // serves for model A, so the model A lenses accept it and the model B lens does not.
    QTest::newRow("update --all --firmware: each lens checked against the one image")
        << QStringList { "update", "--all", "--json", "--firmware", "%imageA%", "--firmware-version",
               "V1.1.0" }
        << QStringList { "SNA1 A V1.0.0", "SNB1 B V1.0.0", "SNA2 A V1.0.0" } << -1 << 1
        << QStringList { "lines=3", "SNA1:outcome=succeeded", "SNA2:outcome=succeeded", "SNB1:outcome=refused",
               "SNB1:error/code=WrongImage", "updates:SNB1=0", "downloads:85T01=0",
               "summary:summary/updated=2", "summary:summary/failed=1", "history=3" };
    QTest::newRow("update --all: a HID lens and a lens volume at once")
        << QStringList { "update", "--all", "--json" } << QStringList { "SNA1 A V1.0.0", "- U V1.0.3" } << -1
        << 0
        << QStringList { "lines=2", "SNA1:outcome=succeeded", "udisk:outcome=succeeded",
               "udisk:lens/modelCode=58G31", "summary:summary/updated=2", "downloads:58G31=1" };
    QTest::newRow("update --all, text: a line per lens and the summary")
        << QStringList { "update", "--all", "--yes" } << QStringList { "SNA1 A V1.0.0", "SNA3 A V1.1.0" }
        << -1 << 0 << QStringList { "stdout:SNA1", "stdout:V1.0.0 → V1.1.0", "stdout:SNA3" };
    QTest::newRow("watch: lenses plugged in one after another, each back from its restart once")
        << QStringList { "watch", "--json" }
        << QStringList { "SNA1 A V1.0.0", "SNB1 B V1.0.0 late=1", "SNA2 A V1.0.0 late=2",
               "SNA3 A V1.1.0 late=3" }
        << 4 << 0
        << QStringList { "lines=4", "order=SNA1,SNB1,SNA2,SNA3", "SNA1:outcome=succeeded",
               "SNB1:outcome=succeeded", "SNA2:outcome=succeeded", "SNA3:outcome=leftAlone", "updates:SNA1=1",
               "updates:SNB1=1", "updates:SNA2=1", "updates:SNA3=0", "downloads:85T01=1", "downloads:35T02=1",
               "summary:summary/updated=3", "summary:summary/upToDate=1", "history=3" };
    QTest::newRow("watch: Ctrl-C during a transfer ends that lens's update, then the summary")
        << QStringList { "watch", "--json" } << QStringList { "SNA1 A V1.0.0 slow sigint=20" } << -1 << 1
        << QStringList { "lines=1", "SNA1:outcome=interrupted", "SNA1:error/code=Interrupted",
               "summary:summary/failed=1", "summary:summary/updated=0", "updates:SNA1=1", "history=1" };
    // A stopAfter of 0 is handled separately in bench(): the program is interrupted once it
    // reports on stderr that it is waiting.
    QTest::newRow("watch: nothing plugged in, Ctrl-C ends it with a summary")
        << QStringList { "watch", "--json" } << QStringList {} << 0 << 0
        << QStringList { "lines=0", "summary:summary/updated=0", "summary:summary/failed=0" };
}

void tst_BenchFlow::bench()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lenses);
    QFETCH(int, stopAfter);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);

    HidrawLensBench bench;
    std::vector<std::unique_ptr<UdiskLensVolume>> volumes;
    QHash<QString, LensSimulator *> bySerial;
    // Keyed by a count of lens lines; the readyRead handler plugs these lenses once that many
    // lines have arrived.
    QMap<int, QList<LensSimulator *>> late; // plugged once that many lines are out
    LensSimulator *swapped = nullptr;
    LensSimulator *spare = nullptr;
    QString swapCode;
    LensSimulator *interruptLens = nullptr;
    int interruptAt = 0;
    const QString runDir = m_files.filePath(QStringLiteral("run%1").arg(++m_runs));
    // lens-update's history and log files land here, because XDG_STATE_HOME is set to runDir/state
    // below.
    QVERIFY(QDir().mkpath(runDir + QStringLiteral("/state/lens-updater")));
    for (const QString &lensLine : lenses) {
        // Field 0 is the serial, 1 the model letter, 2 the firmware version, and the rest are
        // flags. A "-" serial only appears on volume lines.
        const QStringList parts = lensLine.split(QLatin1Char(' '));
        const Model &model = modelFor(parts.at(1));
        const QStringList flags = parts.mid(3);
        if (parts.at(1) == QLatin1String("U")) {
            QString reason;
            // The whole row is skipped when the volume cannot be mounted here.
            if (!UdiskLensVolume::canMount(&reason))
                QSKIP(qPrintable(reason));
            volumes.emplace_back(new UdiskLensVolume);
            UdiskLensVolume *volume = volumes.back().get();
            // Each volume gets its own numbered directory under runDir and a 4 MiB size (4 << 20
            // bytes).
            QVERIFY2(volume->mount(runDir + QStringLiteral("/vol%1").arg(volumes.size()), qint64(4) << 20),
                qPrintable(volume->errorString()));
            QVERIFY(volume->writeDeviceInformation(model.name, parts.at(2)));
            volume->setComeBack(kLatest, 300);
            volume->startLens();
            // Volumes are not entered in bySerial, so "updates:" checks cannot name them; their
            // lines are found through lens/link instead.
            continue;
        }
        int plugAt = 0;
        for (const QString &flag : flags) {
            if (flag.startsWith(QLatin1String("late=")))
                plugAt = flag.mid(5).toInt();
        }
        const bool spareLens = flags.contains(QStringLiteral("spare"));
        // Only lenses with neither late=N nor spare are on the bus from the start.
        LensSimulator *lens = bench.addLens(plugAt == 0 && !spareLens);
        lens->setModelName(model.name);
        lens->setModelCode(model.code);
        lens->setSerialNumber(parts.at(0));
        lens->setUsbString(LensSimulator::UsbSerialNumber, parts.at(0));
        lens->setFirmwareVersion(parts.at(2));
        lens->setVersionAfterUpdate(kLatest);
        lens->setRestartTime(200);
        if (flags.contains(QStringLiteral("slow")))
            lens->setLatency(3000);
        for (const QString &flag : flags) {
            if (flag.startsWith(QLatin1String("sigint="))) {
                // If more than one lens carries sigint=, the last one read is the one watched.
                interruptAt = flag.mid(7).toInt();
                interruptLens = lens;
            }
        }
        if (flags.contains(QStringLiteral("silent")))
            lens->faultAtPacket(3, LensSimulator::PacketFault::StopAcknowledging);
        if (flags.contains(QStringLiteral("swap"))) {
            swapped = lens;
            swapCode = model.code;
        }
        if (spareLens)
            spare = lens;
        if (plugAt > 0)
            late[plugAt].append(lens);
        bySerial.insert(parts.at(0), lens);
    }
    QString why;
    if (!HidrawLensTestbed::isAvailable(&why) || !bench.start(&why))
        QSKIP(qPrintable(why));

    // Clears what earlier rows left behind, so download counts and faults cover only this run.
    m_server.clearModels();
    m_server.clearFaults();
    m_server.clearRequestLog();
    int seed = 0;
    // Seeds 1, 2 and 3 give models A, B and U distinct images.
    for (const Model &model : { kModelA, kModelB, kModelU })
        m_server.addModel(model.code, kLatest, QStringLiteral("<p>Sharper focus.</p>"), model.code,
            model.name, QByteArray("png"), image(model, ++seed));
    QMetaObject::Connection swapping;
    if (swapped) {
        // Long enough that the lens is seen gone before the image is in.
        m_server.setFault(FirmwareServer::Route::Firmware, FirmwareServer::Fault::Delay, 1500);
        // Fires on the swapped lens's model download, while the delay keeps that download open. It
        // pulls the lens and plugs the spare, if one exists and is still out.
        swapping = connect(
            &m_server, &FirmwareServer::requestReceived, this, [&](const FirmwareServer::Request &request) {
                if (request.route != FirmwareServer::Route::Firmware || request.modelCode != swapCode)
                    return;
                if (swapped->isPlugged())
                    swapped->unplug();
                if (spare && !spare->isPlugged())
                    spare->plug();
            });
    }
    // The server outlives this row, and the handler captures locals by reference; disconnecting on
    // every exit, QSKIP and failed checks included, keeps later requests from reaching dead
    // locals.
    const auto disconnectSwap = qScopeGuard([&] { disconnect(swapping); });

    QProcessEnvironment environment = bench.environment(QProcessEnvironment::systemEnvironment());
    // A fixed UTF-8 locale with no LC_ALL or LANGUAGE override keeps the text output, such as the
    // "→" arrow, the same on every machine.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), runDir + QStringLiteral("/state"));
    QProcess program;
    program.setProcessEnvironment(environment);
    QList<QJsonObject> lensLines;
    QJsonObject summary;
    QByteArray out;
    QByteArray allOut;
    bool interrupted = false;
    // Splits stdout into lines and keeps any partial line in out until its newline arrives. A line
    // that is not JSON parses as an empty object and is skipped, as is any object without
    // "outcome". allOut keeps everything for the text-mode checks.
    connect(&program, &QProcess::readyReadStandardOutput, this, [&] {
        const QByteArray chunk = program.readAllStandardOutput();
        out += chunk;
        allOut += chunk;
        int end;
        while ((end = out.indexOf('\n')) >= 0) {
            const QByteArray line = out.left(end);
            out.remove(0, end + 1);
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.contains(QStringLiteral("summary"))) {
                summary = object;
                continue;
            }
            if (!object.contains(QStringLiteral("outcome")))
                continue;
            lensLines.append(object);
            // Plugs the late lenses waiting on exactly this line count; with late=1 and late=2,
            // the first line plugs one lens and the second plugs the next.
            for (LensSimulator *lens : late.value(lensLines.size()))
                lens->plug();
        }
        // The interrupted flag makes sure only one SIGINT is sent; a stopAfter of -1 turns this
        // off.
        if (stopAfter >= 0 && lensLines.size() >= stopAfter && !interrupted) {
            interrupted = true;
            ::kill(pid_t(program.processId()), SIGINT);
        }
    });
    // Made before start so the finished signal cannot be missed.
    QSignalSpy finished(&program, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    QFile imageA(runDir + QStringLiteral("/imageA.dat"));
    QVERIFY(imageA.open(QIODevice::WriteOnly));
    imageA.write(image(kModelA, 1));
    imageA.close();
    arguments.replaceInStrings(QStringLiteral("%imageA%"), imageA.fileName());
    // The fixed options point the program at the local server and test CA, set the restart timeout
    // and wait values, and limit volume discovery to runDir.
    program.start(QStringLiteral(LENS_UPDATE),
        arguments
            + QStringList { QStringLiteral("--server"), m_server.origin(), QStringLiteral("--ca-file"),
                TestCa::directory() + QStringLiteral("/ca.pem"), QStringLiteral("--restart-timeout"),
                QStringLiteral("10"), QStringLiteral("--volumes-under"), runDir, QStringLiteral("--wait"),
                QStringLiteral("1") });
    // Closes stdin so the program reads end of input rather than waiting on a prompt answer.
    program.closeWriteChannel();
    QVERIFY(program.waitForStarted());
    QByteArray waitingText;
    if (stopAfter == 0) {
        // Nothing comes; it is stopped once it says it waits.
        QTRY_VERIFY_WITH_TIMEOUT((waitingText += program.readAllStandardError()).contains("Ctrl-C"), 10000);
        interrupted = true;
        ::kill(pid_t(program.processId()), SIGINT);
    }
    if (interruptLens) {
        // Waits until the chosen lens has taken interruptAt packets, so the SIGINT lands
        // mid-transfer.
        QTRY_VERIFY_WITH_TIMEOUT(interruptLens->packetsReceived() >= interruptAt, 30000);
        interrupted = true;
        ::kill(pid_t(program.processId()), SIGINT);
    }
    // A program still running after 120 s is killed.
    if (!finished.wait(120000))
        program.kill();
    QCOMPARE(finished.size(), 1);
    const QString errors = QString::fromUtf8(waitingText + program.readAllStandardError());
    // Gathers the lens lines, stderr and lens-update's own log for failure messages.
    const auto context = [&] {
        QStringList lines;
        for (const QJsonObject &object : lensLines)
            lines << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
        QFile log(runDir + QStringLiteral("/state/lens-updater/lens-update.log"));
        const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        return lines.join(QLatin1Char('\n')) + QStringLiteral("\n--- stderr:\n") + errors
            + QStringLiteral("\n--- lens-update's log:\n") + logged;
    };
    // A failure message is cut short; the whole context goes to the output.
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != exitCode)
        qInfo().noquote() << context();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(context()));
    QVERIFY2(program.exitCode() == exitCode,
        qPrintable(QStringLiteral("exit code %1\n").arg(program.exitCode()) + context()));

    // In JSON mode stdoutText stays empty, so "stdout:" checks can match only stderr.
    const QString stdoutText
        = arguments.contains(QStringLiteral("--json")) ? QString() : QString::fromUtf8(allOut);
    for (const QString &check : expected) {
        // Splits at the first '='; "SNA1:lens/modelCode=85T01" gives the key "SNA1:lens/modelCode"
        // and the value "85T01", and a value may itself contain '='.
        const QString key = check.section(QLatin1Char('='), 0, 0);
        const QString value = check.section(QLatin1Char('='), 1);
        if (check.startsWith(QLatin1String("stdout:"))) {
            // The whole check after "stdout:" is searched for, not just the part before '='.
            QVERIFY2(stdoutText.contains(check.mid(7)) || errors.contains(check.mid(7)),
                qPrintable(check + QStringLiteral("\n") + stdoutText + errors));
        } else if (key == QLatin1String("lines")) {
            QVERIFY2(lensLines.size() == value.toInt(), qPrintable(context()));
        } else if (key == QLatin1String("history")) {
            QFile history(runDir + QStringLiteral("/state/lens-updater/history.jsonl"));
            // One record per newline; a missing history file counts as 0.
            const int records = history.open(QIODevice::ReadOnly) ? history.readAll().count('\n') : 0;
            QCOMPARE(records, value.toInt());
        } else if (key == QLatin1String("order")) {
            QStringList serials;
            for (const QJsonObject &object : lensLines)
                serials << text(object.value(QStringLiteral("serialNumber")));
            QCOMPARE(serials.join(QLatin1Char(',')), value);
        } else if (key.startsWith(QLatin1String("downloads:"))) {
            int downloads = 0;
            for (const FirmwareServer::Request &request : m_server.requests(FirmwareServer::Route::Firmware))
                downloads += request.modelCode == key.mid(10) ? 1 : 0;
            QVERIFY2(downloads == value.toInt(), qPrintable(check + QStringLiteral(": %1").arg(downloads)));
        } else if (key.startsWith(QLatin1String("updates:"))) {
            LensSimulator *lens = bySerial.value(key.mid(8));
            QVERIFY2(lens, qPrintable(check));
            QVERIFY2(lens->updatesStarted() == value.toInt(), qPrintable(check));
        } else if (key.startsWith(QLatin1String("summary:"))) {
            QVERIFY2(text(lookUp(summary, key.mid(8))) == value,
                qPrintable(check + QStringLiteral("\n") + errors));
        } else {
            // The key before ':' picks the line: "udisk" selects the line whose lens/link is
            // "udisk", and anything else is matched against serialNumber. The rest of the key is
            // the path inside that line.
            const QString who = key.section(QLatin1Char(':'), 0, 0);
            const QString path = key.section(QLatin1Char(':'), 1);
            const QJsonObject *found = nullptr;
            for (const QJsonObject &object : lensLines) {
                const bool match = who == QLatin1String("udisk")
                    ? lookUp(object, QStringLiteral("lens/link")).toString() == QLatin1String("udisk")
                    : object.value(QStringLiteral("serialNumber")).toString() == who;
                // When several lines match, the last one is checked.
                if (match)
                    found = &object;
            }
            QVERIFY2(found, qPrintable(check + QStringLiteral("\n") + context()));
            QVERIFY2(text(lookUp(*found, path)) == value,
                qPrintable(check + QStringLiteral(": ") + text(lookUp(*found, path)) + QStringLiteral("\n")
                    + context()));
        }
    }
}

QTEST_GUILESS_MAIN(tst_BenchFlow)
#include "tst_benchflow.moc"
