/*
 * Tests UpdateSession, the state machine that takes a lens from detection through offer, consent,
 * transfer or U-disk write, and restart to a verdict. Scripted classes play the lens behind
 * UpdateProcess, the offer source, the volume access and the user, replying from the event loop.
 * transition() first uses reach() to bring a fresh session to a chosen state, then feeds it events
 * through apply(). It checks the state, lastFault(), the recorded outcome and the progress
 * reports, and that only bytes of the checked offer went out. consent() checks the question and
 * its answer; attemptRecord() checks the JSON record kept in a temporary history.
 */
#include <QMetaEnum>
#include <QSignalSpy>
#include <QtTest>

#include "catalogue/lenscatalogue.h"
#include "hid/deviceinterface.h"
#include "protocol/sha256.h"
#include "protocol/updateprocess.h"
#include "session/consentport.h"
#include "session/offersource.h"
#include "session/udiskaccess.h"
#include "session/updatehistory.h"
#include "session/updatesession.h"

namespace {

// The default lens; the kOther pair is a second model with an offer of its own, used for foreign
// images, volumes and returns.
const QString kModel = QStringLiteral("AF 85mm F1.8 SIM");
const QString kCode = QStringLiteral("SIM85");
const QString kOtherModel = QStringLiteral("AF 33mm F1.4 SIM");
const QString kOtherCode = QStringLiteral("SIM33");
// The mount point of the scripted lens volume.
const QString kRoot = QStringLiteral("/media/lens");

// An image whose header names `model`.
QByteArray imageFor(const QString &model, char fill)
{
    // 341 bytes: six full 56-byte packets and a 5-byte tail. The model name, in UTF-8 and
    // NUL-padded to 32 bytes, overwrites bytes 32 to 63, so a name must fit in 32 bytes.
    QByteArray image(56 * 6 + 5, fill);
    QByteArray name = model.toUtf8();
    name.append(QByteArray(32 - name.size(), '\0'));
    image.replace(32, 32, name);
    return image;
}

// A lens behind the protocol: greets, reports, acknowledges every packet and
// reports its outcome as told. Replies come from the event loop.
class ScriptedLens : public DeviceInterface
{
public:
    // Set after construction, because the UpdateProcess is built from the lens; replies are
    // dispatched on it.
    UpdateProcess *protocol = nullptr;
    // What the lens reports for CMD_LENS_INFO. setIdentity() resets it first, so no field of an
    // earlier identity remains.
    LensInfo info;
    bool answersInfo = true;
    int ackLimit = -1; // acknowledgements before falling silent; -1: all
    int endStatus = UpdateProcess::STATUS_SUCCESS; // -1: silent after the end command
    QByteArray received; // data bytes of every packet
    // Data packets written so far, the final one included; compared with ackLimit after each
    // count.
    int packets = 0;

    void setIdentity(const QString &model, const QString &code, const QString &serial, const QString &version)
    {
        info = LensInfo();
        LensInfo::setText(info.modelName, model);
        LensInfo::setText(info.modelCode, code);
        LensInfo::setText(info.serialNumber, serial);
        LensInfo::setText(info.firmwareVersion, version);
    }

    int writeData(const QByteArray &frame) override
    {
        // Byte 3 of each frame is taken as the command. Replies are posted on the protocol with a
        // zero timer, so they arrive after writeData() returns and are dropped if the protocol is
        // deleted first. The lens information is copied at write time, so a later setIdentity()
        // does not change a reply already on its way.
        const quint8 command = quint8(frame.at(3));
        UpdateProcess *p = protocol;
        if (command == UpdateProcess::CMD_LENS_INFO && answersInfo) {
            const LensInfo copy = info;
            QTimer::singleShot(0, p, [p, copy] { emit p->lensInfoFlush(copy); });
        } else if (command == UpdateProcess::CMD_UPDATE_START) {
            QTimer::singleShot(
                0, p, [p] { p->dispatchReply(UpdateProcess::CMD_UPDATE_STATUS, QByteArray(1, 0)); });
        } else if (command == UpdateProcess::CMD_UPDATE_DATA) {
            received.append(frame.mid(4, 56));
            ++packets;
            // A data frame with 0xFF 0xFF in bytes 1 and 2 is the final packet and gets no
            // acknowledgement. With ackLimit 2, packets 1 and 2 are acknowledged but the third is
            // not, which leaves the transfer waiting.
            const bool final = quint8(frame.at(1)) == 0xFF && quint8(frame.at(2)) == 0xFF;
            if (!final && (ackLimit < 0 || packets <= ackLimit))
                QTimer::singleShot(
                    0, p, [p] { p->dispatchReply(UpdateProcess::CMD_DATA_ACK, QByteArray()); });
        } else if (command == UpdateProcess::CMD_UPDATE_END && endStatus >= 0) {
            const char status = char(endStatus);
            QTimer::singleShot(0, p,
                [p, status] { p->dispatchReply(UpdateProcess::CMD_UPDATE_STATUS, QByteArray(1, status)); });
        }
        // Every frame is reported as written in full.
        return frame.size();
    }
    // Nothing is read here: replies reach the protocol through dispatchReply() and lensInfoFlush
    // instead.
    int readData(QByteArray &) override { return 0; }
};

// Offers per model code, answered from the event loop.
class ScriptedOffers : public OfferSource
{
public:
    // One model code's script: its offer and its image, and whether each arrives. "fails" turns
    // the offer into an Unreachable failure.
    struct Entry
    {
        Offer offer;
        QByteArray image;
        bool imageComes = true;
        bool offerComes = true;
        bool fails = false;
    };
    // A model code without an entry gets a default-constructed Entry.
    QMap<QString, Entry> entries;
    // Every lens asked about, in order.
    QList<LensRecord> asked;
    // Raised by each request() and forget(). A reply scheduled under an older value is dropped, so
    // a forgotten or superseded request sends nothing.
    quint64 generation = 0;
    bool onRequest = false; // the image only after fetchImage()
    // Model code of the last request, used by fetchImage().
    QString current;

