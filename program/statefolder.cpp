/*
 * Builds the per-program folder for logs and records from the platform's state or data location
 * plus a name that setName() can change.
 */
#include "statefolder.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString g_name = QStringLiteral("lens-updater");

} // namespace

QString StateFolder::path()
{
    QString folder;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Qt 5 has no location for the XDG state folder, where logs belong.
    folder = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative or empty XDG_STATE_HOME is ignored, as the XDG base directory rules require.
    if (!QDir::isAbsolutePath(folder))
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
            + QStringLiteral("/.local/state");
#else
    folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return QDir::cleanPath(folder + QLatin1Char('/') + g_name);
}

void StateFolder::setName(const QString &name)
{
    g_name = name;
}
