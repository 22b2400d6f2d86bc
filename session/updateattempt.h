#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One update attempt as it is kept in the history: who the lens was, what
// was offered, how it ended.
struct UpdateAttempt
{
    QDateTime start;
    QDateTime end;
    QString frontEnd; // "window" or "terminal", set by the view
    QString link; // "hid" or "udisk"
    QString modelName;
    QString modelCode;
    QString serialNumber;
    QString versionBefore;
    QString versionOffered;
    QString versionAfter;
    qint64 imageSize = 0;
    QString imageSha256; // lower-case hex
    QString imageSource; // server URL or local file path
    QString outcome; // UpdateSession::outcomeName()
    QString fault; // the fault's key name, "None" on success
    QString message; // the fault's sentence in English; empty on success

    QJsonObject toJson() const;
};
Q_DECLARE_METATYPE(UpdateAttempt)
