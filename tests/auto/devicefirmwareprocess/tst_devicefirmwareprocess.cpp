/*
 * Runs DeviceFirmwareProcess against a local HTTPS FirmwareServer and checks the signals it sends,
 * the fields it stores and the requests the server logs. Each test builds a client aimed at the
 * server, either through client() or with its own Endpoints, and attaches a Recorder that logs
 * every client signal in arrival order. Most tests then call query(), which waits for the query
 * outcome and, after InfoReceived, for both download outcomes. init() restarts the server with one
 * model under kCode and resets the reachability the class keeps across clients, so each test
 * starts from the same state. Faults set on a server route make it answer wrongly, and the tests
 * check that a failed query or download leaves no mix of old and new data behind.
 */
#include "catalogue/lenscatalogue.h"
#include "net/devicefirmwareprocess.h"
#include "net/firmwarechecksum.h"
#include "tools/fwserver/firmwareserver.h"
#include "tools/testca/testca.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using Msg = DeviceFirmwareProcess::GetServerMsg;
using Route = FirmwareServer::Route;
using Fault = FirmwareServer::Fault;

namespace {

// kCode is the model that init() registers on the server before every test. kOther is registered
// only by the tests that need a second model.
const QString kCode = QStringLiteral("12A34");
const QString kOther = QStringLiteral("56B78");

// Polls the condition every 10 ms, running the event loop through qWait so that network replies
// and signals can arrive. It returns false once more than timeoutMs has passed with the condition
// still false. The condition is checked first, so a condition that already holds returns at once
// without waiting.
template <typename Condition> bool waitFor(Condition condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Repeats the seed until there are at least size bytes, then cuts the result to exactly size.
// Example: the 21-byte seed "firmware image bytes " with size 200000 is repeated 9524 times,
// giving 200004 bytes, and is cut to 200000. The output is deterministic, so
// announcedChecksum_data can rebuild m_firmware from the same seed and size to compute its digest.
QByteArray image(const QByteArray &seed, int size)
{
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += seed;
    return bytes.left(size);
}

// Every signal of the client, in the order it came.
struct Recorder
{
    // One tag per signal: "has", "picture", "firmware", or "msgN", where N is the int value of the
    // GetServerMsg.
    QStringList events;
    // Only the GetServerMsg values as ints. count(), and through it query(), read this list, so
    // clearing it resets every count.
    QList<int> messages;
    // Each (received, total) pair sent by fileDownloadProcess.
    QList<QPair<qint64, qint64>> progress;

    // Connects one lambda per client signal, and each lambda writes into this Recorder, so the
    // Recorder must stay alive for as long as the client can emit.
    explicit Recorder(DeviceFirmwareProcess &client)
    {
        QObject::connect(&client, &DeviceFirmwareProcess::hasDeviceMessage, [this] { events << "has"; });
        QObject::connect(
            &client, &DeviceFirmwareProcess::devicePictureFinished, [this] { events << "picture"; });
        QObject::connect(
            &client, &DeviceFirmwareProcess::deviceFirmwareFinished, [this] { events << "firmware"; });
        QObject::connect(&client, &DeviceFirmwareProcess::getServerMessage, [this](Msg m) {
            events << QStringLiteral("msg%1").arg(int(m));
            messages << int(m);
        });
        QObject::connect(&client, &DeviceFirmwareProcess::fileDownloadProcess, [this](qint64 r, qint64 t) {
            progress.append({ r, t });
        });
    }
    int count(Msg m) const { return messages.count(int(m)); }
    // A query that succeeds adds exactly two of these, one for the picture and one for the
    // firmware, each either Received or Empty. Example: picture received and firmware refused
    // gives PictureReceived + FirmwareEmpty = 2.
    int downloadOutcomes() const
    {
        return count(Msg::PictureReceived) + count(Msg::PictureEmpty) + count(Msg::FirmwareReceived)
            + count(Msg::FirmwareEmpty);
    }
    // The three ways a query can end. query() waits until this sum grows by one.
    int queryOutcomes() const
    {
        return count(Msg::InfoReceived) + count(Msg::ReplyParseError) + count(Msg::ReplyRejected);
    }
};

} // namespace

// Shares one server across all tests, along with the picture and firmware bytes that init()
// registers for kCode.
class tst_DeviceFirmwareProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void queryStoresReplyAndDownloadsBoth();
    void requestUrl_data();
    void requestUrl();
    void failedQueryKeepsStoredFields_data();
    void failedQueryKeepsStoredFields();
    void replyWithoutData();
    void nonStringFieldsReadEmpty();
    void announcedChecksum_data();
    void announcedChecksum();
    void incompleteDownloadOffersNothingOld_data();
    void incompleteDownloadOffersNothingOld();
    void imageModelName_data();
    void imageModelName();
    void latestVersionAndReleaseNotes();
    void clearDeviceInfoKeepsCameraVersion();
    void lateQueryReplyIgnored();
    void earlierDownloadsAbandoned();
    void untrustedServerRejected();

    // The probe tests use a nonzero probeIntervalMs and count requests on the server's Page route.
    void probeSilentWhileReachable();
    void probeReportsLossAndReturnOnce();
    void probeAnyBodyCountsAsReachable_data();
    void probeAnyBodyCountsAsReachable();
    void stalledProbeTimesOut();

    void endpoints();

private:
    // Builds a client aimed at m_server with the given timings. Tests that need a short deadline
    // or probe interval pass it here; for example, client(100) asks for a probe every 100 ms.
    std::unique_ptr<DeviceFirmwareProcess> client(int probeIntervalMs = 0, int downloadTimeoutMs = 60000,
        int queryTimeoutMs = 15000, int queryDeadlineMs = 30000);
    // Runs one query to its end: the query outcome and, when it succeeded,
    // both download outcomes.
    bool query(DeviceFirmwareProcess &c, Recorder &r, const QString &model, const QString &sn = "SN1",
        const QString &version = "V1.0.0");

    // Started in initTestCase with the test CA's certificate and restarted by every init().
    FirmwareServer m_server;
    // Registered for kCode in init() and compared with what the client stores after a download.
    QByteArray m_picture;
    QByteArray m_firmware;
};

// The 3000-byte picture and 200000-byte firmware are smaller than the download limits that
// incompleteDownloadOffersNothingOld sets, while the replacement images it uses are larger than
// those limits.
void tst_DeviceFirmwareProcess::initTestCase()
{
    QVERIFY(TestCa::startServer(m_server));
    // The client must reach the server by the address named in the test certificate;
    // untrustedServerRejected shows that any other address is refused.
    QVERIFY(m_server.origin().startsWith("https://127.0.0.1:"));
    m_picture = image("\x89PNG picture ", 3000);
    m_firmware = image("firmware image bytes ", 200000);
}

