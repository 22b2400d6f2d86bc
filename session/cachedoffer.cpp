/*
 * Hands one lens's requests to the shared per-model cache and passes the cache's answers back as
 * this source's signals. Each delivery is queued to the event loop along with the generation that
 * was current when the cache called. It is dropped if request() or forget() has moved that
 * generation on in the meantime.
 */
#include "cachedoffer.h"

#include "modeloffercache.h"

#include <QTimer>

CachedOffer::CachedOffer(ModelOfferCache *cache, QObject *parent)
    : OfferSource(parent)
    , m_cache(cache)
{
}

CachedOffer::~CachedOffer()
{
    // Removes any entry of this client that is still waiting in the cache.
    m_cache->cancel(this);
}

void CachedOffer::request(const LensRecord &lens)
{
    // The generation moves first, so an answer still queued for the previous lens is dropped.
    ++m_generation;
    m_lens = lens;
    m_cache->request(this, lens);
}

void CachedOffer::forget()
{
    ++m_generation;
    m_cache->cancel(this);
}

void CachedOffer::fetchImage()
{
    m_cache->fetchImage(this, m_lens);
}

void CachedOffer::deliverOffer(const OfferSource::Offer &offer)
{
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, offer, generation] {
        if (generation == m_generation)
            emit offered(offer);
    });
}

void CachedOffer::deliverImage(const QByteArray &image, const QString &sha256)
{
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, image, sha256, generation] {
        if (generation == m_generation)
            emit imageArrived(image, sha256);
    });
}

void CachedOffer::deliverFailure(OfferSource::Failure failure, const QString &detail)
{
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, failure, detail, generation] {
        if (generation == m_generation)
            emit failed(failure, detail);
    });
}
