#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// How the session reaches a lens volume: who the lens on it says it is, read
// afresh from its information file, and the write of Fw.dat with the wait
// for the lens to take it.
class UdiskAccess : public QObject
{
    Q_OBJECT

public:
    struct Identity
    {
        bool found = false;
        QString modelName;
        QString version;
        QString volumeId; // tells a volume mounted later at the same path from this one
    };

    // How a write ended.
    // SeveralLenses: another lens volume was found at the write; nothing written.
    // LensChanged: the volume was no longer the lens checked; nothing named Fw.dat.
    enum Result { Taken, NotTaken, WriteFailed, LensGone, SeveralLenses, LensChanged };
    Q_ENUM(Result)

    explicit UdiskAccess(QObject *parent = nullptr);

    virtual Identity identify(const QString &root) = 0;
    // Ends with written(); called once per update.
    virtual void write(const QByteArray &image, const QString &root) = 0;
    // Stops the write under way between two pieces: no partial file stays
    // and none is named Fw.dat. A whole image already named stays.
    virtual void stopWrite() { }
    // Why the last write failed, in the volume's words (no room, read-only).
    virtual QString lastError() const { return QString(); }

signals:
    void written(UdiskAccess::Result result);
    // Bytes of Fw.dat on the volume while it is written.
    void writeProgress(qint64 written, qint64 total);
};
