#include <QMetaEnum>
#include <QSignalSpy>
#include <QtTest>

#include "catalogue/lenscatalogue.h"
#include "hid/deviceinterface.h"
#include "protocol/updateprocess.h"
#include "session/consentport.h"
#include "session/offersource.h"
#include "session/udiskaccess.h"
#include "session/updatehistory.h"
#include "session/updatesession.h"

namespace {

const QString kModel = QStringLiteral("AF 85mm F1.8 SIM");
const QString kCode = QStringLiteral("SIM85");
const QString kOtherModel = QStringLiteral("AF 33mm F1.4 SIM");
const QString kOtherCode = QStringLiteral("SIM33");

// An image whose header names `model`.
QByteArray imageFor(const QString &model, char fill)
{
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
    UpdateProcess *protocol = nullptr;
    LensInfo info;
    bool answersInfo = true;
    int ackLimit = -1; // acknowledgements before falling silent; -1: all
    int endStatus = UpdateProcess::STATUS_SUCCESS; // -1: silent after the end command
    QByteArray received; // data bytes of every packet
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
            const bool final = quint8(frame.at(1)) == 0xFF && quint8(frame.at(2)) == 0xFF;
            if (!final && (ackLimit < 0 || packets <= ackLimit))
                QTimer::singleShot(
                    0, p, [p] { p->dispatchReply(UpdateProcess::CMD_DATA_ACK, QByteArray()); });
        } else if (command == UpdateProcess::CMD_UPDATE_END && endStatus >= 0) {
            const char status = char(endStatus);
            QTimer::singleShot(0, p,
                [p, status] { p->dispatchReply(UpdateProcess::CMD_UPDATE_STATUS, QByteArray(1, status)); });
        }
        return frame.size();
    }
    int readData(QByteArray &) override { return 0; }
};

// Offers per model code, answered from the event loop.
class ScriptedOffers : public OfferSource
{
public:
    struct Entry
    {
        Offer offer;
        QByteArray image;
        bool imageComes = true;
    };
    QMap<QString, Entry> entries;
    QList<LensRecord> asked;
    quint64 generation = 0;

    void request(const LensRecord &lens) override
    {
        asked.append(lens);
        const quint64 mine = ++generation;
        const Entry entry = entries.value(lens.modelCode);
        QTimer::singleShot(0, this, [this, mine, entry] {
            if (mine != generation)
                return;
            emit offered(entry.offer);
            if (entry.imageComes)
                emit imageArrived(entry.image);
        });
    }
    void forget() override { ++generation; }
};

// Lens volumes as the test sets them; a write is recorded and ends as told.
class ScriptedVolumes : public UdiskAccess
{
public:
    QMap<QString, Identity> volumes;
    QList<QPair<QString, QByteArray>> writes;
    Result result = Taken;

