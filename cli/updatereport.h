#pragma once

#include "protocol/lensrecord.h"
#include "session/updatesession.h"

#include <QString>

// The one object `update --json` prints at the end: the lens, the versions
// from and to, how it ended and the fault's stable name.
class UpdateReport
{
public:
    // UpdateSession::outcomeName() of the fault, as the history says it;
    // without one "succeeded", "leftAlone", "refused" or "failed" by the
    // exit code; `wrote` when the update had begun.
    static QString outcome(int exitCode, UpdateSession::Fault fault, bool wrote);
    // `reason` says more than the fault's sentence (why the server was not
    // reached); empty: the sentence.
    static QString jsonText(const LensRecord &lens, const QString &offeredVersion, const QString &outcome,
        UpdateSession::Fault fault, const QString &reason = QString());
    // An update cut short before the end command, at `percent` of an image
    // of `imageSize` bytes: the lens keeps `version`.
    static QString transferStopped(double percent, qint64 imageSize, const QString &version);
};
