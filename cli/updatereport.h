#pragma once

#include "protocol/lensrecord.h"
#include "session/updatesession.h"

#include <QString>

// The one object `update --json` prints at the end: the lens, the versions
// from and to, how it ended and the fault's stable name.
class UpdateReport
{
public:
    // "succeeded", "leftAlone", "refused", "failed", "interrupted", "noLens"
    // or "serverUnreachable"; `wrote` when the update had begun.
    static QString outcome(int exitCode, UpdateSession::Fault fault, bool wrote);
    static QString jsonText(const LensRecord &lens, const QString &offeredVersion, const QString &outcome,
        UpdateSession::Fault fault);
};