void tst_DeviceFirmwareProcess::init()
{
    // Stop and start give each test a freshly started server, and the clears below remove faults,
    // models and logged requests left by an earlier test.
    m_server.stop();
    QVERIFY(m_server.start());
    m_server.clearFaults();
    m_server.clearModels();
    m_server.clearRequestLog();
    // These values are what queryStoresReplyAndDownloadsBoth reads back; the version "V1.2.0"
    // comes back from the client as "v1.2.0".
    FirmwareServer::Model model;
    model.code = kCode;
    model.vendor = "Zemtar";
    model.modelName = "AF 85mm F1.8";
    model.nickname = "AF85";
    model.version = "V1.2.0";
    model.cameraVersion = "C2.0";
    model.content = "<p>Faster focus</p>";
    model.picture = m_picture;
    model.firmware = m_firmware;
    m_server.addModel(model);
    // Reachability is kept by the class, not by a client, so without this reset a probe test would
    // see what an earlier client reported.
    DeviceFirmwareProcess::resetReachability();
}

// Any Endpoints field not set here keeps its default from the Endpoints type.
std::unique_ptr<DeviceFirmwareProcess> tst_DeviceFirmwareProcess::client(
    int probeIntervalMs, int downloadTimeoutMs, int queryTimeoutMs, int queryDeadlineMs)
{
    DeviceFirmwareProcess::Endpoints e;
    e.origin = m_server.origin();
    e.probeUrl = m_server.homePageUrl();
    e.probeIntervalMs = probeIntervalMs;
    e.queryTimeoutMs = queryTimeoutMs;
    e.downloadTimeoutMs = downloadTimeoutMs;
    e.queryDeadlineMs = queryDeadlineMs;
    return std::make_unique<DeviceFirmwareProcess>(e);
}

// Takes the counts before sending, so outcomes from earlier queries on the same Recorder are not
// counted again. It waits up to 20 s for a new query outcome. Only if that outcome was
// InfoReceived does it also wait for two new download outcomes, because a failed query fetches
// nothing. It returns false with a warning instead of failing, so callers wrap it in QVERIFY.
// Example: after one full query downloads is 2, and a second successful query waits until the
// count reaches at least 4.
bool tst_DeviceFirmwareProcess::query(
    DeviceFirmwareProcess &c, Recorder &r, const QString &model, const QString &sn, const QString &version)
{
    const int queries = r.queryOutcomes();
    const int infos = r.count(Msg::InfoReceived);
    const int downloads = r.downloadOutcomes();
    c.requestLatestFirmware(model, sn, version);
    if (!waitFor([&] { return r.queryOutcomes() > queries; }, 20000)) {
        qWarning("no query outcome");
        return false;
    }
    // Only a growth in InfoReceived means this query succeeded; ParseError or Rejected ends the
    // wait here.
    if (r.count(Msg::InfoReceived) > infos
        && !waitFor([&] { return r.downloadOutcomes() >= downloads + 2; }, 20000)) {
        qWarning("no download outcomes");
        return false;
    }
    return true;
}

