/*
 * Exercises FirmwareServer, a local HTTPS server started with TestCa's certificates. It answers
 * model queries from a folder holding one subfolder per model, and from models added in memory.
 * Before each test, init reloads the models and clears faults and the request log, so tests share
 * the server but not its state. The tests cover several behaviours. Replies have relative img and
 * dat names turned into server URLs, with the firmware's size and sha256 added. Faults apply per
 * route or to all routes, with an optional use count. Each request is logged and signalled. stop
 * and start keep the origin. The standalone executable is run to check its output, --fault and
 * --help.
 */
#include "tools/fwserver/firmwareserver.h"
#include "tools/testca/testca.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using Route = FirmwareServer::Route;
using Fault = FirmwareServer::Fault;

namespace {

// Everything a test needs from a reply, copied out before the reply is deleted.
struct Response
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    // Gives an empty object when the body is not a JSON object, so checks on a broken body fail to
    // match instead of crashing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

Response fetch(QNetworkAccessManager &manager, const QUrl &url)
{
    QNetworkRequest request(url);
    // The 10-second transfer timeout is shorter than the spy's 15-second wait, so a hung reply
    // ends in an error before the wait gives up.
    request.setTransferTimeout(10000);
    QNetworkReply *reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // If the reply has already finished, its finished signal has passed and waiting would only run
    // into the timeout.
    if (!reply->isFinished())
        finished.wait(15000);
    Response response;
    response.error = reply->error();
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.body = reply->readAll();
    reply->deleteLater();
    return response;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class tst_FirmwareServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void servesFolderOfModels();
    void faultsFollowRouteAndCount();
    void logsEachRequest();
    void stopRefusesAndStartKeepsPort();
    void standaloneServer();

private:
    QUrl queryUrl(const QString &code) const;

    // One server for the whole run, reset by init before each test.
    FirmwareServer m_server;
    QNetworkAccessManager m_manager;
    // Model folders written once in initTestCase; they are removed when the object is destroyed at
    // the end of the run.
    QTemporaryDir m_models;
};

QUrl tst_FirmwareServer::queryUrl(const QString &code) const
{
    // The path the server routes as Route::Query, with the model code as its last segment and
    // fixed sn and ver values.
    return QUrl(m_server.origin() + "/zemtar/pc/v1/firmware/latest/version/" + code + "?sn=X1&ver=V1");
}

void tst_FirmwareServer::initTestCase()
{
    // Every test depends on this: TestCa provides the certificate and starts the server listening.
    QVERIFY(TestCa::startServer(m_server));
    QVERIFY(m_models.isValid());
    const QString dir = m_models.path();
    // Four folders but only three hold a reply.json. empty-folder is not a model, which is why
    // init expects loadModels to report 3.
    QVERIFY(QDir(dir).mkpath("12A34"));
    QVERIFY(QDir(dir).mkpath("ABS01"));
    QVERIFY(QDir(dir).mkpath("BAD01"));
    QVERIFY(QDir(dir).mkpath("empty-folder"));
    const QByteArray reply
        = R"({"code":200,"data":{"vendor":"Zemtar","model":"AF 85mm","nickname":"AF85",)"
          R"("img":"lens.png","dat":"UPD12A34V120.DAT","version":"V1.2.0","content":"x"}})";
    // An absolute img and an empty dat, used to show that absolute URLs are left as they are.
    const QByteArray absolute = R"({"code":200,"data":{"img":"https://example.invalid/p.png","dat":""}})";
    QVERIFY(writeFile(dir + "/12A34/reply.json", reply));
    QVERIFY(writeFile(dir + "/12A34/lens.png", "PNG bytes"));
    QVERIFY(writeFile(dir + "/12A34/UPD12A34V120.DAT", QByteArray(5000, 'F')));
    QVERIFY(writeFile(dir + "/ABS01/reply.json", absolute));
    // Not JSON, yet the server must still serve it byte for byte.
    QVERIFY(writeFile(dir + "/BAD01/reply.json", "not json at all"));
}

void tst_FirmwareServer::init()
{
    m_server.clearModels();
    m_server.clearFaults();
    m_server.clearRequestLog();
    // loadModels returns how many models it loaded from the folder.
    QCOMPARE(m_server.loadModels(m_models.path()), 3);
}

void tst_FirmwareServer::servesFolderOfModels()
{
    QCOMPARE(m_server.modelCodes(), (QStringList { "12A34", "ABS01", "BAD01" }));
    QCOMPARE(m_server.loadModels(m_models.path() + "/missing"), -1);

    Response r = fetch(m_manager, queryUrl("12A34"));
    QCOMPARE(r.status, 200);
    const QJsonObject data = r.json().value("data").toObject();
    QCOMPARE(data.value("model").toString(), QStringLiteral("AF 85mm"));
    // Relative names in the reply become URLs under /files/<code>/ on this server's origin.
    QCOMPARE(data.value("img").toString(), m_server.origin() + "/files/12A34/lens.png");
    QCOMPARE(data.value("dat").toString(), m_server.firmwareUrl("12A34"));
    QCOMPARE(fetch(m_manager, QUrl(data.value("img").toString())).body, QByteArray("PNG bytes"));
    QCOMPARE(fetch(m_manager, QUrl(data.value("dat").toString())).body, QByteArray(5000, 'F'));
    // The image's size and SHA-256 come with the reply.
    QCOMPARE(data.value("size").toDouble(), 5000.0);
    QCOMPARE(data.value("sha256").toString(),
        QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(5000, 'F'), QCryptographicHash::Sha256).toHex()));

    // Absolute URLs stay as they are; a broken reply is served as it stands.
    QCOMPARE(fetch(m_manager, queryUrl("ABS01")).json().value("data").toObject().value("img").toString(),
        QStringLiteral("https://example.invalid/p.png"));
    QCOMPARE(fetch(m_manager, queryUrl("BAD01")).body, QByteArray("not json at all"));

    // An unknown code gives HTTP 404 and a JSON body whose code field also says 404.
    r = fetch(m_manager, queryUrl("NOPE1"));
    QCOMPARE(r.status, 404);
    QCOMPARE(r.json().value("code").toInt(), 404);
    QCOMPARE(fetch(m_manager, QUrl(m_server.origin() + "/files/12A34/nothing.dat")).status, 404);
    QCOMPARE(fetch(m_manager, m_server.homePageUrl()).status, 200);

    // In-memory models sit beside the loaded ones.
    m_server.addModel("99Z99", "V2", "", "N", "Mem lens", "pic", "fw");
    QCOMPARE(fetch(m_manager, queryUrl("99Z99")).json().value("data").toObject().value("version").toString(),
        QStringLiteral("V2"));
    QCOMPARE(fetch(m_manager, QUrl(m_server.pictureUrl("99Z99"))).body, QByteArray("pic"));
    const QJsonObject memory = fetch(m_manager, queryUrl("99Z99")).json().value("data").toObject();
    // size is the byte count of "fw", which is 2.
    QCOMPARE(memory.value("size").toDouble(), 2.0);
    QCOMPARE(memory.value("sha256").toString(),
        QString::fromLatin1(QCryptographicHash::hash("fw", QCryptographicHash::Sha256).toHex()));
}

