#include "runlensupdater.h"

#include "appfonts.h"
#include "apphighdpi.h"
#include "applanguage.h"
#include "applog.h"
#include "apptranslators.h"
#include "net/devicefirmwareprocess.h"
#include "program/applogfile.h"
#include "program/statefolder.h"
#include "program/terminationwatcher.h"
#include "singleinstanceguard.h"
#include "widget.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>

int runLensUpdater(int argc, char **argv, const StartupOptions &options)
{
    // Must be decided before the application object exists.
    AppHighDpi::configure();
    // The window paints without OpenGL; on X11 Qt would still load and
    // query the GL driver at the first window, more than half of the start.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(LENS_VERSION));
    // For the task switcher and the title bar of question boxes; on Wayland
    // the desktop entry's name finds the same icon.
    QIcon icon;
    icon.addFile(QStringLiteral(":/res/lens-updater-48.png"), QSize(48, 48));
    icon.addFile(QStringLiteral(":/res/lens-updater-256.png"), QSize(256, 256));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("lens-updater"));

    StateFolder::setName(options.stateFolderName);
    AppLogFile::useDefaultRules();
    AppLogFile log(AppLogFile::defaultPath(options.logName));
    log.install();

    AppFonts::installSubstitutes();
    AppTranslators translators;
    QLocale locale;
    // A missing translation leaves the Chinese source texts on screen.
    translators.install(locale);

    qCInfo(lcApp).noquote() << "started" << QCoreApplication::applicationVersion() << "language"
                            << (AppLanguage::isChinese(locale) ? "Chinese" : "English") << "Qt" << qVersion()
                            << "scale" << app.devicePixelRatio();

    if (!SingleInstanceGuard::application().acquire()) {
        qCInfo(lcApp) << "another copy is running";
        QMessageBox::information(nullptr, AppLanguage::alreadyRunningTitle(locale),
            AppLanguage::alreadyRunningText(locale), QMessageBox::Cancel, QMessageBox::NoButton);
        QCoreApplication::quit();
        return -1;
    }

    if (options.beforeWindow && !options.beforeWindow())
        return 1;

    Widget::Workers workers;
    workers.firmware = new DeviceFirmwareProcess(options.firmwareEndpoints);
    if (options.volumeLister)
        workers.udisk = new UdiskDevice(options.volumeLister);
    Widget window(workers);
    // Ctrl-C, SIGTERM (a service manager, a log-out) and SIGHUP end the
    // window the way its close button does, stopping its workers first.
    TerminationWatcher termination;
    QObject::connect(
        &termination, &TerminationWatcher::terminationRequested, &window, [&window](int signalNumber) {
            // The update stops first; while the lens flashes, the first
            // signal only warns and the window stays.
            const UpdateSession::InterruptResult result = window.interruptUpdate();
            if (result == UpdateSession::InterruptResult::WarnedFlashing) {
                qCWarning(lcApp).noquote() << TerminationWatcher::signalName(signalNumber)
                                           << "received while the lens flashes; staying";
                return;
            }
            qCInfo(lcApp).noquote() << TerminationWatcher::signalName(signalNumber) << "received; closing";
            window.close();
        });
    window.show();
    const int result = app.exec();
    qCInfo(lcApp) << "ended with" << result;
    return result;
}