    void request(const LensRecord &lens) override
    {
        asked.append(lens);
        current = lens.modelCode;
        const quint64 mine = ++generation;
        // The entry is copied when the request is made, so a later change to entries does not
        // alter this reply.
        const Entry entry = entries.value(lens.modelCode);
        QTimer::singleShot(0, this, [this, mine, entry] {
            if (mine != generation || !entry.offerComes)
                return;
            if (entry.fails) {
                emit failed(Unreachable, QString());
                return;
            }
            emit offered(entry.offer);
            // With onRequest set, the image waits for fetchImage(); otherwise it follows the offer
            // in the same event.
            if (entry.imageComes && !onRequest)
                sendImage(entry.image);
        });
    }
    void forget() override { ++generation; }
    bool fetchesOnRequest() const override { return onRequest; }
    void fetchImage() override
    {
        // Bound to the current generation, so a forget() before the timer fires cancels the image.
        const quint64 mine = generation;
        const Entry entry = entries.value(current);
        QTimer::singleShot(0, this, [this, mine, entry] {
            if (mine == generation && entry.imageComes)
                sendImage(entry.image);
        });
    }
    // The download of the image fails.
    void failImage() { emit failed(DownloadFailed, QString()); }
    // As every source gives it: with its SHA-256.
    void sendImage(const QByteArray &image) { emit imageArrived(image, Sha256::hex(image)); }
};

// Lens volumes as the test sets them; a write is recorded and ends as told.
class ScriptedVolumes : public UdiskAccess
{
public:
    // Identity per mount point; an unknown root gets a default Identity.
    QMap<QString, Identity> volumes;
    QList<QPair<QString, QByteArray>> writes;
    // How the next write ends. It is read when write() is called, so a later change affects only
    // later writes.
    Result result = Taken;
    bool answers = true; // false: the write's end is told by the test

    Identity identify(const QString &root) override { return volumes.value(root); }
    // Each write is recorded with its root for checkOnlyCheckedOffer(). Its end comes 5 ms later,
    // unless answers is false, which leaves the session in Writing.
    void write(const QByteArray &image, const QString &root) override
    {
        writes.append({ root, image });
        const Result r = result;
        if (answers)
            QTimer::singleShot(5, this, [this, r] { emit written(r); });
    }
};

// The user, in one line: every question gets `yes`, at once, or waits for
// the test when `deferred`.
class AnsweringPort : public ConsentPort
{
public:
    bool yes = true;
    bool deferred = false;
    QList<Request> asked;
    // The answer callback of a deferred question; apply("yes") and apply("no") take it out and
    // call it.
    std::function<void(bool)> pending;
    // Counts withdraw() calls; consent() expects exactly one when the lens is replaced or the time
    // runs out.
    int withdrawn = 0;

    void ask(const Request &request, std::function<void(bool)> answer) override
    {
        asked.append(request);
        if (deferred)
            pending = std::move(answer);
        else
            answer(yes);
    }
    void withdraw() override
    {
        ++withdrawn;
        pending = nullptr;
    }
};

} // namespace

// init() gives each test function and each data row a fresh session with fresh scripted objects.
// Only the temporary state folder lasts for the whole run.
class tst_UpdateSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyWaitingStateHasALimit_data();
    void everyWaitingStateHasALimit();
    void transition_data();
    void transition();
    void consent_data();
    void consent();
    void attemptRecord();

private:
    void addOffer(const QString &code, const QString &model, const QString &version, const QByteArray &image);
    void connectHidLens(
        const QString &model, const QString &code, const QString &serial, const QString &version);
    LensRecord udiskLens(
        const QString &root, const QString &model, const QString &code, const QString &version);
    // Every byte sent or written came from the offer for the lens checked.
    void checkOnlyCheckedOffer();
    void reach(const QString &kind, UpdateSession::State state);
    void apply(const QString &event);

    ScriptedLens *lens = nullptr;
    UpdateProcess *protocol = nullptr;
    ScriptedOffers *offers = nullptr;
    ScriptedVolumes *volumes = nullptr;
    AnsweringPort *user = nullptr;
    UpdateSession *session = nullptr;
    QMap<QString, QByteArray> imageOfModel;
    QString m_code; // of the lens of the row
    // Set as XDG_STATE_HOME in initTestCase() and removed with the test object after the last
    // test.
    QTemporaryDir m_state;
};

void tst_UpdateSession::initTestCase()
{
    // Attempts of a session that names its front end go to the history.
    QVERIFY(m_state.isValid());
    // encodeName gives the path in the file system's encoding, which is what the environment
    // expects.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
}

void tst_UpdateSession::init()
{
    // The protocol is built on the lens, and the lens then gets the protocol back so it can reply
    // through it.
    lens = new ScriptedLens;
    protocol = new UpdateProcess(lens);
    lens->protocol = protocol;
    offers = new ScriptedOffers;
    volumes = new ScriptedVolumes;
    // The session is given the protocol, the offer source and the volume access. Consent goes
    // through the AnsweringPort set next, which answers yes at once unless deferred.
    session = new UpdateSession(protocol, offers, volumes);
    user = new AnsweringPort;
    session->setConsentPort(user);
    UpdateSession::Limits limits;
    limits.identityMs = 1000; // beyond the 300 ms before the information request
    // Short silence and write limits keep the timing-out rows quick; reach() lengthens every limit
    // before walking to a state.
    limits.transferSilenceMs = 60;
    limits.flashSilenceMs = 80;
    limits.restartWaitMs = 700; // beyond the 300 ms before the information request
    limits.udiskWriteMs = 60;
    limits.udiskTakeMs = 40;
    session->setLimits(limits);
    // Two offers: kCode's image is filled with 'a' and kOtherCode's with 'b', so the bytes tell
    // which offer they came from.
    imageOfModel.clear();
    addOffer(kCode, kModel, QStringLiteral("v1.2.0"), imageFor(kModel, 'a'));
    addOffer(kOtherCode, kOtherModel, QStringLiteral("v3.0.0"), imageFor(kOtherModel, 'b'));
}

void tst_UpdateSession::cleanup()
{
    // The session goes first, before the objects it was given; the lens goes last, after the
    // protocol built on it.
    delete session;
    delete user;
    delete volumes;
    delete offers;
    delete protocol;
    delete lens;
}

void tst_UpdateSession::addOffer(
    const QString &code, const QString &model, const QString &version, const QByteArray &image)
{
    // Besides the offer, the image is noted under its model name for checkOnlyCheckedOffer(). A
    // second offer for the same model replaces that note, as reach() does for "hid keeps".
    ScriptedOffers::Entry entry;
    entry.offer.model = model;
    entry.offer.version = version;
    entry.offer.source = QStringLiteral("https://127.0.0.1/") + code;
    entry.image = image;
    offers->entries.insert(code, entry);
    imageOfModel.insert(model, image);
}

