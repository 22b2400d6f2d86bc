#pragma once

#include "consentport.h"
#include "lenslist.h"
#include "lenslock.h"
#include "offersource.h"
#include "protocol/lensinfo.h"
#include "protocol/lensrecord.h"
#include "updateattempt.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class UdiskAccess;
class UpdateProcess;

// The one owner of an update, from the lens appearing to the last word said
// about it. The window and lens-update feed it what their link watchers
// report and show what it emits; it asks the user through their consent
// port, at one moment, with its own words.
//
// The offer is tied to the lens record it was asked for; before the first
// frame, after any question and right before a U-disk write the lens
// attached then must still be that lens, or nothing is sent.
class UpdateSession : public QObject
{
    Q_OBJECT

public:
    // What is going on, with nothing beside it that changes its meaning.
    enum State {
        NoLens,
        Identifying, // a HID lens is connected and has not reported yet
        Unidentified, // the connected lens did not say who it is within its limit
        Fetching, // the offer for the lens, or its image, is on its way
        NoOffer, // no offer can be had for the lens; lastFault() says why
        Offered, // the offer is known; its image is fetched once the update is agreed on
        // The update was asked for before the offer was known; it starts (its
        // question first) once the offer is, unless the lens goes or changes.
        AwaitingOffer,
        AwaitingConsent, // the front end asks the user about the offer
        AwaitingImage, // the update is agreed on; its image is on its way
        Ready, // the image for the lens is in
        Transferring, // packets go out over HID
        Flashing, // the whole image and the end command are sent; the lens writes its flash
        FlashingWarned, // as Flashing; the user was told that stopping now is unsafe
        Writing, // Fw.dat is written and the lens is to take it
        // The lens took the image and is to leave the bus to restart (the
        // model that keeps its connection reports its new version instead).
        AwaitingLeave,
        AwaitingReturn, // the lens left; waiting for it to be seen again with its version
        Succeeded,
        Failed, // an update ended without success; lastFault() says why
    };
    Q_ENUM(State)

    enum Fault {
        None,
        NoLensAttached,
        LensSilent,
        ServerUnreachable,
        NoFirmwareForModel,
        NotInCatalogue,
        DownloadFailed,
        NotDownloadedYet,
        WrongImage,
        SeveralLenses,
        LensChanged,
        LensGone,
        TransferSilent,
        FlashSilent,
        LensRejected,
        WriteFailed,
        NotTaken,
        NotBack,
        WrongVersion,
        Interrupted,
        NotConfirmed, // the lens took the image but was not seen again as itself
        TooLargeForLink, // an image beyond what the HID transfer can number
        LensBusy, // another updater, in this process or another, is updating the lens
        Declined, // the question about the update was answered no, or not in time
        Offline, // the front end finds no network; nothing was sent
    };
    Q_ENUM(Fault)

    enum class StartResult {
        Started, // the update runs, or runs once its image (or its offer, when held) is in
        Asking, // the question is out; refused() or the update follows its answer
        Failed, // refused(): lastFault() says why; nothing was sent
        Busy, // an update or its question is under way
    };
    Q_ENUM(StartResult)

    // The lens writing its flash is only warned about the first time; a
    // second interruption ends the update. Anything else ends at once.
    enum class InterruptResult { Ended, WarnedFlashing, Idle };
    Q_ENUM(InterruptResult)

    // What a progress report is about. Download, Transfer and Write count
    // bytes; Restart counts the milliseconds of its wait against its limit.
    enum class Phase { Download, Transfer, Write, Restart };
    Q_ENUM(Phase)

    // How the offer stands to the version in the lens.
    enum class Comparison { Newer, Same, Older, NotComparable };
    Q_ENUM(Comparison)

    // One limit for every state that waits for the lens.
    struct Limits
    {
        int identityMs = 5000; // a connected lens reports who it is
        int transferSilenceMs = 10000; // no answer while packets go out
        int flashSilenceMs = 60000; // no status after the end of the image
        int restartWaitMs = 30000; // the lens shows its new version
        int udiskWriteMs = 60000; // Fw.dat written onto the volume
        int udiskTakeMs = 160 * 50 + 1000; // the lens takes Fw.dat, then a settling pause
        int consentMs = 10 * 60 * 1000; // the user answers the question about the update
    };
    // The limit of a state, or -1 for a state that does not wait for the lens.
    static int limitFor(State state, const Limits &limits);

