/*
 * Drives FileOffer, an OfferSource built from a firmware image held in memory. Each request for a
 * lens is answered later, through the event loop, by an offered signal and an imageArrived signal.
 * The offered record takes its model from the image header, and imageArrived carries the bytes and
 * their SHA-256 hex digest. The tests check the offered fields, the nickname chosen for
 * short-header lenses, that a digest given to the constructor is used as it is, and that forget
 * drops an answer still pending.
 */
#include <QSignalSpy>
#include <QtTest>

#include "catalogue/lenscatalogue.h"
#include "protocol/sha256.h"
#include "session/fileoffer.h"

namespace {

const QString kModel = QStringLiteral("AF 85mm F1.8 FILE");

// An image whose long header field names `model`.
QByteArray imageFor(const QString &model)
{
    // 200 filler bytes with the model name written over bytes 32 to 63. Here the 17-byte UTF-8
    // name gets 15 zero bytes of padding, so the name must fit in 32 bytes.
    QByteArray image(200, 'x');
    QByteArray name = model.toUtf8();
    name.append(QByteArray(32 - name.size(), '\0'));
    image.replace(32, 32, name);
    return image;
}

// A HID lens of kModel in which only the model code varies; that code decides which header field
// is read.
LensRecord lens(const QString &code)
{
    LensRecord record;
    record.link = LensRecord::Link::Hid;
    record.modelName = kModel;
    record.modelCode = code;
    record.version = QStringLiteral("v1.0.0");
    return record;
}

} // namespace

class tst_FileOffer : public QObject
{
    Q_OBJECT

private slots:
    void digestOfKnownBytes();
    void offersWhatTheHeaderSays();
    void computesTheDigestItself();
    void keepsTheDigestGiven();
    void forgottenRequestStaysQuiet();
};

void tst_FileOffer::digestOfKnownBytes()
{
    // The SHA-256 values for "abc" and for no input, checked first because the later tests depend
    // on the digest being right.
    QCOMPARE(Sha256::hex(QByteArrayLiteral("abc")),
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QCOMPARE(Sha256::hex(QByteArray()),
        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

void tst_FileOffer::offersWhatTheHeaderSays()
{
    const QByteArray image = imageFor(kModel);
    FileOffer source(QStringLiteral("/tmp/fw.bin"), image, QStringLiteral("V2.0.0"));
    QList<OfferSource::Offer> offered;
    connect(&source, &OfferSource::offered, this,
        [&offered](const OfferSource::Offer &offer) { offered.append(offer); });
    source.request(lens(QStringLiteral("SIM85")));
    QTRY_COMPARE(offered.size(), 1);
    QCOMPARE(offered.first().model, kModel);
    // The constructor was given V2.0.0, and the offer carries it in lower case.
    QCOMPARE(offered.first().version, QStringLiteral("v2.0.0"));
    QCOMPARE(offered.first().source, QStringLiteral("/tmp/fw.bin"));
    // An ordinary code such as SIM85 gets no nickname.
    QVERIFY(offered.first().nickname.isEmpty());

    // A short-header lens: the nickname selects the narrower field.
    const QString shortCode = LensCatalogue::shortHeaderNicknames().first();
    source.request(lens(shortCode));
    QTRY_COMPARE(offered.size(), 2);
    // The same source answers again, and each request brings its own offer.
    QCOMPARE(offered.last().nickname, shortCode);
}

void tst_FileOffer::computesTheDigestItself()
{
    const QByteArray image = imageFor(kModel);
    FileOffer source(QStringLiteral("/tmp/fw.bin"), image, QStringLiteral("v2.0.0"));
    QSignalSpy arrived(&source, &OfferSource::imageArrived);
    source.request(lens(QStringLiteral("SIM85")));
    QTRY_COMPARE(arrived.size(), 1);
    QCOMPARE(arrived.first().at(0).toByteArray(), image);
    // With no digest given, the source hashes the image itself.
    QCOMPARE(arrived.first().at(1).toString(), Sha256::hex(image));
}

void tst_FileOffer::keepsTheDigestGiven()
{
    // Computed once by the caller that read the file: not again here.
    const QString given(64, QLatin1Char('0'));
    // Sixty-four zeros are not the image's digest, so seeing them again shows the given value is
    // passed on without being recomputed.
    FileOffer source(QStringLiteral("/tmp/fw.bin"), imageFor(kModel), QStringLiteral("v2.0.0"), given);
    QSignalSpy arrived(&source, &OfferSource::imageArrived);
    source.request(lens(QStringLiteral("SIM85")));
    QTRY_COMPARE(arrived.size(), 1);
    QCOMPARE(arrived.first().at(1).toString(), given);
}

void tst_FileOffer::forgottenRequestStaysQuiet()
{
    FileOffer source(QStringLiteral("/tmp/fw.bin"), imageFor(kModel), QStringLiteral("v2.0.0"));
    int offered = 0;
    connect(&source, &OfferSource::offered, this, [&offered] { ++offered; });
    QSignalSpy arrived(&source, &OfferSource::imageArrived);
    source.request(lens(QStringLiteral("SIM85")));
    // forget drops the answer that is still pending for the first request.
    source.forget();
    // A later request's answer comes; the forgotten one never does.
    source.request(lens(QStringLiteral("SIM85")));
    QTRY_COMPARE(arrived.size(), 1);
    // Exactly one offer and one image arrive, both from the second request.
    QCOMPARE(offered, 1);
}

QTEST_GUILESS_MAIN(tst_FileOffer)

#include "tst_fileoffer.moc"