void tst_FirmwareServer::faultsFollowRouteAndCount()
{
    // The query route gets code 503 in the body for the next two queries. The Any route gets HTTP
    // status 418, with no use count.
    m_server.setFault(Route::Query, Fault::CodeNot200, 503, 2);
    m_server.setFault(Route::Any, Fault::Status, 418);
    QCOMPARE(fetch(m_manager, queryUrl("12A34")).json().value("code").toInt(), 503);
    QCOMPARE(fetch(m_manager, queryUrl("12A34")).json().value("code").toInt(), 503);
    // Used up: the route falls back to the fault for any route.
    Response r = fetch(m_manager, queryUrl("12A34"));
    QCOMPARE(r.status, 418);
    // A Status fault changes only the HTTP status; the JSON body still says code 200.
    QCOMPARE(r.json().value("code").toInt(), 200);
    // The Any fault also reaches the page route.
    QCOMPARE(fetch(m_manager, m_server.homePageUrl()).status, 418);
    // Fault::None on Any removes that fault before the query faults below are tried.
    m_server.setFault(Route::Any, Fault::None);

    // Each setFault on Query replaces the previous one. In turn they send code as a string, then a
    // reply without data, then a JSON array.
    m_server.setFault(Route::Query, Fault::CodeAsString);
    QCOMPARE(fetch(m_manager, queryUrl("12A34")).json().value("code").toString(), QStringLiteral("200"));
    m_server.setFault(Route::Query, Fault::NoData);
    QVERIFY(!fetch(m_manager, queryUrl("12A34")).json().contains("data"));
    m_server.setFault(Route::Query, Fault::NonObjectJson);
    QVERIFY(QJsonDocument::fromJson(fetch(m_manager, queryUrl("12A34")).body).isArray());
    m_server.clearFaults();

    // Truncate at 100: the connection closes after at most 100 of the 5000 firmware bytes, which
    // the client sees as RemoteHostClosedError.
    m_server.setFault(Route::Firmware, Fault::Truncate, 100);
    r = fetch(m_manager, QUrl(m_server.firmwareUrl("12A34")));
    QCOMPARE(r.error, QNetworkReply::RemoteHostClosedError);
    QVERIFY(r.body.size() <= 100);
    // The picture route is untouched by a firmware fault.
    QCOMPARE(fetch(m_manager, QUrl(m_server.pictureUrl("12A34"))).status, 200);

    // With no status given, ErrorPage answers 500 with an HTML body; the standalone test below
    // picks 503 instead.
    m_server.setFault(Route::Picture, Fault::ErrorPage);
    r = fetch(m_manager, QUrl(m_server.pictureUrl("12A34")));
    QCOMPARE(r.status, 500);
    QVERIFY(r.body.contains("<html>"));
}

