/*
 * Offers one in-memory image for any lens without asking a server. request() builds the offer from
 * the image header and the user's version, then emits the offer and the image together on the next
 * event-loop pass. A generation counter, moved by each request() and forget(), drops answers
 * already queued.
 */
#include "fileoffer.h"

#include "catalogue/lenscatalogue.h"
#include "protocol/imageheader.h"
#include "protocol/sha256.h"

#include <QTimer>

FileOffer::FileOffer(const QString &path, const QByteArray &image, const QString &version,
    const QString &sha256, QObject *parent)
    : OfferSource(parent)
    , m_path(path)
    , m_image(image)
    , m_sha256(sha256.isEmpty() ? Sha256::hex(image) : sha256)
    , m_version(version.toLower())
{
}

void FileOffer::request(const LensRecord &lens)
{
    Offer offer;
    // Models that use short-header nicknames pass their model code as the nickname to modelName(),
    // along with the image.
    if (LensCatalogue::shortHeaderNicknames().contains(lens.modelCode))
        offer.nickname = lens.modelCode;
    // The image is taken for what its header says.
    offer.model = ImageHeader::modelName(m_image, offer.nickname);
    offer.version = m_version;
    offer.source = m_path;
    const quint64 generation = ++m_generation;
    // Answered later, as a server would: the caller is not re-entered.
    QTimer::singleShot(0, this, [this, offer, generation] {
        if (generation != m_generation)
            return;
        emit offered(offer);
        emit imageArrived(m_image, m_sha256);
    });
}

void FileOffer::forget()
{
    ++m_generation;
}