    static constexpr int LensInfoDelayMs = 300;

    UpdateSession(
        UpdateProcess *protocol, OfferSource *offers, UdiskAccess *udisk, QObject *parent = nullptr);
    // `lenses` is not owned; without one the session keeps its own.
    UpdateSession(UpdateProcess *protocol, OfferSource *offers, UdiskAccess *udisk, LensList *lenses,
        QObject *parent = nullptr);
    ~UpdateSession() override;

    // A wait under way starts again under the new limits.
    void setLimits(const Limits &limits);
    Limits limits() const { return m_limits; }
    // "window" or "terminal", for the history. A front end that names itself
    // has every attempt appended to the history file beside the log.
    void setFrontEnd(const QString &frontEnd) { m_frontEnd = frontEnd; }
    // Not owned. Without one, an ordinary update goes ahead and every other
    // question is answered no.
    void setConsentPort(ConsentPort *port) { m_consent = port; }

    // The attached lenses, fed by the front end's link watchers (HID
    // connections and removals, lens volumes); the lens's reports come
    // through the protocol.
    LensList *lensList() const { return m_lenses; }
    // Asks for the offer of the lens shown again (the network is back).
    void refetch();
    // What the front end knows of the network. While it is down no update
    // starts, even with its image in hand: the offer it was made from may
    // be stale, and the user is told why rather than left guessing.
    void setNetworkAvailable(bool available) { m_networkAvailable = available; }
    bool networkAvailable() const { return m_networkAvailable; }

    State state() const { return m_state; }
    // The lens shown and updated; link None when none is.
    LensRecord lens() const;
    bool severalLenses() const;
    bool hasOffer() const { return m_offer.has_value(); }
    OfferSource::Offer offer() const { return m_offer.value_or(OfferSource::Offer()); }
    bool imageReady() const;
    Comparison comparison() const;
    Fault lastFault() const { return m_lastFault; }
    // The words behind the last fault, when there are any (why a write failed).
    QString faultDetail() const;
    // The state the last update was in when it ended.
    State endedIn() const { return m_endedIn; }
    // The lens of the running or last update leaves the bus to start its new firmware.
    bool lensRestarts() const;
    // An update runs: from its first byte to the lens seen again.
    bool updating() const { return busy(); }
    qint64 imageSize() const { return m_image.size(); }

    // Updates the shown lens with its offer: checks, asks through the
    // consent port, fetches the image if needed, checks again and sends.
    StartResult start();
    // For a front end that asks for the update with the lens in front of the
    // user before its offer is known (lens-update at launch): the start waits
    // for the offer. The lens going or changing meanwhile ends it as a
    // refusal with a record, as it ends an update agreed to.
    StartResult startWhenOffered();
    InterruptResult interrupt();

    // The question about an update, in the installed language.
    static QString questionText(const ConsentPort::Request &request);

    // The sentence of a fault in the installed language, and in English.
    static QString sentence(Fault fault);
    // "更新失败！" followed by the sentence, as both front ends show a failed
    // update; an update not confirmed is only its sentence.
    static QString failureNotice(Fault fault);
    // An update not started: a check that said no is a failed update, said
    // as failureNotice() says it; why there is no image to write is only
    // its sentence.
    static bool refusalIsFailure(Fault fault);
    static QString refusalNotice(Fault fault);
    // "更新成功！", as both front ends say an update that succeeded.
    static QString successNotice();
    static QString englishSentence(Fault fault);
    static QString faultName(Fault fault);
    // The fault an offer that failed is, for an update and for check alike.
    static Fault offerFault(OfferSource::Failure failure);
    // How an attempt with this fault ended, in the words update --json and
    // the history share: "succeeded", "refused" (a check said no before
    // anything was sent), "interrupted", "noLens", "serverUnreachable", "notConfirmed" or
    // "failed".
    static QString outcomeName(Fault fault);

signals:
    void stateChanged(UpdateSession::State state);
    // The lens shown, or who it says it is, changed.
    void lensChanged();
    // The lens shown went away (not as part of an update).
    void lensLost();
    void offerChanged();
    void severalLensesChanged(bool several);
    void progressChanged(double percent);
    // Every phase of an update, the same for both front ends.
    void phaseProgress(UpdateSession::Phase phase, qint64 done, qint64 total);
    // The lens took the whole image (its status, or Fw.dat gone); what it
    // reports once seen again decides the update.
    void taken();
    // Something short of an update went wrong: the lens stays silent, the
    // server cannot be asked, the download fails.
    void problem(UpdateSession::Fault fault);
    // An update was not started (nothing was sent); said once per start().
    void refused(UpdateSession::Fault fault);
    // An update ended; None is success.
    void updateEnded(UpdateSession::Fault fault);
    void attemptFinished(const UpdateAttempt &attempt);

private:
    enum class Active { None, Hid, Udisk };

