#pragma once

#include "protocol/lensrecord.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Where the firmware offered for a lens comes from: the server, or an image
// file. One request at a time; forget() drops it, and nothing asked for
// before arrives after that.
class OfferSource : public QObject
{
    Q_OBJECT

public:
    // What the source says about the latest firmware for one lens.
    struct Offer
    {
        QString model; // the model name the source names
        QString nickname; // selects the image header layout
        QString version; // lower case
        QString releaseNotes; // plain text
        QString source; // where the image comes from (URL or file path)
        qint64 size = -1; // of the image, when the source names it before fetching it
    };

    enum Failure { Unreachable, NoFirmware, DownloadFailed };
    Q_ENUM(Failure)

    explicit OfferSource(QObject *parent = nullptr);

    virtual void request(const LensRecord &lens) = 0;
    virtual void forget() = 0;
    // The image of the offer, for a source that fetches it only when asked.
    virtual void fetchImage() { }
    // The image comes only after fetchImage(), not with the offer.
    virtual bool fetchesOnRequest() const { return false; }

signals:
    void offered(const OfferSource::Offer &offer);
    // sha256: the image's lower-case hex SHA-256 (Sha256::hex()), computed
    // once by the source where the image arrived; the session does not hash.
    // Bytes of the image received so far; total -1 when not known.
    void imageProgress(qint64 received, qint64 total);
    void imageArrived(const QByteArray &image, const QString &sha256);
    void failed(OfferSource::Failure failure, const QString &detail);
};