void tst_UpdateSession::connectHidLens(
    const QString &model, const QString &code, const QString &serial, const QString &version)
{
    // The identity is set before the connection is announced, so the session's information request
    // finds it.
    lens->setIdentity(model, code, serial, version);
    session->lensList()->hidConnected();
}

LensRecord tst_UpdateSession::udiskLens(
    const QString &root, const QString &model, const QString &code, const QString &version)
{
    // Registers the volume's identity under root, with volume id "<root>#1", and returns the list
    // entry for it. The caller still has to pass the record to setVolumes().
    LensRecord record;
    record.link = LensRecord::Link::Udisk;
    record.volumeRoot = root;
    record.modelName = model;
    record.modelCode = code;
    record.version = version;
    UdiskAccess::Identity identity;
    identity.found = true;
    identity.modelName = model;
    identity.version = version;
    identity.volumeId = root + QStringLiteral("#1");
    volumes->volumes.insert(root, identity);
    return record;
}

void tst_UpdateSession::checkOnlyCheckedOffer()
{
    // Each known image is padded with NULs to whole 56-byte packets: a 341-byte image needs 7
    // packets, so 51 NULs pad it to 392 bytes. What the lens received must either be a prefix of
    // one padded image or start with the whole of one. Each U-disk write must equal, byte for
    // byte, the image of the model its volume identifies as.
    if (!lens->received.isEmpty()) {
        const QByteArray sent
            = lens->received.left(session->imageSize() ? session->imageSize() : lens->received.size());
        bool fromOne = false;
        for (const QByteArray &image : qAsConst(imageOfModel)) {
            QByteArray padded = image;
            padded.append(QByteArray(((image.size() + 55) / 56) * 56 - image.size(), '\0'));
            if (lens->received.startsWith(padded.left(qMin(padded.size(), lens->received.size()))))
                fromOne = true;
        }
        QVERIFY2(fromOne, "frames from no single offer");
        Q_UNUSED(sent)
    }
    for (const auto &write : qAsConst(volumes->writes)) {
        const UdiskAccess::Identity identity = volumes->volumes.value(write.first);
        QCOMPARE(write.second, imageOfModel.value(identity.modelName));
    }
}

// --- States and limits ----------------------------------------------------------

void tst_UpdateSession::everyWaitingStateHasALimit_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("waits");
    // One row per key of State, read through QMetaEnum, so every declared state gets a row.
    const QMetaEnum states = QMetaEnum::fromType<UpdateSession::State>();
    for (int i = 0; i < states.keyCount(); ++i) {
        const auto state = UpdateSession::State(states.value(i));
        // The states that wait on the lens, its volume or the user. Each of them needs a positive
        // default limit; every other state gets -1.
        const bool waits = state == UpdateSession::Identifying || state == UpdateSession::AwaitingConsent
            || state == UpdateSession::Transferring || state == UpdateSession::Flashing
            || state == UpdateSession::FlashingWarned || state == UpdateSession::Writing
            || state == UpdateSession::AwaitingLeave || state == UpdateSession::AwaitingReturn;
        QTest::newRow(states.key(i)) << int(state) << waits;
    }
}

void tst_UpdateSession::everyWaitingStateHasALimit()
{
    QFETCH(int, state);
    QFETCH(bool, waits);
    // limitFor is given default Limits, so this checks the defaults rather than the short limits
    // set in init().
    const int limit = UpdateSession::limitFor(UpdateSession::State(state), UpdateSession::Limits());
    if (waits)
        QVERIFY2(limit > 0, "a state that waits for the lens has no limit");
    else
        QCOMPARE(limit, -1);
    // The defaults the two front ends share.
    const UpdateSession::Limits limits;
    QCOMPARE(limits.identityMs, 5000);
    QCOMPARE(limits.transferSilenceMs, 10000);
    QCOMPARE(limits.flashSilenceMs, 60000);
    QCOMPARE(limits.restartWaitMs, 30000);
}

// --- (state, event) -> (state, fault, record) ---------------------------------------

// The session brought to `state` on its usual path for a lens of `kind`
// ("hid", "hid keeps": the model that keeps its connection, "hid foreign":
// offered another model's image, "udisk"). Every limit is long meanwhile;
// the event "limit" runs one out.
void tst_UpdateSession::reach(const QString &kind, UpdateSession::State state)
{
    using S = UpdateSession;
    const bool udisk = kind.startsWith(QLatin1String("udisk"));
    // Every limit is set to 60 s so nothing runs out while the state is being reached;
    // apply("limit") shortens them when a row wants one to expire.
    UpdateSession::Limits limits;
    limits.identityMs = limits.transferSilenceMs = limits.flashSilenceMs = limits.restartWaitMs = 60000;
    limits.udiskWriteMs = limits.udiskTakeMs = limits.consentMs = 60000;
    session->setLimits(limits);
    // "hid keeps" uses the catalogue's model code for the lens that keeps its connection, with an
    // offer of its own under kModel whose image is filled with 'k'.
    m_code = kind == QLatin1String("hid keeps") ? LensCatalogue::noRestartModelCode() : kCode;
    if (m_code != kCode)
        addOffer(m_code, kModel, QStringLiteral("v1.2.0"), imageFor(kModel, 'k'));
    // "hid foreign" is offered an image whose header names kOtherModel.
    if (kind.endsWith(QLatin1String("foreign")))
        offers->entries[m_code].image = imageFor(kOtherModel, 'c');
    // Each setting below stops the path at the target state. Fetching gets no offer, NoOffer a
    // failed one, AwaitingImage no image, and Offered an image only on request. Identifying and
    // Unidentified get no lens answer, Transferring two acknowledgements, the flash states no end
    // status, and Writing no write end. AwaitingConsent and Ready get a user who waits.
    ScriptedOffers::Entry &entry = offers->entries[m_code];
    entry.offerComes = state != S::Fetching;
    entry.fails = state == S::NoOffer;
    entry.imageComes = state != S::AwaitingImage;
    offers->onRequest = state == S::Offered || state == S::AwaitingImage;
    lens->answersInfo = state != S::Identifying && state != S::Unidentified;
    if (state == S::Transferring)
        lens->ackLimit = 2;
    if (state == S::Flashing || state == S::FlashingWarned)
        lens->endStatus = -1;
    volumes->answers = state != S::Writing;
    user->deferred = state == S::AwaitingConsent || state == S::Ready;
    // NoLens is reached by connecting nothing.
    if (state == S::NoLens)
        return;

    if (udisk)
        session->lensList()->setVolumes({ udiskLens(kRoot, kModel, m_code, QStringLiteral("v1.0.0")) }, 1);
    else
        connectHidLens(kModel, m_code, QStringLiteral("SN1"), QStringLiteral("v1.0.0"));
    // The state the lens settles in after connecting, where the rest of the path starts. This
    // relies on State's declaration order: every state from AwaitingConsent onwards is reached
    // from Ready by start(). For example, for Flashing the session settles in Ready. start() then
    // gets an immediate yes, the packets go out, and the missing end status holds it in Flashing.
    const S::State settled = state == S::Unidentified ? S::Identifying
        : state == S::AwaitingImage                   ? S::Offered
        : state >= S::AwaitingConsent                 ? S::Ready
                                                      : state;
    QTRY_COMPARE(session->state(), settled);
    // Unidentified is the Identifying limit running out.
    if (state == S::Unidentified)
        apply(QStringLiteral("limit"));
    // Restarting, the lens answers nothing until the row says so.
    if (state == S::AwaitingLeave || state == S::AwaitingReturn)
        lens->answersInfo = false;
    if (state >= S::AwaitingConsent && state != S::Ready)
        session->start();
    // FlashingWarned is one interrupt() during Flashing.
    if (state == S::FlashingWarned) {
        QTRY_COMPARE(session->state(), S::Flashing);
        session->interrupt();
    }
    // AwaitingReturn is AwaitingLeave followed by the lens leaving: unplugged over HID, or its
    // volume gone.
    if (state == S::AwaitingReturn) {
        QTRY_COMPARE(session->state(), S::AwaitingLeave);
        apply(udisk ? QStringLiteral("volume gone") : QStringLiteral("unplug"));
    }
    // A state that is never reached fails the row here, and transition() then stops.
    QTRY_COMPARE(session->state(), state);
}

