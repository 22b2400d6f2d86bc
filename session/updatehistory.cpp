/*
 * Keeps the update history as a JSON-lines file that every write reads whole and rewrites whole.
 * append() and complete() both go through write(), which trims the record to the record keys,
 * reads the kept lines under a lock file, replaces the same attempt's started record or adds the
 * line, drops the oldest beyond maxRecords and commits. Reading checks each line with
 * isWellFormed() and returns normalized() records, newest first.
 */
#include "updatehistory.h"

#include "updatesession.h"

#include "program/statefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLockFile>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QSaveFile>

#include <algorithm>

Q_LOGGING_CATEGORY(lcUpdateHistory, "lens.history")

namespace {

// A second program appending at the same moment waits at most this long.
constexpr int kLockWaitMs = 1000;

// Blank or whitespace-only lines are dropped, so a trailing newline is neither a record nor a
// skipped line; kept lines are not trimmed.
QList<QByteArray> lines(const QByteArray &contents)
{
    QList<QByteArray> result;
    for (const QByteArray &line : contents.split('\n')) {
        if (!line.trimmed().isEmpty())
            result.append(line);
    }
    return result;
}

// A missing or unreadable file reads as no lines, so the first write creates the history with its
// one record.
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
    return StateFolder::path() + QStringLiteral("/history.jsonl");
}

QString UpdateHistory::path() const
{
    return m_path;
}

// write(), isWellFormed() and normalized() all walk this list, so a key added here is written,
// checked and read alike.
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
    return write(record, false);
}

bool UpdateHistory::complete(const QJsonObject &record) const
{
    return write(record, true);
}

bool UpdateHistory::write(const QJsonObject &record, bool replaceStarted) const
{
    // Exactly the record keys: an imageSize that is not a number becomes 0, any other non-string
    // value becomes an empty string, and keys outside the list are dropped.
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
    // The lock only makes writers take turns: if it cannot be had within kLockWaitMs the write
    // goes on without it; a lock that was taken is released when lock leaves scope.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        qCInfo(lcUpdateHistory).noquote() << "history is locked; writing anyway:" << m_path;

    QList<QByteArray> kept = lines(m_path);
    // The record of the attempt as it started: the same start and front
    // end, no end yet. Newest first, as another program may have written since.
    int replaced = -1;
    // Only complete() searches; a line that does not parse reads as an empty object and never
    // matches.
    for (int i = kept.size() - 1; replaceStarted && i >= 0; --i) {
        const QJsonObject old = QJsonDocument::fromJson(kept.at(i)).object();
        if (old.value(QLatin1String("start")) == normal.value(QLatin1String("start"))
            && old.value(QLatin1String("frontEnd")) == normal.value(QLatin1String("frontEnd"))
            && old.value(QLatin1String("end")).toString().isEmpty()) {
            replaced = i;
            break;
        }
    }
    if (replaced >= 0)
        kept[replaced] = line;
    else
        kept.append(line);
    // The oldest lines are left out so that at most maxRecords remain: 1000 kept plus one appended
    // gives a drop of 1, which skips the first line.
    const int drop = std::max(0, int(kept.size()) - maxRecords);
    // QSaveFile replaces the history only at commit(), so a failed write leaves the old file as it
    // was.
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

QStringList UpdateHistory::outcomes()
{
    // The session's words, so that a new one is read as soon as it is written.
    // "unknown": written as the update started, its end never recorded.
    QStringList words { QStringLiteral("unknown") };
    // Repeats are skipped: ServerUnreachable and Offline both give serverUnreachable, which is
    // listed once.
    const QMetaEnum faults = QMetaEnum::fromType<UpdateSession::Fault>();
    for (int i = 0; i < faults.keyCount(); ++i) {
        const QString word = UpdateSession::outcomeName(UpdateSession::Fault(faults.value(i)));
        if (!words.contains(word))
            words << word;
    }
    return words;
}

bool UpdateHistory::isWellFormed(const QJsonObject &record)
{
    // A record says at least when it began and how it ended.
    const QJsonValue start = record.value(QStringLiteral("start"));
    // An empty start, which is how write() stores a missing one, fails here.
    if (!start.isString() || !QDateTime::fromString(start.toString(), Qt::ISODateWithMs).isValid())
        return false;
    if (!outcomes().contains(record.value(QStringLiteral("outcome")).toString()))
        return false;
    const QString sizeKey = QStringLiteral("imageSize");
    for (const QString &key : recordKeys()) {
        const QJsonValue value = record.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        // Present values must be strings, or for imageSize a number not below zero; keys outside
        // recordKeys() are not checked.
        if (key == sizeKey ? !value.isDouble() || value.toDouble() < 0 : !value.isString())
            return false;
    }
    return true;
}

QJsonObject UpdateHistory::normalized(const QJsonObject &record)
{
    QJsonObject result;
    const QString sizeKey = QStringLiteral("imageSize");
    const QString faultKey = QStringLiteral("fault");
    // Keys beyond recordKeys() are left out; an imageSize that is missing or not a number reads as
    // 0, and so as null.
    for (const QString &key : recordKeys()) {
        const QJsonValue value = record.value(key);
        // Written as "" (or 0 bytes, or the fault "None" of a success) when
        // there was nothing to say.
        const bool unknown = key == sizeKey
            ? value.toDouble() <= 0
            : (value.toString().isEmpty() || (key == faultKey && value.toString() == QLatin1String("None")));
        result.insert(key, unknown ? QJsonValue(QJsonValue::Null) : value);
    }
    return result;
}

QList<QJsonObject> UpdateHistory::records(int *skipped) const
{
    // Zeroed first, so a file that cannot be opened reports nothing skipped.
    if (skipped)
        *skipped = 0;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseRecords(file.readAll(), skipped);
}

QList<QJsonObject> UpdateHistory::parseRecords(const QByteArray &contents, int *skipped)
{
    QList<QJsonObject> result;
    int bad = 0;
    const QList<QByteArray> all = lines(contents);
    // The file holds the newest last, so walking it backward gives newest first.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(*it, &error);
        if (error.error == QJsonParseError::NoError && document.isObject() && isWellFormed(document.object()))
            result.append(normalized(document.object()));
        else
            ++bad;
    }
    if (skipped)
        *skipped = bad;
    return result;
}
