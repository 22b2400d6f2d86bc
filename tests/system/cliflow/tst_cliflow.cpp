#include "tools/fwserver/firmwareserver.h"
#include "tools/testca/testca.h"
#include "tools/udisklens/udisklensvolume.h"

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

const QString kHidModel = QStringLiteral("AF 85mm F1.8 Test");
const QString kHidCode = QStringLiteral("85T01");
const QString kUdiskModel = QStringLiteral("AF 56mm F1.8 Z");
const QString kUdiskCode = QStringLiteral("58G31");
// Long enough that a transfer with a little latency runs for seconds.
const int kImageSize = 56 * 1500 + 13;

// An image whose header names `model` where the lens looks for it.
QByteArray image(const QString &model, int nameOffset, int seed)
{
    QByteArray bytes(kImageSize, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + seed * 7) & 0xFF);
    const int width = nameOffset == 16 ? 16 : 32;
    QByteArray name = model.toUtf8().left(width - 1);
    name.append(QByteArray(width - name.size(), '\0'));
    bytes.replace(nameOffset, width, name);
    return bytes;
}

// "a/0/b" in a JSON document.
QJsonValue lookUp(const QJsonDocument &document, const QString &path)
{
    QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    for (const QString &part : path.split(QLatin1Char('/'))) {
        bool isIndex = false;
        const int index = part.toInt(&isIndex);
        value = isIndex ? value.toArray().at(index) : value.toObject().value(part);
    }
    return value;
}

// `count` earlier update attempts as the history file holds them, oldest
// first; the last one failed.
QByteArray historyLines(int count)
{
    QByteArray lines;
    for (int n = 1; n <= count; ++n) {
        QJsonObject r;
        r.insert(QStringLiteral("start"), QStringLiteral("2026-03-0%1T10:00:00.000Z").arg(n));
        r.insert(QStringLiteral("end"), QStringLiteral("2026-03-0%1T10:01:00.000Z").arg(n));
        r.insert(QStringLiteral("frontEnd"), QStringLiteral("terminal"));
        r.insert(QStringLiteral("link"), QStringLiteral("hid"));
        r.insert(QStringLiteral("modelName"), kHidModel);
        r.insert(QStringLiteral("modelCode"), kHidCode);
        r.insert(QStringLiteral("serialNumber"), QStringLiteral("SN000%1").arg(n));
        r.insert(QStringLiteral("versionBefore"), QStringLiteral("V1.0.0"));
        r.insert(QStringLiteral("versionOffered"), QStringLiteral("v1.1.0"));
        const bool failed = n == count;
        r.insert(
            QStringLiteral("versionAfter"), failed ? QStringLiteral("V1.0.0") : QStringLiteral("V1.1.0"));
        r.insert(QStringLiteral("imageSize"), kImageSize);
        r.insert(QStringLiteral("imageSha256"), QString(64, QLatin1Char('b')));
        r.insert(QStringLiteral("imageSource"), QStringLiteral("https://127.0.0.1/files/85T01/firmware.dat"));
        r.insert(QStringLiteral("outcome"), failed ? QStringLiteral("failed") : QStringLiteral("succeeded"));
        r.insert(QStringLiteral("fault"), failed ? QStringLiteral("UnpluggedMidTransfer") : QString());
        r.insert(QStringLiteral("message"), failed ? QStringLiteral("Device disconnected!") : QString());
        lines += QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n';
    }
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
    void initTestCase();
    void run_data();
    void run();
    void productProgramStarts();

private:
    FirmwareServer m_server;
    QTemporaryDir m_files;
    QByteArray m_bigImage;
    int m_volumes = 0;
    int m_runs = 0;
};