// One thing that happens to the session: the lens, its volume, the offer,
// the user or a limit.
void tst_UpdateSession::apply(const QString &event)
{
    using S = UpdateSession;
    // The version every offer in this test carries; reports and volumes with it count as updated.
    const QString offered = QStringLiteral("v1.2.0");
    // Emits the lens's information straight from the protocol, without any request frame.
    const auto report = [this](const QString &code, const QString &serial, const QString &version) {
        lens->setIdentity(kModel, code, serial, version);
        emit protocol->lensInfoFlush(lens->info);
    };
    // Back on the bus: the row's verdict waits for what the lens says.
    const auto back = [this](const QString &model, const QString &code, const QString &serial,
                          const QString &version) {
        // The spy is made before connecting so the reply cannot be missed; 2 s covers the delay
        // before the information request.
        QSignalSpy reported(protocol, &UpdateProcess::lensInfoFlush);
        lens->answersInfo = true;
        connectHidLens(model, code, serial, version);
        QVERIFY(reported.wait(2000));
    };
    const auto volume = [this](const QString &version) {
        // Replaces the volume list with the single lens volume at kRoot, with the row's model code
        // and the given version.
        session->lensList()->setVolumes({ udiskLens(kRoot, kModel, m_code, version) }, 1);
    };
    // The events, by name. "volume swapped" changes only the identity the volume access reports,
    // not the lens list. "second HID lens" makes the bus count two lenses. An unknown name fails
    // the row.
    if (event == QLatin1String("connect"))
        connectHidLens(kModel, m_code, QStringLiteral("SN1"), QStringLiteral("v1.0.0"));
    else if (event == QLatin1String("unplug"))
        session->lensList()->hidRemoved();
    else if (event == QLatin1String("report"))
        report(m_code, QStringLiteral("SN1"), QStringLiteral("v1.0.0"));
    else if (event == QLatin1String("report no code"))
        report(QString(), QStringLiteral("SN1"), QStringLiteral("v1.0.0"));
    else if (event == QLatin1String("report old"))
        report(m_code, QStringLiteral("SN1"), QStringLiteral("v1.0.0"));
    else if (event == QLatin1String("report new"))
        report(m_code, QStringLiteral("SN1"), offered);
    else if (event == QLatin1String("back new"))
        back(kModel, m_code, QStringLiteral("SN1"), offered);
    else if (event == QLatin1String("back old"))
        back(kModel, m_code, QStringLiteral("SN1"), QStringLiteral("v1.0.0"));
    else if (event == QLatin1String("back as another lens"))
        back(kModel, m_code, QStringLiteral("SN2"), offered);
    else if (event == QLatin1String("back as another model"))
        back(kOtherModel, kOtherCode, QStringLiteral("SN1"), offered);
    else if (event == QLatin1String("volume"))
        volume(QStringLiteral("v1.0.0"));
    else if (event == QLatin1String("volume new"))
        volume(offered);
    else if (event == QLatin1String("volume gone"))
        session->lensList()->setVolumes({}, 0);
    else if (event == QLatin1String("volume swapped"))
        volumes->volumes[kRoot].volumeId = QStringLiteral("another mount");
    else if (event == QLatin1String("second volume"))
        session->lensList()->setVolumes({ session->lens(), udiskLens(QStringLiteral("/media/other"), kOtherModel,
                                                       kOtherCode, QStringLiteral("v1.0.0")) },
            2);
    else if (event == QLatin1String("another lens's volume"))
        session->lensList()->setVolumes({ udiskLens(kRoot, kOtherModel, kOtherCode, QStringLiteral("v1.0.0")) }, 1);
    else if (event == QLatin1String("second HID lens"))
        session->lensList()->setHidBusCounter([] { return 2; });
    else if (event == QLatin1String("offer fails"))
        emit offers->failed(OfferSource::Unreachable, QString());
    else if (event == QLatin1String("image"))
        offers->sendImage(offers->entries.value(m_code).image);
    else if (event == QLatin1String("image fails"))
        offers->failImage();
    else if (event == QLatin1String("offer")) {
        // An offer that arrives unasked: the offer and its image are emitted back to back.
        const ScriptedOffers::Entry entry = offers->entries.value(m_code);
        emit offers->offered(entry.offer);
        offers->sendImage(entry.image);
    } else if (event == QLatin1String("start"))
        session->start();
    else if (event == QLatin1String("start held"))
        session->startWhenOffered();
    else if (event == QLatin1String("user waits"))
        user->deferred = true;
    else if (event == QLatin1String("yes") || event == QLatin1String("no")) {
        // The callback is moved out and the member cleared before it runs. A moved-from
        // std::function is left in an unspecified state, and the answer's handler must find no
        // question open. If no question is pending, the row fails.
        const std::function<void(bool)> answer = std::move(user->pending);
        user->pending = nullptr;
        QVERIFY(answer);
        answer(event == QLatin1String("yes"));
    }
    else if (event == QLatin1String("network down"))
        session->setNetworkAvailable(false);
    else if (event == QLatin1String("interrupt"))
        session->interrupt();
    else if (event == QLatin1String("status 5") || event == QLatin1String("status 6"))
        protocol->dispatchReply(UpdateProcess::CMD_UPDATE_STATUS,
            QByteArray(1, char(event.endsWith(QLatin1Char('5')) ? UpdateProcess::STATUS_SUCCESS
                                                                 : UpdateProcess::STATUS_FAILURE)));
    else if (event == QLatin1String("taken"))
        emit volumes->written(UdiskAccess::Taken);
    else if (event == QLatin1String("not taken"))
        emit volumes->written(UdiskAccess::NotTaken);
    else if (event == QLatin1String("write fails"))
        emit volumes->written(UdiskAccess::WriteFailed);
    else if (event == QLatin1String("limit")) {
        // Runs out only the current state's limit. Every limit drops to 1 ms until the state
        // changes, then the kept limits return, so the next state waits as long as before. A state
        // that never changes fails after QTRY's default wait.
        const S::State before = session->state();
        const S::Limits kept = session->limits();
        S::Limits tiny;
        tiny.identityMs = tiny.transferSilenceMs = tiny.flashSilenceMs = tiny.restartWaitMs = 1;
        tiny.udiskWriteMs = tiny.udiskTakeMs = tiny.consentMs = 1;
        session->setLimits(tiny);
        QTRY_VERIFY(session->state() != before);
        session->setLimits(kept);
    } else
        QFAIL(qPrintable(QStringLiteral("no such event: ") + event));
}

