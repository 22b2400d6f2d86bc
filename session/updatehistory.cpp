#include "updatehistory.h"

#include "applogfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>

Q_LOGGING_CATEGORY(lcUpdateHistory, "lens.history")

namespace {

// A second program appending at the same moment waits at most this long.
constexpr int kLockWaitMs = 1000;

QList<QByteArray> lines(const QByteArray &contents)
{
    QList<QByteArray> result;
    for (const QByteArray &line : contents.split('\n')) {
        if (!line.trimmed().isEmpty())
            result.append(line);
    }
    return result;
}

QList<QByteArray> lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return lines(file.readAll());
}

} // namespace

UpdateHistory::UpdateHistory()
    : UpdateHistory(defaultPath())
{
}

UpdateHistory::UpdateHistory(const QString &path)
    : m_path(path)
{
}

QString UpdateHistory::defaultPath()
{
    // Beside the log.
    return AppLogFile::stateFolder() + QStringLiteral("/history.jsonl");
}

QString UpdateHistory::path() const
{
    return m_path;
}

QStringList UpdateHistory::recordKeys()
{
    return { QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("frontEnd"),
        QStringLiteral("link"), QStringLiteral("modelName"), QStringLiteral("modelCode"),
        QStringLiteral("serialNumber"), QStringLiteral("versionBefore"), QStringLiteral("versionOffered"),
        QStringLiteral("versionAfter"), QStringLiteral("imageSize"), QStringLiteral("imageSha256"),
        QStringLiteral("imageSource"), QStringLiteral("outcome"), QStringLiteral("fault"),
        QStringLiteral("message") };
}

QString UpdateHistory::timeStamp(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

bool UpdateHistory::append(const QJsonObject &record) const
{
    QJsonObject normal;
    const QString sizeKey = QStringLiteral("imageSize");
    for (const QString &key : recordKeys()) {
        const QJsonValue value = record.value(key);
        if (key == sizeKey)
            normal.insert(key, value.isDouble() ? value.toDouble() : 0.0);
        else
            normal.insert(key, value.isString() ? value.toString() : QString());
    }
    const QByteArray line = QJsonDocument(normal).toJson(QJsonDocument::Compact);

    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcUpdateHistory).noquote() << "cannot create the folder of" << m_path;
        return false;
    }
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        qCInfo(lcUpdateHistory).noquote() << "history is locked; writing anyway:" << m_path;

    QList<QByteArray> kept = lines(m_path);
    kept.append(line);
    const int drop = std::max(0, int(kept.size()) - maxRecords);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcUpdateHistory).noquote() << "cannot write" << m_path << ":" << file.errorString();
        return false;
    }
    // Serial numbers are in it: the owner's alone.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (int i = drop; i < kept.size(); ++i) {
        file.write(kept.at(i));
        file.write("\n");
    }
    if (!file.commit()) {
        qCWarning(lcUpdateHistory).noquote() << "cannot write" << m_path << ":" << file.errorString();
        return false;
    }
    return true;
}

QList<QJsonObject> UpdateHistory::records() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseRecords(file.readAll());
}

QList<QJsonObject> UpdateHistory::parseRecords(const QByteArray &contents)
{
    QList<QJsonObject> result;
    const QList<QByteArray> all = lines(contents);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(*it, &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            result.append(document.object());
    }
    return result;
}