void tst_DeviceFirmwareProcess::queryStoresReplyAndDownloadsBoth()
{
    auto c = client();
    Recorder r(*c);
    // The model code is sent in lower case; requestUrl shows that the client upper-cases it before
    // building the request.
    QVERIFY(query(*c, r, kCode.toLower()));

    // hasDeviceMessage must come before InfoReceived, and both must come before anything from the
    // downloads.
    QCOMPARE(
        r.events.mid(0, 2), (QStringList { "has", QStringLiteral("msg%1").arg(int(Msg::InfoReceived)) }));
    QCOMPARE(r.count(Msg::PictureReceived), 1);
    QCOMPARE(r.count(Msg::FirmwareReceived), 1);
    QCOMPARE(r.events.count("picture"), 1);
    QCOMPARE(r.events.count("firmware"), 1);
    // Each *Finished signal comes just before its Received outcome.
    QCOMPARE(
        r.events.at(r.events.indexOf("picture") + 1), QStringLiteral("msg%1").arg(int(Msg::PictureReceived)));
    QCOMPARE(r.events.at(r.events.indexOf("firmware") + 1),
        QStringLiteral("msg%1").arg(int(Msg::FirmwareReceived)));

    QCOMPARE(c->vendor(), QStringLiteral("Zemtar"));
    QCOMPARE(c->model(), QStringLiteral("AF 85mm F1.8"));
    QCOMPARE(c->nickname(), QStringLiteral("AF85"));
    // The server sends "V1.2.0"; the client keeps it in lower case.
    QCOMPARE(c->latestVersion(), QStringLiteral("v1.2.0"));
    QCOMPARE(c->cameraVersion(), QStringLiteral("C2.0"));
    QCOMPARE(c->pictureUrl(), m_server.pictureUrl(kCode));
    QCOMPARE(c->firmwareUrl(), m_server.firmwareUrl(kCode));
    QCOMPARE(c->pictureData(), m_picture);
    QCOMPARE(c->firmwareData(), m_firmware);
    // Computed once as the image arrived; the record and the log use it.
    QCOMPARE(c->firmwareSha256(),
        QString::fromLatin1(QCryptographicHash::hash(m_firmware, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(c->expectedFirmwareSize(), qint64(m_firmware.size()));
    QCOMPARE(c->expectedFirmwareSha256(), FirmwareChecksum::sha256Hex(m_firmware));
    QVERIFY(c->firmwareFailure().isEmpty());

    QVERIFY(!r.progress.isEmpty());
    // The last progress report has received equal to total, which is the full firmware size.
    QCOMPARE(r.progress.last(), qMakePair(qint64(m_firmware.size()), qint64(m_firmware.size())));

    // Exactly one request per route shows that nothing is fetched twice after a clean reply.
    QCOMPARE(m_server.requests(Route::Query).size(), 1);
    QCOMPARE(m_server.requests(Route::Picture).size(), 1);
    QCOMPARE(m_server.requests(Route::Firmware).size(), 1);
}

// target is the raw path and query as they reach the server. Model and serial are upper-cased
// before percent-encoding, while the version is sent as given. Example: serial "a&b=c" becomes
// "A&B=C" and is sent as "A%26B%3DC"; model "é" becomes "É", whose UTF-8 bytes are sent as
// "%C3%89".
void tst_DeviceFirmwareProcess::requestUrl_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("target");

    // The model code is the last path segment, and the serial and version follow as the query
    // items sn and ver.
    const QByteArray path = "/zemtar/pc/v1/firmware/latest/version/";
    QTest::newRow("ordinary values as they are, model and serial upper case")
        << "12a34"
        << "ab12cd0001"
        << "V1.0.3t" << path + "12A34?sn=AB12CD0001&ver=V1.0.3t";
    QTest::newRow("ampersand and hash") << "12A34"
                                        << "a&b=c"
                                        << "1#2" << path + "12A34?sn=A%26B%3DC&ver=1%232";
    QTest::newRow("slash, blank, question mark") << "12/a 3?"
                                                 << "s n"
                                                 << "v 1/2" << path + "12%2FA%203%3F?sn=S%20N&ver=v%201%2F2";
    QTest::newRow("percent and plus") << "12A34"
                                      << "50%+"
                                      << "1+1" << path + "12A34?sn=50%25%2B&ver=1%2B1";
    QTest::newRow("non-ASCII") << "é"
                               << "ü"
                               << "ß" << path + "%C3%89?sn=%C3%9C&ver=%C3%9F";
    // With empty values the path ends at the slash, and both query keys are still sent with empty
    // values.
    QTest::newRow("empty values") << ""
                                  << ""
                                  << "" << path + "?sn=&ver=";
    QTest::newRow("U-disk serial") << "12a34"
                                   << "12a340000000"
                                   << "V2.0.0" << path + "12A34?sn=12A340000000&ver=V2.0.0";
}

// Checks both the exact bytes the server received and that the server decodes them back to the
// upper-cased model and serial and the unchanged version.
void tst_DeviceFirmwareProcess::requestUrl()
{
    QFETCH(QString, model);
    QFETCH(QString, serial);
    QFETCH(QString, version);
    QFETCH(QByteArray, target);

    auto c = client();
    Recorder r(*c);
    QVERIFY(query(*c, r, model, serial, version));
    const QList<FirmwareServer::Request> queries = m_server.requests(Route::Query);
    QCOMPARE(queries.size(), 1);
    QCOMPARE(queries.first().target, target);
    // The server reads back exactly what the lens reported.
    QCOMPARE(queries.first().modelCode, model.toUpper());
    QCOMPARE(queries.first().query.queryItemValue("sn", QUrl::FullyDecoded), serial.toUpper());
    QCOMPARE(queries.first().query.queryItemValue("ver", QUrl::FullyDecoded), version);
}

// Each row breaks the second query of a test. fault and value configure the server's Query route,
// outcome is the single message expected, reply replaces the whole body for kCode, and words must
// appear in queryFailure(). Invalid, cut or oversized bodies end as ReplyParseError, while
// well-formed replies the client refuses end as ReplyRejected.
void tst_DeviceFirmwareProcess::failedQueryKeepsStoredFields_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("reply"); // the whole reply the server sends instead of its own
    QTest::addColumn<QString>("words"); // in queryFailure(); empty: none given

    const QByteArray none;
    QTest::newRow("invalid JSON") << kCode << int(Fault::InvalidJson) << 0 << int(Msg::ReplyParseError) << none
                                  << "";
    QTest::newRow("JSON array") << kCode << int(Fault::NonObjectJson) << 0 << int(Msg::ReplyRejected) << none
                                << "";
    QTest::newRow("code 500") << kCode << int(Fault::CodeNot200) << 500 << int(Msg::ReplyRejected) << none
                              << "";
    QTest::newRow("code 201") << kCode << int(Fault::CodeNot200) << 201 << int(Msg::ReplyRejected) << none
                              << "";
    // The code must be the JSON number 200; the same digits as a string are refused.
    QTest::newRow("code as string \"200\"")
        << kCode << int(Fault::CodeAsString) << 0 << int(Msg::ReplyRejected) << none << "";
    QTest::newRow("HTML error page, now a server error with its status")
        << kCode << int(Fault::ErrorPage) << 502 << int(Msg::ReplyRejected) << none << "502";
    QTest::newRow("connection dropped") << kCode << int(Fault::Drop) << 0 << int(Msg::ReplyParseError)
                                        << none << "";
    QTest::newRow("body cut off") << kCode << int(Fault::Truncate) << 0 << int(Msg::ReplyParseError) << none
                                  << "";
    // No fault is set here: the server has no model 99Z99 and answers with its own JSON 404.
    QTest::newRow("unknown model, JSON 404")
        << "99Z99" << int(Fault::None) << 0 << int(Msg::ReplyRejected) << none << "";
    // Only the server's own "no such model" answer is about the model.
    QTest::newRow("the normal reply under HTTP 500, formerly offered")
        << kCode << int(Fault::Status) << 500 << int(Msg::ReplyRejected) << none << "500";
    QTest::newRow("the normal reply under HTTP 404, formerly offered")
        << kCode << int(Fault::Status) << 404 << int(Msg::ReplyRejected) << none << "404";
    QTest::newRow("unknown model, HTML 404, formerly no firmware for the model")
        << "99Z99" << int(Fault::ErrorPage) << 404 << int(Msg::ReplyRejected) << none << "404";
    // Every reply has its limits.
    QTest::newRow("endless reply, formerly kept growing")
        << kCode << int(Fault::Endless) << 0 << int(Msg::ReplyParseError) << none << "太大";
    // Well-formed JSON whose content field alone holds 70 KiB, which is over the size the client
    // reads for a reply.
    const QByteArray big = R"({"code":200,"data":{"model":"AF 85mm F1.8","nickname":"AF85","version":"V1.3.0",)"
                           R"("content":")"
        + QByteArray(70 * 1024, 'x') + R"("}})";
    QTest::newRow("reply of 70 KiB") << kCode << int(Fault::None) << 0 << int(Msg::ReplyParseError) << big
                                     << "太大";
    // failedQueryKeepsStoredFields passes a 2000 ms query deadline, so a body that trickles in
    // must be cut off at that deadline however often bytes arrive.
    QTest::newRow("reply dripping past the deadline, formerly kept alive by each byte")
        << kCode << int(Fault::Drip) << 150 << int(Msg::ReplyParseError) << none << "2 秒";
    // A reply without a usable version offers nothing.
    const QByteArray head = R"({"code":200,"data":{"model":"AF 85mm F1.8","nickname":"AF85",)"
                            R"("img":"picture.png","dat":"firmware.dat")";
    QTest::newRow("no version, formerly offered") << kCode << int(Fault::None) << 0 << int(Msg::ReplyRejected)
                                                  << head + "}}" << "版本";
    QTest::newRow("blank version, formerly offered") << kCode << int(Fault::None) << 0
                                                     << int(Msg::ReplyRejected) << head + R"(,"version":" "}})"
                                                     << "版本";
    QTest::newRow("version not a string") << kCode << int(Fault::None) << 0 << int(Msg::ReplyRejected)
                                          << head + R"(,"version":["V1.3.0"]}})" << "版本";
}