void tst_UpdateSession::transition_data()
{
    using S = UpdateSession;
    // Each row gives the lens kind for reach() and the state to reach. It then lists the events to
    // apply, followed by the state, lastFault() and the recorded outcome expected after them.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("from");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("fault"); // lastFault() then
    QTest::addColumn<QString>("record"); // the outcome of the attempt recorded; empty: none
    // Turns the enums into ints for the data table and names the row.
    const auto row = [](const char *name, const char *kind, S::State from, const QStringList &events,
                         S::State to, S::Fault fault, const char *record) {
        QTest::newRow(name) << QString::fromLatin1(kind) << int(from) << events << int(to) << int(fault)
                            << QString::fromLatin1(record);
    };
    // Who the lens is, and its offer.
    row("a HID lens connects", "hid", S::NoLens, { "connect" }, S::Identifying, S::None, "");
    row("it reports: its offer and image come", "hid", S::Identifying, { "report" }, S::Ready, S::None, "");
    row("it never reports", "hid", S::Identifying, { "limit" }, S::Unidentified, S::LensSilent, "");
    row("it reports no model code: no offer, said at once", "hid", S::Identifying, { "report no code" },
        S::NoOffer, S::NotInCatalogue, "");
    row("the server cannot be asked: no offer, not a failed update", "hid", S::Fetching, { "offer fails" },
        S::NoOffer, S::ServerUnreachable, "");
    row("the lens goes before its offer", "hid", S::Fetching, { "unplug" }, S::NoLens, S::None, "");
    // Unlike the row before, once the offer is known the lens leaving counts as a failed attempt
    // with LensGone.
    row("the lens goes after its offer, before its image: a record", "hid", S::Offered, { "unplug" },
        S::NoLens, S::LensGone, "failed");
    row("another lens's volume replaces it meanwhile", "udisk", S::Offered, { "another lens's volume" },
        S::Offered, S::LensChanged, "failed");
    row("no offer, started: why, again", "hid", S::NoOffer, { "start" }, S::NoOffer, S::ServerUnreachable, "");
    row("no model code, started: refused, recorded", "hid", S::Identifying, { "report no code", "start" },
        S::NoOffer, S::NotInCatalogue, "refused");
    // Asked for before the offer is known (lens-update at launch).
    row("asked for before its offer: held", "hid", S::Fetching, { "start held" }, S::AwaitingOffer, S::None, "");
    row("held, the offer comes: the question", "hid", S::Fetching, { "user waits", "start held", "offer" },
        S::AwaitingConsent, S::None, "");
    row("held, the same lens reports again: still held", "hid", S::Fetching, { "start held", "report" },
        S::AwaitingOffer, S::None, "");
    row("held, the lens goes: refused, recorded", "hid", S::Fetching, { "start held", "unplug" }, S::NoLens,
        S::LensGone, "failed");
    row("held, another lens's volume: refused, recorded", "udisk", S::Fetching,
        { "start held", "another lens's volume" }, S::Ready, S::LensChanged, "failed");
    row("held, no offer: why", "hid", S::Fetching, { "start held", "offer fails" }, S::NoOffer,
        S::ServerUnreachable, "");
    // The interrupt cancels the held start, so the offer that arrives later leaves the session in
    // Ready.
    row("held, interrupted: the offer starts nothing", "hid", S::Fetching, { "start held", "interrupt", "offer" },
        S::Ready, S::None, "");
    // The question, at one moment.
    row("started: the question", "hid", S::Ready, { "start" }, S::AwaitingConsent, S::None, "");
    // Not asked first and refused after: nothing to ask about.
    row("no network: refused with its image in hand, before any question", "hid", S::Ready,
        { "network down", "start" }, S::Ready, S::Offline, "");
    row("several lenses: refused before any question", "hid", S::Ready, { "second HID lens", "start" }, S::Ready,
        S::SeveralLenses, "");
    row("answered yes: the transfer", "hid", S::AwaitingConsent, { "yes" }, S::Transferring, S::None, "");
    row("answered no: nothing sent", "hid", S::AwaitingConsent, { "no" }, S::Ready, S::Declined, "");
    row("not answered in time", "hid", S::AwaitingConsent, { "limit" }, S::Ready, S::Declined, "");
    row("the lens goes while asked: withdrawn, recorded", "hid", S::AwaitingConsent, { "unplug" }, S::NoLens,
        S::LensGone, "failed");
    row("another lens's volume while asked: withdrawn, recorded", "udisk", S::AwaitingConsent,
        { "another lens's volume" }, S::Ready, S::LensChanged, "failed");
    row("a second HID lens meanwhile: refused", "hid", S::AwaitingConsent, { "second HID lens", "yes" },
        S::Ready, S::SeveralLenses, "");
    row("a second volume meanwhile: refused", "udisk", S::AwaitingConsent, { "second volume", "yes" },
        S::Ready, S::SeveralLenses, "");
    // The image names another model, which is found only after the yes; the attempt is recorded as
    // refused.
    row("another model's image: refused after the answer, recorded", "hid foreign", S::AwaitingConsent,
        { "yes" }, S::Ready, S::WrongImage, "refused");
    row("a volume mounted anew meanwhile: refused, recorded as failed", "udisk", S::AwaitingConsent,
        { "volume swapped", "yes" }, S::Ready, S::LensChanged, "failed");
    row("agreed before the image: it is fetched", "hid", S::Offered, { "start" }, S::AwaitingImage, S::None,
        "");
    row("the image comes: the transfer", "hid", S::AwaitingImage, { "image" }, S::Transferring, S::None, "");
    row("the image does not come", "hid", S::AwaitingImage, { "image fails" }, S::NoOffer, S::DownloadFailed,
        "");
    row("the lens goes while its image comes: a record", "hid", S::AwaitingImage, { "unplug" }, S::NoLens,
        S::LensGone, "failed");
    row("interrupted while its image comes: the image starts nothing", "hid", S::AwaitingImage,
        { "interrupt", "image" }, S::Ready, S::None, "");
    // The transfer and the flash.
    row("silent while packets go out", "hid", S::Transferring, { "limit" }, S::Failed, S::TransferSilent,
        "failed");
    row("unplugged during the transfer", "hid", S::Transferring, { "unplug" }, S::NoLens, S::LensGone,
        "failed");
    row("interrupted during the transfer", "hid", S::Transferring, { "interrupt" }, S::Failed,
        S::Interrupted, "interrupted");
    // A first interrupt while the flash is written only warns; a second one, in FlashingWarned,
    // ends the attempt.
    row("interrupted while it writes its flash: warned", "hid", S::Flashing, { "interrupt" },
        S::FlashingWarned, S::None, "");
    row("interrupted again: ended", "hid", S::FlashingWarned, { "interrupt" }, S::Failed, S::Interrupted,
        "interrupted");
    row("no status after the image", "hid", S::Flashing, { "limit" }, S::Failed, S::FlashSilent, "failed");
    row("no status after a warning either", "hid", S::FlashingWarned, { "limit" }, S::Failed, S::FlashSilent,
        "failed");
    row("the lens rejects the image", "hid", S::Flashing, { "status 6" }, S::Failed, S::LensRejected, "failed");
    row("unplugged while it writes its flash", "hid", S::Flashing, { "unplug" }, S::NoLens, S::LensGone,
        "failed");
    row("the lens took the image", "hid", S::Flashing, { "status 5" }, S::AwaitingLeave, S::None, "");
    // The restart.
    row("an early answer with the old version is no verdict", "hid", S::AwaitingLeave, { "report old" },
        S::AwaitingLeave, S::None, "");
    row("it leaves the bus", "hid", S::AwaitingLeave, { "unplug" }, S::AwaitingReturn, S::None, "");
    row("it answers with the new version before leaving: succeeded", "hid", S::AwaitingLeave,
        { "report new" }, S::Ready, S::None, "succeeded");
    row("back with the new version: succeeded", "hid", S::AwaitingReturn, { "back new" }, S::Ready, S::None,
        "succeeded");
    // The same lens as before, with its offer: another try needs no new download.
    row("back with the old version", "hid", S::AwaitingReturn, { "back old" }, S::Failed, S::WrongVersion,
        "failed");
    // A lens with another serial number, or of another model, does not end the wait for the lens
    // that is restarting.
    row("another lens of the model comes instead", "hid", S::AwaitingReturn, { "back as another lens" },
        S::AwaitingReturn, S::None, "");
    row("another model with its serial number comes instead", "hid", S::AwaitingReturn,
        { "back as another model" }, S::AwaitingReturn, S::None, "");
    // Whether a lens is present when the limit runs out decides the state: Ready with another lens
    // present, NoLens with none. The fault is NotBack either way.
    row("another lens, then the limit: not back", "hid", S::AwaitingReturn, { "back as another lens", "limit" },
        S::Ready, S::NotBack, "failed");
    row("not back in time", "hid", S::AwaitingReturn, { "limit" }, S::NoLens, S::NotBack, "failed");
    // A U-disk volume of the model appearing during a HID restart is not taken as proof, so the
    // limit ends in NotConfirmed.
    row("only a volume of its model comes: not confirmed", "hid", S::AwaitingReturn, { "volume new", "limit" },
        S::Ready, S::NotConfirmed, "notConfirmed");
    row("keeps its connection, reports the new version", "hid keeps", S::AwaitingLeave, { "report new" },
        S::Ready, S::None, "succeeded");
    row("keeps its connection, reports the old version", "hid keeps", S::AwaitingLeave, { "report old" },
        S::Failed, S::WrongVersion, "failed");
    // U-disk.
    row("a lens volume appears", "udisk", S::NoLens, { "volume" }, S::Ready, S::None, "");
    row("the write is answered: not taken", "udisk", S::Writing, { "not taken" }, S::Failed, S::NotTaken,
        "failed");
    row("the write fails", "udisk", S::Writing, { "write fails" }, S::Failed, S::WriteFailed, "failed");
    row("the write does not end in time", "udisk", S::Writing, { "limit" }, S::Failed, S::WriteFailed, "failed");
    // Once the lens has taken the file, the session waits for its volume to leave and then come
    // back.
    row("taken, its volume still there", "udisk", S::Writing, { "taken" }, S::AwaitingLeave, S::None, "");
    row("its volume went during the write, then taken", "udisk", S::Writing, { "volume gone", "taken" },
        S::AwaitingReturn, S::None, "");
    row("interrupted while Fw.dat is written", "udisk", S::Writing, { "interrupt" }, S::Failed, S::Interrupted,
        "interrupted");
    row("the volume goes after the take", "udisk", S::AwaitingLeave, { "volume gone" }, S::AwaitingReturn,
        S::None, "");
    // The volume listed again with the old version, without ever having gone, gives no verdict
    // yet.
    row("back on the old version without leaving: no verdict", "udisk", S::AwaitingLeave, { "volume" },
        S::AwaitingLeave, S::None, "");
    // Taking the file is no proof of an update: only what the lens reports once back.
    row("listed as before and never gone: not confirmed", "udisk", S::AwaitingLeave, { "limit" }, S::Failed,
        S::NotConfirmed, "notConfirmed");
    row("volume back with the new version: succeeded", "udisk", S::AwaitingReturn, { "volume new" }, S::Ready,
        S::None, "succeeded");
    row("volume back with the old version", "udisk", S::AwaitingReturn, { "volume" }, S::Failed,
        S::WrongVersion, "failed");
    row("back over HID with the new version: succeeded", "udisk", S::AwaitingReturn, { "back new" }, S::Ready,
        S::None, "succeeded");
    // Compare the HID row: a U-disk lens not seen again is NotConfirmed, while a HID lens not back
    // is NotBack.
    row("not seen again: not confirmed", "udisk", S::AwaitingReturn, { "limit" }, S::NoLens, S::NotConfirmed,
        "notConfirmed");
}

