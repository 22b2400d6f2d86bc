/*
 * Checks UpdateHistory, which keeps attempt records as one compact JSON object per line and reads
 * them back newest first. The helpers build a complete record, numbered through its serial number
 * and the milliseconds of its start time, and also the form it takes when read back. appendAndRead
 * seeds a file in a temporary folder and appends records. It then compares what records() returns
 * with how many lines it skipped. The other tests check the set of keys, the UTC time stamp and
 * the default path derived from XDG_STATE_HOME.
 */
#include "session/updatehistory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QJsonObject record(int n)
{
    // Record n carries every record key with valid values: serial SN<n>, and start milliseconds of
    // n % 1000 padded to three digits (n = 1001 gives ".001Z"). Odd n makes a terminal/hid
    // attempt, even n a window/udisk one.
    QJsonObject r;
    r.insert("start", QStringLiteral("2026-01-02T03:04:05.%1Z").arg(n % 1000, 3, 10, QLatin1Char('0')));
    r.insert("end", "2026-01-02T03:05:00.000Z");
    r.insert("frontEnd", n % 2 ? "terminal" : "window");
    r.insert("link", n % 2 ? "hid" : "udisk");
    r.insert("modelName", "AF 85mm F1.8");
    r.insert("modelCode", "85T01");
    r.insert("serialNumber", QStringLiteral("SN%1").arg(n));
    r.insert("versionBefore", "V1.0.0");
    r.insert("versionOffered", "v1.1.0");
    r.insert("versionAfter", "V1.1.0");
    r.insert("imageSize", 84013);
    r.insert("imageSha256", QString(64, 'a'));
    r.insert("imageSource", "https://127.0.0.1/files/85T01/firmware.dat");
    r.insert("outcome", "succeeded");
    r.insert("fault", "");
    r.insert("message", "");
    return r;
}

QByteArray line(int n)
{
    // One record as it sits in the file: compact JSON followed by a newline.
    return QJsonDocument(record(n)).toJson(QJsonDocument::Compact) + '\n';
}

// Record n as it is read back: no fault on a success is null.
QJsonObject shown(int n)
{
    QJsonObject r = record(n);
    r.insert("fault", QJsonValue::Null);
    r.insert("message", QJsonValue::Null);
    return r;
}

