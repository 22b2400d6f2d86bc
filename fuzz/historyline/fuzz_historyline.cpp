// The history file as lens-update history and the window read it, parsed
// from memory: any bytes, one record a line.
//
// Every record returned is a JSON object of a line of its own, never more
// than the lines there are; a good record appended after the input is read
// back first (newest first), whatever stood before it.
#include "fuzz/common/fuzzsupport.h"

#include "session/updatehistory.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

namespace {

QJsonObject g_last;
QByteArray g_lastLine;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    // A well-formed record, as the reader keeps only those.
    for (const QString &key : UpdateHistory::recordKeys())
        g_last.insert(key, key == QLatin1String("imageSize") ? QJsonValue(1024.0) : QJsonValue(key));
    g_last.insert(QStringLiteral("start"), QStringLiteral("2026-01-01T00:00:00.000Z"));
    g_last.insert(QStringLiteral("end"), QStringLiteral("2026-01-01T00:01:00.000Z"));
    g_last.insert(QStringLiteral("outcome"), QStringLiteral("succeeded"));
    g_lastLine = QJsonDocument(g_last).toJson(QJsonDocument::Compact);
    g_last = UpdateHistory::normalized(g_last);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray contents(reinterpret_cast<const char *>(data), int(size));
    const QList<QJsonObject> records = UpdateHistory::parseRecords(contents);
    FUZZ_CHECK(records.size() <= contents.count('\n') + 1, "more records than lines");

    const QList<QJsonObject> after = UpdateHistory::parseRecords(contents + '\n' + g_lastLine + '\n');
    FUZZ_CHECK(!after.isEmpty() && after.first() == g_last, "the newest record is not read first");
    FUZZ_CHECK(after.size() == records.size() + 1, "a record after the input changed what the input holds");
    return 0;
}