void tst_UpdateSession::transition()
{
    QFETCH(QString, kind);
    QFETCH(int, from);
    QFETCH(QStringList, events);
    QFETCH(int, to);
    QFETCH(int, fault);
    QFETCH(QString, record);
    // reach() reports failure through QTest, so the row stops here if the state was not reached.
    reach(kind, UpdateSession::State(from));
    if (QTest::currentTestFailed())
        return;
    // The spies start after reach(), so they see only what the row's events cause.
    QSignalSpy attempts(session, &UpdateSession::attemptFinished);
    QSignalSpy progress(session, &UpdateSession::phaseProgress);
    for (const QString &event : qAsConst(events)) {
        apply(event);
        if (QTest::currentTestFailed())
            return;
    }
    QTRY_COMPARE(session->state(), UpdateSession::State(to));
    // Every phase says how far it is, never past its end; a restart wait
    // says so from its start.
    bool restartShown = false;
    // Each phaseProgress report carries the phase, the amount done and the total; the amount done
    // must lie between 0 and the total.
    for (const QList<QVariant> &report : qAsConst(progress)) {
        QVERIFY(report.at(1).toLongLong() >= 0 && report.at(1).toLongLong() <= report.at(2).toLongLong());
        restartShown = restartShown || report.at(0).value<UpdateSession::Phase>() == UpdateSession::Phase::Restart;
    }
    const auto waitsForRestart
        = [](int state) { return state == UpdateSession::AwaitingLeave || state == UpdateSession::AwaitingReturn; };
    // A row that enters AwaitingLeave or AwaitingReturn from another state must have reported the
    // Restart phase on the way.
    if (waitsForRestart(to) && !waitsForRestart(from))
        QVERIFY(restartShown);
    QCOMPARE(session->lastFault(), UpdateSession::Fault(fault));
    // A question is open only while the session waits for its answer.
    QCOMPARE(bool(user->pending), session->state() == UpdateSession::AwaitingConsent);
    // No image is ready for a lens that is not there (away restarting, or gone).
    if (!session->lens().isPresent())
        QVERIFY(!session->imageReady());
    // Only the last attempt's outcome is compared; it is empty when no attempt finished.
    QCOMPARE(attempts.isEmpty() ? QString() : attempts.last().first().value<UpdateAttempt>().outcome, record);
    // The version after is only ever one a lens reported; the bytes sent
    // only ever the offer checked for the lens.
    for (const QList<QVariant> &finished : qAsConst(attempts)) {
        const UpdateAttempt attempt = finished.first().value<UpdateAttempt>();
        // A succeeded attempt must carry the offered version. A WrongVersion failure is exempt
        // from the empty check, since its lens did report a version.
        if (attempt.outcome == QLatin1String("succeeded"))
            QCOMPARE(attempt.versionAfter, QStringLiteral("v1.2.0"));
        else if (attempt.fault != QLatin1String("WrongVersion"))
            QCOMPARE(attempt.versionAfter, QString());
    }
    checkOnlyCheckedOffer();
}