// A first query stores a full offer. The second query meets the fault and must produce only its
// outcome, with no hasDeviceMessage, no downloads, and the first offer's fields and bytes left as
// they were.
void tst_DeviceFirmwareProcess::failedQueryKeepsStoredFields()
{
    QFETCH(QString, model);
    QFETCH(int, fault);
    QFETCH(int, value);
    QFETCH(int, outcome);
    QFETCH(QByteArray, reply);
    QFETCH(QString, words);

    // The 2000 ms query deadline keeps the trickling-reply row short; the other timings keep their
    // usual values.
    auto c = client(0, 60000, 15000, 2000);
    Recorder r(*c);
    QVERIFY(query(*c, r, kCode));
    QCOMPARE(r.count(Msg::InfoReceived), 1);
    // Cleared before the second query, so r.messages then holds only that query's outcome; query()
    // takes its snapshot after this, so its counts stay correct.
    r.events.clear();
    r.messages.clear();

    m_server.setFault(Route::Query, Fault(fault), value);
    // A custom reply replaces only kCode's answer. The rows that use it set no fault.
    if (!reply.isEmpty())
        m_server.setQueryReply(kCode, reply);
    // Clearing the log makes the request counts below cover only the second query.
    m_server.clearRequestLog();
    QVERIFY(query(*c, r, model));
    QCOMPARE(r.messages, QList<int> { outcome });
    if (words.isEmpty())
        QVERIFY2(c->queryFailure().isEmpty(), qPrintable(c->queryFailure()));
    else
        QVERIFY2(c->queryFailure().contains(words), qPrintable(c->queryFailure()));
    QVERIFY(!r.events.contains("has"));
    // (The toolkit itself sends again once when a connection closes unanswered.)
    QVERIFY(!m_server.requests(Route::Query).isEmpty());
    QCOMPARE(m_server.requests(Route::Picture).size() + m_server.requests(Route::Firmware).size(), 0);

    // The first reply's values survive: the model name, the lower-cased v1.2.0, and both
    // downloaded images.
    QCOMPARE(c->model(), QStringLiteral("AF 85mm F1.8"));
    QCOMPARE(c->latestVersion(), QStringLiteral("v1.2.0"));
    QCOMPARE(c->firmwareData(), m_firmware);
    QCOMPARE(c->pictureData(), m_picture);
}

// A reply with no data is refused with words, the server sees only the query request, and
// clearDeviceInfo then empties the failure text and every stored field.
void tst_DeviceFirmwareProcess::replyWithoutData()
{
    auto c = client();
    Recorder r(*c);
    QVERIFY(query(*c, r, kCode));
    r.events.clear();
    r.messages.clear();
    m_server.clearRequestLog();

    // Formerly an offer of nothing; now a reply without a version, refused
    // with words, that fetches nothing.
    m_server.setFault(Route::Query, Fault::NoData);
    QVERIFY(query(*c, r, kCode));
    QCOMPARE(r.events, (QStringList { QStringLiteral("msg%1").arg(int(Msg::ReplyRejected)) }));
    QVERIFY(!c->queryFailure().isEmpty());
    QCOMPARE(m_server.requestLog().size(), 1);
    c->clearDeviceInfo();
    QVERIFY(c->queryFailure().isEmpty());
    for (const QString &field : { c->vendor(), c->model(), c->nickname(), c->pictureUrl(), c->firmwareUrl(),
             c->latestVersion(), c->releaseNotes() })
        QVERIFY(field.isEmpty());
    QVERIFY(c->pictureData().isEmpty());
    QVERIFY(c->firmwareData().isEmpty());
}

// The code 200.0 is accepted because it is the same JSON number as 200. Fields that are not
// strings read back as empty, and the version " V1.0 " is trimmed and lower-cased to "v1.0".
// query() returns true here, so the empty img and dat still produce two download outcomes.
void tst_DeviceFirmwareProcess::nonStringFieldsReadEmpty()
{
    m_server.setQueryReply(kCode,
        R"({"code":200.0,"data":{"vendor":7,"model":null,"nickname":"AF85","version":" V1.0 ",)"
        R"("camera_version":{"a":1},"content":true,"img":"","dat":""}})");
    auto c = client();
    Recorder r(*c);
    QVERIFY(query(*c, r, kCode));
    QCOMPARE(r.count(Msg::InfoReceived), 1);
    QCOMPARE(c->nickname(), QStringLiteral("AF85"));
    QCOMPARE(c->latestVersion(), QStringLiteral("v1.0"));
    for (const QString &field : { c->vendor(), c->model(), c->cameraVersion(), c->releaseNotes() })
        QVERIFY(field.isEmpty());
}

