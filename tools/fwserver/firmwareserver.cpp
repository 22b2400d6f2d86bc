/*
 * Runs an HTTPS test server that answers firmware version queries with JSON, serves model pictures
 * and firmware files, and can inject faults per route to exercise client error handling. Listener
 * hands raw descriptors to onConnection, which wraps each one in a QSslSocket using the configured
 * certificate and starts TLS. onReadyRead collects the header in a socket property until the blank
 * line, parses a single request and passes it to answer. answer routes by path prefix, consumes a
 * fault through takeFault, logs the request and emits requestReceived, then writes the response
 * and closes. Models live in m_models keyed by code; each Entry holds a reply body, a status and
 * named files.
 */
#include "firmwareserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>

Q_LOGGING_CATEGORY(lcFwServer, "lens.fwserver")

namespace {

// The percent-decoded rest of the path after this prefix is taken as the model code.
const QByteArray kQueryPrefix = "/zemtar/pc/v1/firmware/latest/version/";
const QByteArray kFilesPrefix = "/files/";
// A header that grows past this without its blank line aborts the connection.
constexpr int kMaxHeaderBytes = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    // Unknown statuses get a generic phrase, so the status line stays well-formed.
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray htmlPage(int status, const QString &text)
{
    // The first arg fills both %1 markers and the second fills %2 and %3. htmlPage(404, "No such
    // file.") gives the title "404 Not Found".
    return QStringLiteral("<!DOCTYPE html>\n<html><head><title>%1 %2</title></head>"
                          "<body><h1>%1 %2</h1><p>%3</p></body></html>\n")
        .arg(status)
        .arg(QString::fromLatin1(reasonPhrase(status)), text.toHtmlEscaped())
        .toUtf8();
}

QByteArray contentTypeFor(const QString &name)
{
    // The suffix is compared case-insensitively; anything not an image type is sent as
    // octet-stream.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("bmp"))
        return "image/bmp";
    return "application/octet-stream";
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Overriding incomingConnection hands the raw descriptor to FirmwareServer before QTcpServer makes
// a plain socket from it, so onConnection can build a QSslSocket instead.
class FirmwareServer::Listener : public QTcpServer
{
public:
    std::function<void(qintptr)> onConnection;

protected:
    void incomingConnection(qintptr descriptor) override { onConnection(descriptor); }
};

FirmwareServer::FirmwareServer(QObject *parent)
    : QObject(parent)
    , m_listener(new Listener)
{
    // Registers Request with the meta-type system so requestReceived can carry it through queued
    // connections.
    qRegisterMetaType<FirmwareServer::Request>();
    m_listener->setParent(this);
    m_listener->onConnection = [this](qintptr descriptor) { onConnection(descriptor); };
}

FirmwareServer::~FirmwareServer()
{
    // Aborts and schedules deletion of any client sockets still open.
    stop();
}

void FirmwareServer::setCertificate(
    const QSslCertificate &certificate, const QSslKey &key, const QList<QSslCertificate> &chain)
{
    m_certificate = certificate;
    m_key = key;
    m_chain = chain;
}

bool FirmwareServer::setCertificateFiles(const QString &certificatePath, const QString &keyPath)
{
    QFile certFile(certificatePath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1 or %2").arg(certificatePath, keyPath);
        return false;
    }
    // The first PEM certificate becomes the server certificate and the rest become its chain. The
    // key is tried as RSA, then as EC. On failure m_error is set and the previous certificate
    // stays in place.
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    const QByteArray keyPem = keyFile.readAll();
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (certificates.isEmpty() || key.isNull()) {
        m_error
            = QStringLiteral("no PEM certificate in %1 or no PEM key in %2").arg(certificatePath, keyPath);
        return false;
    }
    setCertificate(certificates.first(), key, certificates.mid(1));
    return true;
}

bool FirmwareServer::start(quint16 port, const QHostAddress &address)
{
    if (m_certificate.isNull() || m_key.isNull()) {
        m_error = QStringLiteral("no server certificate set");
        return false;
    }
    // A second start while listening succeeds without changing address or port.
    if (m_listener->isListening())
        return true;
    // Port 0 reuses the port of an earlier start, so a restart after stop keeps its URLs; if
    // m_port is also 0, listen picks a free port, which serverPort records.
    if (port == 0)
        port = m_port;
    if (!m_listener->listen(address, port)) {
        m_error = m_listener->errorString();
        return false;
    }
    m_address = address;
    m_port = m_listener->serverPort();
    qCDebug(lcFwServer).noquote() << "listening on" << origin();
    return true;
}

void FirmwareServer::stop()
{
    m_listener->close();
    // The list is copied and cleared first, and each socket's connections to this object are cut
    // before abort. That keeps the disconnected lambda from editing m_sockets mid-loop;
    // deleteLater holds off deletion while the socket may still be inside a signal.
    const QList<QSslSocket *> sockets = m_sockets;
    m_sockets.clear();
    for (QSslSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool FirmwareServer::isListening() const
{
    return m_listener->isListening();
}

quint16 FirmwareServer::port() const
{
    return m_port;
}

QString FirmwareServer::errorString() const
{
    return m_error;
}

QString FirmwareServer::origin() const
{
    QHostAddress host = m_address;
    if (host == QHostAddress::Any || host == QHostAddress::AnyIPv4)
        host = QHostAddress(QHostAddress::LocalHost);
    else if (host == QHostAddress::AnyIPv6)
        host = QHostAddress(QHostAddress::LocalHostIPv6);
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
        : host.toString();
    return QStringLiteral("https://%1:%2").arg(name).arg(m_port);
}

QUrl FirmwareServer::homePageUrl() const
{
    return QUrl(origin() + QLatin1Char('/'));
}

QString FirmwareServer::fileUrl(const QString &code, const QString &name) const
{
    // Code and name are encoded separately, so a slash inside either stays inside its segment;
    // answer splits on the first slash after the prefix and decodes both parts. Code "A 1" with
    // "fw.dat" gives .../files/A%201/fw.dat.
    return origin() + QString::fromLatin1(kFilesPrefix) + QString::fromLatin1(QUrl::toPercentEncoding(code))
        + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString FirmwareServer::pictureUrl(const QString &code) const
{
    const auto it = m_models.constFind(code);
    return it == m_models.constEnd() ? QString() : fileUrl(code, it->pictureName);
}

QString FirmwareServer::firmwareUrl(const QString &code) const
{
    const auto it = m_models.constFind(code);
    return it == m_models.constEnd() ? QString() : fileUrl(code, it->firmwareName);
}

void FirmwareServer::addModel(const Model &model)
{
    // The reply keeps relative file names; queryBody turns them into absolute URLs on each
    // request, so they follow the current origin.
    QJsonObject data;
    data.insert(QStringLiteral("vendor"), model.vendor);
    data.insert(QStringLiteral("model"), model.modelName);
    data.insert(QStringLiteral("nickname"), model.nickname);
    data.insert(QStringLiteral("img"), model.pictureName);
    data.insert(QStringLiteral("dat"), model.firmwareName);
    data.insert(QStringLiteral("version"), model.version);
    data.insert(QStringLiteral("camera_version"), model.cameraVersion);
    data.insert(QStringLiteral("content"), model.content);
    // What the client checks the downloaded image against.
    data.insert(QStringLiteral("size"), double(model.firmware.size()));
    data.insert(QStringLiteral("sha256"),
        QString::fromLatin1(QCryptographicHash::hash(model.firmware, QCryptographicHash::Sha256).toHex()));
    QJsonObject reply;
    reply.insert(QStringLiteral("code"), 200);
    reply.insert(QStringLiteral("msg"), QStringLiteral("success"));
    reply.insert(QStringLiteral("data"), data);

    Entry entry;
    entry.replyBody = compact(reply);
    entry.pictureName = model.pictureName;
    entry.firmwareName = model.firmwareName;
    entry.files.insert(model.pictureName, model.picture);
    entry.files.insert(model.firmwareName, model.firmware);
    // A code already present is replaced. If the picture and firmware share a name, the firmware
    // bytes win.
    m_models.insert(model.code, entry);
}

void FirmwareServer::addModel(const QString &code, const QString &version, const QString &content,
    const QString &nickname, const QString &modelName, const QByteArray &picture, const QByteArray &firmware)
{
    Model model;
    model.code = code;
    model.version = version;
    model.content = content;
    model.nickname = nickname;
    model.modelName = modelName;
    model.picture = picture;
    model.firmware = firmware;
    addModel(model);
}

void FirmwareServer::removeModel(const QString &code)
{
    m_models.remove(code);
}

void FirmwareServer::clearModels()
{
    m_models.clear();
}

QStringList FirmwareServer::modelCodes() const
{
    QStringList codes = m_models.keys();
    codes.sort();
    return codes;
}

int FirmwareServer::loadModels(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        m_error = QStringLiteral("no folder %1").arg(folder);
        return -1;
    }
    int loaded = 0;
    // Each subdirectory is one model, keyed by the directory name; one without a readable
    // reply.json is skipped. Every other file in it is served under its file name.
    for (const QFileInfo &sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile replyFile(sub.filePath() + QStringLiteral("/reply.json"));
        if (!replyFile.open(QIODevice::ReadOnly))
            continue;
        Entry entry;
        entry.replyBody = replyFile.readAll();
        const QJsonObject data
            = QJsonDocument::fromJson(entry.replyBody).object().value(QStringLiteral("data")).toObject();
        const QString img = data.value(QStringLiteral("img")).toString();
        const QString dat = data.value(QStringLiteral("dat")).toString();
        // Only relative names are recorded as the model's picture or firmware; absolute URLs are
        // left for the client to follow elsewhere.
        if (!img.isEmpty() && QUrl(img).isRelative())
            entry.pictureName = img;
        if (!dat.isEmpty() && QUrl(dat).isRelative())
            entry.firmwareName = dat;
        const QDir modelDir(sub.filePath());
        for (const QFileInfo &file : modelDir.entryInfoList(QDir::Files)) {
            if (file.fileName() == QLatin1String("reply.json"))
                continue;
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly))
                entry.files.insert(file.fileName(), f.readAll());
        }
        // A reply that names its own image but not its checksum gets one.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(entry.replyBody, &error);
        const auto image = entry.files.constFind(entry.firmwareName);
        // size and sha256 are added only when the reply parses as an object, its data is an
        // object, and the named firmware file exists. Otherwise replyBody is kept byte for byte,
        // including bodies that are not JSON.
        if (error.error == QJsonParseError::NoError && document.isObject() && image != entry.files.constEnd()
            && document.object().value(QStringLiteral("data")).isObject()) {
            QJsonObject reply = document.object();
            QJsonObject announced = reply.value(QStringLiteral("data")).toObject();
            if (!announced.contains(QStringLiteral("size")))
                announced.insert(QStringLiteral("size"), double(image->size()));
            if (!announced.contains(QStringLiteral("sha256")))
                announced.insert(QStringLiteral("sha256"),
                    QString::fromLatin1(
                        QCryptographicHash::hash(*image, QCryptographicHash::Sha256).toHex()));
            reply.insert(QStringLiteral("data"), announced);
            entry.replyBody = compact(reply);
        }
        m_models.insert(sub.fileName(), entry);
        ++loaded;
    }
    // Returns the number of models loaded, or -1 when the folder does not exist.
    return loaded;
}

void FirmwareServer::setQueryReply(const QString &code, const QByteArray &body, int status)
{
    // Creates an entry with no files if the code is unknown; the file names of an existing entry
    // are kept.
    Entry &entry = m_models[code];
    entry.replyBody = body;
    entry.replyStatus = status;
}

void FirmwareServer::setFault(Route route, Fault fault, int value, int times)
{
    // Fault::None or a count of 0 removes the route's fault. Each route holds at most one fault,
    // so a new one replaces the old.
    if (fault == Fault::None || times == 0) {
        m_faults.remove(int(route));
        return;
    }
    m_faults.insert(int(route), FaultState { fault, value, times });
}

void FirmwareServer::clearFaults()
{
    m_faults.clear();
}

FirmwareServer::FaultState FirmwareServer::takeFault(Route route)
{
    // A fault set for the route itself wins over one set for Route::Any. A positive count drops by
    // one per use and the fault goes at zero: times 2 fires on two requests. A negative count
    // never drops, so that fault stays until removed.
    for (const Route r : { route, Route::Any }) {
        auto it = m_faults.find(int(r));
        if (it == m_faults.end())
            continue;
        const FaultState state = *it;
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return state;
    }
    // No fault applies: the FaultState is default-constructed.
    return {};
}

QList<FirmwareServer::Request> FirmwareServer::requestLog() const
{
    return m_log;
}

QList<FirmwareServer::Request> FirmwareServer::requests(Route route) const
{
    // Route::Any returns the whole log instead of filtering by that value.
    if (route == Route::Any)
        return m_log;
    QList<Request> result;
    for (const Request &request : m_log) {
        if (request.route == route)
            result.append(request);
    }
    return result;
}

void FirmwareServer::clearRequestLog()
{
    m_log.clear();
}

QString FirmwareServer::faultName(Fault fault)
{
    // These short names appear in the log and are accepted by parseFault. Any fault not listed,
    // such as None, gives an empty string.
    static const QHash<int, QString> names = {
        { int(Fault::Status), QStringLiteral("status") },
        { int(Fault::ErrorPage), QStringLiteral("error-page") },
        { int(Fault::InvalidJson), QStringLiteral("invalid-json") },
        { int(Fault::NonObjectJson), QStringLiteral("non-object-json") },
        { int(Fault::CodeNot200), QStringLiteral("code") },
        { int(Fault::CodeAsString), QStringLiteral("code-as-string") },
        { int(Fault::NoData), QStringLiteral("no-data") },
        { int(Fault::Truncate), QStringLiteral("truncate") },
        { int(Fault::Stall), QStringLiteral("stall") },
        { int(Fault::StallBody), QStringLiteral("stall-body") },
        { int(Fault::Delay), QStringLiteral("delay") },
        { int(Fault::Drop), QStringLiteral("drop") },
        { int(Fault::PlainHttpLinks), QStringLiteral("plain-http-links") },
        { int(Fault::Endless), QStringLiteral("endless") },
        { int(Fault::Drip), QStringLiteral("drip") },
    };
    return names.value(int(fault));
}

QString FirmwareServer::routeName(Route route)
{
    switch (route) {
    case Route::Any:
        return QStringLiteral("any");
    case Route::Query:
        return QStringLiteral("query");
    case Route::Picture:
        return QStringLiteral("picture");
    case Route::Firmware:
        return QStringLiteral("firmware");
    case Route::Page:
        return QStringLiteral("page");
    }
    return QString();
}

bool FirmwareServer::parseFault(const QString &text, Fault *fault)
{
    // Matches either the short name or the enum key from the meta-object, ignoring case.
    const QMetaEnum meta = QMetaEnum::fromType<Fault>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        const Fault f = Fault(meta.value(i));
        if (text.compare(faultName(f), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String(meta.key(i)), Qt::CaseInsensitive) == 0) {
            *fault = f;
            return true;
        }
    }
    return false;
}

bool FirmwareServer::parseRoute(const QString &text, Route *route)
{
    // Only the names from routeName are accepted, ignoring case.
    for (const Route r : { Route::Any, Route::Query, Route::Picture, Route::Firmware, Route::Page }) {
        if (text.compare(routeName(r), Qt::CaseInsensitive) == 0) {
            *route = r;
            return true;
        }
    }
    return false;
}

void FirmwareServer::onConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    // A descriptor that cannot be adopted is closed by deleting its socket.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    m_sockets.append(socket);
    socket->setLocalCertificate(m_certificate);
    // The chain sent to clients starts with the server certificate, followed by any intermediates.
    socket->setLocalCertificateChain(QList<QSslCertificate> { m_certificate } + m_chain);
    socket->setPrivateKey(m_key);
    // Clients are not asked for certificates.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        m_sockets.removeOne(socket);
        socket->deleteLater();
    });
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
        [](const QList<QSslError> &errors) {
            for (const QSslError &error : errors)
                qCDebug(lcFwServer).noquote() << "TLS:" << error.errorString();
        });
    // Starts the TLS handshake; readyRead then delivers decrypted bytes.
    socket->startServerEncryption();
}