void tst_FirmwareServer::logsEachRequest()
{
    // The spy is set up before the requests: requestReceived fires once for each request, matching
    // the log.
    QSignalSpy received(&m_server, &FirmwareServer::requestReceived);
    fetch(m_manager,
        QUrl(m_server.origin() + "/zemtar/pc/v1/firmware/latest/version/12%2FA?sn=A%26B&ver=1%232"));
    fetch(m_manager, QUrl(m_server.firmwareUrl("12A34")));
    fetch(m_manager, m_server.homePageUrl());

    const QList<FirmwareServer::Request> log = m_server.requestLog();
    QCOMPARE(log.size(), 3);
    QCOMPARE(received.count(), 3);
    QCOMPARE(log.at(0).method, QByteArray("GET"));
    QCOMPARE(log.at(0).target, QByteArray("/zemtar/pc/v1/firmware/latest/version/12%2FA?sn=A%26B&ver=1%232"));
    QCOMPARE(log.at(0).route, Route::Query);
    QCOMPARE(log.at(0).modelCode, QStringLiteral("12/A"));
    QCOMPARE(log.at(0).query.queryItemValue("sn", QUrl::FullyDecoded), QStringLiteral("A&B"));
    QCOMPARE(log.at(0).status, 404);
    QCOMPARE(log.at(1).route, Route::Firmware);
    QCOMPARE(log.at(1).modelCode, QStringLiteral("12A34"));
    QCOMPARE(log.at(2).route, Route::Page);
    // requests returns the log entries for one route.
    QCOMPARE(m_server.requests(Route::Firmware).size(), 1);
    bool hasHost = false;
    // Header names are compared without regard to case; the client's Host header must be among
    // them.
    for (const auto &header : log.at(2).headers)
        hasHost = hasHost || header.first.toLower() == "host";
    QVERIFY(hasHost);
}