// announced set to "server" keeps the server's own reply. Any other value is appended to the keys
// of a reply for version V1.2.1. accepted says whether the image is kept, fetched says whether the
// firmware route was requested at all, and words must appear in firmwareFailure().
void tst_DeviceFirmwareProcess::announcedChecksum_data()
{
    QTest::addColumn<QString>("announced"); // keys added to the reply's "data"; "server": as it sends them
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("fetched"); // the image was downloaded at all
    QTest::addColumn<QString>("words"); // in firmwareFailure()

    // Rebuilt with the same seed and size as m_firmware in initTestCase, so this is the digest of
    // the image the server sends.
    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(image("firmware image bytes ", 200000), QCryptographicHash::Sha256).toHex());
    const QString size = QStringLiteral("200000");
    // Changes the first digit ('0' becomes '1', any other becomes '0'), so the value always
    // differs while staying 64 hex digits. Example: a digest starting with 'a' gets '0' in front.
    QString other = sha;
    other[0] = other.at(0) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    // The same change applied to the last of the 64 digits, so a comparison that stops early would
    // still miss nothing.
    QString otherLast = sha;
    otherLast[63] = otherLast.at(63) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');

    // Mismatching values are found only after the download, so fetched is true. Malformed values
    // are refused from the reply alone, so the image is never requested.
    QTest::newRow("matching, as the server sends it") << "server" << true << true << "";
    QTest::newRow("matching, upper-case digits")
        << QStringLiteral(R"("sha256":"%1","size":%2)").arg(sha.toUpper(), size) << true << true << "";
    QTest::newRow("matching size only") << QStringLiteral(R"("size":%1)").arg(size) << true << true << "";
    QTest::newRow("absent") << "" << true << true << "";
    QTest::newRow("mismatching sha256")
        << QStringLiteral(R"("sha256":"%1","size":%2)").arg(other, size) << false << true << sha;
    QTest::newRow("mismatching sha256 in its last digit")
        << QStringLiteral(R"("sha256":"%1","size":%2)").arg(otherLast, size) << false << true << sha;
    QTest::newRow("mismatching size")
        << QStringLiteral(R"("sha256":"%1","size":199999)").arg(sha) << false << true << "199999";
    // An announced size one byte larger than the image that actually arrives is also a mismatch.
    QTest::newRow("mismatching size: more than arrived")
        << QStringLiteral(R"("sha256":"%1","size":200001)").arg(sha) << false << true << "200001";
    QTest::newRow("malformed sha256: 65 digits")
        << QStringLiteral(R"("sha256":"%1")").arg(sha + QLatin1Char('0')) << false << false
        << sha + QLatin1Char('0');
    QTest::newRow("malformed sha256: 63 digits")
        << QStringLiteral(R"("sha256":"%1")").arg(sha.left(63)) << false << false << sha.left(63);
    QTest::newRow("malformed sha256: not hex")
        << QStringLiteral(R"("sha256":"%1")").arg(QString(64, 'g')) << false << false << QString(64, 'g');
    QTest::newRow("malformed sha256: a number") << R"("sha256":12)" << false << false << "12";
    QTest::newRow("malformed sha256: empty") << R"("sha256":"")" << false << false << "SHA-256";
    QTest::newRow("malformed size: negative") << R"("size":-1)" << false << false << "-1";
    QTest::newRow("malformed size: a fraction") << R"("size":200000.5)" << false << false << "200000.5";
    QTest::newRow("malformed size: a string") << R"("size":"200000")" << false << false << "200000";
}

// A damaged or replaced image is refused with words before it is offered,
// and nothing of an earlier offer stays behind.
void tst_DeviceFirmwareProcess::announcedChecksum()
{
    QFETCH(QString, announced);
    QFETCH(bool, accepted);
    QFETCH(bool, fetched);
    QFETCH(QString, words);

    auto c = client();
    Recorder r(*c);
    QVERIFY(query(*c, r, kCode));
    QCOMPARE(c->firmwareData(), m_firmware);
    r.events.clear();
    r.messages.clear();
    m_server.clearRequestLog();

    if (announced != QLatin1String("server")) {
        QString body = QStringLiteral(R"({"code":200,"data":{"model":"AF 85mm F1.8","nickname":"AF85",)"
                                      R"("img":"picture.png","dat":"firmware.dat","version":"V1.2.1")");
        if (!announced.isEmpty())
            body += QLatin1Char(',') + announced;
        // The closing braces end both the data object and the reply.
        m_server.setQueryReply(kCode, (body + QStringLiteral("}}")).toUtf8());
    }
    QVERIFY(query(*c, r, kCode));
    // The query and the picture succeed in every row; only the firmware outcome depends on the
    // announced values.
    QCOMPARE(r.count(Msg::InfoReceived), 1);
    QCOMPARE(r.count(Msg::PictureReceived), 1);
    QCOMPARE(m_server.requests(Route::Firmware).size(), fetched ? 1 : 0);
    if (accepted) {
        QCOMPARE(r.count(Msg::FirmwareReceived), 1);
        QCOMPARE(r.count(Msg::FirmwareEmpty), 0);
        QCOMPARE(c->firmwareData(), m_firmware);
        QVERIFY(c->firmwareFailure().isEmpty());
        return;
    }
    // A refused image gives FirmwareEmpty without deviceFirmwareFinished, and it leaves no bytes,
    // digest or image model name from the first offer.
    QCOMPARE(r.count(Msg::FirmwareEmpty), 1);
    QCOMPARE(r.count(Msg::FirmwareReceived), 0);
    QVERIFY(!r.events.contains("firmware"));
    QVERIFY(c->firmwareData().isEmpty());
    QVERIFY(c->firmwareSha256().isEmpty());
    QVERIFY2(c->firmwareFailure().contains(words), qPrintable(c->firmwareFailure()));
    // "error -1" is the same name that imageModelName_data expects when there is no image at all.
    QCOMPARE(c->firmwareImageModelName(), QStringLiteral("error -1"));
    // The picture and the version are still shown; only the image is refused.
    QCOMPARE(c->latestVersion(), QStringLiteral("v1.2.1"));
    // Clearing the device info also drops the firmware failure text.
    c->clearDeviceInfo();
    QVERIFY(c->firmwareFailure().isEmpty());
}

// route is where the fault goes, value configures it, limit lowers the maximum byte count for that
// route only, and words must appear in firmwareFailure() after a firmware fault.
void tst_DeviceFirmwareProcess::incompleteDownloadOffersNothingOld_data()
{
    QTest::addColumn<int>("route");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("limit"); // bytes a download may have; 0: as built
    QTest::addColumn<QString>("words"); // in firmwareFailure() after a firmware download; empty: not checked

    for (const Route route : { Route::Picture, Route::Firmware }) {
        const QByteArray name = route == Route::Picture ? "picture" : "firmware";
        QTest::newRow((name + ": body cut off").constData()) << int(route) << int(Fault::Truncate) << 0 << 0 << "";
        QTest::newRow((name + ": only one byte of it").constData())
            << int(route) << int(Fault::Truncate) << 1 << 0 << "";
        QTest::newRow((name + ": HTML error page").constData())
            << int(route) << int(Fault::ErrorPage) << 500 << 0 << "";
        QTest::newRow((name + ": the body under 404").constData())
            << int(route) << int(Fault::Status) << 404 << 0 << "";
        QTest::newRow((name + ": the body under 302").constData())
            << int(route) << int(Fault::Status) << 302 << 0 << "";
        QTest::newRow((name + ": stalls before answering").constData())
            << int(route) << int(Fault::Stall) << 0 << 0 << "";
        QTest::newRow((name + ": stalls half-way").constData())
            << int(route) << int(Fault::StallBody) << 0 << 0 << "";
        QTest::newRow((name + ": connection dropped").constData())
            << int(route) << int(Fault::Drop) << 0 << 0 << "";
        // 3200 lies between the old 3000-byte and new 3500-byte pictures, and 220000 lies between
        // the old 200000-byte and new 250000-byte firmware, so only the new image goes over the
        // limit.
        const int limit = route == Route::Picture ? 3200 : 220000;
        // No fault is set here: the server announces the real length of the new image, which is
        // over the lowered limit.
        QTest::newRow((name + ": announced beyond the limit").constData())
            << int(route) << int(Fault::None) << 0 << limit << "太大";
        QTest::newRow((name + ": endless body").constData())
            << int(route) << int(Fault::Endless) << 0 << limit << "太大";
        QTest::newRow((name + ": drips past the deadline, formerly kept alive by each byte").constData())
            << int(route) << int(Fault::Drip) << 100 << 0 << "秒";
    }
    // Both addresses off https: neither is fetched.
    QTest::newRow("plain http addresses") << int(Route::Query) << int(Fault::PlainHttpLinks) << 0 << 0 << "";
}