void FirmwareServer::onReadyRead(QSslSocket *socket)
{
    // The lens_request property holds a partial header between readyRead calls. Anything after the
    // blank line, such as a request body, is never read.
    QByteArray buffer = socket->property("lens_request").toByteArray() + socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > kMaxHeaderBytes) {
            socket->abort();
            return;
        }
        socket->setProperty("lens_request", buffer);
        return;
    }
    // One request per connection: every answer closes it.
    disconnect(socket, &QSslSocket::readyRead, this, nullptr);

    // Lines split on LF and trimmed, which drops the CR. Missing request-line parts become empty,
    // and header lines without a name before a colon are skipped.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    const int question = request.target.indexOf('?');
    const QByteArray rawPath = question < 0 ? request.target : request.target.left(question);
    // path is the decoded target before any '?', and the query is parsed from the rest.
    request.path = QUrl::fromPercentEncoding(rawPath);
    if (question >= 0)
        request.query = QUrlQuery(QString::fromLatin1(request.target.mid(question + 1)));
    answer(socket, request);
}

// Relative img and dat names become absolute file URLs for this code, and PlainHttpLinks swaps
// https for http in both. The JSON faults return early without touching *status, so the caller's
// 200 stands: an unknown model with CodeNot200 answers HTTP 200 with code 500 inside. Otherwise
// *status takes the entry's status, and an unparseable body is sent unchanged.
QByteArray FirmwareServer::queryBody(
    const QString &code, const Entry &entry, Fault fault, int value, int *status) const
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(entry.replyBody, &error);
    QJsonObject object = document.object();
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        QJsonObject data = object.value(QStringLiteral("data")).toObject();
        if (object.contains(QStringLiteral("data")) && object.value(QStringLiteral("data")).isObject()) {
            for (const QString &key : { QStringLiteral("img"), QStringLiteral("dat") }) {
                const QString name = data.value(key).toString();
                if (!name.isEmpty() && QUrl(name).isRelative())
                    data.insert(key, fileUrl(code, name));
                if (fault == Fault::PlainHttpLinks)
                    data.insert(key,
                        data.value(key).toString().replace(
                            QLatin1String("https://"), QLatin1String("http://")));
            }
            object.insert(QStringLiteral("data"), data);
        }
    }

    switch (fault) {
    case Fault::InvalidJson:
        // Deliberately cut-off JSON.
        return QByteArrayLiteral("{\"code\":200,\"data\":{\"version\":");
    case Fault::NonObjectJson:
        // Valid JSON whose top level is an array holding the object.
        return QJsonDocument(QJsonArray { object }).toJson(QJsonDocument::Compact);
    case Fault::CodeNot200:
        object.insert(QStringLiteral("code"), value ? value : 500);
        return compact(object);
    case Fault::CodeAsString:
        object.insert(QStringLiteral("code"), QStringLiteral("200"));
        return compact(object);
    case Fault::NoData:
        object.remove(QStringLiteral("data"));
        object.insert(QStringLiteral("code"), 200);
        return compact(object);
    default:
        break;
    }
    *status = entry.replyStatus;
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return entry.replyBody;
    return compact(object);
}