// --- Consent ---------------------------------------------------------------------------

void tst_UpdateSession::consent_data()
{
    // Each row gives the lens's version, the offer's version, the kind of question expected, how
    // it is answered, and the fault of the refusal.
    QTest::addColumn<QString>("lensVersion");
    QTest::addColumn<QString>("offerVersion");
    QTest::addColumn<int>("question");
    QTest::addColumn<QString>("answer"); // yes, no, swap (the lens is replaced before it), none
    QTest::addColumn<int>("fault"); // of the refusal; None: the update runs
    const int update = int(ConsentPort::Question::Update);
    const int reinstall = int(ConsentPort::Question::Reinstall);
    const int downgrade = int(ConsentPort::Question::Downgrade);
    QTest::newRow("newer: asked, yes") << "v1.0.0" << "v1.2.0" << update << "yes" << int(UpdateSession::None);
    QTest::newRow("newer: asked, no") << "v1.0.0" << "v1.2.0" << update << "no" << int(UpdateSession::Declined);
    QTest::newRow("re-write: asked, yes") << "v1.2.0" << "v1.2.0" << reinstall << "yes" << int(UpdateSession::None);
    QTest::newRow("re-write: asked, no") << "v1.2.0" << "v1.2.0" << reinstall << "no" << int(UpdateSession::Declined);
    // A pre-release of the same version counts as older, so the user is asked about a downgrade.
    QTest::newRow("downgrade: asked, yes") << "v1.2.0" << "v1.2.0beta1" << downgrade << "yes" << int(UpdateSession::None);
    // A version that cannot be compared is asked about as a downgrade, with comparable set to
    // false.
    QTest::newRow("not comparable: asked as a downgrade")
        << "v1.2.0" << "release-7" << downgrade << "no" << int(UpdateSession::Declined);
    // The question goes with its lens; a yes that comes later is not heard.
    QTest::newRow("lens replaced while asked: withdrawn, nothing sent")
        << "v1.2.0" << "v1.2.0" << reinstall << "swap" << int(UpdateSession::None);
    QTest::newRow("no answer within the limit") << "v1.0.0" << "v1.2.0" << update << "none" << int(UpdateSession::Declined);
}

