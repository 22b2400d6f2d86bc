#pragma once

#include "offersource.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class CachedOffer;

// One offer and one image per lens model for a whole run, shared by the
// sources of many lenses: the first lens of a model asks the real source,
// every later one of that model gets the same answer without a second query
// or download. The real source is asked one thing at a time. A failure is
// not kept: the next lens of the model asks again.
class ModelOfferCache : public QObject
{
    Q_OBJECT

public:
    // `source` is not owned.
    explicit ModelOfferCache(OfferSource *source, QObject *parent = nullptr);

    void request(CachedOffer *client, const LensRecord &lens);
    void fetchImage(CachedOffer *client, const LensRecord &lens);
    void cancel(CachedOffer *client);

    // Images the real source handed over so far (downloads, for a server).
    int imagesFetched() const { return m_imagesFetched; }

private:
    struct Entry
    {
        bool hasOffer = false;
        OfferSource::Offer offer;
        QByteArray image;
        QString sha256; // of the image, as it arrived
    };
    struct Waiter
    {
        QPointer<CachedOffer> client;
        LensRecord lens;
        bool wantsImage = false;
    };

    static QString keyFor(const LensRecord &lens);
    void pump();
    void onOffered(const OfferSource::Offer &offer);
    void onImage(const QByteArray &image, const QString &sha256);
    void onFailed(OfferSource::Failure failure, const QString &detail);

    OfferSource *m_source;
    QHash<QString, Entry> m_entries;
    QList<Waiter> m_waiters;
    QString m_sourceModel; // the model the source holds an offer for, or is asked about
    LensRecord m_sourceLens;
    bool m_busy = false; // a query or a download is under way
    int m_imagesFetched = 0;
};