void tst_CliFlow::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    QVERIFY(m_files.isValid());
    QVERIFY(TestCa::startServer(m_server));
    QFile foreign(m_files.filePath(QStringLiteral("foreign.dat")));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write(image(QStringLiteral("AF 24mm F2.8 Other"), 32, 3));
    foreign.close();
    // Files that are no firmware image: nothing, a few bytes, a header of noise.
    QFile empty(m_files.filePath(QStringLiteral("empty.dat")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile tiny(m_files.filePath(QStringLiteral("short.dat")));
    QVERIFY(tiny.open(QIODevice::WriteOnly));
    tiny.write(QByteArray(40, '\x7f'));
    tiny.close();
    QFile noise(m_files.filePath(QStringLiteral("noise.dat")));
    QVERIFY(noise.open(QIODevice::WriteOnly));
    QByteArray noiseBytes(4096, '\0');
    for (int i = 0; i < noiseBytes.size(); ++i)
        noiseBytes[i] = char(0x80 + (i * 37) % 0x7f);
    noise.write(noiseBytes);
    noise.close();
    QFile own(m_files.filePath(QStringLiteral("own.dat")));
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write(image(kHidModel, 32, 4));
    own.close();
    // As large as a lens image gets: its write onto the volume takes long
    // enough to be ended at chosen points.
    m_bigImage = image(kUdiskModel, 16, 5);
    for (int i = 0; m_bigImage.size() < 14 << 20; ++i)
        m_bigImage.append(QByteArray(64 * 1024, char(i)));
    QFile big(m_files.filePath(QStringLiteral("big.dat")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write(m_bigImage);
    big.close();
}

void tst_CliFlow::run_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lens"); // KEY=VALUE for the simulated HID lens; VOLUME_MB: volume size
    QTest::addColumn<QString>("server"); // version offered for both models; "down": not listening
    QTest::addColumn<bool>("udisk"); // a lens volume is mounted
    QTest::addColumn<QByteArray>("input"); // stdin; closed after it
    QTest::addColumn<QString>("interrupt"); // SIGNAL@moment, "close stdout", or empty
    QTest::addColumn<int>("exitCode"); // -1: killed
    // In stdout + stderr ("!text": absent); "json:path=value" in the stdout JSON; "history:key=value"
    // (or "key^=prefix") in the one record the run leaves, which `history --json` then gives back.
    QTest::addColumn<QStringList>("expected");

    const QStringList hid { QStringLiteral("LENS_SIM_VERSION_AFTER=V1.1.0") };
    const QStringList none { QStringLiteral("LENS_SIM_PLUGGED=0") };
    const QString latest = QStringLiteral("V1.1.0");
    const auto sha = [](const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    const QString size = QString::number(kImageSize);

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
    QTest::newRow("list, Chinese locale")
        << QStringList { "list", "LANG=zh_CN.UTF-8" } << hid << latest << false << QByteArray() << QString()
        << 0 << QStringList { "镜头（HID）", "产品型号 ： " + kHidModel, "当前版本 ： V1.0.0" };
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
    QTest::newRow("check, server down")
        << QStringList { "check" } << hid << "down" << false << QByteArray() << QString() << 4
        << QStringList { "Cannot reach the firmware server: no connection.", "!Error" };
    QTest::newRow("check, the server's certificate not trusted")
        << QStringList { "check", "UNTRUSTED" } << hid << latest << false << QByteArray() << QString() << 4
        << QStringList { "Cannot reach the firmware server: the server's certificate is not trusted.",
               "!Error", "!SslHandshake" };
    QTest::newRow("check --json, server down, a code and the plain words")
        << QStringList { "check", "--json" } << hid << "down" << false << QByteArray() << QString() << 4
        << QStringList { "json:schemaVersion=1",
               "json:lenses/0/latestVersion=", "json:lenses/0/error/code=ServerUnreachable",
               "json:lenses/0/error/message=Cannot reach the firmware server: no connection." };
    QTest::newRow("update, HID")
        << QStringList { "update" } << hid << latest << false << QByteArray() << QString() << 0
        << QStringList { "Updating", "100.0 %", "Update successfully!", "Current lens version : V1.1.0",
               "firmware downloads:1", "history:frontEnd=terminal", "history:link=hid",
               "history:modelName=" + kHidModel, "history:modelCode=" + kHidCode,
               "history:serialNumber=SN0001", "history:versionBefore=V1.0.0", "history:versionOffered=v1.1.0",
               "history:versionAfter=V1.1.0", "history:imageSize=" + size,
               "history:imageSha256=" + sha(image(kHidModel, 32, 1)), "history:imageSource^=%origin%",
               "history:outcome=succeeded", "history:fault=None", "history:message=", "history:start^=20",
               "history:end^=20", "!QFont", "log:attempt: HID lens " + kHidModel,
               "log:SHA-256 " + sha(image(kHidModel, 32, 1)), "log:ended with exit code 0", "!attempt:" };
    QTest::newRow("update, server down, now the session's sentence")
        << QStringList { "update" } << hid << "down" << false << QByteArray() << QString() << 4
        << QStringList { "The firmware server cannot be reached." };
    QTest::newRow("update --firmware, foreign image, now the session's sentence")
        << QStringList { "update", "--firmware", "%foreign%" } << hid << latest << false << QByteArray()
        << QString() << 5
        << QStringList { "Update failed! The firmware is not for this lens model.", "history:outcome=failed",
               "history:fault=WrongImage", "history:message=The firmware is not for this lens model.",
               "history:imageSource=%foreign%", "history:imageSize=" + size,
               "log:attempt failed: The firmware is not for this lens model.",
               "history:imageSha256=" + sha(image(QStringLiteral("AF 24mm F2.8 Other"), 32, 3)),
               "history:modelCode=" + kHidCode, "history:versionBefore=V1.0.0", "history:versionAfter=" };
    QTest::newRow("update --firmware, empty file")
        << QStringList { "update", "--firmware", "%empty%" } << hid << "down" << false << QByteArray()
        << QString() << 5
        << QStringList { "is not a firmware image: the file is empty or too short.", "!error -1" };
    QTest::newRow("update --firmware, short file")
        << QStringList { "update", "--firmware", "%short%" } << hid << "down" << false << QByteArray()
        << QString() << 5
        << QStringList { "is not a firmware image: the file is empty or too short.", "!\x7f" };
    QTest::newRow("update --firmware, header of noise, no bytes echoed")
        << QStringList { "update", "--firmware", "%noise%" } << hid << "down" << false << QByteArray()
        << QString() << 5
        << QStringList { "The firmware is not for this lens model.", "!\uFFFD", "!The firmware is for" };
    QTest::newRow("update --firmware, own image, --sha256 of another file")
        << QStringList { "update", "--firmware", "%own%", "--sha256", QString(64, QLatin1Char('a')) } << hid
        << "down" << false << QByteArray() << QString() << 5
        << QStringList { "The firmware checksum does not match", "The firmware was not used." };
    QTest::newRow("update --firmware, own image")
        << QStringList { "update", "--firmware", "%own%", "--firmware-version", "V1.1.0" } << hid << "down"
        << false << QByteArray() << QString() << 0
        << QStringList { "bytes, SHA-256 ", "Update successfully!", "Current lens version : V1.1.0" };
    QTest::newRow("update, downgrade without --yes")
        << QStringList { "update" } << hid << "V1.0.0beta1" << false << QByteArray() << QString() << 5
        << QStringList { "Current connected device version (V1.0.0)is newer, is it reduced to v1.0.0beta1?",
               "Not updated" };
    QTest::newRow("update, downgrade with --yes, now refused without --allow-older")
        << QStringList { "update", "--yes" } << (QStringList { "LENS_SIM_VERSION_AFTER=V1.0.0beta1" })
        << "V1.0.0beta1" << false << QByteArray() << QString() << 5
        << QStringList { "Not updated: a downgrade needs --allow-older.", "firmware downloads:0" };
    QTest::newRow("update, downgrade with --allow-older")
        << QStringList { "update", "--allow-older" } << (QStringList { "LENS_SIM_VERSION_AFTER=V1.0.0beta1" })
        << "V1.0.0beta1" << false << QByteArray() << QString() << 0
        << QStringList { "Update successfully!", "Current lens version : V1.0.0beta1" };
    QTest::newRow("update --yes, same version, now left alone without --allow-reinstall")
        << QStringList { "update", "--yes" } << QStringList() << "V1.0.0" << false << QByteArray("y\n")
        << QString() << 0
        << QStringList { "The lens already runs version V1.0.0; nothing was changed",
               "firmware downloads:0" };
    QTest::newRow("update, same version with --allow-reinstall")
        << QStringList { "update", "--allow-reinstall" } << QStringList() << "V1.0.0" << false << QByteArray()
        << QString() << 0 << QStringList { "Update successfully!", "Current lens version : V1.0.0" };
    QTest::newRow("update on a terminal, confirmed with Enter")
        << QStringList { "update", "TTY" } << hid << latest << false << QByteArray("\n") << QString() << 0
        << QStringList { "Update the lens from V1.0.0 to v1.1.0? [Y/n]", "Update successfully!" };
    QTest::newRow("update on a terminal, answered no")
        << QStringList { "update", "TTY" } << hid << latest << false << QByteArray("n\n") << QString() << 5
        << QStringList { "Update the lens from V1.0.0 to v1.1.0? [Y/n]", "Not updated.",
               "firmware downloads:0" };
    QTest::newRow("update on a terminal with --yes, answered by --yes")
        << QStringList { "update", "--yes", "TTY" } << hid << latest << false << QByteArray() << QString()
        << 0 << QStringList { "[Y/n] y (--yes)", "Update successfully!" };
    QTest::newRow("update, unplugged mid-transfer")
        << QStringList { "update" } << (hid + QStringList { "LENS_SIM_UNPLUG_AT=700" }) << latest << false
        << QByteArray() << QString() << 1
        << QStringList { "Device disconnected!", "The transfer stopped at 46.", "keeps version V1.0.0" };
    QTest::newRow("update, lens reports failure")
        << QStringList { "update" } << (hid + QStringList { "LENS_SIM_FAIL=1" }) << latest << false
        << QByteArray() << QString() << 1 << QStringList { "Update failed!" };
    QTest::newRow("update, old version after the restart, now the session's sentence")
        << QStringList { "update" } << QStringList() << latest << false << QByteArray() << QString() << 1
        << QStringList { "After its restart the lens reports another version than the one just written." };
    QTest::newRow("update, Ctrl-C mid-transfer, now the session's sentence")
        << QStringList { "update" } << (hid + QStringList { "LENS_SIM_LATENCY_US=1500" }) << latest << false
        << QByteArray() << QStringLiteral("SIGINT@progress") << 1
        << QStringList { "The update was interrupted.", "The transfer stopped at", "keeps version V1.0.0",
               "history:frontEnd=terminal", "history:outcome=interrupted", "history:fault=Interrupted",
               "history:message=The update was interrupted.", "history:versionBefore=V1.0.0",
               "history:versionAfter=", "history:imageSize=" + size };
    QTest::newRow("list, U-disk") << QStringList { "list" } << none << latest << true << QByteArray()
                                  << QString() << 0
                                  << QStringList { "Lens (U-disk mode)", "Product model : " + kUdiskModel,
                                         "Model code : " + kUdiskCode, "Current version : V1.0.3",
                                         "Volume : %volume%" };
    QTest::newRow("check --json, U-disk")
        << QStringList { "check", "--json" } << none << latest << true << QByteArray() << QString() << 0
        << QStringList { "json:lenses/0/link=udisk", "json:lenses/0/volume=%volume%",
               "json:lenses/0/latestVersion=v1.1.0" };
    QTest::newRow("update, U-disk")
        << QStringList { "update" } << none << latest << true << QByteArray() << QString() << 0
        << QStringList { "Writing Fw.dat to %volume%", "Update successfully!", "history:frontEnd=terminal",
               "history:link=udisk", "history:modelName=" + kUdiskModel, "history:modelCode=" + kUdiskCode,
               "history:versionBefore=V1.0.3", "history:versionOffered=v1.1.0", "history:imageSize=" + size,
               "history:imageSha256=" + sha(image(kUdiskModel, 16, 2)), "history:imageSource^=%origin%",
               "history:outcome=succeeded", "history:fault=None" };
    QTest::newRow("update, HID and U-disk lens at once, now the warning page's sentence")
        << QStringList { "update" } << hid << latest << true << QByteArray() << QString() << 5
        << QStringList { "Multiple devices detected\nRemove other devices" };
    QTest::newRow("update --json, one object at the end")
        << QStringList { "update", "--json" } << hid << latest << false << QByteArray() << QString() << 0
        << QStringList { "json:schemaVersion=1", "json:lens/link=hid", "json:lens/modelName=" + kHidModel,
               "json:lens/serialNumber=SN0001", "json:fromVersion=V1.0.0", "json:toVersion=v1.1.0",
               "json:outcome=succeeded", "json:error=" };
    QTest::newRow("update --json, server down, the fault's code")
        << QStringList { "update", "--json" } << hid << "down" << false << QByteArray() << QString() << 4
        << QStringList { "json:schemaVersion=1", "json:outcome=serverUnreachable",
               "json:error/code=ServerUnreachable",
               "json:error/message=The firmware server cannot be reached." };
    QTest::newRow("usage error, --allow-older with check")
        << QStringList { "check", "--allow-older" } << hid << latest << false << QByteArray() << QString()
        << 2
        << QStringList {
               "--allow-reinstall, --allow-older, --firmware and --firmware-version are only for update"
           };
    QTest::newRow("usage error, --allow-reinstall with list")
        << QStringList { "list", "--allow-reinstall" } << hid << latest << false << QByteArray() << QString()
        << 2 << QStringList { "are only for update" };
    QTest::newRow("usage error, --sha256 beside an empty --firmware")
        << QStringList { "update", "--firmware=", "--sha256", QString(64, QLatin1Char('a')) } << hid << latest
        << false << QByteArray() << QString() << 2 << QStringList { "--sha256 needs --firmware as well." };
    QTest::newRow("usage error, --sha256 that is no SHA-256")
        << QStringList { "update", "--firmware", "%own%", "--sha256", "0123abc" } << hid << latest << false
        << QByteArray() << QString() << 2 << QStringList { "--sha256 needs 64 hexadecimal digits." };
    QTest::newRow("history --json, newest first")
        << QStringList { "history", "--json", "HISTORY=2" } << none << latest << false << QByteArray()
        << QString() << 0
        << QStringList { "json:schemaVersion=1", "json:records/0/serialNumber=SN0002",
               "json:records/0/outcome=failed", "json:records/0/fault=UnpluggedMidTransfer",
               "json:records/0/imageSize=" + QString::number(kImageSize),
               "json:records/1/serialNumber=SN0001", "json:records/1/outcome=succeeded",
               "json:records/1/versionAfter=V1.1.0" };
    QTest::newRow("history, one line each")
        << QStringList { "history", "HISTORY=2" } << none << latest << false << QByteArray() << QString() << 0
        << QStringList { "  hid  " + kHidModel
                   + "  SN0002  V1.0.0 → v1.1.0 (now V1.0.0)  failed  UnpluggedMidTransfer",
               "  hid  " + kHidModel + "  SN0001  V1.0.0 → v1.1.0  succeeded" };
    QTest::newRow("history, nothing recorded")
        << QStringList { "history" } << none << latest << false << QByteArray() << QString() << 0
        << QStringList { "No update has been recorded yet." };
    QTest::newRow("help") << QStringList { "--help" } << hid << latest << false << QByteArray() << QString()
                          << 0
                          << QStringList { "Exit codes:", "4  The firmware server cannot be reached",
                                 "--allow-reinstall", "--allow-older", "a downgrade --allow-older",
                                 "comparison is newer, same, older or notComparable" };

    // A signal while the terminal waits for its answer ends the program at
    // once, and the lens gets nothing. Only a person at a terminal is asked,
    // and only about an ordinary update.
    for (const char *name : { "SIGINT", "SIGTERM", "SIGHUP" }) {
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
    // A large write onto the lens volume ended at several points: the lens
    // never finds a short Fw.dat, and the next run leaves no temporary file.
    // SIGTERM and SIGHUP stop the update as Ctrl-C does: interrupted, exit 1.
    const QStringList big { "update", "--firmware", "%big%", "--firmware-version", "V1.1.0" };
    for (const char *name : { "SIGKILL", "SIGTERM", "SIGHUP" }) {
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

    const QString signalText = interrupt.section(QLatin1Char('@'), 0, 0);
    const QString moment = interrupt.section(QLatin1Char('@'), 1);
    const int signalNumber = signalText == QLatin1String("SIGINT") ? SIGINT
        : signalText == QLatin1String("SIGTERM")                   ? SIGTERM
        : signalText == QLatin1String("SIGHUP")                    ? SIGHUP
        : signalText == QLatin1String("SIGKILL")                   ? SIGKILL
                                                                   : 0;
    const bool bigImage = arguments.contains(QStringLiteral("%big%"));

    std::unique_ptr<UdiskLensVolume> volume;
    bool onlyWholeImages = true;
    if (udisk) {
        QString reason;
        if (!UdiskLensVolume::canMount(&reason))
            QSKIP(qPrintable(reason));
        volume.reset(new UdiskLensVolume);
        // Below our own folder: other programs' lens volumes are not looked at.
        int megabytes = bigImage ? 40 : 4;
        for (const QString &setting : lens) {
            if (setting.startsWith(QLatin1String("VOLUME_MB=")))
                megabytes = setting.mid(10).toInt();
        }
        QVERIFY2(volume->mount(
                     m_files.filePath(QStringLiteral("vol%1").arg(++m_volumes)), qint64(megabytes) << 20),
            qPrintable(volume->errorString()));
        QVERIFY(volume->writeDeviceInformation(kUdiskModel, QStringLiteral("V1.0.3")));
        if (bigImage) {
            volume->setExpectedFirmware(m_bigImage);
            connect(volume.get(), &UdiskLensVolume::firmwareReceived, this,
                [&](const QByteArray &, bool accepted) { onlyWholeImages = onlyWholeImages && accepted; });
        }
        volume->startLens();
    }

    m_server.clearModels();
    m_server.clearFaults();
    m_server.clearRequestLog();
    if (server == QLatin1String("down")) {
        m_server.stop();
    } else {
        if (!m_server.isListening())
            QVERIFY(m_server.start());
        // <small> is one of the tags that made the HTML importer warn about
        // a font size without a GUI application.
        const QString notes = QStringLiteral("<p>Sharper <small>focus</small>.</p>");
        m_server.addModel(
            kHidCode, server, notes, kHidCode, kHidModel, QByteArray("png"), image(kHidModel, 32, 1));
        m_server.addModel(
            kUdiskCode, server, notes, kUdiskCode, kUdiskModel, QByteArray("png"), image(kUdiskModel, 16, 2));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LENS_SIM_MODEL_NAME"), kHidModel);
    environment.insert(QStringLiteral("LENS_SIM_MODEL_CODE"), kHidCode);
    environment.insert(QStringLiteral("LENS_SIM_SERIAL"), QStringLiteral("SN0001"));
    environment.insert(QStringLiteral("LENS_SIM_VERSION"), QStringLiteral("V1.0.0"));
    for (const QString &setting : lens)
        environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    // A state folder of the run's own: its history and nothing else's.
    const QString state = m_files.filePath(QStringLiteral("state%1").arg(++m_runs));
    QVERIFY(QDir().mkpath(state + QStringLiteral("/lens-updater")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    QStringList args;
    bool tty = false; // stdin is a pseudo-terminal, as for a person at a terminal
    bool trustServer = true; // the test server's CA is given
    for (QString argument : arguments) {
        if (argument.startsWith(QLatin1String("LANG="))) {
            environment.insert(QStringLiteral("LANG"), argument.mid(5));
            continue;
        }
        if (argument == QLatin1String("TTY")) {
            tty = true;
            continue;
        }
        if (argument == QLatin1String("UNTRUSTED")) {
            trustServer = false;
            continue;
        }
        if (argument.startsWith(QLatin1String("HISTORY="))) {
            QFile history(state + QStringLiteral("/lens-updater/history.jsonl"));
            QVERIFY(history.open(QIODevice::WriteOnly));
            history.write(historyLines(argument.mid(8).toInt()));
            continue;
        }
        argument.replace(QLatin1String("%foreign%"), m_files.filePath(QStringLiteral("foreign.dat")));
        argument.replace(QLatin1String("%own%"), m_files.filePath(QStringLiteral("own.dat")));
        for (const char *name : { "empty", "short", "noise" })
            argument.replace(QStringLiteral("%%1%").arg(QLatin1String(name)),
                m_files.filePath(QStringLiteral("%1.dat").arg(QLatin1String(name))));
        argument.replace(QLatin1String("%big%"), m_files.filePath(QStringLiteral("big.dat")));
        args << argument;
    }
    args << QStringLiteral("--server") << m_server.origin();
    if (trustServer)
        args << QStringLiteral("--ca-file") << TestCa::directory() + QStringLiteral("/ca.pem");
    args << QStringLiteral("--restart-timeout") << QStringLiteral("20") << QStringLiteral("--volumes-under")
         << m_files.path();

    const QString tempFile = volume ? volume->filePath(QStringLiteral("FW.TMP")) : QString();
    const QString fwFile = volume ? volume->filePath(QStringLiteral("Fw.dat")) : QString();
    const QString infoFile = volume ? volume->filePath(QStringLiteral("DeviceInformation.txt")) : QString();
    // Waits, without the event loop, until the temporary file holds at
    // least `bytes` or the image has its final name; the writer runs on.
    const auto waitForTemp = [&](qint64 bytes) {
        QElapsedTimer clock;
        clock.start();
        struct stat st;
        while (clock.elapsed() < 20000) {
            if (::stat(QFile::encodeName(tempFile).constData(), &st) == 0 && st.st_size >= bytes)
                return;
            if (::stat(QFile::encodeName(fwFile).constData(), &st) == 0
                || ::stat(QFile::encodeName(infoFile).constData(), &st) != 0)
                return;
        }
    };

    QProcess program;
    QByteArray out;
    QByteArray err;
    bool interrupted = false;
    // One run of the program; the signal is sent only in the first.
    const auto runProgram = [&](bool first) {
        program.setProcessEnvironment(environment);
        out.clear();
        err.clear();
        const QMetaObject::Connection reading
            = connect(&program, &QProcess::readyReadStandardOutput, this, [&] {
                  out += program.readAllStandardOutput();
                  if (!first || signalNumber == 0 || interrupted)
                      return;
                  const QString text = QString::fromUtf8(out);
                  if (moment == QLatin1String("progress")
                      && QRegularExpression(QStringLiteral("[1-9]\\d*\\.\\d %")).match(text).hasMatch()) {
                      interrupted = true;
                  } else if (moment == QLatin1String("question") && text.contains(QLatin1String("[Y/n]"))) {
                      interrupted = true;
                  } else if (moment.startsWith(QLatin1String("write"))
                      && text.contains(QLatin1String("Writing Fw.dat"))) {
                      if (moment == QLatin1String("write middle"))
                          waitForTemp(m_bigImage.size() / 2);
                      else if (moment == QLatin1String("write end"))
                          waitForTemp(m_bigImage.size());
                      interrupted = true;
                  }
                  if (interrupted)
                      ::kill(pid_t(program.processId()), signalNumber);
              });
        const QMetaObject::Connection errors = connect(&program, &QProcess::readyReadStandardError, this,
            [&] { err += program.readAllStandardError(); });
        QSignalSpy finished(&program, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        // stdout into a FIFO whose only reader goes away once the program
        // runs, as `| head -c 10` does.
        int reader = -1;
        if (first && interrupt == QLatin1String("close stdout")) {
            const QByteArray fifo = QFile::encodeName(m_files.filePath(QStringLiteral("stdout.fifo")));
            QVERIFY(::mkfifo(fifo.constData(), 0600) == 0 || errno == EEXIST);
            reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(reader >= 0);
            program.setStandardOutputFile(QFile::decodeName(fifo));
        }
        // The input is typed on a pseudo-terminal that stays open until the end.
        int terminal = -1;
        if (first && tty) {
            terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
            program.setStandardInputFile(QString::fromLocal8Bit(::ptsname(terminal)));
        } else {
            program.setStandardInputFile(QString());
        }
        const auto closeTerminal = qScopeGuard([terminal] {
            if (terminal >= 0)
                ::close(terminal);
        });
        program.start(QStringLiteral(LENS_UPDATE_SIMLENS), args);
        QVERIFY(program.waitForStarted());
        if (reader >= 0)
            ::close(reader);
        if (terminal >= 0) {
            QVERIFY(::write(terminal, input.constData(), size_t(input.size())) == input.size());
        } else {
            program.write(input);
            // Kept open while the question is to be interrupted.
            if (!first || moment != QLatin1String("question"))
                program.closeWriteChannel();
        }
        // The event loop keeps turning: the server and the lens volume live here.
        QVERIFY2(finished.wait(120000), "lens-update did not end");
        out += program.readAllStandardOutput();
        err += program.readAllStandardError();
        disconnect(reading);
        disconnect(errors);
    };
    runProgram(true);
    if (QTest::currentTestFailed())
        return;

    const QString stdoutText = QString::fromUtf8(out);
    const QString all = stdoutText + QLatin1Char('\n') + QString::fromUtf8(err);
    const QString context = QStringLiteral("\n--- output ---\n") + all.right(3000);
    if (qEnvironmentVariableIsSet("CLIFLOW_SHOW"))
        qDebug().noquote() << all;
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
    if (signalNumber != 0)
        QVERIFY(interrupted);
    if (interrupt == QLatin1String("close stdout"))
        QVERIFY2(err.isEmpty(), err.constData());

    const QString volumeRoot = volume ? volume->rootPath() : QString();
    for (QString text : expected) {
        text.replace(QLatin1String("%volume%"), volumeRoot);
        if (text.startsWith(QLatin1String("history:"))) {
            continue;
        } else if (text.startsWith(QLatin1String("log:"))) {
            QFile log(state + QStringLiteral("/lens-updater/lens-update.log"));
            QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("no log") + context));
            const QString logged = QString::fromUtf8(log.readAll());
            QVERIFY2(logged.contains(text.mid(4)),
                qPrintable(QStringLiteral("not in the log: ") + text.mid(4) + QLatin1Char('\n') + logged));
        } else if (text.startsWith(QLatin1String("firmware downloads:"))) {
            const int downloads = m_server.requests(FirmwareServer::Route::Firmware).size();
            QVERIFY2(downloads == text.section(QLatin1Char(':'), 1).toInt(),
                qPrintable(QStringLiteral("%1 firmware downloads").arg(downloads) + context));
        } else if (text.startsWith(QLatin1String("json:"))) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(out, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + context));
            const QString path = text.mid(5).section(QLatin1Char('='), 0, 0);
            const QString value = text.section(QLatin1Char('='), 1);
            const QJsonValue found = lookUp(document, path);
            const QString foundText = found.isDouble() ? QString::number(found.toDouble(), 'f', 0)
                : found.isBool()                       ? QLatin1String(found.toBool() ? "true" : "false")
                                                       : found.toString();
            QVERIFY2(foundText == value,
                qPrintable(path + QStringLiteral(" is '") + foundText + QStringLiteral("', expected '")
                    + value + QLatin1Char('\'') + context));
        } else if (text.startsWith(QLatin1Char('!'))) {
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
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QVERIFY2(lines.size() == 1, qPrintable(QStringLiteral("%1 records").arg(lines.size()) + context));
        const QJsonObject record = QJsonDocument::fromJson(lines.first()).object();
        // The same record as `history --json` gives it back.
        args = QStringList { QStringLiteral("history"), QStringLiteral("--json") };
        runProgram(false);
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
            qPrintable(QString::fromUtf8(out + err)));
        const QJsonArray shown
            = QJsonDocument::fromJson(out).object().value(QStringLiteral("records")).toArray();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().toObject(), record);
        for (QString check : recordChecks) {
            check.replace(QLatin1String("%origin%"), m_server.origin());
            check.replace(QLatin1String("%foreign%"), m_files.filePath(QStringLiteral("foreign.dat")));
            const bool prefix = check.section(QLatin1Char('='), 0, 0).endsWith(QLatin1Char('^'));
            const QString key = check.section(QLatin1Char('='), 0, 0).remove(QLatin1Char('^'));
            const QString value = check.section(QLatin1Char('='), 1);
            QVERIFY2(record.contains(key), qPrintable(key + QStringLiteral(" missing")));
            const QJsonValue found = record.value(key);
            const QString foundText
                = found.isDouble() ? QString::number(found.toDouble(), 'f', 0) : found.toString();
            QVERIFY2(prefix ? foundText.startsWith(value) : foundText == value,
                qPrintable(key + QStringLiteral(" is '") + foundText + QStringLiteral("', expected '") + value
                    + QLatin1Char('\'') + context));
        }
    }
    if (udisk && arguments.first() == QLatin1String("update") && exitCode == 0)
        QVERIFY(volume->firmwareCount() > 0);
    if (moment == QLatin1String("question")) {
        QCOMPARE(volume->firmwareCount(), 0);
        QCOMPARE(volume->entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
    }
    if (bigImage && exitCode == 1 && signalNumber == 0) {
        QCOMPARE(volume->entries(), QStringList { QStringLiteral("DeviceInformation.txt") });
        QCOMPARE(volume->firmwareCount(), 0);
    } else if (bigImage) {
        if (signalNumber != SIGKILL) {
            // The interrupted run removed its partial file itself, and one
            // stopped before the last piece never named the image Fw.dat.
            QVERIFY2(!volume->entries().contains(QStringLiteral("FW.TMP")),
                qPrintable(volume->entries().join(' ') + context));
            if (moment != QLatin1String("write end"))
                QVERIFY2(volume->firmwareCount() == 0 && !QFileInfo::exists(fwFile),
                    qPrintable(QStringLiteral("the stopped write was named Fw.dat") + context));
        }
        // No Fw.dat, or a whole one; never a short one.
        if (QFileInfo::exists(fwFile)) {
            QVERIFY(volume->readFile(QStringLiteral("Fw.dat")) == m_bigImage);
            // Renamed into place just before the end: the lens takes it
            // now, and only a lens that did not is left to the next run.
            QTRY_VERIFY_WITH_TIMEOUT(volume->firmwareCount() > 0, 20000);
        }
        QVERIFY(onlyWholeImages);
        // A whole image left by an interrupted run is the lens's to take.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(fwFile), 20000);
        // A lens that did not get the image is updated by the next run,
        // which leaves no temporary file behind.
        if (volume->firmwareCount() == 0 && volume->hasDeviceInformation()) {
            runProgram(false);
            QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                qPrintable(QStringLiteral("next run: exit %1\n").arg(program.exitCode())
                    + QString::fromUtf8(out + err)));
        }
        QVERIFY(onlyWholeImages);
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
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(program.readAllStandardOutput().startsWith("lens-update "));
}

QTEST_GUILESS_MAIN(tst_CliFlow)

#include "tst_cliflow.moc"