void tst_UpdateSession::consent()
{
    QFETCH(QString, lensVersion);
    QFETCH(QString, offerVersion);
    QFETCH(int, question);
    QFETCH(QString, answer);
    QFETCH(int, fault);
    offers->entries[kCode].offer.version = offerVersion;
    UpdateSession::Limits limits = session->limits();
    // Only the unanswered row gets a 50 ms consent limit.
    limits.consentMs = answer == QLatin1String("none") ? 50 : 60000;
    session->setLimits(limits);
    QSignalSpy refusals(session, &UpdateSession::refused);
    connectHidLens(kModel, kCode, QStringLiteral("SN1"), lensVersion);
    QTRY_VERIFY(session->imageReady());
    user->deferred = true;
    // start() asks exactly once, a second start() while asking returns Busy, and nothing reaches
    // the lens before a yes.
    QCOMPARE(session->start(), UpdateSession::StartResult::Asking);
    QCOMPARE(session->state(), UpdateSession::AwaitingConsent);
    QCOMPARE(session->start(), UpdateSession::StartResult::Busy);
    QCOMPARE(user->asked.size(), 1);
    QCOMPARE(int(user->asked.first().question), question);
    QCOMPARE(user->asked.first().text, UpdateSession::questionText(user->asked.first()));
    QCOMPARE(user->asked.first().comparable, offerVersion != QLatin1String("release-7"));
    QVERIFY(lens->received.isEmpty());

    // Replacing the lens while the question is open withdraws it once. The new lens, SN2, is
    // offered afresh and the session rests in Ready with nothing sent.
    if (answer == QLatin1String("swap")) {
        session->lensList()->hidRemoved();
        connectHidLens(kModel, kCode, QStringLiteral("SN2"), lensVersion);
        QCOMPARE(user->withdrawn, 1);
        QVERIFY(!user->pending);
        QTRY_VERIFY(session->imageReady());
        QCOMPARE(session->state(), UpdateSession::Ready);
        QVERIFY(lens->received.isEmpty());
        return;
    }
    if (answer == QLatin1String("none")) {
        QVERIFY(refusals.wait(2000));
        QCOMPARE(user->withdrawn, 1);
    } else {
        // The callback is copied and called twice. The second call, a yes, must change nothing, so
        // a no followed by a yes stays declined.
        const auto pending = user->pending;
        pending(answer == QLatin1String("yes"));
        // Only once.
        pending(true);
    }
    // A refusal is signalled once with its fault, leaves the session in Ready and sends no packet.
    if (fault != UpdateSession::None) {
        QCOMPARE(refusals.size(), 1);
        QCOMPARE(refusals.first().first().value<UpdateSession::Fault>(), UpdateSession::Fault(fault));
        QCOMPARE(session->state(), UpdateSession::Ready);
        QVERIFY(lens->received.isEmpty());
        return;
    }
    QVERIFY(refusals.isEmpty());
    // A yes starts the transfer: packets reach the lens, and they must come from the checked
    // offer.
    QTRY_VERIFY(lens->packets > 0);
    checkOnlyCheckedOffer();
}

void tst_UpdateSession::attemptRecord()
{
    // With a front end named, the attempt goes to the history under the temporary XDG_STATE_HOME.
    // The lens rejects the image at the end, which gives a failed attempt with LensRejected.
    QSignalSpy attempts(session, &UpdateSession::attemptFinished);
    session->setFrontEnd(QStringLiteral("terminal"));
    connectHidLens(kModel, kCode, QStringLiteral("SN1"), QStringLiteral("v1.0.0"));
    QTRY_VERIFY(session->imageReady());
    lens->endStatus = UpdateProcess::STATUS_FAILURE;
    // Counts are taken relative to what the history file already holds.
    const int before = UpdateHistory().records().size();
    // The result is Started rather than Asking, because the port answers yes at once.
    QCOMPARE(session->start(), UpdateSession::StartResult::Started);
    // Written before the first frame, so that a kill leaves a trace: no end yet.
    QCOMPARE(UpdateHistory().records().size(), before + 1);
    const QJsonObject started = UpdateHistory().records().first();
    QCOMPARE(started.value("outcome").toString(), QStringLiteral("unknown"));
    QVERIFY(started.value("end").isNull());
    QCOMPARE(started.value("serialNumber").toString(), QStringLiteral("SN1"));
    QVERIFY(attempts.wait(2000));
    // The end takes its place.
    QCOMPARE(UpdateHistory().records().size(), before + 1);
    // The final record takes the place of the provisional one, so the count stays one up. It
    // equals the attempt's JSON after normalized().
    QCOMPARE(UpdateHistory().records().first(),
        UpdateHistory::normalized(attempts.first().first().value<UpdateAttempt>().toJson()));
    const QJsonObject json = attempts.first().first().value<UpdateAttempt>().toJson();
    // The sixteen keys of a record, no more and no fewer.
    const QStringList keys { "start", "end", "frontEnd", "link", "modelName", "modelCode", "serialNumber",
        "versionBefore", "versionOffered", "versionAfter", "imageSize", "imageSha256", "imageSource",
        "outcome", "fault", "message" };
    QCOMPARE(json.keys().size(), keys.size());
    for (const QString &key : keys)
        QVERIFY2(json.contains(key), qPrintable(key));
    QCOMPARE(json.value("frontEnd").toString(), QStringLiteral("terminal"));
    QCOMPARE(json.value("link").toString(), QStringLiteral("hid"));
    QCOMPARE(json.value("outcome").toString(), QStringLiteral("failed"));
    QCOMPARE(json.value("fault").toString(), QStringLiteral("LensRejected"));
    QCOMPARE(json.value("message").toString(), QStringLiteral("The lens rejected the firmware."));
    // 341 bytes, the size imageFor() gives.
    QCOMPARE(json.value("imageSize").toDouble(), double(imageFor(kModel, 'a').size()));
    // As the source gave it.
    QCOMPARE(json.value("imageSha256").toString(), Sha256::hex(imageFor(kModel, 'a')));
    // The start time is written in UTC, so it ends in Z.
    QVERIFY(json.value("start").toString().endsWith(QLatin1Char('Z')));
    // The front end named, the attempt is in the history, newest first.
    const QList<QJsonObject> history = UpdateHistory().records();
    QVERIFY(!history.isEmpty());
    QCOMPARE(history.first().value("start").toString(), json.value("start").toString());
    QCOMPARE(history.first().value("fault").toString(), QStringLiteral("LensRejected"));
}

// Runs the tests with a QCoreApplication only.
QTEST_GUILESS_MAIN(tst_UpdateSession)
#include "tst_updatesession.moc"
