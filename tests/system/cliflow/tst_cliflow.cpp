/*
 * Runs the built lens-update program as a child process, once per data row, against a local
 * firmware server, a simulated HID lens set up through LENS_SIM_* environment variables and, when
 * a row asks, a mounted lens volume for U-disk mode. run_data gives each row its arguments, lens
 * settings, server offer and faults, stdin, an interruption, the expected exit code and the
 * expected texts. run turns the row into a server, a volume and a process setup, then sends a
 * signal or hangs the volume at the moment the program's own output reveals. It then checks stdout
 * and stderr, the log, the JSON, the single history record and the volume's files. initTestCase
 * writes the image files and starts the server once, and the server and two counters carry over
 * from row to row.
 */
#include "tools/fwserver/firmwareserver.h"
#include "tools/testca/testca.h"
#include "session/lenslock.h"
#include "tools/udisklens/udisklensvolume.h"
#include "udisk/udiskdevice.h"
#include "udisk/udiskfiles.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Identity the simulated HID lens gets through LENS_SIM_MODEL_NAME and LENS_SIM_MODEL_CODE in run;
// the server's HID model is filed under the same code, and rows and history lines compare against
// these strings.
const QString kHidModel = QStringLiteral("AF 85mm F1.8 Test");
const QString kHidCode = QStringLiteral("85T01");
// Written into the lens volume's information file and used for the server's second model; the
// U-disk rows expect these strings back in list, JSON and history output.
const QString kUdiskModel = QStringLiteral("AF 56mm F1.8 Z");
const QString kUdiskCode = QStringLiteral("58G31");
// Long enough that a transfer with a little latency runs for seconds.
const int kImageSize = 56 * 1500 + 13;

// An image whose header names `model` where the lens looks for it.
QByteArray image(const QString &model, int nameOffset, int seed)
{
    // Each byte is (i * 31 + seed * 7) & 0xFF, so images with different seeds differ and their
    // SHA-256 values can be told apart: with seed 1, byte 0 is 7 and byte 1 is 38, before the name
    // overwrites its slot. The length is kImageSize, 84013 bytes.
    QByteArray bytes(kImageSize, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + seed * 7) & 0xFF);
    // The name slot is 16 bytes when it starts at offset 16, as in the U-disk images, and 32 bytes
    // for any other offset, as in the HID images at offset 32.
    const int width = nameOffset == 16 ? 16 : 32;
    // Cutting to width - 1 leaves at least one NUL in the slot: kHidModel, 17 bytes, becomes 17
    // name bytes and 15 NULs in a 32-byte slot, and kUdiskModel, 14 bytes, becomes 14 name bytes
    // and 2 NULs in a 16-byte slot.
    QByteArray name = model.toUtf8().left(width - 1);
    name.append(QByteArray(width - name.size(), '\0'));
    // The removed and inserted lengths are equal, so the name overwrites bytes in place and the
    // image keeps its size of kImageSize.
    bytes.replace(nameOffset, width, name);
    return bytes;
}

// "a/0/b" in a JSON document.
QJsonValue lookUp(const QJsonDocument &document, const QString &path)
{
    // The walk starts at the root array or object; a document that is neither yields an empty
    // object, so every path then ends undefined.
    QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    for (const QString &part : path.split(QLatin1Char('/'))) {
        bool isIndex = false;
        // A part that parses as an integer is taken as an array index and any other part as an
        // object key: "lenses/0/link" reads key lenses, element 0, then key link.
        const int index = part.toInt(&isIndex);
        // A missing key, an index out of range or a step through a value of another type gives an
        // undefined value, and the walk goes on from it; run shows such a result as "(absent)".
        value = isIndex ? value.toArray().at(index) : value.toObject().value(part);
    }
    return value;
}

// `count` earlier update attempts as the history file holds them, oldest
// first; the last one failed.
QByteArray historyLines(int count)
{
    // One compact JSON object per line, the form history.jsonl holds; a count of 0 gives an empty
    // result.
    QByteArray lines;
    for (int n = 1; n <= count; ++n) {
        QJsonObject r;
        // The n-th record carries n in its times and serial number, so records can be told apart
        // and ordered: with count 2, SN0001 is the older record and SN0002 the newer.
        r.insert(QStringLiteral("start"), QStringLiteral("2026-03-0%1T10:00:00.000Z").arg(n));
        r.insert(QStringLiteral("end"), QStringLiteral("2026-03-0%1T10:01:00.000Z").arg(n));
        r.insert(QStringLiteral("frontEnd"), QStringLiteral("terminal"));
        r.insert(QStringLiteral("link"), QStringLiteral("hid"));
        r.insert(QStringLiteral("modelName"), kHidModel);
        r.insert(QStringLiteral("modelCode"), kHidCode);
        r.insert(QStringLiteral("serialNumber"), QStringLiteral("SN000%1").arg(n));
        r.insert(QStringLiteral("versionBefore"), QStringLiteral("V1.0.0"));
        r.insert(QStringLiteral("versionOffered"), QStringLiteral("v1.1.0"));
        // Only the last record fails: it stays at V1.0.0 and carries the fault
        // UnpluggedMidTransfer and a message, while every earlier one succeeds with fault None and
        // an empty message.
        const bool failed = n == count;
        r.insert(
            QStringLiteral("versionAfter"), failed ? QStringLiteral("V1.0.0") : QStringLiteral("V1.1.0"));
        r.insert(QStringLiteral("imageSize"), kImageSize);
        // 64 characters, the length of a SHA-256 digest in hex, so the field has the expected
        // form.
        r.insert(QStringLiteral("imageSha256"), QString(64, QLatin1Char('b')));
        r.insert(QStringLiteral("imageSource"), QStringLiteral("https://127.0.0.1/files/85T01/firmware.dat"));
        r.insert(QStringLiteral("outcome"), failed ? QStringLiteral("failed") : QStringLiteral("succeeded"));
        r.insert(QStringLiteral("fault"), failed ? QStringLiteral("UnpluggedMidTransfer") : QStringLiteral("None"));
        r.insert(QStringLiteral("message"), failed ? QStringLiteral("Device disconnected!") : QString());
        // toJson in compact form adds no newline of its own, so the appended '\n' ends each
        // record.
        lines += QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n';
    }
    return lines;
}

// Lines no program of ours writes: an empty object, a stranger's object,
// wrongly typed fields, an unknown outcome, a start that is no time.
QByteArray badHistoryLines()
{
    // historyLines(1) holds one record whose n equals count, so the template is a failed record;
    // trimmed drops the newline before parsing.
    const QJsonObject good = QJsonDocument::fromJson(historyLines(1).trimmed()).object();
    // Six lines in all: an empty object, an object with only an unknown key, then four copies of
    // the good record, each changed in one field. A "+bad" row writes them before and after its
    // good lines, which makes the 12 skipped lines the history rows expect.
    QByteArray lines = "{}\n{\"foo\":1}\n";
    QJsonObject typed = good;
    // Each copy changes a single field, so each line alone exercises one rule: a number where a
    // string belongs, a string where a number belongs, an outcome outside the known set, a start
    // that is no timestamp.
    typed.insert(QStringLiteral("serialNumber"), 5);
    lines += QJsonDocument(typed).toJson(QJsonDocument::Compact) + '\n';
    QJsonObject sized = good;
    sized.insert(QStringLiteral("imageSize"), QStringLiteral("large"));
    lines += QJsonDocument(sized).toJson(QJsonDocument::Compact) + '\n';
    QJsonObject unknown = good;
    unknown.insert(QStringLiteral("outcome"), QStringLiteral("exploded"));
    lines += QJsonDocument(unknown).toJson(QJsonDocument::Compact) + '\n';
    QJsonObject timeless = good;
    timeless.insert(QStringLiteral("start"), QStringLiteral("yesterday"));
    lines += QJsonDocument(timeless).toJson(QJsonDocument::Compact) + '\n';
    return lines;
}

} // namespace

// lens-update as a built program: list, check and update over HID and in
// U-disk mode, the checks that refuse, faults on the way, Ctrl-C and the
// other ways of ending it, --json.
class tst_CliFlow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the rows: registers the type the finished spy needs, starts the server, and
    // writes every image file the rows name through placeholders.
    void initTestCase();
    void run_data();
    void run();
    void productProgramStarts();

private:
    // One server for all rows: run clears its models, faults and request log for each row, stops
    // it for "down" rows and starts it again when a later row needs it.
    FirmwareServer m_server;
    // Holds the image files, one mount folder per volume and one state folder per run.
    QTemporaryDir m_files;
    // The 14 MiB U-disk image kept in memory, to compare with what the lens volume received and
    // with any Fw.dat left behind.
    QByteArray m_bigImage;
    // Counts mounted volumes, so each mount, including a hung one beside the lens, gets a fresh
    // vol<n> folder.
    int m_volumes = 0;
    // Counts runs, so each row not run as nobody gets its own state<n> folder and therefore starts
    // with an empty history and log.
    int m_runs = 0;
};