void tst_DeviceFirmwareProcess::incompleteDownloadOffersNothingOld()
{
    QFETCH(int, route);
    QFETCH(int, fault);
    QFETCH(int, value);
    QFETCH(int, limit);
    QFETCH(QString, words);

    DeviceFirmwareProcess::Endpoints e;
    e.origin = m_server.origin();
    e.probeUrl = m_server.homePageUrl();
    e.probeIntervalMs = 0;
    // A stall ends after 1.5 s without data instead of after the usual 60 s.
    e.downloadTimeoutMs = 1500;
    // Room for the announced bytes on a busy machine, not for a slow drip.
    e.downloadDeadlineMs = 4000;
    // 1 << 20 is 1,048,576 bytes per second.
    e.slowestBytesPerSecond = 1 << 20;
    // Only the route under test gets a lower limit; the other keeps its default.
    if (limit > 0)
        (Route(route) == Route::Picture ? e.maxPictureBytes : e.maxFirmwareBytes) = limit;
    auto c = std::make_unique<DeviceFirmwareProcess>(e);
    Recorder r(*c);
    QVERIFY(query(*c, r, kCode));
    QCOMPARE(c->firmwareData(), m_firmware);

    // A little larger than the old ones, so that a limit between the two
    // catches only the new.
    const QByteArray newPicture = image("new picture ", 3500);
    const QByteArray newFirmware = image("new firmware ", 250000);
    // Replaces kCode's entry, so the second query offers V1.3.0 with the larger images.
    m_server.addModel(kCode, "V1.3.0", "<p>n</p>", "AF85", "AF 85mm F1.8", newPicture, newFirmware);
    // Plain http addresses lead to a listener of their own, which nothing
    // may reach.
    QTcpServer plain;
    if (Fault(fault) == Fault::PlainHttpLinks) {
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        const QString files = QStringLiteral("http://127.0.0.1:%1/files/").arg(plain.serverPort());
        m_server.setQueryReply(kCode,
            QStringLiteral(R"({"code":200,"data":{"model":"AF 85mm F1.8","nickname":"AF85",)"
                           R"("img":"%1picture.png","dat":"%1firmware.dat","version":"V1.3.0"}})")
                .arg(files)
                .toUtf8());
    } else {
        // Faults apply only to the second query's requests; the first query already finished with
        // clean data.
        m_server.setFault(Route(route), Fault(fault), value);
    }
    r.events.clear();
    r.messages.clear();
    QVERIFY(query(*c, r, kCode));

    // The request log was not cleared after the first query, whose two downloads make up the count
    // of 2. That count means the second query added no download request on m_server, and both
    // downloads end Empty with no data.
    if (Route(route) == Route::Query) {
        QCOMPARE(r.count(Msg::InfoReceived), 1);
        QCOMPARE(r.count(Msg::PictureEmpty), 1);
        QCOMPARE(r.count(Msg::FirmwareEmpty), 1);
        QVERIFY(c->pictureData().isEmpty() && c->firmwareData().isEmpty());
        QCOMPARE(m_server.requests(Route::Picture).size() + m_server.requests(Route::Firmware).size(), 2);
        // Even a single pending connection on the plain listener would mean an http address was
        // used.
        if (plain.isListening())
            QVERIFY2(!plain.hasPendingConnections(), "a plain http address was fetched");
        return;
    }
    const bool picture = Route(route) == Route::Picture;
    QCOMPARE(r.count(Msg::InfoReceived), 1);
    QCOMPARE(r.count(picture ? Msg::PictureEmpty : Msg::FirmwareEmpty), 1);
    QCOMPARE(r.count(picture ? Msg::PictureReceived : Msg::FirmwareReceived), 0);
    QVERIFY(!r.events.contains(picture ? "picture" : "firmware"));
    // The old bytes belong to the old reply: offering them under the new
    // version would flash what the user was not shown.
    QVERIFY((picture ? c->pictureData() : c->firmwareData()).isEmpty());
    // Only firmware has a failure text to check.
    if (!picture && !words.isEmpty())
        QVERIFY2(c->firmwareFailure().contains(words), qPrintable(c->firmwareFailure()));
    // The other download runs beside the faulty one; on a loaded machine the
    // client may lose it to the closed connection as well. Either way it must
    // be all new bytes or none, never a mix.
    const bool otherArrived = r.count(picture ? Msg::FirmwareReceived : Msg::PictureReceived) == 1;
    if (!otherArrived)
        QCOMPARE(r.count(picture ? Msg::FirmwareEmpty : Msg::PictureEmpty), 1);
    // Example: when the picture fails but the firmware arrives, firmwareData must equal the
    // 250000-byte new image; when both fail, it must be empty.
    QCOMPARE(picture ? c->firmwareData() : c->pictureData(),
        otherArrived ? (picture ? newFirmware : newPicture) : QByteArray());
}