void tst_FirmwareServer::stopRefusesAndStartKeepsPort()
{
    const QString origin = m_server.origin();
    // Stall holds the page request open, so stop has a live connection to drop.
    m_server.setFault(Route::Page, Fault::Stall);
    QNetworkRequest request(m_server.homePageUrl());
    QNetworkReply *stalled = m_manager.get(request);
    // Waits until the server has logged the request, so that stop does not happen before the
    // connection exists.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests(Route::Page).size(), 1, 10000);

    m_server.stop();
    QVERIFY(!m_server.isListening());
    // Stopping drops the stalled connection too.
    QTRY_VERIFY_WITH_TIMEOUT(stalled->isFinished(), 10000);
    stalled->deleteLater();
    // Nothing is listening after stop, so the connection is refused.
    QCOMPARE(fetch(m_manager, m_server.homePageUrl()).error, QNetworkReply::ConnectionRefusedError);

    // The stall is cleared before restarting; otherwise the page fetch below would hang too.
    m_server.clearFaults();
    QVERIFY(m_server.start());
    // start listens on the same port again, so URLs handed out before stop still work.
    QCOMPARE(m_server.origin(), origin);
    QCOMPARE(fetch(m_manager, m_server.homePageUrl()).status, 200);
}

void tst_FirmwareServer::standaloneServer()
{
    QProcess process;
    // LENS_FWSERVER_EXE is a string literal defined at build time, giving the path of the server
    // executable.
    process.setProgram(QStringLiteral(LENS_FWSERVER_EXE));
    process.setArguments(
        { "--port", "0", "--models", m_models.path(), "--cert", TestCa::directory() + "/server.pem", "--key",
            TestCa::directory() + "/server.key", "--fault", "picture=error-page:503" });
    process.start();
    QVERIFY(process.waitForStarted(10000));
    QRegularExpressionMatch match;
    QByteArray out;
    // Output comes in pieces, so it builds up across retries until a Serving line that reports 3
    // models appears.
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += process.readAllStandardOutput(),
            match
            = QRegularExpression("Serving (https://127\\.0\\.0\\.1:\\d+)/zemtar/pc \\(3 models").match(out),
            match.hasMatch()),
        10000);
    const QString origin = match.captured(1);

    const Response r
        = fetch(m_manager, QUrl(origin + "/zemtar/pc/v1/firmware/latest/version/12A34?sn=X&ver=V"));
    QCOMPARE(
        r.json().value("data").toObject().value("dat").toString(), origin + "/files/12A34/UPD12A34V120.DAT");
    QCOMPARE(fetch(m_manager, QUrl(origin + "/files/12A34/lens.png")).status, 503);
    // The log line for the faulted request names both the status and the fault.
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += process.readAllStandardOutput(), out.contains("lens.png -> 503 (error-page)")), 10000);
    QVERIFY(out.contains("GET /zemtar/pc/v1/firmware/latest/version/12A34?sn=X&ver=V -> 200"));

    // Terminate and wait, so the first child has ended before the next process runs.
    process.terminate();
    QVERIFY(process.waitForFinished(10000));

    // The help names every fault the server knows.
    QProcess help;
    help.start(QStringLiteral(LENS_FWSERVER_EXE), { "--help" });
    QVERIFY(help.waitForFinished(10000));
    const QString helpText = QString::fromUtf8(help.readAllStandardOutput());
    // Walks every key of the Fault enum. Names that faultName leaves empty are skipped; every
    // other name must appear in the help, indented by two spaces.
    const QMetaEnum faults = QMetaEnum::fromType<FirmwareServer::Fault>();
    for (int i = 0; i < faults.keyCount(); ++i) {
        const QString name = FirmwareServer::faultName(FirmwareServer::Fault(faults.value(i)));
        if (!name.isEmpty())
            QVERIFY2(helpText.contains(QLatin1String("  ") + name), qPrintable(name));
    }

    QProcess bad;
    // An unknown route name in --fault makes the program exit with code 1.
    bad.start(QStringLiteral(LENS_FWSERVER_EXE), { "--fault", "nowhere=stall" });
    QVERIFY(bad.waitForFinished(10000));
    QCOMPARE(bad.exitCode(), 1);
}

QTEST_GUILESS_MAIN(tst_FirmwareServer)
#include "tst_firmwareserver.moc"
