/*
 * System tests for the lens updater demo: they check that the product binary carries none of the
 * demo's code or certificate, drive the lens-demo-data tool's command line, and run a whole update
 * across three processes (the firmware server, lens-sim and the demo program on autopilot).
 * Process wraps a QProcess, joins its stdout into lines and lets waitFor scan them with a
 * forward-only cursor, so each line is matched at most once and in order. demoUpdate starts the
 * server, then the simulator, sets the simulator up through its console, then starts the program,
 * inside the simulator's mount namespace when isolation is available. It then reads the program's
 * tab-separated autopilot lines, the simulator's status answer and the server's request log.
 * initTestCase must run first: environment(), canMount and isolate all depend on what it sets.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

// Lens model code: names the model's folder under the models tree and appears in the query the
// server must log.
const char kLensCode[] = "99S93";

// One of the demo's processes, its output gathered line by line.
class Process
{
public:
    // Only configures the process; nothing runs until start().
    Process(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        process.setProgram(program);
        process.setArguments(args);
        process.setProcessEnvironment(env);
    }

    // A test that failed half-way: lens-sim unmounts its volume on SIGTERM.
    ~Process()
    {
        // SIGKILL is the fallback only after 10 s without an exit, since it skips the process's
        // own cleanup.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(10000);
            }
        }
    }

    bool start()
    {
        process.start();
        // False when the program could not be launched within 30 s.
        return process.waitForStarted(30000);
    }

    // Waits for a line of stdout that contains `text`; returns it (empty on
    // time-out or when the process ended first).
    QString waitFor(const QString &text, int ms = 60000)
    {
        // Lines collected by an earlier call but not yet scanned are checked first; lines that do
        // not match are passed over for good, so a later call cannot find them.
        QDeadlineTimer deadline(ms);
        for (;;) {
            while (next < lines.size()) {
                const QString line = lines.at(next++);
                if (line.contains(text))
                    return line;
            }
            if (deadline.hasExpired())
                return QString();
            // After an exit, one last collect picks up output written just before it; the call
            // gives up only if that brought no new line, otherwise it loops to scan them.
            if (process.state() == QProcess::NotRunning) {
                collect();
                if (next == lines.size())
                    return QString();
                continue;
            }
            // Waits in slices of 1 to 1000 ms so the deadline is checked at least once a second;
            // with 250 ms left it waits 250 ms, and with none left it still waits 1 ms.
            process.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 1000)));
            collect();
        }
    }

    void send(const QByteArray &line)
    {
        // The console reads whole lines, hence the newline; waits up to 10 s for the bytes to go
        // out.
        process.write(line + '\n');
        process.waitForBytesWritten(10000);
    }

    bool finish(int ms = 60000)
    {
        // Collects even after a time-out, so lines and stderr written so far are kept.
        const bool done = process.waitForFinished(ms);
        collect();
        return done;
    }

    QString errors()
    {
        // Appended rather than replaced because reading drains QProcess's buffer; collect calls
        // this too, so the result always holds all stderr seen so far.
        errorText += QString::fromUtf8(process.readAllStandardError());
        return errorText;
    }

    // Only complete lines; a trailing fragment without a newline is left out.
    QString log() const { return lines.join(QLatin1Char('\n')); }

    QProcess process;
    // Public so demoUpdate can parse every line from the start, independent of waitFor's cursor.
    QStringList lines;

private:
    void collect()
    {
        // partial keeps bytes after the last newline, so a line split across reads is joined: "ab"
        // then "c\nd" yields the line "abc" and keeps "d".
        partial += process.readAllStandardOutput();
        int end;
        while ((end = partial.indexOf('\n')) >= 0) {
            lines << QString::fromUtf8(partial.left(end));
            partial.remove(0, end + 1);
        }
        errors();
    }

    QByteArray partial;
    QString errorText;
    // Index of the first line waitFor has not yet scanned.
    int next = 0;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // An empty array on open failure, so callers test isEmpty to catch a missing file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sha256(const QByteArray &data)
{
    // Lowercase hex digest, the form the simulator's status lines are compared against below.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The base64 body of the demo CA: what a binary that embedded the
// certificate in PEM form would contain.
QByteArray demoCaBody()
{
    // Skips the PEM header line and takes the first 64 bytes after it; with no newline at all,
    // indexOf gives -1 and the slice starts at the header.
    QByteArray pem = fileBytes(QStringLiteral(LENS_DEMO_CERTS) + QStringLiteral("/ca.pem"));
    const int begin = pem.indexOf('\n') + 1;
    return pem.mid(begin, 64);
}

} // namespace

class tst_Demo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void productCarriesNoDemo();
    void dataProgramCommandLine_data();
    void dataProgramCommandLine();
    void demoUpdate_data();
    void demoUpdate();

private:
    QProcessEnvironment environment() const;

    // Created per test case and removed with the object; holds TMPDIR for every child and each
    // row's state folder.
    std::unique_ptr<QTemporaryDir> tmp;
    // lens-sim and the program share a mount namespace of their own: no
    // lens volume of another test shows up there, and theirs (U-disk mode)
    // nowhere else.
    bool isolate = false;
    // True only when running as root; U-disk rows are skipped otherwise.
    bool canMount = false;
};

void tst_Demo::initTestCase()
{
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    const QString firmware = QStringLiteral(LENS_DEMO_MODELS) + QLatin1Char('/') + QLatin1String(kLensCode)
        + QStringLiteral("/firmware.dat");
    QVERIFY2(QFile::exists(firmware), "the demo models are missing");
    QVERIFY(QFile::exists(QStringLiteral(LENS_DEMO_CERTS) + QStringLiteral("/ca.pem")));
    canMount = ::geteuid() == 0;
    // Isolation needs root, nsenter on the PATH and a trial unshare that exits 0; execute returns
    // a nonzero value when unshare fails or cannot start, which leaves isolate false.
    isolate = canMount && !QStandardPaths::findExecutable(QStringLiteral("nsenter")).isEmpty()
        && QProcess::execute(QStringLiteral("unshare"),
               { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                   QStringLiteral("true") })
            == 0;
}

QProcessEnvironment tst_Demo::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The instance guard and the simulator's socket live in the temporary
    // folder: one of the test's own keeps a demo someone runs out of it.
    env.insert(QStringLiteral("TMPDIR"), tmp->path());
    // Lets the GUI program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // LANGUAGE could otherwise outrank the locale each row sets in LANG and LC_ALL.
    env.remove(QStringLiteral("LANGUAGE"));
    return env;
}

void tst_Demo::productCarriesNoDemo()
{
    const QByteArray product = fileBytes(QStringLiteral(LENS_PRODUCT));
    const QByteArray demo = fileBytes(QStringLiteral(LENS_DEMO_PROGRAM));
    const QByteArray sim = fileBytes(QStringLiteral(LENS_SIM));
    // All three binaries must be read, otherwise every "not contained" check below would pass on
    // empty data.
    QVERIFY(!product.isEmpty() && !demo.isEmpty() && !sim.isEmpty());

    // Each marker is looked for where it must be too, so that a marker that
    // could never be found proves nothing.
    struct Marker
    {
        QByteArray text;
        const QByteArray *where;
    };
    const QByteArray caBody = demoCaBody();
    // A missing or short ca.pem would make the slice useless as a marker.
    QVERIFY(caBody.size() == 64);
    // Entries with nullptr are only required to be absent from the product; no other binary has to
    // hold them.
    const Marker markers[] = {
        { "SocketHidapi", &demo },
        { "DemoSetup", &demo },
        { "DemoAutopilot", &demo },
        { "LENS_DEMO_AUTOPILOT", &demo },
        { QByteArray(LENS_DEMO_CERTS) + "/ca.pem", &demo },
        { "https://127.0.0.1:%1", &demo },
        { "LensSimulator", &sim },
        { "LensSimServer", &sim },
        { "SimulatedHidapi", nullptr },
        { caBody, nullptr },
        { "Lens Updater Demo CA", nullptr },
    };
    // As plain bytes, and as the UTF-16 of a QStringLiteral.
    auto holds = [](const QByteArray &binary, const QByteArray &text) {
        // The UTF-16 form is the string's in-memory bytes in host order, e.g. "Ab" searched as 41
        // 00 62 00 on little-endian; markers must be Latin-1 text for this to match.
        const QString s = QString::fromLatin1(text);
        return binary.contains(text)
            || binary.contains(QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2));
    };
    for (const Marker &m : markers) {
        // The failure message names the marker that was found.
        QVERIFY2(!holds(product, m.text), m.text.constData());
        if (m.where)
            QVERIFY2(holds(*m.where, m.text), m.text.constData());
    }

    // The product goes to the system hidapi and the configured server.
    QVERIFY(holds(product, "libhidapi-hidraw.so"));
    QVERIFY(!holds(demo, "libhidapi-hidraw.so"));
    QVERIFY(holds(product, LENS_SERVER_ORIGIN));
}

// lens-demo-data takes an option for what it is, never for the folder to
// write into.
void tst_Demo::dataProgramCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // in stdout + stderr
    QTest::addColumn<QStringList>("made"); // what the working folder holds afterwards

    // An empty "made" list means the working folder stays empty.
    QTest::newRow("--help prints the help, makes no folder")
        << QStringList { "--help" } << 0 << "Writes what the demo's firmware server serves" << QStringList();
    QTest::newRow("-h likewise") << QStringList { "-h" } << 0 << "Where to write the models." << QStringList();
    QTest::newRow("an unknown option is a usage error")
        << QStringList { "--models" } << 2 << "Unknown option 'models'" << QStringList();
    QTest::newRow("no folder") << QStringList() << 2 << "usage: lens-demo-data" << QStringList();
    // "--" ends option parsing, so a name starting with a dash is taken as the folder.
    QTest::newRow("a folder named like an option, after --")
        << QStringList { "--", "-models" } << 0 << QString() << QStringList { "-models" };
    QTest::newRow("a folder") << QStringList { "models" } << 0 << QString() << QStringList { "models" };
}

void tst_Demo::dataProgramCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QStringList, made);

    // A fresh working folder per row, so the entry list shows only what this run made.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess program;
    program.setWorkingDirectory(work.path());
    program.setProcessEnvironment(environment());
    program.start(QStringLiteral(LENS_DEMO_DATA), arguments);
    QVERIFY(program.waitForFinished(60000));
    // Stdout and stderr are joined, so the expected text may appear in either; an empty expected
    // text matches any output.
    const QString all = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == exitCode, qPrintable(all));
    QVERIFY2(all.contains(output), qPrintable(all));
    // An exact comparison: the program must create the named folder and nothing else.
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), made);
    // Each folder made must hold the model's firmware under the model code.
    for (const QString &folder : made)
        QVERIFY(QFile::exists(work.filePath(folder + QLatin1Char('/') + QLatin1String(kLensCode)
            + QStringLiteral("/firmware.dat"))));
}

void tst_Demo::demoUpdate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<bool>("udisk");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("lensVersionAfter");
    // Typed into lens-sim's console first; empty keeps its real-lens pace.
    QTest::addColumn<QString>("pace");
    // The program's debug lines on, into its log file as well.
    QTest::addColumn<bool>("debugLog");

    // Only this row turns the debug log on, and only the failing row sets a pace.
    QTest::newRow("update, Chinese") << "zh_CN.UTF-8" << false << false << QStringLiteral("更新成功！")
                                     << "V1.1.0" << QString() << true;
    QTest::newRow("failed update, English, now the failure notice with the reason")
        << "en_US.UTF-8" << true << false << "Update failed! The lens rejected the firmware."
        << "V1.0.3"
        << "0.5" << false;
    QTest::newRow("U-disk update, English") << "en_US.UTF-8" << false << true << "Update successfully!"
                                            << "V1.1.0" << QString() << false;
}

void tst_Demo::demoUpdate()
{
    QFETCH(QString, locale);
    QFETCH(bool, fail);
    QFETCH(bool, udisk);
    QFETCH(QString, notice);
    // Checked before the remaining fetches so a non-root run skips the row at once.
    if (udisk && !canMount)
        QSKIP("U-disk mode mounts a volume, which needs root");
    QFETCH(QString, lensVersionAfter);
    QFETCH(QString, pace);
    QFETCH(bool, debugLog);

    {
        // The probe lives only inside this block and frees the port at its end, so the server can
        // bind it; a busy port fails the row with a hint.
        QTcpServer probe;
        QVERIFY2(probe.listen(QHostAddress::LocalHost, LENS_DEMO_PORT),
            qPrintable(QStringLiteral("port %1 is busy: is a demo running?").arg(LENS_DEMO_PORT)));
    }
    const QProcessEnvironment env = environment();
    const QString models = QStringLiteral(LENS_DEMO_MODELS);
    const QString certs = QStringLiteral(LENS_DEMO_CERTS);

    Process server(QStringLiteral(LENS_FWSERVER),
        { QStringLiteral("--models"), models, QStringLiteral("--port"), QString::number(LENS_DEMO_PORT),
            QStringLiteral("--cert"), certs + QStringLiteral("/server.pem"), QStringLiteral("--key"),
            certs + QStringLiteral("/server.key") },
        env);
    QVERIFY(server.start());
    // Clients start only after the server prints that it is serving.
    QVERIFY2(
        !server.waitFor(QStringLiteral("Serving https://127.0.0.1")).isEmpty(), qPrintable(server.errors()));

    // The first element is the program; without isolation it runs directly with the rest as its
    // arguments.
    const QStringList simArgs { QStringLiteral(LENS_SIM), QStringLiteral("--models"), models };
    // In the new namespace, first hide every lens volume that is not ours.
    const QString hideOthers
        = QStringLiteral("awk '{print $2}' /proc/self/mounts | while read -r m; do "
                         "[ -f \"$m/DeviceInformation.txt\" ] && umount -l \"$m\"; done; exec \"$@\"");
    Process sim(isolate ? QStringLiteral("unshare") : simArgs.first(),
        isolate ? QStringList { QStringLiteral("--mount"), QStringLiteral("--propagation"),
                      QStringLiteral("private"), QStringLiteral("--"), QStringLiteral("sh"),
                      QStringLiteral("-c"), hideOthers, QStringLiteral("lens-sim") }
                + simArgs
                : simArgs.mid(1),
        env);
    QVERIFY(sim.start());
    // The console accepts commands once the simulator prints "serving".
    QVERIFY2(!sim.waitFor(QStringLiteral("serving")).isEmpty(), qPrintable(sim.errors()));
    if (!pace.isEmpty()) {
        // The confirmation repeats the typed text, e.g. pace "0.5" is awaited as "after 0.5 ms".
        sim.send("pace " + pace.toLatin1());
        QVERIFY2(
            !sim.waitFor(QStringLiteral("The lens answers each report after %1 ms.").arg(pace)).isEmpty(),
            qPrintable(sim.log()));
    }
    if (fail) {
        sim.send("fail");
        QVERIFY(!sim.waitFor(QStringLiteral("The next update will fail")).isEmpty());
    }
    if (udisk) {
        sim.send("udisk");
        QVERIFY2(!sim.waitFor(QStringLiteral("U-disk mode: the lens left USB HID")).isEmpty(),
            qPrintable(sim.log()));
    }

    QProcessEnvironment programEnv = env;
    programEnv.insert(QStringLiteral("LANG"), locale);
    programEnv.insert(QStringLiteral("LC_ALL"), locale);
    programEnv.insert(QStringLiteral("QT_QPA_FONTDIR"), QStringLiteral("/usr/share/fonts"));
    programEnv.insert(QStringLiteral("LENS_DEMO_AUTOPILOT"), QStringLiteral("1"));
    // One state folder per data tag, so rows never see each other's history or log.
    const QString stateHome
        = tmp->path() + QStringLiteral("/state-") + QString::fromLatin1(QTest::currentDataTag());
    programEnv.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    if (debugLog)
        programEnv.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lens.*.debug=true"));
    // The failure name wins when a row sets both fail and udisk.
    const QString shot = QStringLiteral(LENS_SCREENSHOT_DIR)
        + QStringLiteral("/demo-%1.png")
              .arg(fail       ? QStringLiteral("failed")
                      : udisk ? QStringLiteral("udisk")
                              : QStringLiteral("finished"));
    // Removed first so a stale image from an earlier run cannot satisfy the checks below.
    QFile::remove(shot);
    programEnv.insert(QStringLiteral("LENS_DEMO_AUTOPILOT_SCREENSHOT"), shot);
    // unshare and sh both exec, so the simulator keeps this PID; nsenter puts the program into its
    // mount namespace and it sees the U-disk volume the simulator mounts.
    Process program(isolate ? QStringLiteral("nsenter") : QStringLiteral(LENS_DEMO_PROGRAM),
        isolate ? QStringList { QStringLiteral("--mount=/proc/%1/ns/mnt").arg(sim.process.processId()),
            QStringLiteral("--"), QStringLiteral(LENS_DEMO_PROGRAM) }
                : QStringList(),
        programEnv);
    QVERIFY(program.start());

    // Up to 240 s for the autopilot's result line.
    const QString result = program.waitFor(QStringLiteral("autopilot\tresult"), 240000);
    if (result.isEmpty()) {
        // Everything the three processes said, for the post-mortem.
        program.process.kill();
        program.finish();
        // Lines never contain a newline, so these calls never match; they just gather up to 100 ms
        // of pending output for the log.
        sim.waitFor(QStringLiteral("\n"), 100);
        server.waitFor(QStringLiteral("\n"), 100);
        const QString path = shot + QStringLiteral(".log");
        QFile log(path);
        if (log.open(QIODevice::WriteOnly)) {
            log.write((QStringLiteral("--- lens-updater-demo, stdout:\n") + program.log()
                + QStringLiteral("\n--- stderr:\n") + program.errors() + QStringLiteral("\n--- lens-sim:\n")
                + sim.log() + QStringLiteral("\n--- lens-fwserver:\n") + server.log())
                          .toUtf8());
        }
        QFAIL(qPrintable(QStringLiteral("the update did not come to an end; see ") + path));
    }
    // Takes fields from the third on, e.g. "autopilot\tresult\tsuccess" gives "success".
    QCOMPARE(
        result.section(QLatin1Char('\t'), 2), fail ? QStringLiteral("failure") : QStringLiteral("success"));
    QVERIFY(program.finish());
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);

    // What the window went through, from its own state.
    QStringList pages, notices;
    QHash<QString, QString> labels;
    QString screenshot;
    // Lines look like "autopilot", kind, value and, for labels, a fourth field with the text;
    // other lines are skipped.
    for (const QString &line : qAsConst(program.lines)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 3 || f.at(0) != QLatin1String("autopilot"))
            continue;
        if (f.at(1) == QLatin1String("page"))
            pages << f.at(2);
        else if (f.at(1) == QLatin1String("notice"))
            notices << f.at(2);
        else if (f.at(1) == QLatin1String("label") && f.size() == 4)
            labels.insert(f.at(2), f.at(3));
        else if (f.at(1) == QLatin1String("screenshot"))
            screenshot = f.at(2);
    }
    // The exact page sequence, in order.
    QStringList expectedPages { "page_link", "page_updateReady", "page_updating" };
    // A failed update goes back to the ready page, where it can be started again.
    expectedPages << (fail ? QStringLiteral("page_updateReady") : QStringLiteral("page_updatefinished"));
    QCOMPARE(pages, expectedPages);
    QVERIFY2(notices.contains(notice), qPrintable(notices.join(QLatin1Char('|'))));
    // Only the update that goes through over HID checks the restart notice and the version and
    // model labels.
    if (!fail && !udisk) {
        QVERIFY(notices.contains(QStringLiteral("更新成功！正在重启中...")));
        QCOMPARE(labels.value(QStringLiteral("label_newVer_F")), QStringLiteral("当前镜头版本 ： V1.1.0"));
        QCOMPARE(labels.value(QStringLiteral("label_model_F")), QStringLiteral("产品型号 ： AF 85mm F4 M43"));
    }
    QCOMPARE(screenshot, shot);
    const QImage image(shot);
    // The screenshot must exist with this exact size.
    QCOMPARE(image.size(), QSize(960, 540));
    // The reader thread and the GUI thread keep to their own connections.
    QVERIFY2(!program.errors().contains(QLatin1String("Cannot queue")), qPrintable(program.errors()));

    // The simulator holds exactly the image the server served.
    const QByteArray served
        = fileBytes(models + QLatin1Char('/') + QLatin1String(kLensCode) + "/firmware.dat");
    QVERIFY(!served.isEmpty());
    // In U-disk mode the lens must have come back before its status is asked for.
    if (udisk)
        QVERIFY2(!sim.waitFor(QStringLiteral("U-disk: back, now running")).isEmpty(), qPrintable(sim.log()));
    sim.send("status");
    // waitFor's cursor moves forward only, so these status lines must come in this order; a
    // missing one stops the search of the later ones.
    const QString lensLine = sim.waitFor(QStringLiteral("lens: "));
    const QString updatesLine = sim.waitFor(QStringLiteral("updates: "));
    const QString imageLine = sim.waitFor(QStringLiteral("image: "));
    const QString servedLine = sim.waitFor(QStringLiteral("served image: "));
    QVERIFY2(!servedLine.isEmpty(), qPrintable(sim.log()));
    QVERIFY2(lensLine.endsWith(QStringLiteral("version ") + lensVersionAfter), qPrintable(lensLine));
    // Snapshot of the log before the U-disk line is searched for after the served-image line.
    const QString simLog = sim.log();
    if (udisk) {
        const QString udiskLine = sim.waitFor(QStringLiteral("U-disk image: "));
        QCOMPARE(udiskLine,
            QStringLiteral("U-disk image: %1 bytes, sha256 %2").arg(served.size()).arg(sha256(served)));
        // A U-disk update goes past the HID path, so no update is counted.
        QCOMPARE(updatesLine, QStringLiteral("updates: 0 started, 0 finished, last status none"));
    } else {
        QCOMPARE(
            updatesLine, QStringLiteral("updates: 1 started, 1 finished, last status %1").arg(fail ? 6 : 5));
        // Packets of 56 bytes, rounded up: 1000 bytes give (1000 + 55) / 56 = 18 packets.
        const int packets = (served.size() + 55) / 56;
        QCOMPARE(imageLine,
            QStringLiteral("image: %1 bytes in %2 packets, sha256 %3")
                .arg(served.size())
                .arg(packets)
                .arg(sha256(served)));
        QVERIFY2(servedLine.endsWith(QLatin1String("held exactly")), qPrintable(servedLine));
        QVERIFY(simLog.contains(QLatin1String("Receiving firmware: 50 %")));
        QCOMPARE(simLog.contains(QLatin1String("Restarting: the lens leaves the bus")), !fail);
        if (!fail && pace.isEmpty()) {
            // At about 2 ms a packet the transfer can be watched for seconds.
            const QRegularExpressionMatch took
                = QRegularExpression(QStringLiteral("Update succeeded .* in ([0-9.]+) s\\.")).match(simLog);
            QVERIFY2(took.hasMatch(), qPrintable(simLog));
            // At least 90 % of 2 ms per packet, e.g. 3000 packets need 5.4 s, and never under 5 s
            // overall.
            QVERIFY2(took.captured(1).toDouble() >= packets * 0.002 * 0.9, qPrintable(took.captured(0)));
            QVERIFY2(took.captured(1).toDouble() >= 5.0, qPrintable(took.captured(0)));
        }
    }

    // The log a user could send: what happened, and never the serial number.
    // Kept in the demo's own folder: the user's real history and log get
    // nothing of it.
    const QByteArray logFile
        = fileBytes(stateHome + QStringLiteral("/lens-updater-demo/lens-updater-demo.log"));
    // The real program's state folder must not be created by the demo.
    QVERIFY(!QFileInfo::exists(stateHome + QStringLiteral("/lens-updater")));
    QVERIFY2(fileBytes(stateHome + QStringLiteral("/lens-updater-demo/history.jsonl")).contains("\"frontEnd\""),
        qPrintable(stateHome));
    QVERIFY2(logFile.contains(" info lens.app: started"), logFile.constData());
    QVERIFY2(logFile.contains(" info lens.app: notice: " + notice.toUtf8()), logFile.constData());
    // The lens's serial number must not reach the log; with debug on, the request query is logged
    // with it masked.
    QVERIFY2(!logFile.contains("D0000417"), logFile.constData());
    QCOMPARE(logFile.contains(" debug lens."), debugLog);
    if (debugLog)
        QVERIFY2(logFile.contains("?sn=(hidden)&ver="), logFile.constData());
    // A clean quit over the console must exit with code 0.
    sim.send("quit");
    QVERIFY(sim.finish());
    QCOMPARE(sim.process.exitCode(), 0);

    // terminate, then finish, so the server's log is complete before the request is looked for in
    // it.
    server.process.terminate();
    QVERIFY(server.finish());
    // A lens in U-disk mode has no serial number of its own.
    const QString query
        = QStringLiteral("GET /zemtar/pc/v1/firmware/latest/version/%1?sn=%1%2&ver=V1.0.3 -> 200")
              .arg(QLatin1String(kLensCode), udisk ? QStringLiteral("0000000") : QStringLiteral("D0000417"));
    QVERIFY2(server.log().contains(query), qPrintable(server.log()));
}

// The test itself runs under a QCoreApplication; only the demo program has a GUI.
QTEST_GUILESS_MAIN(tst_Demo)
#include "tst_demo.moc"
