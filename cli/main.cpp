// lens-update: the lens firmware updater without a window, for terminals,
// SSH sessions and scripts. See lens-update --help and lens-update(1).

#include "benchrunner.h"
#include "clilog.h"
#include "commandline.h"
#include "commandrunner.h"
#include "exitcode.h"
#include "historycommand.h"
#include "program/applogfile.h"
#include "program/terminationwatcher.h"
#include "session/updatehistory.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTranslator>

#include <csignal>

#ifndef LENS_VERSION
#define LENS_VERSION "0"
#endif

namespace {

// The window's rule: Chinese on a Chinese system, English everywhere else.
QString translationFile()
{
    return QLocale().language() == QLocale::Chinese ? QStringLiteral(":/Chinese.qm")
                                                    : QStringLiteral(":/English.qm");
}

bool trustCa(const QString &path)
{
    const QList<QSslCertificate> cas = QSslCertificate::fromPath(path, QSsl::Pem);
    if (cas.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(configuration.caCertificates() + cas);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lens-update"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LENS_VERSION));

    QTranslator translator;
    // A missing translation leaves the Chinese source texts.
    translator.load(translationFile(), QString(), QString(), QString());
    app.installTranslator(&translator);

    Terminal terminal;
    CliOptions options;
    QString message;
    switch (CommandLine::parse(QCoreApplication::arguments(), &options, &message)) {
    case CommandLine::Outcome::Help:
        terminal.print(CommandLine::helpText().trimmed());
        return terminal.finish(ExitCode::Success);
    case CommandLine::Outcome::Version:
        terminal.print(CommandLine::versionText());
        return terminal.finish(ExitCode::Success);
    case CommandLine::Outcome::Error:
        terminal.printError(QStringLiteral("lens-update: ") + message);
        terminal.printError(QCoreApplication::translate("CommandLine", "用 lens-update --help 查看用法。"));
        return ExitCode::UsageError;
    case CommandLine::Outcome::History:
        return terminal.finish(HistoryCommand::run(UpdateHistory(), options.json, &terminal));
    case CommandLine::Outcome::Run:
        break;
    }

    // The same kind of log as the window's, in a file of its own; on the
    // terminal only with --verbose, since the program says itself what went
    // wrong.
    AppLogFile log(AppLogFile::defaultPath(QStringLiteral("lens-update")));
    if (options.verbose) {
        QLoggingCategory::setFilterRules(QStringLiteral("lens.*=true"));
        qSetMessagePattern(QStringLiteral("%{category}: %{message}"));
    } else {
        AppLogFile::useDefaultRules();
        log.setEcho(false);
    }
    log.install();
    qCInfo(lcCli).noquote() << "started" << QCoreApplication::applicationVersion() << "command"
                            << QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
    if (!options.caFile.isEmpty() && !trustCa(options.caFile)) {
        terminal.printError(
            QStringLiteral("lens-update: cannot read a CA certificate from ") + options.caFile);
        return ExitCode::UsageError;
    }

#ifdef SIGPIPE
    // A closed stdout (`lens-update list --json | head -c 10`) shows up as
    // failed writes the terminal drops, never in the middle of a transfer.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Ctrl-C, SIGTERM and SIGHUP all end the command the way Ctrl-C does.
    TerminationWatcher termination;
    terminal.setTerminationWatcher(&termination);

    int code = ExitCode::Failure;
    if (options.all || options.command == CliOptions::Command::Watch) {
        BenchRunner bench(options, &terminal);
        QObject::connect(&termination, &TerminationWatcher::terminationRequested, &bench,
            [&bench](int, int) { bench.interrupt(); });
        QObject::connect(
            &bench, &BenchRunner::finished, &app, [](int exitCode) { QCoreApplication::exit(exitCode); },
            Qt::QueuedConnection);
        bench.start();
        code = app.exec();
    } else {
        // Gone, with its network client and the client's network thread,
        // before the application object and the process end.
        CommandRunner runner(options, &terminal);
        QObject::connect(&termination, &TerminationWatcher::terminationRequested, &runner,
            [&runner](int, int) { runner.interrupt(); });
        QObject::connect(
            &runner, &CommandRunner::finished, &app, [](int exitCode) { QCoreApplication::exit(exitCode); },
            Qt::QueuedConnection);
        runner.start();
        code = terminal.finish(app.exec());
    }
    qCInfo(lcCli) << "ended with exit code" << code;
    return code;
}