void FirmwareServer::answer(QSslSocket *socket, Request request)
{
    int status = 200;
    QByteArray type = "text/html; charset=utf-8";
    QByteArray body;

    const QByteArray rawPath = request.target.left(
        request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
    FaultState fault;
    if (rawPath.startsWith(kQueryPrefix)) {
        request.route = Route::Query;
        request.modelCode = QUrl::fromPercentEncoding(rawPath.mid(kQueryPrefix.size()));
        fault = takeFault(request.route);
        type = "application/json; charset=utf-8";
        // An unknown model still goes through queryBody, so query faults apply to its 404 reply
        // too.
        const auto it = m_models.constFind(request.modelCode);
        if (it != m_models.constEnd()) {
            body = queryBody(request.modelCode, *it, fault.fault, fault.value, &status);
        } else {
            Entry missing;
            missing.replyBody = R"({"code":404,"msg":"no firmware for this model"})";
            missing.replyStatus = 404;
            body = queryBody(request.modelCode, missing, fault.fault, fault.value, &status);
        }
    } else if (rawPath.startsWith(kFilesPrefix)) {
        const QByteArray rest = rawPath.mid(kFilesPrefix.size());
        const int slash = rest.indexOf('/');
        // The code runs to the first slash and the name follows it. A lookup counts as found only
        // with a non-empty code, a known model and a matching file.
        request.modelCode = QUrl::fromPercentEncoding(rest.left(slash));
        const QString name = slash < 0 ? QString() : QUrl::fromPercentEncoding(rest.mid(slash + 1));
        const auto it = m_models.constFind(request.modelCode);
        const bool found = slash > 0 && it != m_models.constEnd() && it->files.contains(name);
        // Only a found picture counts as Picture. Everything else, missing files included, is
        // Firmware, so firmware faults also hit 404 answers.
        request.route = found && name == it->pictureName ? Route::Picture : Route::Firmware;
        fault = takeFault(request.route);
        if (found) {
            type = contentTypeFor(name);
            body = it->files.value(name);
        } else {
            status = 404;
            body = htmlPage(status, QStringLiteral("No such file."));
        }
    } else {
        request.route = Route::Page;
        fault = takeFault(request.route);
        // This compares the decoded path, and only the root gets the home page.
        if (request.path == QLatin1String("/")) {
            body = QByteArrayLiteral("<!DOCTYPE html>\n<html><head><title>Lens firmware server</title></head>"
                                     "<body><h1>Lens firmware server</h1></body></html>\n");
        } else {
            status = 404;
            body = htmlPage(status, QStringLiteral("Nothing here."));
        }
    }

    // Truncate sends part of the body: value bytes, capped at the body size, or half when value is
    // 0, so a 1000-byte body sends 500. StallBody sends the same part but leaves the connection
    // open. Stall and Drop log status 0 as no answer, and Delay defaults to 2000 ms.
    qint64 sendBytes = body.size();
    bool stallAfter = false;
    int delayMs = 0;
    switch (fault.fault) {
    case Fault::Status:
        status = fault.value ? fault.value : 500;
        break;
    case Fault::ErrorPage:
        status = fault.value ? fault.value : 500;
        type = "text/html; charset=utf-8";
        body = htmlPage(status, QStringLiteral("The server met a problem."));
        sendBytes = body.size();
        break;
    case Fault::Truncate:
        sendBytes = fault.value ? qMin<qint64>(fault.value, body.size()) : body.size() / 2;
        break;
    case Fault::StallBody:
        sendBytes = fault.value ? qMin<qint64>(fault.value, body.size()) : body.size() / 2;
        stallAfter = true;
        break;
    case Fault::Stall:
    case Fault::Drop:
        status = 0;
        break;
    case Fault::Delay:
        delayMs = fault.value ? fault.value : 2000;
        break;
    default:
        break;
    }
    // The request is logged and signalled before anything is sent, so observers see it even for
    // Stall, Drop and Endless.
    request.fault = fault.fault;
    request.status = status;
    m_log.append(request);
    qCDebug(lcFwServer).noquote() << request.method << request.target << "->"
                                  << (status ? QString::number(status) : QStringLiteral("no answer"))
                                  << faultName(fault.fault);
    emit requestReceived(request);

    // Nothing is written and the connection stays open until the client closes it.
    if (fault.fault == Fault::Stall)
        return;
    if (fault.fault == Fault::Drop) {
        socket->disconnectFromHost();
        return;
    }
    if (fault.fault == Fault::Endless) {
        // No Content-Length is sent and the status is always 200. Data keeps coming until the
        // client gives up.
        QByteArray head = "HTTP/1.1 200 OK\r\nServer: lens-fwserver\r\nContent-Type: " + type
            + "\r\nConnection: close\r\n\r\n";
        socket->write(head);
        const QByteArray chunk(fault.value > 0 ? fault.value : 4096, 'x');
        // Every 5 ms a chunk is queued only while fewer than four chunks are waiting, which bounds
        // memory. The timer is a child of the socket and goes with it.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, chunk] {
            if (socket->bytesToWrite() < 4 * chunk.size())
                socket->write(chunk);
        });
        timer->start(5);
        return;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Server: lens-fwserver\r\n";
    head += "Content-Type: " + type + "\r\n";
    // The full body size is declared even when Truncate or StallBody send less, so the client sees
    // a short body.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    const QByteArray payload = head + body.left(int(sendBytes));
    const bool close = !stallAfter;

    // The socket may be deleted after a disconnect before a timed send runs; the QPointer then
    // reads as null.
    QPointer<QSslSocket> guard(socket);
    // The header goes at once, then one body byte per interval, 1000 ms by default, then the
    // connection closes. A 10-byte body thus takes about ten seconds.
    if (fault.fault == Fault::Drip) {
        // Each byte alone keeps an idle limit from ever running out.
        socket->write(head);
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, socket, [guard, body, sent, timer] {
            if (!guard)
                return;
            if (*sent >= body.size()) {
                timer->stop();
                guard->disconnectFromHost();
                return;
            }
            guard->write(body.mid((*sent)++, 1));
        });
        timer->start(fault.value > 0 ? fault.value : 1000);
        return;
    }
    // Writes the prepared payload and closes, except with StallBody, where the partial body is
    // left on an open connection.
    auto send = [guard, payload, close] {
        if (!guard)
            return;
        guard->write(payload);
        if (close)
            guard->disconnectFromHost();
    };
    // With this as context, the delayed send is dropped if the server is destroyed first.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, this, send);
    else
        send();
}