    void setState(State state);
    // Reports the restart wait while it lasts.
    void followRestartWait();
    // Moves within one wait: its limit runs on.
    void moveTo(State state);
    // The state before a question, or after a refusal: what the offer has.
    State offerState() const;
    // `started`: the record written when the update started is replaced.
    void finishAttemptRecord(bool started);
    void recordRefusal(const LensRecord &lens, Fault fault);
    void armLimit();
    void onLimit();
    void onHidArrived();
    void onHidReported(const LensRecord &reported);
    void onHidLeft();
    void onVolumesChanged();
    void onExpectedNotBack();
    void onProgress(float percent);
    void onStatus(quint8 status);
    void onOffered(const OfferSource::Offer &offer);
    void onImage(const QByteArray &image, const QString &sha256);
    void onOfferFailed(OfferSource::Failure failure);
    void onWritten(int result);
    void onAnswer(quint64 question, bool yes);
    void withdrawQuestion();
    void sendCommand(quint8 command);
    void adopt();
    void lensUpdated();
    void dropOffer();
    // The shown lens went; lensLost() unless its going was `expected`.
    void lensLeft(bool expected = false);
    void judgeRestart(const LensRecord &reported);
    void endRestartWait();
    void lookForRestarted();
    // The lens whose offer was being fetched left or was replaced.
    void offerLost(Fault fault);
    void beginAttempt(const LensRecord &lens);
    StartResult refuse(Fault fault, bool record);
    StartResult begin(bool holdForOffer);
    // The lens a held start was for went or changed.
    void endHeld(Fault fault);
    // The offer of a held start is known (`settled`: the state it leaves the
    // offer in): the start goes on.
    void resumeHeld(State settled);
    StartResult resultNow() const;
    // The agreed update, once its image is in: the last checks, then the first byte.
    void go();
    void end(Fault fault);
    bool busy() const;
    bool imagePending() const;
    LensRecord udiskAt(const QString &root) const;
    bool restartWait() const { return m_state == AwaitingLeave || m_state == AwaitingReturn; }

    UpdateProcess *m_protocol;
    OfferSource *m_offers;
    UdiskAccess *m_udisk;
    ConsentPort *m_consent = nullptr;
    LensLock m_lensLock; // held from start() to the end of the update
    Limits m_limits;
    QString m_frontEnd;
    bool m_networkAvailable = true;

    State m_state = NoLens;
    Fault m_lastFault = None;
    State m_endedIn = NoLens;
    QTimer m_limitTimer;
    QTimer m_infoTimer;
    QTimer m_restartTicker;
    QElapsedTimer m_restartClock;
    int m_transferPermille = -1;

    // The attached lenses. The one attached first is shown and updated;
    // another is neither until the first goes.
    LensList *m_lenses;
    Active m_active = Active::None;
    QString m_activeRoot;
    QString m_volumeId; // of the shown U-disk lens, when it was seen

    // The offer, tied to the lens record it was asked for.
    LensRecord m_offerLens;
    std::optional<OfferSource::Offer> m_offer;
    QByteArray m_image;
    QString m_imageSha256; // of m_image, as its source computed it
    // The lens the question (or a held start) was about, and which question;
    // the number tells an answer to it from one to a question withdrawn since.
    LensRecord m_askedFor;
    ConsentPort::Question m_question = ConsentPort::Question::Update;
    quint64 m_questionId = 0;

    // The running update.
    LensRecord m_target;
    // When the lens was last seen leaving during the update; invalid before.
    QElapsedTimer m_sinceLeft;
    // During the restart wait, a volume of the updated HID lens's model,
    // which cannot say whether it is that lens.
    LensRecord m_unconfirming;
    UpdateAttempt m_attempt;
};
