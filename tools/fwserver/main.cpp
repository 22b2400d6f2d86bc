// lens-fwserver: the local HTTPS firmware server, from the command line.
//
//   lens-fwserver --models DIR [--port 8443] [--address 127.0.0.1]
//                 [--cert server.pem --key server.key]
//                 [--fault ROUTE=FAULT[:VALUE]]...
//
// Prints the origin it serves, then one line per request.

#include "firmwareserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextStream>

#ifndef LENS_FWSERVER_CERT_DIR
// Empty when the build names no folder; the --cert and --key defaults below then become
// /server.pem and /server.key at the filesystem root.
#define LENS_FWSERVER_CERT_DIR ""
#endif

int main(int argc, char *argv[])
{
    // Made first: every Qt object below, the server included, works through this application's
    // event loop, which exec() runs at the end.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lens-fwserver"));
    // The request lines below say it all.
    QLoggingCategory::setFilterRules(QStringLiteral("lens.fwserver.debug=false"));

    const QString certDir = QStringLiteral(LENS_FWSERVER_CERT_DIR);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local HTTPS firmware server. Serves the latest-version query, pictures and firmware images of the "
        "models in a folder: one subfolder per model code, holding reply.json (the whole query reply; in "
        "its \"data\", \"img\" and \"dat\" may name files of the subfolder) and those files.\n\n"
        "Routes: any, query, picture, firmware, page. Faults (VALUE in brackets, its default after it):\n"
        "  status[:500]       the normal body under another HTTP status\n"
        "  error-page[:500]   an HTML error page under that status\n"
        "  invalid-json       query: a body that is not JSON\n"
        "  non-object-json    query: a JSON array\n"
        "  code[:500]         query: another \"code\" with the normal \"data\"\n"
        "  code-as-string     query: \"code\" as the string \"200\"\n"
        "  no-data            query: no \"data\"\n"
        "  plain-http-links   query: \"img\" and \"dat\" as http:// addresses\n"
        "  truncate[:half]    announce the whole body, send VALUE bytes, close\n"
        "  stall              read the request, never answer\n"
        "  stall-body[:half]  send the headers and VALUE bytes, then nothing\n"
        "  delay[:2000]       the normal answer after VALUE ms\n"
        "  drop               close the connection without an answer\n"
        "  endless[:4096]     a body of no announced length that never ends, VALUE bytes every 5 ms\n"
        "  drip[:1000]        the normal answer, its body one byte every VALUE ms"));
    parser.addHelpOption();
    QCommandLineOption modelsOption(
        QStringLiteral("models"), QStringLiteral("Folder of models."), QStringLiteral("dir"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0: any free one)."),
        QStringLiteral("port"), QStringLiteral("8443"));
    QCommandLineOption addressOption(QStringLiteral("address"), QStringLiteral("Address to listen on."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    QCommandLineOption certOption(QStringLiteral("cert"),
        QStringLiteral("Server certificate, PEM (default: the build's local one)."), QStringLiteral("file"),
        certDir + QStringLiteral("/server.pem"));
    QCommandLineOption keyOption(QStringLiteral("key"),
        QStringLiteral("Private key, PEM (default: the build's local one)."), QStringLiteral("file"),
        certDir + QStringLiteral("/server.key"));
    QCommandLineOption faultOption(QStringLiteral("fault"),
        QStringLiteral("Misbehave on a route, e.g. firmware=truncate or query=code:503."),
        QStringLiteral("route=fault[:value]"));
    parser.addOptions({ modelsOption, portOption, addressOption, certOption, keyOption, faultOption });
    // Handles --help itself, printing the description and exiting, and exits with an error on an
    // unknown option.
    parser.process(app);

    QTextStream err(stderr);
    QTextStream out(stdout);

    FirmwareServer server;
    // The TLS identity comes first: without readable PEM files there is nothing to serve, so the
    // program stops with exit code 1.
    if (!server.setCertificateFiles(parser.value(certOption), parser.value(keyOption))) {
        err << "lens-fwserver: " << server.errorString() << "\n";
        return 1;
    }
    // --models is optional; without it the server starts with no models and answers every query as
    // for an unknown model. Only a negative count is an error; a folder with no models still
    // starts.
    if (parser.isSet(modelsOption) && server.loadModels(parser.value(modelsOption)) < 0) {
        err << "lens-fwserver: " << server.errorString() << "\n";
        return 1;
    }
    // Each --fault is split at the first '=' and then at the first ':'. Example: "query=code:503"
    // gives route "query", fault "code" and value 503; "firmware=truncate" has no ':', so the
    // value is 0, the fault's default.
    for (const QString &text : parser.values(faultOption)) {
        const QString routeText = text.section(QLatin1Char('='), 0, 0);
        const QString faultText = text.section(QLatin1Char('='), 1).section(QLatin1Char(':'), 0, 0);
        const QString valueText = text.section(QLatin1Char('='), 1).section(QLatin1Char(':'), 1);
        FirmwareServer::Route route;
        FirmwareServer::Fault fault;
        bool ok = true;
        // ok stays true for an empty value; a value that is not a number rejects the whole option.
        const int value = valueText.isEmpty() ? 0 : valueText.toInt(&ok);
        if (!FirmwareServer::parseRoute(routeText, &route) || !FirmwareServer::parseFault(faultText, &fault)
            || !ok) {
            err << "lens-fwserver: bad --fault " << text << "\n";
            return 1;
        }
        // No count is passed (times -1), so the fault stays until changed, which nothing here
        // does.
        server.setFault(route, fault, value);
    }

    bool portOk = false;
    // Checked here rather than left to the cast below: quint16(70000) would wrap to 4464 and
    // listen on the wrong port.
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Text QHostAddress cannot parse gives a null address, rejected together with a bad port.
    const QHostAddress address(parser.value(addressOption));
    if (!portOk || port > 65535 || address.isNull()) {
        err << "lens-fwserver: bad --port or --address\n";
        return 1;
    }
    if (!server.start(quint16(port), address)) {
        err << "lens-fwserver: " << server.errorString() << "\n";
        return 1;
    }

    out << "Serving " << server.origin() << "/zemtar/pc";
    const QStringList codes = server.modelCodes();
    out << " (" << codes.size() << (codes.size() == 1 ? " model" : " models")
        << (codes.isEmpty() ? QString() : QStringLiteral(": ") + codes.join(QStringLiteral(", "))) << ")\n";
    // A ca.pem beside the certificate is only named, never loaded: the line tells the user which
    // file clients must trust.
    const QString caPath = QFileInfo(parser.value(certOption)).absolutePath() + QStringLiteral("/ca.pem");
    if (QFileInfo::exists(caPath))
        out << "Clients must trust " << caPath << "\n";
    out.flush();

    // Connecting after start() loses no request, since nothing is read until exec() runs the loop.
    // requestReceived fires once the status is chosen but before it is sent, so each line shows
    // what the client is about to get.
    QObject::connect(
        &server, &FirmwareServer::requestReceived, [&out](const FirmwareServer::Request &request) {
            out << request.method << ' ' << request.target << " -> "
                << (request.status ? QString::number(request.status) : QStringLiteral("no answer"));
            if (request.fault != FirmwareServer::Fault::None)
                out << " (" << FirmwareServer::faultName(request.fault) << ")";
            out << "\n";
            out.flush();
        });

    return app.exec();
}