    Identity identify(const QString &root) override { return volumes.value(root); }
    void write(const QByteArray &image, const QString &root) override
    {
        writes.append({ root, image });
        const Result r = result;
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
    std::function<void(bool)> pending;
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

class tst_UpdateSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyWaitingStateHasALimit_data();
    void everyWaitingStateHasALimit();
    void hidUpdate_data();
    void hidUpdate();
    void udiskUpdate_data();
    void udiskUpdate();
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

    ScriptedLens *lens = nullptr;
    UpdateProcess *protocol = nullptr;
    ScriptedOffers *offers = nullptr;
    ScriptedVolumes *volumes = nullptr;
    AnsweringPort *user = nullptr;
    UpdateSession *session = nullptr;
    QMap<QString, QByteArray> imageOfModel;
    QTemporaryDir m_state;
};

void tst_UpdateSession::initTestCase()
{
    // Attempts of a session that names its front end go to the history.
    QVERIFY(m_state.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
}

void tst_UpdateSession::init()
{
    lens = new ScriptedLens;
    protocol = new UpdateProcess(lens);
    lens->protocol = protocol;
    offers = new ScriptedOffers;
    volumes = new ScriptedVolumes;
    session = new UpdateSession(protocol, offers, volumes);
    user = new AnsweringPort;
    session->setConsentPort(user);
    UpdateSession::Limits limits;
    limits.identityMs = 1000; // beyond the 300 ms before the information request
    limits.transferSilenceMs = 60;
    limits.flashSilenceMs = 80;
    limits.restartWaitMs = 700; // beyond the 300 ms before the information request
    limits.udiskWriteMs = 60;
    limits.udiskTakeMs = 40;
    session->setLimits(limits);
    imageOfModel.clear();
    addOffer(kCode, kModel, QStringLiteral("v1.2.0"), imageFor(kModel, 'a'));
    addOffer(kOtherCode, kOtherModel, QStringLiteral("v3.0.0"), imageFor(kOtherModel, 'b'));
}

void tst_UpdateSession::cleanup()
{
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
    lens->setIdentity(model, code, serial, version);
    session->hidConnected();
}

LensRecord tst_UpdateSession::udiskLens(
    const QString &root, const QString &model, const QString &code, const QString &version)
{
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
    const QMetaEnum states = QMetaEnum::fromType<UpdateSession::State>();
    for (int i = 0; i < states.keyCount(); ++i) {
        const auto state = UpdateSession::State(states.value(i));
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

// --- HID ------------------------------------------------------------------------------

enum class HidScript {
    Plain,
    KeepsConnectionNew,
    KeepsConnectionOld,
    EarlyOldAnswer,
    AnotherLensDuringRestart,
    AnotherModelDuringRestart,
    NeverBack,
    SilentIdentity,
    SilentTransfer,
    SilentFlash,
    Rejected,
    SwapDuringDownload,
    ForeignHeader,
    Unplugged,
    NoModelCode,
    VolumeDuringRestart,
    UnpluggedWhileFlashing,
    InterruptedWhileFlashing,
    SecondHidLens,
};

void tst_UpdateSession::hidUpdate_data()
{
    QTest::addColumn<int>("script");
    QTest::addColumn<int>("fault");
    // problem() said before the update; None: nothing said.
    QTest::addColumn<int>("problem");
    QTest::newRow("success after restart") << int(HidScript::Plain) << int(UpdateSession::None) << int(UpdateSession::None);
    QTest::newRow("keeps connection, new version")
        << int(HidScript::KeepsConnectionNew) << int(UpdateSession::None) << int(UpdateSession::None);
    QTest::newRow("keeps connection, old version")
        << int(HidScript::KeepsConnectionOld) << int(UpdateSession::WrongVersion) << int(UpdateSession::None);
    QTest::newRow("early answer with the old version is ignored")
        << int(HidScript::EarlyOldAnswer) << int(UpdateSession::None) << int(UpdateSession::None);
    QTest::newRow("another lens during the restart")
        << int(HidScript::AnotherLensDuringRestart) << int(UpdateSession::NotBack) << int(UpdateSession::None);
    QTest::newRow("restart limit") << int(HidScript::NeverBack) << int(UpdateSession::NotBack) << int(UpdateSession::None);
    QTest::newRow("identity limit") << int(HidScript::SilentIdentity) << int(UpdateSession::LensSilent) << int(UpdateSession::LensSilent);
    QTest::newRow("transfer silence limit")
        << int(HidScript::SilentTransfer) << int(UpdateSession::TransferSilent) << int(UpdateSession::None);
    QTest::newRow("flash limit") << int(HidScript::SilentFlash) << int(UpdateSession::FlashSilent) << int(UpdateSession::None);
    QTest::newRow("lens rejects") << int(HidScript::Rejected) << int(UpdateSession::LensRejected) << int(UpdateSession::None);
    // The offer's lens left while its image came: a record of it, and the
    // next lens gets its own offer.
    QTest::newRow("swap during download, now a record of the lens that left")
        << int(HidScript::SwapDuringDownload) << int(UpdateSession::None) << int(UpdateSession::LensGone);
    QTest::newRow("foreign header") << int(HidScript::ForeignHeader) << int(UpdateSession::WrongImage) << int(UpdateSession::None);
    QTest::newRow("unplugged during transfer") << int(HidScript::Unplugged) << int(UpdateSession::LensGone) << int(UpdateSession::None);
    // Nothing to ask the server for, nor to check a file against: said at once.
    QTest::newRow("no model code, said at once") << int(HidScript::NoModelCode)
                                                 << int(UpdateSession::NotInCatalogue)
                                                 << int(UpdateSession::NotInCatalogue);
    // A volume carries no serial number: it cannot be the lens updated over HID.
    QTest::newRow("a volume of the model during the restart, now not confirmed")
        << int(HidScript::VolumeDuringRestart) << int(UpdateSession::NotConfirmed) << int(UpdateSession::None);
    QTest::newRow("another model with the same serial number during the restart")
        << int(HidScript::AnotherModelDuringRestart) << int(UpdateSession::NotBack) << int(UpdateSession::None);
    QTest::newRow("unplugged while writing its flash")
        << int(HidScript::UnpluggedWhileFlashing) << int(UpdateSession::LensGone) << int(UpdateSession::None);
    QTest::newRow("interrupted while writing its flash: warned first")
        << int(HidScript::InterruptedWhileFlashing) << int(UpdateSession::Interrupted) << int(UpdateSession::None);
    QTest::newRow("a second HID lens on the bus")
        << int(HidScript::SecondHidLens) << int(UpdateSession::SeveralLenses) << int(UpdateSession::None);
}

void tst_UpdateSession::hidUpdate()
{
    QFETCH(int, script);
    QFETCH(int, fault);
    QFETCH(int, problem);
    const auto s = HidScript(script);
    QSignalSpy ended(session, &UpdateSession::updateEnded);
    QSignalSpy problems(session, &UpdateSession::problem);
    QSignalSpy attempts(session, &UpdateSession::attemptFinished);

    QString model = kModel, code = kCode;
    if (s == HidScript::KeepsConnectionNew || s == HidScript::KeepsConnectionOld) {
        code = LensCatalogue::noRestartModelCode();
    }
    if (s == HidScript::ForeignHeader)
        offers->entries[kCode].image = imageFor(kOtherModel, 'c');
    if (s == HidScript::SilentIdentity)
        lens->answersInfo = false;
    if (s == HidScript::NoModelCode)
        code.clear();
    if (code != kCode && !code.isEmpty())
        addOffer(code, model, QStringLiteral("v1.2.0"), imageFor(model, 'k'));
    connectHidLens(model, code, QStringLiteral("SN1"), QStringLiteral("v1.0.0"));

    if (s == HidScript::SilentIdentity || s == HidScript::NoModelCode) {
        QVERIFY(problems.wait(2000));
        QCOMPARE(problems.first().first().value<UpdateSession::Fault>(), UpdateSession::Fault(problem));
        // No offer, and no failed update either.
        QCOMPARE(session->state(),
            s == HidScript::SilentIdentity ? UpdateSession::Unidentified : UpdateSession::NoOffer);
        QCOMPARE(session->start(), UpdateSession::StartResult::Failed);
        QCOMPARE(session->lastFault(), UpdateSession::Fault(fault));
        QVERIFY(lens->received.isEmpty());
        QVERIFY(offers->asked.isEmpty());
        return;
    }
    if (s == HidScript::SwapDuringDownload) {
        offers->entries[kCode].imageComes = false;
        QTRY_VERIFY(session->hasOffer());
        session->hidRemoved();
        connectHidLens(kOtherModel, kOtherCode, QStringLiteral("SN2"), QStringLiteral("v1.0.0"));
        QTRY_VERIFY(session->imageReady());
        QCOMPARE(session->lens().modelName, kOtherModel);
        model = kOtherModel;
        // The attempt of the lens that left, recorded as it left.
        QCOMPARE(attempts.size(), 1);
        const UpdateAttempt gone = attempts.takeFirst().first().value<UpdateAttempt>();
        QCOMPARE(gone.modelName, kModel);
        QCOMPARE(gone.fault, UpdateSession::faultName(UpdateSession::Fault(problem)));
        QCOMPARE(gone.outcome, QStringLiteral("failed"));
    }
    QCOMPARE(problems.size(), problem == UpdateSession::None ? 0 : 1);
    if (!problems.isEmpty())
        QCOMPARE(problems.first().first().value<UpdateSession::Fault>(), UpdateSession::Fault(problem));
    QTRY_VERIFY(session->imageReady());

    if (s == HidScript::SilentTransfer)
        lens->ackLimit = 2;
    if (s == HidScript::SilentFlash)
        lens->endStatus = -1;
    if (s == HidScript::Rejected)
        lens->endStatus = UpdateProcess::STATUS_FAILURE;
    if (s == HidScript::Unplugged) {
        lens->ackLimit = 3;
        UpdateSession::Limits limits = session->limits();
        limits.transferSilenceMs = 5000;
        session->setLimits(limits);
    }
    if (s == HidScript::UnpluggedWhileFlashing || s == HidScript::InterruptedWhileFlashing) {
        lens->endStatus = -1;
        UpdateSession::Limits limits = session->limits();
        limits.flashSilenceMs = 5000;
        session->setLimits(limits);
    }
    if (s == HidScript::SecondHidLens)
        session->setHidLensCounter([] { return 2; });
    if (s == HidScript::KeepsConnectionNew)
        lens->setIdentity(
            model, session->lens().modelCode, session->lens().serialNumber, session->offer().version);
    // EarlyOldAnswer and KeepsConnectionOld answer with the old version.
    if (s == HidScript::NeverBack || s == HidScript::AnotherLensDuringRestart
        || s == HidScript::VolumeDuringRestart || s == HidScript::AnotherModelDuringRestart)
        lens->answersInfo = false;

    const UpdateSession::StartResult result = session->start();
    if (s == HidScript::ForeignHeader || s == HidScript::SecondHidLens) {
        QCOMPARE(result, UpdateSession::StartResult::Failed);
        QCOMPARE(session->lastFault(), UpdateSession::Fault(fault));
        QVERIFY(lens->received.isEmpty());
        // Nothing under way: the next press is checked afresh.
        QCOMPARE(session->state(), UpdateSession::Ready);
        QCOMPARE(session->start(), UpdateSession::StartResult::Failed);
        return;
    }
    QCOMPARE(result, UpdateSession::StartResult::Started);
    const QString offered = session->offer().version;

    if (s == HidScript::Unplugged) {
        QTRY_VERIFY(lens->packets >= 2);
        session->hidRemoved();
    }
    if (s == HidScript::UnpluggedWhileFlashing) {
        QTRY_COMPARE(session->state(), UpdateSession::Flashing);
        session->hidRemoved();
    }
    if (s == HidScript::InterruptedWhileFlashing) {
        QTRY_COMPARE(session->state(), UpdateSession::Flashing);
        // Stopping now could leave the lens without firmware: warned once.
        QCOMPARE(session->interrupt(), UpdateSession::InterruptResult::WarnedFlashing);
        QCOMPARE(session->state(), UpdateSession::FlashingWarned);
        QVERIFY(ended.isEmpty());
        QCOMPARE(session->interrupt(), UpdateSession::InterruptResult::Ended);
    }
    if (s == HidScript::Plain || s == HidScript::EarlyOldAnswer || s == HidScript::AnotherLensDuringRestart
        || s == HidScript::AnotherModelDuringRestart || s == HidScript::SwapDuringDownload) {
        QTRY_COMPARE(session->state(), UpdateSession::AwaitingLeave);
        // The lens answered the request sent with the status with its old
        // version; it now leaves the bus and comes back with the new one.
        QTest::qWait(10);
        QCOMPARE(session->state(), UpdateSession::AwaitingLeave);
        lens->setIdentity(
            model, session->lens().modelCode, session->lens().serialNumber, session->offer().version);
        session->hidRemoved();
        QCOMPARE(session->state(), UpdateSession::AwaitingReturn);
        // Away restarting, the lens has no image ready for it.
        QVERIFY(!session->lens().isPresent());
        QVERIFY(!session->imageReady());
        if (s == HidScript::AnotherLensDuringRestart) {
            lens->answersInfo = true;
            lens->setIdentity(model, code, QStringLiteral("SN-OTHER"), QStringLiteral("v1.2.0"));
        }
        if (s == HidScript::AnotherModelDuringRestart) {
            lens->answersInfo = true;
            lens->setIdentity(kOtherModel, kOtherCode, QStringLiteral("SN1"), QStringLiteral("v1.2.0"));
        }
        session->hidConnected();
    }
    if (s == HidScript::VolumeDuringRestart) {
        QTRY_COMPARE(session->state(), UpdateSession::AwaitingLeave);
        session->hidRemoved();
        session->setUdiskLenses(
            { udiskLens(QStringLiteral("/media/lens"), model, code, session->offer().version) }, 1);
    }
    if (ended.isEmpty())
        QVERIFY(ended.wait(3000));
    QCOMPARE(ended.first().first().value<UpdateSession::Fault>(), UpdateSession::Fault(fault));
    // The version after is only ever one a lens reported.
    QCOMPARE(attempts.size(), 1);
    const UpdateAttempt attempt = attempts.first().first().value<UpdateAttempt>();
    if (fault == UpdateSession::None)
        QCOMPARE(attempt.versionAfter, offered);
    else if (fault != UpdateSession::WrongVersion)
        QCOMPARE(attempt.versionAfter, QString());
    checkOnlyCheckedOffer();
}

// --- U-disk ---------------------------------------------------------------------------

enum class UdiskScript {
    Taken,
    TakenNotSeenAgain,
    TakenBackOnOldVersion,
    TakenStillListed,
    TakenBackOverHid,
    SwapDuringDownload,
    NeverTaken,
    WriteFails,
    VolumeSwapped,
    InfoChanged,
    ForeignHeader,
    SeveralLenses,
    WriteLimit
};

void tst_UpdateSession::udiskUpdate_data()
{
    QTest::addColumn<int>("script");
    QTest::addColumn<int>("fault");
    QTest::newRow("taken, seen again with the new version")
        << int(UdiskScript::Taken) << int(UpdateSession::None);
    // Taking the file is no proof of an update: only what the lens reports once back.
    QTest::newRow("taken, not seen again: not confirmed")
        << int(UdiskScript::TakenNotSeenAgain) << int(UpdateSession::NotConfirmed);
    QTest::newRow("taken, back on the old version")
        << int(UdiskScript::TakenBackOnOldVersion) << int(UpdateSession::WrongVersion);
    QTest::newRow("taken, listed as before and never gone: not confirmed")
        << int(UdiskScript::TakenStillListed) << int(UpdateSession::NotConfirmed);
    QTest::newRow("taken, back over HID with the new version")
        << int(UdiskScript::TakenBackOverHid) << int(UpdateSession::None);
    QTest::newRow("volume replaced while its firmware downloads")
        << int(UdiskScript::SwapDuringDownload) << int(UpdateSession::LensChanged);
    QTest::newRow("never taken") << int(UdiskScript::NeverTaken) << int(UpdateSession::NotTaken);
    QTest::newRow("write fails") << int(UdiskScript::WriteFails) << int(UpdateSession::WriteFailed);
    QTest::newRow("volume swapped at the same path")
        << int(UdiskScript::VolumeSwapped) << int(UpdateSession::LensChanged);
    QTest::newRow("information file changed")
        << int(UdiskScript::InfoChanged) << int(UpdateSession::LensChanged);
    QTest::newRow("foreign header") << int(UdiskScript::ForeignHeader) << int(UpdateSession::WrongImage);
    QTest::newRow("several lenses") << int(UdiskScript::SeveralLenses) << int(UpdateSession::SeveralLenses);
    QTest::newRow("write limit") << int(UdiskScript::WriteLimit) << int(UpdateSession::WriteFailed);
}

void tst_UpdateSession::udiskUpdate()
{
    QFETCH(int, script);
    QFETCH(int, fault);
    const auto s = UdiskScript(script);
    QSignalSpy ended(session, &UpdateSession::updateEnded);
    QSignalSpy attempts(session, &UpdateSession::attemptFinished);
    const QString root = QStringLiteral("/media/lens");
    if (s == UdiskScript::ForeignHeader)
        offers->entries[kCode].image = imageFor(kOtherModel, 'c');
    QSignalSpy problems(session, &UpdateSession::problem);
    if (s == UdiskScript::SwapDuringDownload)
        offers->entries[kCode].imageComes = false;
    const LensRecord record = udiskLens(root, kModel, kCode, QStringLiteral("v1.0.0"));
    session->setUdiskLenses({ record }, s == UdiskScript::SeveralLenses ? 2 : 1);
    if (s == UdiskScript::SwapDuringDownload) {
        // Another lens at the same place, seen with no gap between.
        QTRY_VERIFY(session->hasOffer());
        session->setUdiskLenses({ udiskLens(root, kOtherModel, kOtherCode, QStringLiteral("v1.0.0")) }, 1);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().value<UpdateSession::Fault>(), UpdateSession::Fault(fault));
        QCOMPARE(attempts.size(), 1);
        const UpdateAttempt changed = attempts.first().first().value<UpdateAttempt>();
        QCOMPARE(changed.modelName, kModel);
        QCOMPARE(changed.fault, UpdateSession::faultName(UpdateSession::Fault(fault)));
        // The new lens gets an offer of its own; nothing was written.
        QTRY_VERIFY(session->imageReady());
        QCOMPARE(session->lens().modelName, kOtherModel);
        QVERIFY(volumes->writes.isEmpty());
        return;
    }
    QTRY_VERIFY(session->imageReady());

    if (s == UdiskScript::VolumeSwapped)
        volumes->volumes[root].volumeId = QStringLiteral("another mount");
    if (s == UdiskScript::InfoChanged)
        volumes->volumes[root].modelName = kOtherModel;
    if (s == UdiskScript::NeverTaken)
        volumes->result = UdiskAccess::NotTaken;
    if (s == UdiskScript::WriteFails)
        volumes->result = UdiskAccess::WriteFailed;

    if (s == UdiskScript::WriteLimit) {
        // A handler that never answers.
        volumes->result = UdiskAccess::Taken;
        QCOMPARE(session->start(), UpdateSession::StartResult::Started);
        volumes->blockSignals(true);
        QVERIFY(ended.wait(2000));
        QCOMPARE(ended.first().first().value<UpdateSession::Fault>(), UpdateSession::Fault(fault));
        return;
    }
    const UpdateSession::StartResult result = session->start();
    if (fault == UpdateSession::LensChanged || fault == UpdateSession::WrongImage
        || fault == UpdateSession::SeveralLenses) {
        QCOMPARE(result, UpdateSession::StartResult::Failed);
        QCOMPARE(session->lastFault(), UpdateSession::Fault(fault));
        QVERIFY(volumes->writes.isEmpty());
        QCOMPARE(session->state(), UpdateSession::Ready);
        return;
    }
    QCOMPARE(result, UpdateSession::StartResult::Started);
    const QString offered = session->offer().version;
    const bool taken = s == UdiskScript::Taken || s == UdiskScript::TakenNotSeenAgain
        || s == UdiskScript::TakenBackOnOldVersion || s == UdiskScript::TakenStillListed
        || s == UdiskScript::TakenBackOverHid;
    QString reported; // what the lens says once back
    if (taken) {
        QTRY_COMPARE(session->state(), UpdateSession::AwaitingLeave);
        QVERIFY(ended.isEmpty());
        if (s != UdiskScript::TakenStillListed) {
            session->setUdiskLenses({}, 0);
            QCOMPARE(session->state(), UpdateSession::AwaitingReturn);
        }
        if (s == UdiskScript::Taken || s == UdiskScript::TakenBackOnOldVersion) {
            reported = s == UdiskScript::Taken ? offered : record.version;
            session->setUdiskLenses({ udiskLens(root, kModel, kCode, reported) }, 1);
        } else if (s == UdiskScript::TakenStillListed) {
            session->setUdiskLenses({ record }, 1);
        } else if (s == UdiskScript::TakenBackOverHid) {
            reported = offered;
            connectHidLens(kModel, kCode, QStringLiteral("SN1"), reported);
        }
    }
    if (ended.isEmpty())
        QVERIFY(ended.wait(2000));
    QCOMPARE(ended.first().first().value<UpdateSession::Fault>(), UpdateSession::Fault(fault));
    QCOMPARE(volumes->writes.size(), 1);
    // Never a version no lens reported.
    QCOMPARE(attempts.size(), 1);
    const UpdateAttempt attempt = attempts.first().first().value<UpdateAttempt>();
    QCOMPARE(attempt.versionAfter, reported);
    QCOMPARE(attempt.outcome, UpdateSession::outcomeName(UpdateSession::Fault(fault)));
    checkOnlyCheckedOffer();
}

// --- Consent ---------------------------------------------------------------------------

void tst_UpdateSession::consent_data()
{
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
    QTest::newRow("downgrade: asked, yes") << "v1.2.0" << "v1.2.0beta1" << downgrade << "yes" << int(UpdateSession::None);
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
    limits.consentMs = answer == QLatin1String("none") ? 50 : 60000;
    session->setLimits(limits);
    QSignalSpy refusals(session, &UpdateSession::refused);
    connectHidLens(kModel, kCode, QStringLiteral("SN1"), lensVersion);
    QTRY_VERIFY(session->imageReady());
    user->deferred = true;
    QCOMPARE(session->start(), UpdateSession::StartResult::Asking);
    QCOMPARE(session->state(), UpdateSession::AwaitingConsent);
    QCOMPARE(session->start(), UpdateSession::StartResult::Busy);
    QCOMPARE(user->asked.size(), 1);
    QCOMPARE(int(user->asked.first().question), question);
    QCOMPARE(user->asked.first().text, UpdateSession::questionText(user->asked.first()));
    QCOMPARE(user->asked.first().comparable, offerVersion != QLatin1String("release-7"));
    QVERIFY(lens->received.isEmpty());

    if (answer == QLatin1String("swap")) {
        session->hidRemoved();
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
        const auto pending = user->pending;
        pending(answer == QLatin1String("yes"));
        // Only once.
        pending(true);
    }
    if (fault != UpdateSession::None) {
        QCOMPARE(refusals.size(), 1);
        QCOMPARE(refusals.first().first().value<UpdateSession::Fault>(), UpdateSession::Fault(fault));
        QCOMPARE(session->state(), UpdateSession::Ready);
        QVERIFY(lens->received.isEmpty());
        return;
    }
    QVERIFY(refusals.isEmpty());
    QTRY_VERIFY(lens->packets > 0);
    checkOnlyCheckedOffer();
}

void tst_UpdateSession::attemptRecord()
{
    QSignalSpy attempts(session, &UpdateSession::attemptFinished);
    session->setFrontEnd(QStringLiteral("terminal"));
    connectHidLens(kModel, kCode, QStringLiteral("SN1"), QStringLiteral("v1.0.0"));
    QTRY_VERIFY(session->imageReady());
    lens->endStatus = UpdateProcess::STATUS_FAILURE;
    const int before = UpdateHistory().records().size();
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
    QCOMPARE(UpdateHistory().records().first(),
        UpdateHistory::normalized(attempts.first().first().value<UpdateAttempt>().toJson()));
    const QJsonObject json = attempts.first().first().value<UpdateAttempt>().toJson();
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
    QCOMPARE(json.value("imageSize").toDouble(), double(imageFor(kModel, 'a').size()));
    QCOMPARE(json.value("imageSha256").toString().size(), 64);
    QVERIFY(json.value("start").toString().endsWith(QLatin1Char('Z')));
    // The front end named, the attempt is in the history, newest first.
    const QList<QJsonObject> history = UpdateHistory().records();
    QVERIFY(!history.isEmpty());
    QCOMPARE(history.first().value("start").toString(), json.value("start").toString());
    QCOMPARE(history.first().value("fault").toString(), QStringLiteral("LensRejected"));
}

QTEST_GUILESS_MAIN(tst_UpdateSession)
#include "tst_updatesession.moc"
