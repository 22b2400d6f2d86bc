// lens-demo-data: writes what the demo's firmware server serves.
//
//   lens-demo-data [--help] [--] <folder>

#include "demoartwork.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // Painting text needs a platform, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lens-demo-data"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    // An option is never taken for the folder: `--help` made a folder of
    // that name once. A folder whose name starts with "-" comes after "--".
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes what the demo's firmware server serves into <folder>: one folder per demo lens\n"
        "with reply.json (the query reply), picture.png and firmware.dat, for lens-fwserver --models."));
    const QCommandLineOption help = parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Where to write the models."));
    if (!parser.parse(QCoreApplication::arguments())) {
        err << "lens-demo-data: " << parser.errorText() << "\nusage: lens-demo-data [--help] [--] <folder>\n";
        return 2;
    }
    if (parser.isSet(help)) {
        out << parser.helpText();
        return 0;
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 1) {
        err << "usage: lens-demo-data [--help] [--] <folder>\n";
        return 2;
    }
    QString error;
    if (!DemoArtwork::writeModels(folders.first(), &error)) {
        err << "lens-demo-data: " << error << "\n";
        return 1;
    }
    return 0;
}