// Record 1 with one field changed, as a line.
QByteArray changed(const QString &key, const QJsonValue &value)
{
    QJsonObject r = record(1);
    r.insert(key, value);
    return QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

class tst_UpdateHistory : public QObject
{
    Q_OBJECT

private slots:
    void appendAndRead_data();
    void appendAndRead();
    void recordHasExactlyItsKeys();
    void defaultPathBesideTheLog();
};

void tst_UpdateHistory::appendAndRead_data()
{
    QTest::addColumn<QByteArray>("seed"); // the file before; "-": no file
    QTest::addColumn<int>("first"); // numbers of the records appended, first..last
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("writable"); // the folder can be made
    QTest::addColumn<bool>("written");
    QTest::addColumn<QStringList>("serials"); // newest first; "..." skips to the last one
    QTest::addColumn<int>("skipped"); // lines read that are no record

    // Seeds just below and at the cap. 999 records plus one append keeps SN1; 1,000 plus one drops
    // it, so the file keeps at most 1,000 records.
    QByteArray thousand;
    for (int n = 1; n <= 1000; ++n)
        thousand += line(n);
    QByteArray nineNinetyNine;
    for (int n = 1; n <= 999; ++n)
        nineNinetyNine += line(n);

    QTest::newRow("no file yet: appended and read back")
        << QByteArray("-") << 1 << 1 << true << true << QStringList { "SN1" } << 0;
    QTest::newRow("newest first") << QByteArray("-") << 1 << 3 << true << true
                                  << QStringList { "SN3", "SN2", "SN1" } << 0;
    // The seed ends with an unterminated "{\"cut\":" line, and record 3 must start on a line of
    // its own after it. The four broken lines (the cut start, the array, the plain text and the
    // cut tail) each count as skipped.
    QTest::newRow("damaged lines skipped, kept apart from the next record")
        << line(1) + "{\"start\":\"2026-01\n[1,2]\nnot json\n" + line(2) + "{\"cut\":" << 3 << 3 << true
        << true << QStringList { "SN3", "SN2", "SN1" } << 4;
    QTest::newRow("objects that are no record skipped: empty, a stranger's")
        << QByteArray("{}\n{\"foo\":1}\n") + line(1) << 2 << 2 << true << true << QStringList { "SN2", "SN1" }
        << 2;
    // Five lines, each with one field of the wrong type or range, among them an imageSize given as
    // text and a negative one. All five are skipped and the valid line(1) is kept.
    QTest::newRow("wrongly typed fields skipped")
        << changed("serialNumber", 5) + changed("imageSize", "84013") + changed("imageSize", -1)
            + changed("outcome", true) + changed("modelName", QJsonArray { "AF" }) + line(1)
        << 2 << 2 << true << true << QStringList { "SN2", "SN1" } << 5;
    QTest::newRow("an unknown outcome, a start that is no time, none at all: skipped")
        << changed("outcome", "exploded") + changed("start", "yesterday") + changed("start", QJsonValue::Null)
            + changed("outcome", "") + line(1)
        << 2 << 2 << true << true << QStringList { "SN2", "SN1" } << 4;
    // Three SN1 records differing only in their outcome are all read, plus the appended SN2: four
    // records and no skips.
    QTest::newRow("every outcome the updaters write is read")
        << changed("outcome", "refused") + changed("outcome", "interrupted") + changed("outcome", "failed")
        << 2 << 2 << true << true << QStringList { "SN2", "SN1", "SN1", "SN1" } << 0;
    QTest::newRow("an empty file") << QByteArray() << 1 << 1 << true << true << QStringList { "SN1" } << 0;
    QTest::newRow("the 1,000th record drops none")
        << nineNinetyNine << 1000 << 1000 << true << true << QStringList { "SN1000", "...", "SN1" } << 0;
    QTest::newRow("the 1,001st record drops the first")
        << thousand << 1001 << 1001 << true << true << QStringList { "SN1001", "...", "SN2" } << 0;
    // With "state" made a plain file, the folder cannot be created. append() returns false and
    // logs a warning, and records() finds nothing.
    QTest::newRow("unwritable folder") << QByteArray("-") << 1 << 1 << false << false << QStringList() << 0;
}

void tst_UpdateHistory::appendAndRead()
{
    QFETCH(QByteArray, seed);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, writable);
    QFETCH(bool, written);
    QFETCH(QStringList, serials);
    QFETCH(int, skipped);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder is made only when a file is seeded, so in rows without a seed append() must
    // create state/lens-updater itself.
    QString path = dir.filePath("state/lens-updater/history.jsonl");
    if (!writable) {
        // A file where the folder should be: even root cannot make it.
        QFile blocker(dir.filePath("state"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
    } else if (seed != "-") {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(seed);
    }

    UpdateHistory history(path);
    // ignoreMessage must be registered before the warning is logged, so it comes before the
    // appends. An unexpected or missing warning fails the row.
    if (!writable)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot create the folder"));
    for (int n = first; n <= last; ++n)
        QCOMPARE(history.append(record(n)), written);

    // Starts at -1, so a records() call that does not report its count fails the comparison, even
    // in rows that expect 0.
    int skippedNow = -1;
    const QList<QJsonObject> records = history.records(&skippedNow);
    QCOMPARE(skippedNow, skipped);
    QStringList got;
    for (const QJsonObject &r : records)
        got << r.value("serialNumber").toString();
    // The three-item form with "..." checks 1,000 records by their first and last serials only.
    if (serials.size() == 3 && serials.at(1) == "...") {
        QCOMPARE(records.size(), 1000);
        QCOMPARE(got.first(), serials.first());
        QCOMPARE(got.last(), serials.last());
    } else {
        QCOMPARE(got, serials);
    }
    // The newest record must come back whole, with its empty fault and message read as null.
    if (!records.isEmpty())
        QCOMPARE(records.first(), shown(last));
    if (written) {
        // Owner only: the records hold serial numbers.
        const QFile::Permissions ownerGroupOther = QFile::permissions(path) & QFile::Permissions(0x7077);
        QCOMPARE(ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner);
        // No "<path>.lock" file may be left behind after the appends.
        QVERIFY(!QFile::exists(path + ".lock"));
    }
}

void tst_UpdateHistory::recordHasExactlyItsKeys()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath("history.jsonl"));
    // A partial record, with an extra key and a non-text fault, is stored as a full record:
    // exactly the keys of recordKeys(), with the unknown key dropped.
    QJsonObject r;
    r.insert("start", "2026-01-02T03:04:05.006Z");
    r.insert("imageSize", 12);
    r.insert("outcome", "refused");
    r.insert("fault", 7); // not text: written empty
    r.insert("password", "x"); // not a record key
    QVERIFY(history.append(r));
    const QList<QJsonObject> records = history.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().keys().size(), UpdateHistory::recordKeys().size());
    for (const QString &key : UpdateHistory::recordKeys())
        QVERIFY2(records.first().contains(key), qPrintable(key));
    QCOMPARE(records.first().value("start").toString(), QStringLiteral("2026-01-02T03:04:05.006Z"));
    QCOMPARE(records.first().value("imageSize").toDouble(), 12.0);
    // Read back, what was not known is null, never "".
    QVERIFY(records.first().value("fault").isNull());
    QVERIFY(records.first().value("modelName").isNull());
    QCOMPARE(records.first().value("outcome").toString(), QStringLiteral("refused"));

    // timeStamp() writes UTC with milliseconds: 03:04:05.006 at an offset of 3600 s becomes
    // 02:04:05.006Z.
    QCOMPARE(
        UpdateHistory::timeStamp(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::OffsetFromUTC, 3600)),
        QStringLiteral("2026-01-02T02:04:05.006Z"));
}

void tst_UpdateHistory::defaultPathBesideTheLog()
{
    // An absolute XDG_STATE_HOME is used as given, space included. A relative one is ignored in
    // favour of ~/.local/state, as the XDG Base Directory specification requires. The variable is
    // unset at the end so later code sees the default.
    qputenv("XDG_STATE_HOME", "/tmp/some state");
    QCOMPARE(UpdateHistory::defaultPath(), QStringLiteral("/tmp/some state/lens-updater/history.jsonl"));
    qputenv("XDG_STATE_HOME", "relative");
    QCOMPARE(UpdateHistory::defaultPath(),
        QDir::homePath() + QStringLiteral("/.local/state/lens-updater/history.jsonl"));
    qunsetenv("XDG_STATE_HOME");
}

// Runs the tests with a QCoreApplication only.
QTEST_GUILESS_MAIN(tst_UpdateHistory)
#include "tst_updatehistory.moc"