void tst_CliFlow::initTestCase()
{
    // QSignalSpy on QProcess::finished can only record the ExitStatus argument once that type is
    // registered as a metatype.
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    QVERIFY(m_files.isValid());
    // Started through TestCa, whose directory holds the ca.pem that run passes as --ca-file unless
    // a row asks for UNTRUSTED.
    QVERIFY(TestCa::startServer(m_server));
    QFile foreign(m_files.filePath(QStringLiteral("foreign.dat")));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    // Another model's name at the HID name offset: the %foreign% rows expect WrongImage, and seed
    // 3 gives this file a SHA-256 of its own.
    foreign.write(image(QStringLiteral("AF 24mm F2.8 Other"), 32, 3));
    foreign.close();
    // Files that are no firmware image: nothing, a few bytes, a header of noise.
    QFile empty(m_files.filePath(QStringLiteral("empty.dat")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile tiny(m_files.filePath(QStringLiteral("short.dat")));
    QVERIFY(tiny.open(QIODevice::WriteOnly));
    // 40 bytes of 0x7f, a byte the short-file row requires never to appear in the output.
    tiny.write(QByteArray(40, '\x7f'));
    tiny.close();
    QFile noise(m_files.filePath(QStringLiteral("noise.dat")));
    QVERIFY(noise.open(QIODevice::WriteOnly));
    QByteArray noiseBytes(4096, '\0');
    for (int i = 0; i < noiseBytes.size(); ++i)
        noiseBytes[i] = char(0x80 + (i * 37) % 0x7f);
    noise.write(noiseBytes);
    noise.close();
    // A HID lens's own image of 4 MiB, more than HID can number.
    QFile huge(m_files.filePath(QStringLiteral("huge.dat")));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // leftJustified pads the 84013-byte image with 0x5a up to 4 << 20 = 4,194,304 bytes; the model
    // name stays at offset 32, so only the size is out of reach for HID.
    huge.write(image(kHidModel, 32, 6).leftJustified(4 << 20, '\x5a'));
    huge.close();
    QFile own(m_files.filePath(QStringLiteral("own.dat")));
    QVERIFY(own.open(QIODevice::WriteOnly));
    // The HID model's own image with seed 4, distinct from the server's seed-1 image; the rows
    // using it run with the server down.
    own.write(image(kHidModel, 32, 4));
    own.close();
    // As large as a lens image gets: its write onto the volume takes long
    // enough to be ended at chosen points.
    m_bigImage = image(kUdiskModel, 16, 5);
    // Appends 64 KiB blocks, each filled with its own index, until the size reaches 14 << 20 =
    // 14,680,064 bytes: 223 blocks give 14,698,541 bytes, and because each block is filled
    // differently, a block in the wrong place would not compare equal.
    for (int i = 0; m_bigImage.size() < 14 << 20; ++i)
        m_bigImage.append(QByteArray(64 * 1024, char(i)));
    QFile big(m_files.filePath(QStringLiteral("big.dat")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write(m_bigImage);
    big.close();
}

void tst_CliFlow::run_data()
{
    // Every newRow below must give its eight values in exactly this column order and type.
    QTest::addColumn<QStringList>("arguments");
    // KEY=VALUE for the simulated HID lens; VOLUME_MB: volume size; COME_BACK: the version
    // the lens volume comes back with after taking Fw.dat (default V1.1.0; empty: never)
    QTest::addColumn<QStringList>("lens");
    // Version offered for both models ("down": not listening), then "|route=fault[:value]" for each
    // fault of the server, or "|huge": the HID model's image beyond what HID can carry.
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("udisk"); // a lens volume is mounted
    QTest::addColumn<QByteArray>("input"); // stdin; closed after it
    QTest::addColumn<QString>("interrupt"); // SIGNAL@moment, "close stdout", or empty
    QTest::addColumn<int>("exitCode"); // -1: killed
    // In stdout + stderr ("!text": absent); "json:path=value" in the stdout JSON; "history:key=value"
    // (or "key^=prefix") in the one record the run leaves, which `history --json` then gives back.
    QTest::addColumn<QStringList>("expected");

    // Only what differs from the base lens is given here; run sets the model, code, serial SN0001
    // and version V1.0.0 for every row, and these settings are inserted after them.
    const QStringList hid { QStringLiteral("LENS_SIM_VERSION_AFTER=V1.1.0") };
    // No HID lens plugged in: used by the U-disk rows and by rows that need no lens at all.
    const QStringList none { QStringLiteral("LENS_SIM_PLUGGED=0") };
    // Deadlines of seconds, not of tens of seconds.
    const QStringList hidSoon = hid + QStringList { QStringLiteral("LENS_SIM_NET_DEADLINE_MS=2000") };
    // Offered for both models unless a row names another offer; the rows expect the program to
    // show it as v1.1.0.
    const QString latest = QStringLiteral("V1.1.0");
    // Lower-case hex SHA-256, the form in which the history record and the log lines are compared.
    const auto sha = [](const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    // "84013", which matches imageSize because run prints JSON numbers without decimals.
    const QString size = QString::number(kImageSize);

    // A plain list shows the base identity that run gives the simulated lens, at V1.0.0 before any
    // update.
    QTest::newRow("list, HID") << QStringList { "list" } << hid << latest << false << QByteArray()
                               << QString() << 0
                               << QStringList { "Lens (HID)", "Product model : " + kHidModel,
                                      "Model code : " + kHidCode, "Serial number : SN0001",
                                      "Current version : V1.0.0" };
    QTest::newRow("list --json, HID")
        << QStringList { "list", "--json" } << hid << latest << false << QByteArray() << QString() << 0
        << QStringList { "json:lenses/0/link=hid", "json:lenses/0/modelName=" + kHidModel,
               "json:lenses/0/serialNumber=SN0001", "json:lenses/0/version=V1.0.0",
               "json:hidLensesAttached=1", "json:schemaVersion=1" };
    // run takes LANG= out of the arguments and puts it in the environment in place of its C.UTF-8
    // default; the expected texts use full-width colons and parentheses.
    QTest::newRow("list, Chinese locale")
        << QStringList { "list", "LANG=zh_CN.UTF-8" } << hid << latest << false << QByteArray() << QString()
        << 0 << QStringList { "镜头（HID）", "产品型号 ： " + kHidModel, "当前版本 ： V1.0.0" };
    // --wait 1 limits the search to one second; 3 is the exit code when no lens is found, kept
    // even with --exit-status further down.
    QTest::newRow("list, no lens") << QStringList { "list", "--wait", "1" } << none << latest << false
                                   << QByteArray() << QString() << 3 << QStringList { "No lens found" };
    QTest::newRow("check, HID") << QStringList { "check" } << hid << latest << false << QByteArray()
                                << QString() << 0
                                << QStringList { "Latest version : v1.1.0", "An update is available",
                                       "Sharper focus.", "!QFont" };
    QTest::newRow("check --json, HID, the comparison now says newer")
        << QStringList { "check", "--json" } << hid << latest << false << QByteArray() << QString() << 0
        << QStringList { "json:lenses/0/latestVersion=v1.1.0", "json:lenses/0/comparison=newer",
               "json:lenses/0/updateAvailable=true", "json:lenses/0/releaseNotes=Sharper focus.",
               "json:schemaVersion=1", "!QFont" };
    // "down" stops the server, so the connection is refused; 4 is the exit code for an unreachable
    // server, and "!Error" forbids a raw error name in the words.
    QTest::newRow("check, server down")
        << QStringList { "check" } << hid << "down" << false << QByteArray() << QString() << 4
        << QStringList { "Cannot reach the firmware server: no connection.", "!Error" };
    // UNTRUSTED leaves out --ca-file, so the server's certificate cannot be verified; the raw
    // SslHandshake name must not be shown.
    QTest::newRow("check, the server's certificate not trusted")
        << QStringList { "check", "UNTRUSTED" } << hid << latest << false << QByteArray() << QString() << 4
        << QStringList { "Cannot reach the firmware server: the server's certificate is not trusted.",
               "!Error", "!SslHandshake" };
    QTest::newRow("check --json, server down, a code and the plain words")
        << QStringList { "check", "--json" } << hid << "down" << false << QByteArray() << QString() << 4
        << QStringList { "json:schemaVersion=1",
               "json:lenses/0/latestVersion=null", "json:lenses/0/error/code=ServerUnreachable",
               "json:lenses/0/error/message=Cannot reach the firmware server: no connection." };
    QTest::newRow("check, server down, now update's sentence above the reason")
        << QStringList { "check" } << hid << "down" << false << QByteArray() << QString() << 4
        << QStringList { "The firmware server cannot be reached.",
               "Cannot reach the firmware server: no connection." };
    // The server's "no such model" answer, as update says it.
    QTest::newRow("check, no firmware for the model, formerly its own words")
        << QStringList { "check" } << hid << latest + "|query=code:404" << false << QByteArray() << QString()
        << 1 << QStringList { "The firmware server has no firmware for this model.", "!model 85T01" };
    // run splits "|query=code:404" into route query, fault code and value 404, so the query is
    // answered with status 404; this case exits 1, not 4, and --json gives it its own error code.
    QTest::newRow("check --json, no firmware for the model, update's code and sentence")
        << QStringList { "check", "--json" } << hid << latest + "|query=code:404" << false << QByteArray()
        << QString() << 1
        << QStringList { "json:lenses/0/latestVersion=null", "json:lenses/0/error/code=NoFirmwareForModel",
               "json:lenses/0/error/message=The firmware server has no firmware for this model." };
    QTest::newRow("update, no firmware for the model")
        << QStringList { "update" } << hid << latest + "|query=code:404" << false << QByteArray() << QString()
        << 1 << QStringList { "The firmware server has no firmware for this model.", "firmware downloads:0" };
    // Whatever the server sends, a request ends, and says why.
    QTest::newRow("check, endless reply, formerly grew without a word")
        << QStringList { "check" } << hid << latest + "|query=endless" << false << QByteArray() << QString() << 4
        << QStringList { "The server's reply is too large." };
    // "endless" has no colon, so run passes 0 as the fault's value; the expected sentence says the
    // reply was stopped for its size, with exit 4.
    QTest::newRow("check --json, endless reply")
        << QStringList { "check", "--json" } << hid << latest + "|query=endless" << false << QByteArray()
        << QString() << 4
        << QStringList { "json:lenses/0/error/code=ServerUnreachable",
               "json:lenses/0/error/message=The server's reply is too large." };
    QTest::newRow("update, endless reply")
        << QStringList { "update" } << hid << latest + "|query=endless" << false << QByteArray() << QString() << 4
        << QStringList { "The firmware server cannot be reached.", "The server's reply is too large.",
               "firmware downloads:0" };
    // hidSoon sets LENS_SIM_NET_DEADLINE_MS=2000, which the simulated build passes as both
    // whole-request deadlines, hence "within 2 seconds"; 300 is handed to the drip fault as its
    // value.
    QTest::newRow("check, reply dripping past the deadline, formerly silent for minutes")
        << QStringList { "check" } << hidSoon << latest + "|query=drip:300" << false << QByteArray()
        << QString() << 4 << QStringList { "The server did not finish its reply within 2 seconds." };
    // The download drips here, not the query, so the offer is already known when the failure
    // comes; "!Updating" shows that no transfer to the lens began.
    QTest::newRow("update, firmware dripping past the deadline")
        << QStringList { "update" } << hidSoon << latest + "|firmware=drip:50" << false << QByteArray()
        << QString() << 1
        << QStringList { "The firmware download failed.", "The server did not finish its reply within",
               "!Updating" };
    // A status 500 is reported as an unreachable server with exit 4, and the words must not claim
    // that the model has no firmware.
    QTest::newRow("check, HTTP 500, formerly no firmware for the model")
        << QStringList { "check" } << hid << latest + "|query=status:500" << false << QByteArray() << QString()
        << 4 << QStringList { "HTTP status 500", "!no firmware" };
    QTest::newRow("update, HTML error page, formerly no firmware for the model")
        << QStringList { "update" } << hid << latest + "|query=error-page:503" << false << QByteArray()
        << QString() << 4 << QStringList { "The firmware server cannot be reached.", "HTTP status 503" };
    // An empty offer goes to addModel as the version; the program must refuse it with exit 4
    // before requesting any image.
    QTest::newRow("update, reply without a version, formerly written")
        << QStringList { "update", "--yes" } << hid << "" << false << QByteArray() << QString() << 4
        << QStringList { "The server's reply names no usable version.", "firmware downloads:0" };
    // Blanks around a version and a test-build marker set apart.
    QTest::newRow("update --yes, older offer with a blank before it, formerly written")
        << QStringList { "update", "--yes" } << hid << " V0.9.0" << false << QByteArray() << QString() << 5
        << QStringList { "Refused: v0.9.0 is older than the lens's V1.0.0; use --allow-older to write it.", "firmware downloads:0" };
    // The trailing blank stays in the server's version: "V1.0.0 " must count as the lens's own
    // V1.0.0, ending with exit 0 and no download.
    QTest::newRow("update --yes, same version with a blank after it, formerly written again")
        << QStringList { "update", "--yes" } << hid << "V1.0.0 " << false << QByteArray() << QString() << 0
        << QStringList { "The lens already runs version V1.0.0; nothing was changed", "firmware downloads:0" };
    // A -BETA suffix on the lens's own release orders below the release, so --yes alone is refused
    // with exit 5.
    QTest::newRow("update --yes, -BETA of the lens's release, formerly written")
        << QStringList { "update", "--yes" } << hid << "V1.0.0-BETA1" << false << QByteArray() << QString()
        << 5 << QStringList { "Refused: v1.0.0-beta1 is older than the lens's V1.0.0; use --allow-older to write it.", "firmware downloads:0" };
    // An offer of no recognised version form is reported as not comparable, and check must not
    // announce an update.
    QTest::newRow("check, offer that cannot be compared, formerly an update available")
        << QStringList { "check" } << hid << "release-7" << false << QByteArray() << QString() << 0
        << QStringList { "The offered version cannot be compared with the lens's version.",
               "!An update is available" };
    QTest::newRow("update --yes, offer that cannot be compared, formerly written")
        << QStringList { "update", "--yes" } << hid << "release-7" << false << QByteArray() << QString() << 5
        << QStringList { "Refused: release-7 cannot be ordered against the lens's V1.0.0; use --allow-older to write it.", "firmware downloads:0" };
    // Beyond 65,535 packets HID cannot number an image: refused before anything is sent.
    QTest::newRow("update, image too large for HID, formerly the lens's rejection after the download")
        << QStringList { "update" } << hid << latest + "|huge" << false << QByteArray() << QString() << 5
        << QStringList { "The firmware is too large for this link (HID): nothing was sent.",
               "firmware downloads:0", "!rejected" };
    // %huge% is the 4 MiB file from initTestCase; with the server down and --firmware-version
    // given, the refusal still leaves a history record, refused with fault TooLargeForLink.
    QTest::newRow("update --firmware, image too large for HID")
        << QStringList { "update", "--firmware", "%huge%", "--firmware-version", "V1.1.0" } << hid << "down"
        << false << QByteArray() << QString() << 5
        << QStringList { "The firmware is too large for this link (HID): nothing was sent.", "!rejected",
               "history:fault=TooLargeForLink", "history:outcome=refused" };
    // The fullest row: besides the terminal texts it checks every history field, compares the hash
    // with the server's seed-1 image and reads the log. "!attempt:" keeps log lines off the
    // terminal, and "!Update successfully!Restarting" requires the two sentences to be apart.
    QTest::newRow("update, HID")
        << QStringList { "update" } << hid << latest << false << QByteArray() << QString() << 0
        << QStringList { "Updating", "100.0 %", "Update successfully!", "Current lens version : V1.1.0",
               "The lens took the firmware and is restarting", "!Update successfully!Restarting",
               "firmware downloads:1", "history:frontEnd=terminal", "history:link=hid",
               "history:modelName=" + kHidModel, "history:modelCode=" + kHidCode,
               "history:serialNumber=SN0001", "history:versionBefore=V1.0.0", "history:versionOffered=v1.1.0",
               "history:versionAfter=V1.1.0", "history:imageSize=" + size,
               "history:imageSha256=" + sha(image(kHidModel, 32, 1)), "history:imageSource^=%origin%",
               "history:outcome=succeeded", "history:fault=null", "history:message=null", "history:start^=20",
               "history:end^=20", "!QFont", "log:attempt: HID lens " + kHidModel,
               "log:SHA-256 " + sha(image(kHidModel, 32, 1)), "log:ended with exit code 0", "!attempt:" };
    // The sentence shared with the session comes first and the reason follows it, with the
    // unreachable-server code 4.
    QTest::newRow("update, server down, now the session's sentence")
        << QStringList { "update" } << hid << "down" << false << QByteArray() << QString() << 4
        << QStringList { "The firmware server cannot be reached.",
               "Cannot reach the firmware server: no connection." };
    // run replaces %foreign% both in the argument and in the history check, so imageSource must
    // equal the file's absolute path; the refused attempt still records the image's size and hash.
    QTest::newRow("update --firmware --json, foreign image, now refused in the history as in the JSON")
        << QStringList { "update", "--json", "--firmware", "%foreign%" } << hid << latest << false
        << QByteArray() << QString() << 5
        << QStringList { "Update failed! The firmware is not for this lens model.", "json:outcome=refused",
               "json:error/code=WrongImage", "history:outcome=refused",
               "history:fault=WrongImage", "history:message=The firmware is not for this lens model.",
               "history:imageSource=%foreign%", "history:imageSize=" + size,
               "log:attempt refused: The firmware is not for this lens model.",
               "history:imageSha256=" + sha(image(QStringLiteral("AF 24mm F2.8 Other"), 32, 3)),
               "history:modelCode=" + kHidCode, "history:versionBefore=V1.0.0", "history:versionAfter=null" };
    // "!error -1" forbids a raw error number in the words about an empty file.
    QTest::newRow("update --firmware, empty file")
        << QStringList { "update", "--firmware", "%empty%" } << hid << "down" << false << QByteArray()
        << QString() << 5
        << QStringList { "is not a firmware image: the file is empty or too short.", "!error -1" };
    QTest::newRow("update --firmware, short file")
        << QStringList { "update", "--firmware", "%short%" } << hid << "down" << false << QByteArray()
        << QString() << 5
        << QStringList { "is not a firmware image: the file is empty or too short.", "!\x7f" };
    // The noise file's bytes are all above 0x7f; neither a replacement character nor a sentence
    // naming some other model may appear.
    QTest::newRow("update --firmware, header of noise, no bytes echoed")
        << QStringList { "update", "--firmware", "%noise%" } << hid << "down" << false << QByteArray()
        << QString() << 5
        << QStringList { "The firmware is not for this lens model.", "!\uFFFD", "!The firmware is for" };
    // 64 'a' digits are well formed for --sha256 but do not match own.dat, so the file is refused
    // with exit 5.
    QTest::newRow("update --firmware, own image, --sha256 of another file")
        << QStringList { "update", "--firmware", "%own%", "--sha256", QString(64, QLatin1Char('a')) } << hid
        << "down" << false << QByteArray() << QString() << 5
        << QStringList { "The firmware checksum does not match", "The firmware was not used." };
    QTest::newRow("update --firmware, own image")
        << QStringList { "update", "--firmware", "%own%", "--firmware-version", "V1.1.0" } << hid << "down"
        << false << QByteArray() << QString() << 0
        << QStringList { "bytes, SHA-256 ", "Update successfully!", "Current lens version : V1.1.0" };
    // "V1.0.0beta1" orders below the lens's V1.0.0; the refusal names --allow-older, and the older
    // wording of the question must not appear.
    QTest::newRow("update, downgrade without --yes")
        << QStringList { "update" } << hid << "V1.0.0beta1" << false << QByteArray() << QString() << 5
        << QStringList { "Refused: v1.0.0beta1 is older than the lens's V1.0.0; use --allow-older to write it.",
               "!is it reduced to", "firmware downloads:0" };
    // --yes answers the question but does not permit a downgrade: exit 5, no download, and none of
    // the question's words.
    QTest::newRow("update, downgrade with --yes, refused in words, not the question it never asks")
        << QStringList { "update", "--yes" } << (QStringList { "LENS_SIM_VERSION_AFTER=V1.0.0beta1" })
        << "V1.0.0beta1" << false << QByteArray() << QString() << 5
        << QStringList { "Refused: v1.0.0beta1 is older than the lens's V1.0.0; use --allow-older to write it.",
               "!Current connected device version", "!reduced", "![Y/n]", "firmware downloads:0" };
    // --allow-older lets the same offer through; the lens is set to come back with it, so the
    // update ends with exit 0.
    QTest::newRow("update, downgrade with --allow-older")
        << QStringList { "update", "--allow-older" } << (QStringList { "LENS_SIM_VERSION_AFTER=V1.0.0beta1" })
        << "V1.0.0beta1" << false << QByteArray() << QString() << 0
        << QStringList { "Update successfully!", "Current lens version : V1.0.0beta1" };
    // The offer equals the base V1.0.0 that run sets; without --allow-reinstall the lens is left
    // alone and nothing is downloaded, whatever stdin holds.
    QTest::newRow("update --yes, same version, now left alone without --allow-reinstall")
        << QStringList { "update", "--yes" } << QStringList() << "V1.0.0" << false << QByteArray("y\n")
        << QString() << 0
        << QStringList { "The lens already runs version V1.0.0; nothing was changed",
               "firmware downloads:0" };
    QTest::newRow("update, same version with --allow-reinstall")
        << QStringList { "update", "--allow-reinstall" } << QStringList() << "V1.0.0" << false << QByteArray()
        << QString() << 0 << QStringList { "Update successfully!", "Current lens version : V1.0.0" };
    // TTY makes run give the program a pseudo-terminal as stdin and type the input on it; an empty
    // line takes the default Y.
    QTest::newRow("update on a terminal, confirmed with Enter")
        << QStringList { "update", "TTY" } << hid << latest << false << QByteArray("\n") << QString() << 0
        << QStringList { "Update the lens from V1.0.0 to v1.1.0? [Y/n]", "Update successfully!" };
    QTest::newRow("update on a terminal, answered no")
        << QStringList { "update", "TTY" } << hid << latest << false << QByteArray("n\n") << QString() << 5
        << QStringList { "Update the lens from V1.0.0 to v1.1.0? [Y/n]", "Not updated.",
               "firmware downloads:0" };
    // The lens volume hangs while the question waits: the lens is checked
    // again before the write, gets nothing, and the program ends with words.
    QTest::newRow("update on a terminal, U-disk, the volume hangs at the question: words, and the end")
        << QStringList { "update", "TTY" } << none << latest << true << QByteArray()
        << QStringLiteral("answer@question hung") << 1
        << QStringList { "[Y/n]", "The lens changed after it was checked: nothing was sent." };
    // With --yes on a terminal the question is still printed, followed by the answer that --yes
    // supplied.
    QTest::newRow("update on a terminal with --yes, answered by --yes")
        << QStringList { "update", "--yes", "TTY" } << hid << latest << false << QByteArray() << QString()
        << 0 << QStringList { "[Y/n] y (--yes)", "Update successfully!" };
    // LENS_SIM_UNPLUG_AT=700 makes the simulated lens go away during the transfer; the expected
    // texts say where the transfer stopped and that the old version stays.
    QTest::newRow("update, unplugged mid-transfer")
        << QStringList { "update" } << (hid + QStringList { "LENS_SIM_UNPLUG_AT=700" }) << latest << false
        << QByteArray() << QString() << 1
        << QStringList { "Device disconnected!", "The transfer stopped at 46.", "keeps version V1.0.0" };
    QTest::newRow("update, lens reports failure")
        << QStringList { "update" } << (hid + QStringList { "LENS_SIM_FAIL=1" }) << latest << false
        << QByteArray() << QString() << 1 << QStringList { "Update failed!" };
    // No lens settings, so LENS_SIM_VERSION_AFTER is unset; the expected sentence reports a
    // version other than the one written after the restart, which must end with exit 1, not
    // success.
    QTest::newRow("update, old version after the restart, now the session's sentence")
        << QStringList { "update" } << QStringList() << latest << false << QByteArray() << QString() << 1
        << QStringList { "After its restart the lens reports another version than the one just written.",
               "The lens took the firmware and is restarting", "!Update successfully" };
    // Nothing to ask the server for nor to check the file against: ends at once, in words.
    QTest::newRow("update --firmware --yes, HID lens without a model code")
        << QStringList { "update", "--firmware", "%own%", "--yes" }
        << (hid + QStringList { "LENS_SIM_MODEL_CODE=" }) << "down" << false << QByteArray() << QString() << 5
        << QStringList { "The lens reports no model code the catalogue knows", "!Update successfully" };
    // LENS_SIM_LATENCY_US=1500 slows the transfer, and SIGINT@progress sends Ctrl-C once a
    // non-zero percentage appears; the history then holds an interrupted attempt with no version
    // after.
    QTest::newRow("update, Ctrl-C mid-transfer, now the session's sentence")
        << QStringList { "update" } << (hid + QStringList { "LENS_SIM_LATENCY_US=1500" }) << latest << false
        << QByteArray() << QStringLiteral("SIGINT@progress") << 1
        << QStringList { "The update was interrupted.", "The transfer stopped at", "keeps version V1.0.0",
               "history:frontEnd=terminal", "history:outcome=interrupted", "history:fault=Interrupted",
               "history:message=The update was interrupted.", "history:versionBefore=V1.0.0",
               "history:versionAfter=null", "history:imageSize=" + size };
    // Before comparing, run replaces %volume% in the expected texts with the mounted volume's root
    // path.
    QTest::newRow("list, U-disk") << QStringList { "list" } << none << latest << true << QByteArray()
                                  << QString() << 0
                                  << QStringList { "Lens (U-disk mode)", "Product model : " + kUdiskModel,
                                         "Model code : " + kUdiskCode, "Current version : V1.0.3",
                                         "Volume : %volume%" };
    QTest::newRow("check --json, U-disk")
        << QStringList { "check", "--json" } << none << latest << true << QByteArray() << QString() << 0
        << QStringList { "json:lenses/0/link=udisk", "json:lenses/0/volume=%volume%",
               "json:lenses/0/latestVersion=v1.1.0" };
    // HID and U-disk lens together: lenses/0 and lenses/1 each get an offer with no error, and
    // check alone downloads no image.
    QTest::newRow("check --json, HID and U-disk lens at once: an offer for each, formerly their images fetched")
        << QStringList { "check", "--json" } << hid << latest << true << QByteArray() << QString() << 0
        << QStringList { "json:lenses=2 items", "json:lenses/0/latestVersion=v1.1.0",
               "json:lenses/1/latestVersion=v1.1.0", "json:lenses/0/error=null", "json:lenses/1/error=null",
               "firmware downloads:0" };
    // Fw.dat is written onto the volume; V1.0.3 comes from the information file that run writes,
    // and the expected hash is that of the server's seed-2 U-disk image.
    QTest::newRow("update, U-disk")
        << QStringList { "update" } << none << latest << true << QByteArray() << QString() << 0
        << QStringList { "Writing Fw.dat to %volume%", "Update successfully!", "history:frontEnd=terminal",
               "history:link=udisk", "history:modelName=" + kUdiskModel, "history:modelCode=" + kUdiskCode,
               "history:versionBefore=V1.0.3", "history:versionOffered=v1.1.0", "history:imageSize=" + size,
               "history:imageSha256=" + sha(image(kUdiskModel, 16, 2)), "history:imageSource^=%origin%",
               "history:outcome=succeeded", "history:fault=null", "history:versionAfter=V1.1.0",
               "The lens took the firmware and is restarting" };
    // A vanished information file is no proof: the lens must be seen again.
    QTest::newRow("update, U-disk, the lens not seen again: not confirmed")
        << QStringList { "update", "--restart-timeout", "2" } << (none + QStringList { "COME_BACK=" })
        << latest << true << QByteArray() << QString() << 6
        << QStringList { "plug the lens in again to see its version", "!Update successfully", "!Update failed",
               "history:outcome=notConfirmed", "history:fault=NotConfirmed", "history:versionAfter=null",
               "history:end^=20" };
    // With two lenses present a plain update is refused with exit 5; the line break inside the
    // expected text is part of it.
    QTest::newRow("update, HID and U-disk lens at once, now the warning page's sentence")
        << QStringList { "update" } << hid << latest << true << QByteArray() << QString() << 5
        << QStringList { "Multiple devices detected\nRemove other devices" };
    // With --json, stdout is parsed as one document, so nothing else may be written there.
    QTest::newRow("update --json, one object at the end")
        << QStringList { "update", "--json" } << hid << latest << false << QByteArray() << QString() << 0
        << QStringList { "json:schemaVersion=1", "json:lens/link=hid", "json:lens/modelName=" + kHidModel,
               "json:lens/serialNumber=SN0001", "json:fromVersion=V1.0.0", "json:toVersion=v1.1.0",
               "json:outcome=succeeded", "json:error=null" };
    QTest::newRow("update --json, server down, the fault's code")
        << QStringList { "update", "--json" } << hid << "down" << false << QByteArray() << QString() << 4
        << QStringList { "json:schemaVersion=1", "json:outcome=serverUnreachable",
               "json:error/code=ServerUnreachable",
               "json:error/message=Cannot reach the firmware server: no connection." };
    // Exit code 2 marks a usage error, here an option given to a command it does not belong to.
    QTest::newRow("usage error, --allow-older with check")
        << QStringList { "check", "--allow-older" } << hid << latest << false << QByteArray() << QString()
        << 2
        << QStringList {
               "--allow-reinstall, --allow-older, --firmware and --firmware-version are only for update"
           };
    // 8 values for 2 options make 16 rows, the empty value among them; each expects exit 2, the
    // value quoted in the message, and no download.
    for (const char *value : { "nan", "inf", "-inf", "0", "-1", "3601", "abc", "" }) {
        for (const char *option : { "--wait", "--restart-timeout" }) {
            QTest::newRow(qPrintable(QStringLiteral("usage error, %1 '%2'").arg(option, value)))
                << QStringList { "update", option, value } << hid << latest << false << QByteArray()
                << QString() << 2
                << QStringList { QStringLiteral("lens-update: %1 needs a number of seconds above 0 and at most "
                                                "3600, not \"%2\".")
                                     .arg(option, value),
                       "firmware downloads:0" };
        }
    }
    // Fractional seconds pass the same check that refused the values above.
    QTest::newRow("update --wait 2.5 --restart-timeout 25.5, fractions of seconds taken")
        << QStringList { "update", "--restart-timeout", "25.5", "--wait", "2.5" } << hid << latest << false
        << QByteArray() << QString() << 0 << QStringList { "Update successfully!" };
    QTest::newRow("usage error, --exit-status with list")
        << QStringList { "list", "--exit-status" } << hid << latest << false << QByteArray() << QString() << 2
        << QStringList { "--exit-status is only for check." };
    QTest::newRow("usage error, --exit-status with history")
        << QStringList { "history", "--exit-status" } << none << latest << false << QByteArray() << QString()
        << 2 << QStringList { "--exit-status is only for check." };
    QTest::newRow("check --exit-status, an update on offer: 0")
        << QStringList { "check", "--exit-status" } << hid << latest << false << QByteArray() << QString() << 0
        << QStringList { "An update is available" };
    // --exit-status turns "nothing newer on offer" into exit 10; the row without it below exits 0
    // in the same case.
    QTest::newRow("check --exit-status, the lens runs the offer: 10")
        << QStringList { "check", "--exit-status" } << hid << "V1.0.0" << false << QByteArray() << QString()
        << 10 << QStringList { "The lens has the latest firmware." };
    QTest::newRow("check --exit-status --json, an older offer: 10, the JSON as without")
        << QStringList { "check", "--exit-status", "--json" } << hid << "V0.9.0" << false << QByteArray()
        << QString() << 10
        << QStringList { "json:lenses/0/comparison=older", "json:lenses/0/updateAvailable=false",
               "json:hidLensesAttached=1" };
    // Errors keep their own codes with --exit-status; 10 is only for the case of no newer offer.
    QTest::newRow("check --exit-status, server down: still 4")
        << QStringList { "check", "--exit-status" } << hid << "down" << false << QByteArray() << QString() << 4
        << QStringList { "Cannot reach the firmware server: no connection." };
    QTest::newRow("check --exit-status, no lens: still 3")
        << QStringList { "check", "--exit-status", "--wait", "1" } << none << latest << false << QByteArray()
        << QString() << 3 << QStringList { "No lens found" };
    QTest::newRow("check without --exit-status, the lens runs the offer: 0 as documented")
        << QStringList { "check" } << hid << "V1.0.0" << false << QByteArray() << QString() << 0
        << QStringList { "The lens has the latest firmware." };
    // Even with no lens, --json prints the whole object with an empty lenses array, and the exit
    // code is 3.
    QTest::newRow("list --json, no lens: the whole object, exit 3")
        << QStringList { "list", "--json", "--wait", "1" } << none << latest << false << QByteArray()
        << QString() << 3
        << QStringList { "json:schemaVersion=1", "json:lenses=0 items", "json:hidLensesAttached=0",
               "No lens found" };
    QTest::newRow("check --json, no lens: the whole object, exit 3")
        << QStringList { "check", "--json", "--wait", "1" } << none << latest << false << QByteArray()
        << QString() << 3
        << QStringList { "json:lenses=0 items", "json:hidLensesAttached=0" };
    // Every key must be present, and null where its value is not known; a missing key would show
    // as "(absent)" instead.
    QTest::newRow("check --json, server down: every key, null when not known")
        << QStringList { "check", "--json" } << hid << "down" << false << QByteArray() << QString() << 4
        << QStringList { "json:hidLensesAttached=1", "json:lenses/0/releaseNotes=null",
               "json:lenses/0/comparison=null", "json:lenses/0/updateAvailable=null",
               "json:lenses/0/volume=null" };
    // AS_NOBODY runs the program as nobody through setpriv, and UNTRUSTED drops the CA; the volume
    // below the test's folders cannot be entered, which must be logged exactly once and never
    // shown on the terminal.
    QTest::newRow("list by a user who may not enter the volume's folder: said once, in the log only")
        << QStringList { "list", "--wait", "2", "AS_NOBODY", "UNTRUSTED" } << none << latest << true
        << QByteArray() << QString() << 3
        << QStringList { "No lens found", "!inotify_add_watch", "!Permission denied",
               "log once:cannot watch %volume% (permission denied)" };
    QTest::newRow("list --json, U-disk: no serial number is null, not empty")
        << QStringList { "list", "--json" } << none << latest << true << QByteArray() << QString() << 0
        << QStringList { "json:lenses/0/serialNumber=null", "json:lenses/0/version=V1.0.3",
               "json:hidLensesAttached=0" };
    QTest::newRow("usage error, --allow-reinstall with list")
        << QStringList { "list", "--allow-reinstall" } << hid << latest << false << QByteArray() << QString()
        << 2 << QStringList { "are only for update" };
    QTest::newRow("usage error, --all with watch")
        << QStringList { "watch", "--all" } << hid << latest << false << QByteArray() << QString() << 2
        << QStringList { "--all is only for update." };
    QTest::newRow("--help names the bench commands")
        << QStringList { "--help" } << hid << latest << false << QByteArray() << QString() << 0
        << QStringList { "list|check|update|watch|history", "--all", "Many lenses (a service bench):",
               "update --all  updates every lens connected now", "watch   keeps running" };
    // "--firmware=" gives the option an empty value, and --sha256 still counts --firmware as
    // missing.
    QTest::newRow("usage error, --sha256 beside an empty --firmware")
        << QStringList { "update", "--firmware=", "--sha256", QString(64, QLatin1Char('a')) } << hid << latest
        << false << QByteArray() << QString() << 2 << QStringList { "--sha256 needs --firmware as well." };
    // "0123abc" has seven digits, not 64.
    QTest::newRow("usage error, --sha256 that is no SHA-256")
        << QStringList { "update", "--firmware", "%own%", "--sha256", "0123abc" } << hid << latest << false
        << QByteArray() << QString() << 2 << QStringList { "--sha256 needs 64 hexadecimal digits." };
    // HISTORY=2 makes run write two records before the program starts, SN0001 succeeded and SN0002
    // failed; the output lists the newer one first.
    QTest::newRow("history --json, newest first")
        << QStringList { "history", "--json", "HISTORY=2" } << none << latest << false << QByteArray()
        << QString() << 0
        << QStringList { "json:schemaVersion=1", "json:records/0/serialNumber=SN0002",
               "json:records/0/outcome=failed", "json:records/0/fault=UnpluggedMidTransfer",
               "json:records/0/imageSize=" + QString::number(kImageSize),
               "json:records/1/serialNumber=SN0001", "json:records/1/outcome=succeeded",
               "json:records/1/versionAfter=V1.1.0" };
    // TZ=UTC-8 is a POSIX zone eight hours ahead of UTC, so a record at 10:00:00Z shows as
    // 18:00:00+08:00; the succeeded line ends at its outcome, because its fault None is not shown.
    QTest::newRow("history, one line each, local times with their offset, no None fault")
        << QStringList { "history", "HISTORY=2", "TZ=UTC-8" } << none << latest << false << QByteArray()
        << QString() << 0
        << QStringList { "2026-03-02T18:00:00+08:00  hid  " + kHidModel
                   + "  SN0002  V1.0.0 → v1.1.0 (now V1.0.0)  failed  UnpluggedMidTransfer",
               "2026-03-01T18:00:00+08:00  hid  " + kHidModel + "  SN0001  V1.0.0 → v1.1.0  succeeded\n",
               "!None" };
    // The six bad lines stand before and after the two records: 12 are skipped and 2 kept. The
    // json: checks parse stdout alone, so the skip notice must go to stderr for the document to
    // parse.
    QTest::newRow("history --json, only well-formed records, the others counted")
        << QStringList { "history", "--json", "HISTORY=2+bad" } << none << latest << false << QByteArray()
        << QString() << 0
        << QStringList { "Skipped 12 record(s) that are incomplete or damaged", "json:records=2 items",
               "json:records/0/serialNumber=SN0002", "json:records/1/serialNumber=SN0001",
               "json:records/0/message=Device disconnected!", "json:records/1/fault=null",
               "json:records/1/message=null", "json:records/1/foo=(absent)" };
    // With one record, the failed SN0001 is the only one kept; no value from the bad lines
    // appears, and no line of dashes stands in for them.
    QTest::newRow("history, only well-formed records, no rows of dashes")
        << QStringList { "history", "HISTORY=1+bad" } << none << latest << false << QByteArray() << QString()
        << 0
        << QStringList { "Skipped 12 record(s)", "  SN0001  V1.0.0 → v1.1.0 (now V1.0.0)  failed", "!-  -",
               "!exploded", "!yesterday" };
    // "stdout full" points stdout at /dev/full, where every write fails with ENOSPC; the program
    // must say so and exit 1.
    QTest::newRow("history, stdout full: exit 1 with a sentence")
        << QStringList { "history", "HISTORY=2" } << none << latest << false << QByteArray()
        << QStringLiteral("stdout full") << 1
        << QStringList { "lens-update: cannot write to standard output: No space left on device" };
    QTest::newRow("history --json, stdout full: exit 1 with a sentence")
        << QStringList { "history", "--json" } << none << latest << false << QByteArray()
        << QStringLiteral("stdout full") << 1 << QStringList { "cannot write to standard output" };
    QTest::newRow("list, stdout full: exit 1 with a sentence")
        << QStringList { "list" } << hid << latest << false << QByteArray() << QStringLiteral("stdout full")
        << 1 << QStringList { "cannot write to standard output: No space left on device" };
    // The update's own code 4 is kept here instead of the 1 for the failed write.
    QTest::newRow("update --json, stdout full: the update's own code kept, the sentence said")
        << QStringList { "update", "--json" } << hid << "down" << false << QByteArray()
        << QStringLiteral("stdout full") << 4 << QStringList { "cannot write to standard output" };
    QTest::newRow("--help, stdout full") << QStringList { "--help" } << hid << latest << false << QByteArray()
                                         << QStringLiteral("stdout full") << 1
                                         << QStringList { "cannot write to standard output" };
    QTest::newRow("history, nothing recorded")
        << QStringList { "history" } << none << latest << false << QByteArray() << QString() << 0
        << QStringList { "No update has been recorded yet." };
    QTest::newRow("help") << QStringList { "--help" } << hid << latest << false << QByteArray() << QString()
                          << 0
                          << QStringList { "Exit codes:", "4  The firmware server cannot be reached",
                                 "--allow-reinstall", "--allow-older", "a downgrade --allow-older",
                                 "comparison is newer, same, older or notComparable", "--exit-status",
                                 "10 check --exit-status: no lens has newer firmware on offer",
                                 "or when standard output cannot be written" };

    // A signal while the terminal waits for its answer ends the program at
    // once, and the lens gets nothing. Only a person at a terminal is asked,
    // and only about an ordinary update.
    for (const char *name : { "SIGINT", "SIGTERM", "SIGHUP" }) {
        // One row per signal, each sent when the question appears on the terminal; the checks
        // after the run require that the volume still holds only its information file.
        QTest::newRow(qPrintable(
            QStringLiteral("update, U-disk, %1 at the question, now the confirmation on a terminal")
                .arg(QLatin1String(name))))
            << QStringList { "update", "TTY" } << none << latest << true << QByteArray()
            << QStringLiteral("%1@question").arg(QLatin1String(name)) << 1
            << QStringList { "Update the lens from V1.0.3 to v1.1.0? [Y/n]",
                   "Interrupted. Nothing was changed on the lens.", "firmware downloads:0" };
    }
    // The reader of stdout goes away: no death by SIGPIPE, nothing said.
    QTest::newRow("list --json, stdout closed")
        << QStringList { "list", "--json" } << hid << latest << false << QByteArray()
        << QStringLiteral("close stdout") << 0 << QStringList();
    // A volume without room for the image: a clear failure, no byte written.
    QTest::newRow("update, U-disk, no room for the image")
        << QStringList { "update", "--firmware", "%big%", "--firmware-version", "V1.1.0" }
        << (none + QStringList { "VOLUME_MB=8" }) << "down" << true << QByteArray() << QString() << 1
        << QStringList { "Update failed!", "not enough room on %volume% for the image" };
    // One updater per lens: a lens another updater holds is refused, and
    // the holder's temporary file stays.
    QTest::newRow("update, U-disk, another updater holds the lens: refused, its FW.TMP left alone")
        << QStringList { "update" } << (none + QStringList { "HOLD_LOCK=1" }) << latest << true << QByteArray()
        << QString() << 7
        << QStringList { "Another updater is updating this lens: nothing was sent.", "!Writing Fw.dat" };
    // run takes the lock on LensLock::hidKey of SN0001, the serial the simulated lens reports; 7
    // is the exit code for the refusal.
    QTest::newRow("update, HID, another updater holds the lens: refused before the first frame")
        << QStringList { "update" } << (hid + QStringList { "HOLD_LOCK=1" }) << latest << false << QByteArray()
        << QString() << 7
        << QStringList { "Another updater is updating this lens: nothing was sent." };
    // A FAT volume that hangs beside the lens holds nothing up.
    QTest::newRow("update, U-disk, a FAT volume beside it hangs")
        << QStringList { "update" } << (none + QStringList { "HUNG_BESIDE=1" }) << latest << true
        << QByteArray() << QString() << 0 << QStringList { "Writing Fw.dat to %volume%", "Update successfully!" };
    // The lens volume hangs in the middle of the write: after its words the
    // program ends, whatever is stuck in the volume.
    QTest::newRow("update, U-disk, the volume hangs mid-write, SIGINT: the program ends after its words")
        << QStringList { "update", "--firmware", "%big%", "--firmware-version", "V1.1.0" } << none << "down"
        << true << QByteArray() << QStringLiteral("SIGINT@write hung") << 1
        << QStringList { "The update was interrupted." };
    // A large write onto the lens volume ended at several points: the lens
    // never finds a short Fw.dat, and the next run leaves no temporary file.
    // SIGTERM and SIGHUP stop the update as Ctrl-C does: interrupted, exit 1.
    const QStringList big { "update", "--firmware", "%big%", "--firmware-version", "V1.1.0" };
    // 3 signals at 3 moments make 9 rows; SIGKILL cannot be handled, so its rows expect -1, a
    // crash exit or a success that outran the kill, and no texts.
    for (const char *name : { "SIGKILL", "SIGTERM", "SIGHUP" }) {
        // "write start" signals as soon as "Writing Fw.dat" appears, "write middle" once FW.TMP
        // holds half the image, and "write end" once it holds all of it or has been renamed.
        for (const char *moment : { "write start", "write middle", "write end" }) {
            const bool kill = qstrcmp(name, "SIGKILL") == 0;
            QTest::newRow(qPrintable(
                QStringLiteral("update, U-disk, %1 at %2%3")
                    .arg(name, moment,
                        kill ? QString() : QStringLiteral(": interrupted, no short Fw.dat, no FW.TMP"))))
                << big << none << "down" << true << QByteArray()
                << QStringLiteral("%1@%2").arg(QLatin1String(name), QLatin1String(moment)) << (kill ? -1 : 1)
                << (kill ? QStringList() : QStringList { "The update was interrupted." });
        }
    }
}

void tst_CliFlow::run()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lens);
    QFETCH(QString, server);
    QFETCH(bool, udisk);
    QFETCH(QByteArray, input);
    QFETCH(QString, interrupt);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);

    // "SIGINT@progress" splits into SIGINT and progress; a text without '@', such as "stdout
    // full", leaves the moment empty, and "answer@question hung" gives a signal text that matches
    // no signal.
    const QString signalText = interrupt.section(QLatin1Char('@'), 0, 0);
    const QString moment = interrupt.section(QLatin1Char('@'), 1);
    // 0 means no signal is sent; the moment can still act on its own, as "question hung" does.
    const int signalNumber = signalText == QLatin1String("SIGINT") ? SIGINT
        : signalText == QLatin1String("SIGTERM")                   ? SIGTERM
        : signalText == QLatin1String("SIGHUP")                    ? SIGHUP
        : signalText == QLatin1String("SIGKILL")                   ? SIGKILL
                                                                   : 0;
    // Rows that name %big% get a larger volume and the whole-image checks at the end.
    const bool bigImage = arguments.contains(QStringLiteral("%big%"));

    // Locals of the row, so they last until run returns, past every run of the program.
    std::unique_ptr<UdiskLensVolume> hungBeside;
    std::unique_ptr<UdiskLensVolume> volume;
    LensLock otherUpdater;
    // Stays true only while every image the lens volume reports receiving was accepted; the
    // firmwareReceived connection below clears it.
    bool onlyWholeImages = true;
    // A 1 MiB volume that hangs before the program starts: the program must not wait on it while
    // it looks for the lens.
    if (lens.contains(QStringLiteral("HUNG_BESIDE=1"))) {
        hungBeside.reset(new UdiskLensVolume);
        QVERIFY2(hungBeside->mount(m_files.filePath(QStringLiteral("vol%1").arg(++m_volumes)), 1 << 20),
            qPrintable(hungBeside->errorString()));
        QVERIFY2(hungBeside->hang(), qPrintable(hungBeside->errorString()));
    }
    // For HID the lock key comes from the serial number, so it has to match LENS_SIM_SERIAL, which
    // is set to SN0001 below.
    if (!udisk && lens.contains(QStringLiteral("HOLD_LOCK=1")))
        QVERIFY(otherUpdater.tryLock(LensLock::hidKey(QStringLiteral("SN0001"))));
    if (udisk) {
        QString reason;
        // Rows that need a volume are skipped where mounting is impossible, with the reason as the
        // skip message.
        if (!UdiskLensVolume::canMount(&reason))
            QSKIP(qPrintable(reason));
        volume.reset(new UdiskLensVolume);
        // Below our own folder: other programs' lens volumes are not looked at.
        int megabytes = bigImage ? 40 : 4;
        QString comeBack = QStringLiteral("V1.1.0");
        for (const QString &setting : lens) {
            // Both prefixes are 10 characters long, so mid(10) is the value; "COME_BACK=" alone
            // gives an empty version.
            if (setting.startsWith(QLatin1String("VOLUME_MB=")))
                megabytes = setting.mid(10).toInt();
            if (setting.startsWith(QLatin1String("COME_BACK=")))
                comeBack = setting.mid(10);
        }
        // The megabytes are widened to qint64 before the shift, so the size in bytes is computed
        // in 64 bits: 4 becomes 4,194,304.
        QVERIFY2(volume->mount(
                     m_files.filePath(QStringLiteral("vol%1").arg(++m_volumes)), qint64(megabytes) << 20),
            qPrintable(volume->errorString()));
        // The lens volume starts with an information file naming the U-disk model and V1.0.3, the
        // version the U-disk rows expect before the update.
        QVERIFY(volume->writeDeviceInformation(kUdiskModel, QStringLiteral("V1.0.3")));
        volume->setComeBack(comeBack, 300);
        // The other updater's lock is keyed on the volume's identity, and FW.TMP gets content of
        // its own, so the checks after the run can see that both stayed untouched.
        if (lens.contains(QStringLiteral("HOLD_LOCK=1"))) {
            QVERIFY(otherUpdater.tryLock(LensLock::volumeKey(
                UdiskFiles::volumeIdentity(volume->rootPath(), UdiskDevice::MaxInfoFileBytes).key())));
            QVERIFY(volume->writeFile(QStringLiteral("FW.TMP"), QByteArray("written by the other updater")));
        }
        if (bigImage) {
            volume->setExpectedFirmware(m_bigImage);
            // The lambda captures onlyWholeImages by reference and is tied to the volume, which
            // lives no longer than this row.
            connect(volume.get(), &UdiskLensVolume::firmwareReceived, this,
                [&](const QByteArray &, bool accepted) { onlyWholeImages = onlyWholeImages && accepted; });
        }
        // Started only after the information file, the come-back version, the lock and the
        // expected image are in place.
        volume->startLens();
    }

    // Each row starts from a server with no models, faults or logged requests, so "firmware
    // downloads:n" counts only this row's requests.
    m_server.clearModels();
    m_server.clearFaults();
    m_server.clearRequestLog();
    // "V1.1.0|query=code:404" gives the version V1.1.0 and the single fault text "query=code:404".
    const QStringList serverFaults = server.split(QLatin1Char('|')).mid(1);
    server = server.section(QLatin1Char('|'), 0, 0);
    if (server == QLatin1String("down")) {
        // Stopped rather than given a fault, so connections are refused; the next row that needs
        // it starts it again below.
        m_server.stop();
    } else {
        if (!m_server.isListening())
            QVERIFY(m_server.start());
        // <small> is one of the tags that made the HTML importer warn about
        // a font size without a GUI application.
        const QString notes = QStringLiteral("<p>Sharper <small>focus</small>.</p>");
        // Seed 1 at offset 32: the image whose SHA-256 the update rows expect.
        QByteArray hidImage = image(kHidModel, 32, 1);
        // "huge" appends 4 MiB of 0x5a, so the served image grows to 84013 + 4,194,304 = 4,278,317
        // bytes.
        if (serverFaults.contains(QStringLiteral("huge")))
            hidImage.append(QByteArray(4 << 20, '\x5a'));
        m_server.addModel(kHidCode, server, notes, kHidCode, kHidModel, QByteArray("png"), hidImage);
        m_server.addModel(
            kUdiskCode, server, notes, kUdiskCode, kUdiskModel, QByteArray("png"), image(kUdiskModel, 16, 2));
        // Every other fault text has the form route=fault or route=fault:value; a part that does
        // not parse fails the row.
        for (const QString &text : serverFaults) {
            if (text == QLatin1String("huge"))
                continue;
            FirmwareServer::Route route;
            FirmwareServer::Fault fault;
            QVERIFY(FirmwareServer::parseRoute(text.section(QLatin1Char('='), 0, 0), &route));
            QVERIFY(FirmwareServer::parseFault(
                text.section(QLatin1Char('='), 1).section(QLatin1Char(':'), 0, 0), &fault));
            // The value is whatever follows the first colon, 404 in "query=code:404"; a text
            // without a colon gives 0.
            m_server.setFault(route, fault, text.section(QLatin1Char(':'), 1).toInt());
        }
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // C.UTF-8, with LC_ALL and LANGUAGE removed, so only LANG, which a row may set, decides the
    // language of the output.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LANGUAGE"));
    // The simulated lens's base identity for every row: model, code, serial SN0001 and version
    // V1.0.0; the row's settings are inserted next and override them.
    environment.insert(QStringLiteral("LENS_SIM_MODEL_NAME"), kHidModel);
    environment.insert(QStringLiteral("LENS_SIM_MODEL_CODE"), kHidCode);
    environment.insert(QStringLiteral("LENS_SIM_SERIAL"), QStringLiteral("SN0001"));
    environment.insert(QStringLiteral("LENS_SIM_VERSION"), QStringLiteral("V1.0.0"));
    // Each KEY=VALUE is split at its first '='; "LENS_SIM_MODEL_CODE=" sets an empty value, and
    // the test's own keys such as VOLUME_MB or HOLD_LOCK go into the environment too.
    for (const QString &setting : lens)
        environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    // A look stuck in a hung volume cannot be stopped by the leak checker's
    // tracer, which would then keep an instrumented program from ending.
    const bool volumeHangs
        = lens.contains(QStringLiteral("HUNG_BESIDE=1")) || moment.endsWith(QLatin1String("hung"));
    // Appended only when ASAN_OPTIONS is already set, so a build without it gets no such variable.
    if (volumeHangs && environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    // A user who may not enter the test's folders (nor the volumes below
    // them) runs the program; its state folder is one it may write.
    const bool asNobody = arguments.contains(QStringLiteral("AS_NOBODY"));
    // A state folder the nobody user can write, since that user cannot enter m_files.
    QTemporaryDir openState;
    if (asNobody) {
        // setpriv can only change the user when it runs as root.
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("running as another user needs root and setpriv");
        QVERIFY(openState.isValid());
        // In Qt's permission flags 0x7777 sets read, write and execute for owner, user, group and
        // others.
        QVERIFY(QFile::setPermissions(openState.path(), QFile::Permissions(0x7777)));
    }
    // A state folder of the run's own: its history and nothing else's.
    const QString state = asNobody ? openState.path()
                                   : m_files.filePath(QStringLiteral("state%1").arg(++m_runs));
    // The program finds history.jsonl and lens-update.log under XDG_STATE_HOME/lens-updater;
    // creating the folder here lets the HISTORY= pre-write and the later reads use the same path.
    QVERIFY(QDir().mkpath(state + QStringLiteral("/lens-updater")));
    if (asNobody)
        QVERIFY(QFile::setPermissions(state + QStringLiteral("/lens-updater"), QFile::Permissions(0x7777)));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    QStringList args;
    bool tty = false; // stdin is a pseudo-terminal, as for a person at a terminal
    bool trustServer = true; // the test server's CA is given
    // argument is a copy, so its placeholders can be replaced; the pseudo-arguments below change
    // the environment or a flag and are not passed on.
    for (QString argument : arguments) {
        if (argument.startsWith(QLatin1String("LANG="))) {
            environment.insert(QStringLiteral("LANG"), argument.mid(5));
            continue;
        }
        if (argument.startsWith(QLatin1String("TZ="))) {
            environment.insert(QStringLiteral("TZ"), argument.mid(3));
            continue;
        }
        if (argument == QLatin1String("TTY")) {
            tty = true;
            continue;
        }
        if (argument == QLatin1String("AS_NOBODY"))
            continue;
        if (argument == QLatin1String("UNTRUSTED")) {
            trustServer = false;
            continue;
        }
        if (argument.startsWith(QLatin1String("HISTORY="))) {
            // WriteOnly truncates, so the file holds only what this row writes.
            QFile history(state + QStringLiteral("/lens-updater/history.jsonl"));
            QVERIFY(history.open(QIODevice::WriteOnly));
            // "HISTORY=2+bad": two records among lines that are none.
            const QString records = argument.mid(8);
            // "2+bad" writes the bad lines, then two records, then the bad lines again; the count
            // is whatever stands before '+'.
            if (records.endsWith(QLatin1String("+bad")))
                history.write(badHistoryLines());
            history.write(historyLines(records.section(QLatin1Char('+'), 0, 0).toInt()));
            if (records.endsWith(QLatin1String("+bad")))
                history.write(badHistoryLines());
            continue;
        }
        // Placeholders become the absolute paths of the files that initTestCase wrote.
        argument.replace(QLatin1String("%foreign%"), m_files.filePath(QStringLiteral("foreign.dat")));
        argument.replace(QLatin1String("%own%"), m_files.filePath(QStringLiteral("own.dat")));
        // "%%1%" with a name gives "%empty%" and so on: a percent sign, the name, a percent sign.
        for (const char *name : { "empty", "short", "noise" })
            argument.replace(QStringLiteral("%%1%").arg(QLatin1String(name)),
                m_files.filePath(QStringLiteral("%1.dat").arg(QLatin1String(name))));
        argument.replace(QLatin1String("%big%"), m_files.filePath(QStringLiteral("big.dat")));
        argument.replace(QLatin1String("%huge%"), m_files.filePath(QStringLiteral("huge.dat")));
        args << argument;
    }
    // Always added after the row's arguments, so the program talks to this test's server.
    args << QStringLiteral("--server") << m_server.origin();
    if (trustServer)
        args << QStringLiteral("--ca-file") << TestCa::directory() + QStringLiteral("/ca.pem");
    // A row's own --restart-timeout is the one that counts.
    if (!args.contains(QStringLiteral("--restart-timeout")))
        args << QStringLiteral("--restart-timeout") << QStringLiteral("20");
    // Limits the program's search for lens volumes to m_files, where this test mounts its own.
    args << QStringLiteral("--volumes-under") << m_files.path();

    // Empty paths when there is no volume; waitForTemp is used only at write moments, and every
    // row with one has a volume.
    const QString tempFile = volume ? volume->filePath(QStringLiteral("FW.TMP")) : QString();
    const QString fwFile = volume ? volume->filePath(QStringLiteral("Fw.dat")) : QString();
    const QString infoFile = volume ? volume->filePath(QStringLiteral("DeviceInformation.txt")) : QString();
    // Waits, without the event loop, until the temporary file holds at
    // least `bytes` or the image has its final name; the writer runs on.
    const auto waitForTemp = [&](qint64 bytes) {
        // Polls with stat for at most 20 seconds and then returns either way; the caller goes on
        // to its signal regardless.
        QElapsedTimer clock;
        clock.start();
        struct stat st;
        while (clock.elapsed() < 20000) {
            if (::stat(QFile::encodeName(tempFile).constData(), &st) == 0 && st.st_size >= bytes)
                return;
            // An existing Fw.dat means the image already has its final name, and a missing
            // information file also ends the wait.
            if (::stat(QFile::encodeName(fwFile).constData(), &st) == 0
                || ::stat(QFile::encodeName(infoFile).constData(), &st) != 0)
                return;
        }
    };

    QProcess program;
    QByteArray out;
    QByteArray err;
    // Set when the trigger is met, so the signal or the hang happens at most once per row; later,
    // every row with a signal must have it set.
    bool interrupted = false;
    // One run of the program; the signal is sent only in the first.
    const auto runProgram = [&](bool first) {
        // The same environment, and so the same state folder, for every run in the row; that is
        // what lets history --json read this run's record.
        program.setProcessEnvironment(environment);
        out.clear();
        err.clear();
        int terminal = -1;
        // Each chunk is appended and the triggers are tested against all of stdout so far, so a
        // marker split across chunks is still found.
        const QMetaObject::Connection reading
            = connect(&program, &QProcess::readyReadStandardOutput, this, [&] {
                  out += program.readAllStandardOutput();
                  // For "answer@question hung", once the question shows, the volume hangs and then
                  // Enter is typed on the terminal, so the answered program meets a lens volume
                  // that no longer responds.
                  if (first && moment == QLatin1String("question hung") && !interrupted
                      && out.contains("[Y/n]")) {
                      interrupted = true;
                      QVERIFY2(volume->hang(), qPrintable(volume->errorString()));
                      // terminal is captured by reference and was opened before start; the
                      // question-hung row is a TTY row, so it is valid here.
                      QVERIFY(::write(terminal, "\n", 1) == 1);
                      return;
                  }
                  // Later runs never signal, and rows without a signal stop here.
                  if (!first || signalNumber == 0 || interrupted)
                      return;
                  const QString text = QString::fromUtf8(out);
                  // A percentage that starts with a non-zero digit, such as 12.5 %, shows that
                  // bytes are moving; 0.0 % does not match.
                  if (moment == QLatin1String("progress")
                      && QRegularExpression(QStringLiteral("[1-9]\\d*\\.\\d %")).match(text).hasMatch()) {
                      interrupted = true;
                  } else if (moment == QLatin1String("question") && text.contains(QLatin1String("[Y/n]"))) {
                      interrupted = true;
                  } else if (moment.startsWith(QLatin1String("write"))
                      && text.contains(QLatin1String("Writing Fw.dat"))) {
                      // For the 14,698,541-byte image, "write middle" waits until FW.TMP holds
                      // 7,349,270 bytes, and "write hung" waits as long and then hangs the volume;
                      // "write end" waits for the whole image.
                      if (moment == QLatin1String("write middle") || moment == QLatin1String("write hung"))
                          waitForTemp(m_bigImage.size() / 2);
                      if (moment == QLatin1String("write hung"))
                          QVERIFY2(volume->hang(), qPrintable(volume->errorString()));
                      else if (moment == QLatin1String("write end"))
                          waitForTemp(m_bigImage.size());
                      interrupted = true;
                  }
                  // Sent from inside the output handler, right after the trigger is seen, to the
                  // program's process id.
                  if (interrupted)
                      ::kill(pid_t(program.processId()), signalNumber);
              });
        const QMetaObject::Connection errors = connect(&program, &QProcess::readyReadStandardError, this,
            [&] { err += program.readAllStandardError(); });
        // Created before the start, so a quick finish is not missed.
        QSignalSpy finished(&program, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        // stdout into a FIFO whose only reader goes away once the program
        // runs, as `| head -c 10` does.
        int reader = -1;
        // Writes to /dev/full fail with ENOSPC, the "No space left on device" these rows expect.
        if (first && interrupt == QLatin1String("stdout full"))
            program.setStandardOutputFile(QStringLiteral("/dev/full"));
        if (first && interrupt == QLatin1String("close stdout")) {
            const QByteArray fifo = QFile::encodeName(m_files.filePath(QStringLiteral("stdout.fifo")));
            // EEXIST is accepted because the FIFO path in m_files may be left from an earlier run.
            QVERIFY(::mkfifo(fifo.constData(), 0600) == 0 || errno == EEXIST);
            // The read end is opened first, without blocking, so the program's open of the FIFO
            // for writing finds a reader and does not wait; it is closed right after the start,
            // which leaves the program writing into a pipe with no reader.
            reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(reader >= 0);
            program.setStandardOutputFile(QFile::decodeName(fifo));
        }
        // The input is typed on a pseudo-terminal that stays open until the end.
        if (first && tty) {
            // The master side stays here, and the program gets the slave device by its path, so it
            // sees a terminal on stdin.
            terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
            program.setStandardInputFile(QString::fromLocal8Bit(::ptsname(terminal)));
        } else {
            program.setStandardInputFile(QString());
        }
        // Captures terminal by value once it is set and closes the master only when this call
        // returns, after the program has ended.
        const auto closeTerminal = qScopeGuard([terminal] {
            if (terminal >= 0)
                ::close(terminal);
        });
        // Only the first run changes the user; later runs in the same row run as the test's own
        // user.
        if (first && asNobody)
            program.start(QStringLiteral("setpriv"),
                QStringList { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                    QStringLiteral("--clear-groups"), QStringLiteral(LENS_UPDATE_SIMLENS) }
                    + args);
        else
            program.start(QStringLiteral(LENS_UPDATE_SIMLENS), args);
        QVERIFY(program.waitForStarted());
        if (reader >= 0)
            ::close(reader);
        if (terminal >= 0) {
            // The whole input is typed at once on the master, and the terminal stays open, so the
            // program reads it as typed lines.
            QVERIFY(::write(terminal, input.constData(), size_t(input.size())) == input.size());
        } else {
            // Without a terminal, the input goes into a pipe that is then closed, so a prompt
            // would meet end of input, except in a first run whose question is to be interrupted.
            program.write(input);
            // Kept open while the question is to be interrupted.
            if (!first || moment != QLatin1String("question"))
                program.closeWriteChannel();
        }
        // The event loop keeps turning: the server and the lens volume live here.
        QVERIFY2(finished.wait(120000), "lens-update did not end");
        // Collects what arrived after the last readyRead signal before the handlers are dropped.
        out += program.readAllStandardOutput();
        err += program.readAllStandardError();
        // The handlers capture locals of this call by reference, so they are disconnected before
        // the call returns.
        disconnect(reading);
        disconnect(errors);
    };
    runProgram(true);
    // Called after the first run whether or not anything hung the volume, before the checks below
    // read its files.
    if (volume)
        volume->resume();
    // A QVERIFY inside a lambda only returns from the lambda, so a failure there is caught here,
    // before the results are examined.
    if (QTest::currentTestFailed())
        return;
    // U-disk rows holding the lock only: the other updater's FW.TMP must be unchanged, with no
    // Fw.dat and nothing received.
    if (otherUpdater.isLocked() && volume) {
        QCOMPARE(volume->readFile(QStringLiteral("FW.TMP")), QByteArray("written by the other updater"));
        QVERIFY(!volume->entries().contains(QStringLiteral("Fw.dat")));
        QCOMPARE(volume->firmwareCount(), 0);
    }

    const QString stdoutText = QString::fromUtf8(out);
    // Texts are searched in stdout and stderr together; only the json: checks read stdout alone.
    const QString all = stdoutText + QLatin1Char('\n') + QString::fromUtf8(err);
    // The program's log says what it did not say on the terminal.
    QFile logFile(state + QStringLiteral("/lens-updater/lens-update.log"));
    const QString log = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
    // The last 3000 characters of output and of log go into every failure message.
    const QString context = QStringLiteral("\n--- output ---\n") + all.right(3000)
        + QStringLiteral("\n--- log ---\n") + log.right(3000);
    if (qEnvironmentVariableIsSet("CLIFLOW_SHOW"))
        qDebug().noquote() << all;
    // A SIGKILL row whose program still ended normally passes only as a full success: exit 0 and
    // the whole 14 MiB image received.
    if (exitCode < 0 && program.exitStatus() == QProcess::NormalExit) {
        // On a loaded machine the kill can come after the whole write and
        // the take; then the update simply succeeded.
        QVERIFY2(program.exitCode() == 0 && volume && volume->receivedFirmware() == m_bigImage,
            qPrintable(QStringLiteral("not killed, exit code %1").arg(program.exitCode()) + context));
    } else if (exitCode < 0) {
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    } else {
        QVERIFY2(
            program.exitStatus() == QProcess::NormalExit, qPrintable(QStringLiteral("crashed") + context));
        QVERIFY2(program.exitCode() == exitCode,
            qPrintable(
                QStringLiteral("exit code %1, expected %2").arg(program.exitCode()).arg(exitCode) + context));
    }
    // A row with a signal must have met its trigger, or it would pass without the interruption
    // ever happening.
    if (signalNumber != 0)
        QVERIFY(interrupted);
    // A closed stdout must end the program without a word on stderr.
    if (interrupt == QLatin1String("close stdout"))
        QVERIFY2(err.isEmpty(), err.constData());

    const QString volumeRoot = volume ? volume->rootPath() : QString();
    for (QString text : expected) {
        text.replace(QLatin1String("%volume%"), volumeRoot);
        // Record checks come after this loop, because they rerun the program, which replaces out
        // and err that the json: checks read.
        if (text.startsWith(QLatin1String("history:"))) {
            continue;
        } else if (text.startsWith(QLatin1String("log once:"))) {
            QFile log(state + QStringLiteral("/lens-updater/lens-update.log"));
            QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("no log") + context));
            const QString logged = QString::fromUtf8(log.readAll());
            // "log once:" is 9 characters, so mid(9) is the text, and the count must be exactly 1.
            QVERIFY2(logged.count(text.mid(9)) == 1,
                qPrintable(QStringLiteral("not once in the log: ") + text.mid(9) + QLatin1Char('\n') + logged));
        } else if (text.startsWith(QLatin1String("log:"))) {
            QFile log(state + QStringLiteral("/lens-updater/lens-update.log"));
            QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("no log") + context));
            const QString logged = QString::fromUtf8(log.readAll());
            QVERIFY2(logged.contains(text.mid(4)),
                qPrintable(QStringLiteral("not in the log: ") + text.mid(4) + QLatin1Char('\n') + logged));
        } else if (text.startsWith(QLatin1String("firmware downloads:"))) {
            // Counts the firmware route's logged requests, which were cleared at the start of the
            // row.
            const int downloads = m_server.requests(FirmwareServer::Route::Firmware).size();
            QVERIFY2(downloads == text.section(QLatin1Char(':'), 1).toInt(),
                qPrintable(QStringLiteral("%1 firmware downloads").arg(downloads) + context));
        } else if (text.startsWith(QLatin1String("json:"))) {
            QJsonParseError error;
            // All of stdout must be one JSON document, so any extra line there fails the row.
            const QJsonDocument document = QJsonDocument::fromJson(out, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + context));
            // The path runs from after "json:" up to the first '=', and the value is everything
            // after that '='.
            const QString path = text.mid(5).section(QLatin1Char('='), 0, 0);
            const QString value = text.section(QLatin1Char('='), 1);
            const QJsonValue found = lookUp(document, path);
            // Numbers are printed without decimals, so imageSize 84013 compares as "84013";
            // undefined shows as "(absent)" and an array as its length, as in "lenses=2 items".
            const QString foundText = found.isDouble() ? QString::number(found.toDouble(), 'f', 0)
                : found.isBool()                       ? QLatin1String(found.toBool() ? "true" : "false")
                : found.isNull()                       ? QStringLiteral("null")
                : found.isUndefined()                  ? QStringLiteral("(absent)")
                : found.isArray()                      ? QString::number(found.toArray().size()) + " items"
                                                       : found.toString();
            QVERIFY2(foundText == value,
                qPrintable(path + QStringLiteral(" is '") + foundText + QStringLiteral("', expected '")
                    + value + QLatin1Char('\'') + context));
        } else if (text.startsWith(QLatin1Char('!'))) {
            // A leading '!' means the text must appear nowhere in stdout or stderr.
            QVERIFY2(
                !all.contains(text.mid(1)), qPrintable(QStringLiteral("present: ") + text.mid(1) + context));
        } else {
            QVERIFY2(all.contains(text), qPrintable(QStringLiteral("missing: ") + text + context));
        }
    }
    QStringList recordChecks;
    for (const QString &text : expected) {
        if (text.startsWith(QLatin1String("history:")))
            recordChecks << text.mid(8);
    }
    if (!recordChecks.isEmpty()) {
        QFile file(state + QStringLiteral("/lens-updater/history.jsonl"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("no history") + context));
        // The state folder belongs to this run alone, so exactly one line means this attempt and
        // no other was recorded.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QVERIFY2(lines.size() == 1, qPrintable(QStringLiteral("%1 records").arg(lines.size()) + context));
        const QJsonObject record = QJsonDocument::fromJson(lines.first()).object();
        // The same record as `history --json` gives it back.
        args = QStringList { QStringLiteral("history"), QStringLiteral("--json") };
        // Reruns with only history --json as arguments, without --server or the other options, in
        // the same state folder.
        runProgram(false);
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
            qPrintable(QString::fromUtf8(out + err)));
        const QJsonArray shown
            = QJsonDocument::fromJson(out).object().value(QStringLiteral("records")).toArray();
        QCOMPARE(shown.size(), 1);
        // What the file holds, with every key, null for what was not known.
        const QJsonObject shownRecord = shown.first().toObject();
        // The shown record must have as many keys as the file's record: none added and none
        // dropped.
        QCOMPARE(shownRecord.size(), record.size());
        for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
            // An empty string, a zero, or a fault of None in the file must be shown as null: a
            // success's empty message and fault None both come back null, as "history:fault=null"
            // then checks.
            const bool unknown = it.value() == QJsonValue(QString()) || it.value() == QJsonValue(0)
                || (it.key() == QLatin1String("fault") && it.value() == QJsonValue(QStringLiteral("None")));
            QVERIFY2(shownRecord.value(it.key()) == (unknown ? QJsonValue(QJsonValue::Null) : it.value()),
                qPrintable(it.key()));
        }
        for (QString check : recordChecks) {
            check.replace(QLatin1String("%origin%"), m_server.origin());
            check.replace(QLatin1String("%foreign%"), m_files.filePath(QStringLiteral("foreign.dat")));
            // "start^=20" gives key start and a prefix check against "20"; without '^' the whole
            // value must match.
            const bool prefix = check.section(QLatin1Char('='), 0, 0).endsWith(QLatin1Char('^'));
            const QString key = check.section(QLatin1Char('='), 0, 0).remove(QLatin1Char('^'));
            const QString value = check.section(QLatin1Char('='), 1);
            QVERIFY2(shownRecord.contains(key), qPrintable(key + QStringLiteral(" missing")));
            const QJsonValue found = shownRecord.value(key);
            // Doubles are printed without decimals, so imageSize 84013 reads back as "84013".
            const QString foundText = found.isDouble() ? QString::number(found.toDouble(), 'f', 0)
                : found.isNull()                       ? QStringLiteral("null")
                                                       : found.toString();
            QVERIFY2(prefix ? foundText.startsWith(value) : foundText == value,
                qPrintable(key + QStringLiteral(" is '") + foundText + QStringLiteral("', expected '") + value
                    + QLatin1Char('\'') + context));
        }
    }
    // A U-disk update that exits 0 must have delivered at least one image to the volume.
    if (udisk && arguments.first() == QLatin1String("update") && exitCode == 0)
        QVERIFY(volume->firmwareCount() > 0);
    // A question that was interrupted leaves the volume as it began: only the information file,
    // and nothing received.
    if (moment == QLatin1String("question")) {
        QCOMPARE(volume->firmwareCount(), 0);
        QCOMPARE(volume->entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
    }
    // The no-room row: a %big% run that fails without a signal must leave no file behind and
    // nothing received.
    if (bigImage && exitCode == 1 && signalNumber == 0) {
        QCOMPARE(volume->entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
        QCOMPARE(volume->firmwareCount(), 0);
    } else if (bigImage) {
        // A write stuck in a volume that hung is killed: its partial file
        // stays for the next run to remove.
        if (signalNumber != SIGKILL && moment != QLatin1String("write hung")) {
            // The interrupted run removed its partial file itself. Whether
            // the stop came before the name cannot be told from here: this
            // test's own look at the temporary file waits behind the write
            // in the volume's single FUSE thread, so "the middle" may be
            // nearly the end (the writer's own rows hold the stop before
            // the name).
            QVERIFY2(!volume->entries().contains(QStringLiteral("FW.TMP")),
                qPrintable(volume->entries().join(' ') + context));
        }
        // No Fw.dat, or a whole one; never a short one.
        if (QFileInfo::exists(fwFile)) {
            // Fw.dat may exist only as the whole image; once it is there, the lens must take it
            // within 20 seconds.
            QVERIFY(volume->readFile(QStringLiteral("Fw.dat")) == m_bigImage);
            // Renamed into place just before the end: the lens takes it
            // now, and only a lens that did not is left to the next run.
            QTRY_VERIFY_WITH_TIMEOUT(volume->firmwareCount() > 0, 20000);
        }
        // No image received so far was refused.
        QVERIFY(onlyWholeImages);
        // A whole image left by an interrupted run is the lens's to take.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(fwFile), 20000);
        // A lens that did not get the image is updated by the next run,
        // which leaves no temporary file behind.
        if (volume->firmwareCount() == 0 && volume->hasDeviceInformation()) {
            // The lens still lacks the image and still shows its information file, so the same
            // full arguments run again without a signal, and that run must succeed.
            runProgram(false);
            QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                qPrintable(QStringLiteral("next run: exit %1\n").arg(program.exitCode())
                    + QString::fromUtf8(out + err)));
        }
        // The rerun, too, delivered only images that were accepted.
        QVERIFY(onlyWholeImages);
        // In the end the lens holds exactly the 14 MiB image, whichever run delivered it.
        QCOMPARE(volume->receivedFirmware(), m_bigImage);
        QVERIFY2(
            !volume->entries().contains(QStringLiteral("FW.TMP")), qPrintable(volume->entries().join(' ')));
    }
}

// The product's own program (system hidapi) starts and answers for itself.
void tst_CliFlow::productProgramStarts()
{
    QProcess program;
    program.start(QStringLiteral(LENS_UPDATE), { QStringLiteral("--version") });
    // Allows 30 seconds; a program that never ends fails here.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    // Only the start of the line is checked, so any version after the name passes.
    QVERIFY(program.readAllStandardOutput().startsWith("lens-update "));
}

// A QCoreApplication without GUI: the server, the volumes and the QProcess signals need an event
// loop.
QTEST_GUILESS_MAIN(tst_CliFlow)

#include "tst_cliflow.moc"
