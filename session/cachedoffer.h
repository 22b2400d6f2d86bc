#pragma once

#include "offersource.h"

class ModelOfferCache;

// The offer source of one lens among many: answered from the run's
// per-model cache, with the same rules as any source (one request at a
// time, nothing arrives after forget()).
class CachedOffer : public OfferSource
{
    Q_OBJECT

public:
    explicit CachedOffer(ModelOfferCache *cache, QObject *parent = nullptr);
    ~CachedOffer() override;

    void request(const LensRecord &lens) override;
    void forget() override;
    void fetchImage() override;
    bool fetchesOnRequest() const override { return true; }

    // From the cache; handed on later, never inside the caller's call.
    void deliverOffer(const OfferSource::Offer &offer);
    void deliverImage(const QByteArray &image, const QString &sha256);
    void deliverFailure(OfferSource::Failure failure, const QString &detail);

private:
    ModelOfferCache *m_cache;
    LensRecord m_lens;
    quint64 m_generation = 0;
};