// The client reads the image's model name from one of two header fields. Which one depends on the
// nickname in the reply and on the image being longer than 64 bytes.
void tst_DeviceFirmwareProcess::imageModelName_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<QString>("name");

    // The test needs exactly two special nicknames, the second ending with the first, as the
    // prefixed row below relies on.
    const QStringList special = LensCatalogue::shortHeaderNicknames();
    QCOMPARE(special.size(), 2);
    QVERIFY(special.at(1).endsWith(special.at(0)));

    // Short field at 16..31, long field at 32..63.
    auto header = [](const QByteArray &shortField, const QByteArray &longField, int size) {
        QByteArray bytes(qMax(size, 64), '\xA5');
        bytes.replace(16, 16, shortField.leftJustified(16, '\0', true));
        bytes.replace(32, 32, longField.leftJustified(32, '\0', true));
        return bytes.left(size);
    };
    const QByteArray longName = "AF 85mm F1.8 Z";

    // At 64 bytes both fields are present and still no name is read; one byte more, as in the next
    // row, yields the long field.
    QTest::newRow("64 bytes") << "AF85" << header("SHORT", longName, 64) << "error -1";
    QTest::newRow("nothing") << "AF85" << QByteArray() << "error -1";
    QTest::newRow("65 bytes") << "AF85" << header("SHORT", longName, 65) << QString::fromLatin1(longName);
    // Only an exact match of a special nickname switches to the short field; a change of case or
    // an extra character keeps the long field.
    QTest::newRow("special code") << special.at(0) << header("SHORT", longName, 4096) << "SHORT";
    QTest::newRow("special code with prefix") << special.at(1) << header("SHORT", longName, 4096) << "SHORT";
    QTest::newRow("special code, other case")
        << special.at(0).toLower() << header("SHORT", longName, 4096) << QString::fromLatin1(longName);
    QTest::newRow("special code inside a longer nickname")
        << special.at(0) + "X" << header("SHORT", longName, 4096) << QString::fromLatin1(longName);
    // Blanks on both sides of the name are dropped.
    QTest::newRow("blanks around") << "AF85" << header("", ("  " + longName).leftJustified(32, ' '), 4096)
                                   << QString::fromLatin1(longName);
    QTest::newRow("zero byte ends the name")
        << "AF85" << header("", QByteArray("AF 85") + '\0' + "garbage", 4096) << "AF 85";
    QTest::newRow("full 32 bytes, no terminator")
        << "AF85" << header("", QByteArray(32, 'N'), 4096) << QString(32, 'N');
    QTest::newRow("UTF-8") << "AF85" << header("", "镜头 85", 4096) << QString::fromUtf8("镜头 85");
}

// addModel replaces kCode's image, and the nickname in the reply decides which header field the
// name is taken from.
void tst_DeviceFirmwareProcess::imageModelName()
{
    QFETCH(QString, nickname);
    QFETCH(QByteArray, firmware);
    QFETCH(QString, name);

    m_server.addModel(kCode, "V1.2.0", "", nickname, "AF 85mm F1.8", m_picture, firmware);
    auto c = client();
    Recorder r(*c);
    QVERIFY(query(*c, r, kCode));
    QCOMPARE(c->nickname(), nickname);
    QCOMPARE(c->firmwareData(), firmware);
    QCOMPARE(c->firmwareImageModelName(), name);
}

void tst_DeviceFirmwareProcess::latestVersionAndReleaseNotes()
{
    // The mixed-case version "V1.2.0-RC1T" must come back as "v1.2.0-rc1t", and reading it a
    // second time gives the same value.
    m_server.addModel(kCode, "V1.2.0-RC1T", "<h3>V1.2.0</h3><p>Faster <b>focus</b>.</p><ul><li>One</li></ul>",
        "AF85", "AF 85mm F1.8", m_picture, m_firmware);
    auto c = client();
    Recorder r(*c);
    QVERIFY(query(*c, r, kCode));
    QCOMPARE(c->latestVersion(), QStringLiteral("v1.2.0-rc1t"));
    QCOMPARE(c->latestVersion(), QStringLiteral("v1.2.0-rc1t"));

    // Tags are removed and their text is kept, with at least one line break between blocks.
    const QString notes = c->releaseNotes();
    QVERIFY2(!notes.contains('<'), qPrintable(notes));
    QVERIFY(notes.contains("Faster focus."));
    QVERIFY(notes.contains("One"));
    QVERIFY(notes.contains('\n'));
}

// clearDeviceInfo empties every field of the offer and both images, but the camera version from
// the reply stays.
void tst_DeviceFirmwareProcess::clearDeviceInfoKeepsCameraVersion()
{
    auto c = client();
    Recorder r(*c);
    QVERIFY(query(*c, r, kCode));
    c->clearDeviceInfo();
    for (const QString &field : { c->vendor(), c->model(), c->nickname(), c->pictureUrl(), c->firmwareUrl(),
             c->latestVersion(), c->releaseNotes() })
        QVERIFY(field.isEmpty());
    QVERIFY(c->pictureData().isEmpty());
    QVERIFY(c->firmwareData().isEmpty());
    QCOMPARE(c->firmwareImageModelName(), QStringLiteral("error -1"));
    QCOMPARE(c->cameraVersion(), QStringLiteral("C2.0"));
}

// Sends a delayed query for kCode and then an undelayed query for kOther. The kCode reply arrives
// after kOther's and must change nothing: there is one outcome, no second hasDeviceMessage, and
// downloads only for kOther.
void tst_DeviceFirmwareProcess::lateQueryReplyIgnored()
{
    const QByteArray otherPicture = image("other picture ", 1000);
    const QByteArray otherFirmware = image("other firmware ", 5000);
    m_server.addModel(kOther, "V9.0.0", "<p>other</p>", "OTHER", "Other lens", otherPicture, otherFirmware);

    auto c = client();
    Recorder r(*c);
    m_server.setFault(Route::Query, Fault::Delay, 1200, 1);
    c->requestLatestFirmware(kCode, "SN1", "V1.0.0");
    // Waits until the first query has reached the server, so the second query is sent while the
    // first is still pending.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests(Route::Query).size(), 1, 10000);
    QVERIFY(query(*c, r, kOther));
    QCOMPARE(m_server.requests(Route::Query).size(), 2);

    // Give the first reply time to come in late.
    QTest::qWait(2500);
    QCOMPARE(r.count(Msg::InfoReceived), 1);
    QCOMPARE(r.queryOutcomes(), 1);
    QCOMPARE(r.downloadOutcomes(), 2);
    QCOMPARE(r.events.count("has"), 1);
    QCOMPARE(c->model(), QStringLiteral("Other lens"));
    QCOMPARE(c->latestVersion(), QStringLiteral("v9.0.0"));
    QCOMPARE(c->firmwareData(), otherFirmware);
    QCOMPARE(c->pictureData(), otherPicture);
    for (const Route route : { Route::Picture, Route::Firmware }) {
        const QList<FirmwareServer::Request> downloads = m_server.requests(route);
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads.first().modelCode, kOther);
    }
}

