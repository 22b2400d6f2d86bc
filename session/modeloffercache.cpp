/*
 * Shares one offer source among many lenses, keeping answers per model code. request() and
 * fetchImage() answer from the cache when they can; otherwise they queue a waiter and call pump().
 * pump() asks the source about the first waiter that lacks an offer or an image. m_busy holds
 * further asks until onOffered, onImage or onFailed has served every waiter of that model.
 */
#include "modeloffercache.h"

#include "cachedoffer.h"

#include <QTimer>

ModelOfferCache::ModelOfferCache(OfferSource *source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
    connect(m_source, &OfferSource::offered, this, &ModelOfferCache::onOffered);
    connect(m_source, &OfferSource::imageArrived, this, &ModelOfferCache::onImage);
    connect(m_source, &OfferSource::failed, this, &ModelOfferCache::onFailed);
}

// The server's offer depends on the model only; a lens volume and a HID
// lens of one model share it.
QString ModelOfferCache::keyFor(const LensRecord &lens)
{
    return lens.modelCode;
}

void ModelOfferCache::request(CachedOffer *client, const LensRecord &lens)
{
    // A client has at most one waiter; any earlier one is dropped first.
    cancel(client);
    const Entry entry = m_entries.value(keyFor(lens));
    if (entry.hasOffer) {
        client->deliverOffer(entry.offer);
        // Nothing to fetch: the image the session asks for next is here.
        if (!entry.image.isEmpty())
            client->deliverImage(entry.image, entry.sha256);
        return;
    }
    // With wantsImage false, the waiter leaves as soon as the offer arrives.
    m_waiters.append({ client, lens, false });
    pump();
}

void ModelOfferCache::fetchImage(CachedOffer *client, const LensRecord &lens)
{
    const Entry entry = m_entries.value(keyFor(lens));
    if (!entry.image.isEmpty()) {
        client->deliverImage(entry.image, entry.sha256);
        return;
    }
    for (Waiter &waiter : m_waiters) {
        // A client already waiting for its offer is marked to wait for the image too, rather than
        // being queued twice.
        if (waiter.client == client) {
            waiter.wantsImage = true;
            pump();
            return;
        }
    }
    m_waiters.append({ client, lens, true });
    pump();
}

void ModelOfferCache::cancel(CachedOffer *client)
{
    for (int i = m_waiters.size() - 1; i >= 0; --i) {
        // Waiters whose client has gone are swept out in the same pass.
        if (m_waiters.at(i).client == client || m_waiters.at(i).client.isNull())
            m_waiters.removeAt(i);
    }
}

void ModelOfferCache::pump()
{
    // The source takes one request at a time; the next waiter is served once the current one
    // finishes.
    if (m_busy)
        return;
    for (const Waiter &waiter : qAsConst(m_waiters)) {
        const QString key = keyFor(waiter.lens);
        const Entry entry = m_entries.value(key);
        if (!entry.hasOffer) {
            m_busy = true;
            m_sourceModel = key;
            m_sourceLens = waiter.lens;
            m_source->request(waiter.lens);
            return;
        }
        if (waiter.wantsImage && entry.image.isEmpty()) {
            m_busy = true;
            // The source fetches the image of the lens it was last asked about. For another model,
            // that model's offer is marked missing and asked for again, so the image is fetched
            // after it arrives.
            if (m_sourceModel != key) {
                // The source holds another model's offer: asked again first.
                m_sourceModel = key;
                m_sourceLens = waiter.lens;
                m_entries[key].hasOffer = false;
                m_source->request(waiter.lens);
                return;
            }
            m_source->fetchImage();
            return;
        }
    }
}

void ModelOfferCache::onOffered(const OfferSource::Offer &offer)
{
    Entry &entry = m_entries[m_sourceModel];
    entry.hasOffer = true;
    entry.offer = offer;
    bool wanted = false;
    for (int i = m_waiters.size() - 1; i >= 0; --i) {
        const Waiter &waiter = m_waiters.at(i);
        if (keyFor(waiter.lens) != m_sourceModel)
            continue;
        if (waiter.client)
            waiter.client->deliverOffer(offer);
        wanted = wanted || waiter.wantsImage;
        // Offer-only waiters leave now; those wanting the image stay until onImage.
        if (!waiter.wantsImage)
            m_waiters.removeAt(i);
    }
    // Some waiter wants the image, so the source stays busy and is asked for it straight away.
    if (wanted && entry.image.isEmpty()) {
        m_source->fetchImage();
        return;
    }
    // A source that hands its image over right behind the offer (a file)
    // does so before the next model is asked about.
    QTimer::singleShot(0, this, [this] {
        if (!m_busy)
            return;
        m_busy = false;
        pump();
    });
}

void ModelOfferCache::onImage(const QByteArray &image, const QString &sha256)
{
    ++m_imagesFetched;
    m_entries[m_sourceModel].image = image;
    m_entries[m_sourceModel].sha256 = sha256;
    for (int i = m_waiters.size() - 1; i >= 0; --i) {
        const Waiter &waiter = m_waiters.at(i);
        if (keyFor(waiter.lens) != m_sourceModel)
            continue;
        if (waiter.client)
            waiter.client->deliverImage(image, sha256);
        // Every waiter of the model leaves with the image, whether or not it asked for it.
        m_waiters.removeAt(i);
    }
    m_busy = false;
    pump();
}

void ModelOfferCache::onFailed(OfferSource::Failure failure, const QString &detail)
{
    for (int i = m_waiters.size() - 1; i >= 0; --i) {
        const Waiter &waiter = m_waiters.at(i);
        if (keyFor(waiter.lens) != m_sourceModel)
            continue;
        if (waiter.client)
            waiter.client->deliverFailure(failure, detail);
        m_waiters.removeAt(i);
    }
    // The source drops the failed request. With the model cleared and no entry stored, a later ask
    // for the same model goes to the source afresh.
    m_source->forget();
    m_sourceModel.clear();
    m_busy = false;
    pump();
}