// Starts a kCode query whose firmware download hangs partway through, then supersedes it with a
// kOther query. The abandoned download must end silently, with no FirmwareEmpty and no second
// FirmwareReceived.
void tst_DeviceFirmwareProcess::earlierDownloadsAbandoned()
{
    const QByteArray otherFirmware = image("other firmware ", 5000);
    m_server.addModel(kOther, "V9.0.0", "", "OTHER", "Other lens", m_picture, otherFirmware);

    auto c = client();
    Recorder r(*c);
    // The first firmware download hangs half-way; the next query supersedes it.
    m_server.setFault(Route::Firmware, Fault::StallBody, 0, 1);
    c->requestLatestFirmware(kCode, "SN1", "V1.0.0");
    // Both waits make sure the hanging download is really in progress when the next query starts.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests(Route::Firmware).size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(r.count(Msg::PictureReceived), 1, 10000);

    QVERIFY(query(*c, r, kOther));
    // Gives a late signal from the abandoned download time to show up before the counts are
    // checked.
    QTest::qWait(500);
    QCOMPARE(r.count(Msg::InfoReceived), 2);
    QCOMPARE(r.count(Msg::FirmwareReceived), 1);
    QCOMPARE(r.count(Msg::FirmwareEmpty), 0);
    QCOMPARE(c->firmwareData(), otherFirmware);
}

void tst_DeviceFirmwareProcess::untrustedServerRejected()
{
    // The certificate names 127.0.0.1 and localhost, not 127.0.0.2.
    FirmwareServer other;
    // Uses the same certificate as m_server but listens on an address the certificate does not
    // name.
    other.setCertificate(TestCa::serverCertificate(), TestCa::serverKey());
    if (!other.start(0, QHostAddress("127.0.0.2")))
        QSKIP("127.0.0.2 is not available");
    other.addModel(kCode, "V1.2.0", "", "AF85", "AF 85mm F1.8", m_picture, m_firmware);

    DeviceFirmwareProcess::Endpoints e;
    e.origin = other.origin();
    e.probeIntervalMs = 0;
    DeviceFirmwareProcess c(e);
    Recorder r(c);
    QVERIFY(query(c, r, kCode));
    // The only outcome is a parse error, and the server logs no request at all, so the connection
    // fails before any HTTP request is read.
    QCOMPARE(r.messages, QList<int> { int(Msg::ReplyParseError) });
    QVERIFY(c.model().isEmpty());
    QVERIFY(other.requestLog().isEmpty());
}

// Probes every 100 ms against a working server. After at least four probes no status signal has
// come, and the reachability the class keeps still reads true.
void tst_DeviceFirmwareProcess::probeSilentWhileReachable()
{
    auto c = client(100);
    QSignalSpy status(c.get(), &DeviceFirmwareProcess::networkConnectStatus);
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requests(Route::Page).size() >= 4, 20000);
    QTest::qWait(300);
    QCOMPARE(status.count(), 0);
    QVERIFY(DeviceFirmwareProcess::lastReportedReachability());
}

// Stopping the server yields one false, and more refused probes add nothing. Restarting yields one
// true, and further successful probes again add nothing: each change is told only once.
void tst_DeviceFirmwareProcess::probeReportsLossAndReturnOnce()
{
    auto c = client(100);
    QSignalSpy status(c.get(), &DeviceFirmwareProcess::networkConnectStatus);
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requests(Route::Page).size() >= 2, 20000);

    m_server.stop();
    QVERIFY(status.wait(20000));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), false);
    QVERIFY(!DeviceFirmwareProcess::lastReportedReachability());
    QTest::qWait(1000); // several more refused probes
    QCOMPARE(status.count(), 1);

    m_server.clearRequestLog();
    QVERIFY(m_server.start());
    QVERIFY(status.wait(20000));
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.at(1).at(0).toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requests(Route::Page).size() >= 4, 20000);
    QTest::qWait(300);
    QCOMPARE(status.count(), 2);
    QVERIFY(DeviceFirmwareProcess::lastReportedReachability());
}

// served is the HTTP status the server logs for the probe, so an error page counts as reachable as
// long as any answer comes.
void tst_DeviceFirmwareProcess::probeAnyBodyCountsAsReachable_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("served"); // the HTTP status of the probe
    QTest::newRow("error page") << int(Fault::ErrorPage) << 503 << 503;
    // A probe ends after a few KiB, or at its deadline, whatever still comes.
    QTest::newRow("endless body, formerly never finished") << int(Fault::Endless) << 0 << 200;
    QTest::newRow("dripping body, formerly finished only with the page") << int(Fault::Drip) << 400 << 200;
}

void tst_DeviceFirmwareProcess::probeAnyBodyCountsAsReachable()
{
    QFETCH(int, fault);
    QFETCH(int, value);
    QFETCH(int, served);

    // Unreachable at start-up: the first finished probe says so.
    m_server.stop();
    // The server is stopped before the client exists, so the first probe fails and reports false.
    // The 1500 ms deadline keeps the dripping row short.
    auto c = client(100, 60000, 15000, 1500);
    QSignalSpy status(c.get(), &DeviceFirmwareProcess::networkConnectStatus);
    QVERIFY(status.wait(20000));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), false);

    m_server.setFault(Route::Page, Fault(fault), value);
    QVERIFY(m_server.start());
    QVERIFY(status.wait(20000));
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.at(1).at(0).toBool(), true);
    QVERIFY(!m_server.requests(Route::Page).isEmpty());
    // The first probe after the restart is answered with the faulty status or body, and it still
    // brings back true.
    QCOMPARE(m_server.requests(Route::Page).first().status, served);
}

// Every probe stalls, and the 700 ms query timeout is passed. The stalled probe must end as
// unreachable, and the first probe after the fault is cleared must report reachable again.
void tst_DeviceFirmwareProcess::stalledProbeTimesOut()
{
    m_server.setFault(Route::Page, Fault::Stall);
    auto c = client(200, 60000, 700);
    QSignalSpy status(c.get(), &DeviceFirmwareProcess::networkConnectStatus);
    QVERIFY(status.wait(20000));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), false);

    m_server.clearFaults();
    QVERIFY(status.wait(20000));
    QCOMPARE(status.at(1).at(0).toBool(), true);
}

// The built-in endpoints use https for both the origin and the probe, with an 8000 ms probe
// interval. A client built without Endpoints uses them, and its baseUrl is the origin followed by
// the same fixed path prefix that requestUrl_data sees before "/v1".
void tst_DeviceFirmwareProcess::endpoints()
{
    const DeviceFirmwareProcess::Endpoints builtIn = DeviceFirmwareProcess::builtInEndpoints();
    QVERIFY(builtIn.origin.startsWith("https://"));
    QCOMPARE(builtIn.probeUrl.scheme(), QStringLiteral("https"));
    QCOMPARE(builtIn.probeIntervalMs, 8000);

    {
        DeviceFirmwareProcess plain;
        QCOMPARE(plain.baseUrl(), builtIn.origin + "/zemtar/pc");
        QCOMPARE(plain.endpoints().probeUrl, builtIn.probeUrl);
    }
}

QTEST_MAIN(tst_DeviceFirmwareProcess)
#include "tst_devicefirmwareprocess.moc"
