#pragma once

#include "lenslock.h"
#include "offersource.h"
#include "protocol/lensinfo.h"
#include "protocol/lensrecord.h"
#include "protocol/updatedecision.h"
#include "updateattempt.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class UdiskAccess;
class UpdateProcess;

// The one owner of an update, from the lens appearing to the last word said
// about it. The window and lens-update feed it what their link watchers
// report, show what it emits, and ask the user when start() says consent is
// needed. It never asks anything itself.
//
// The offer is tied to the lens record it was asked for; before the first
// frame, after any question and right before a U-disk write the lens
// attached then must still be that lens, or nothing is sent.
class UpdateSession : public QObject
{
    Q_OBJECT

public:
    enum State {
        NoLens,
        Identifying, // a HID lens is connected and has not reported yet
        Fetching, // the offer for the lens is being asked for and downloaded
        Ready, // the image for the lens is in
        Transferring, // packets go out over HID
        Flashing, // the whole image and the end command are sent; the lens writes its flash
        Writing, // Fw.dat is written and the lens is to take it
        AwaitingRestart, // the lens took the image; waiting for it to be seen again with its version
        Succeeded,
        Failed,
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
    };
    Q_ENUM(Fault)

    enum Consent { NoConsent = 0, AllowReinstall = 1, AllowOlder = 2 };
    Q_DECLARE_FLAGS(Consents, Consent)
    Q_FLAG(Consents)

    enum class StartResult {
        Started,
        Failed, // lastFault() says why; nothing was sent
        NeedsReinstallConsent, // the lens runs the offered version already
        NeedsOlderConsent, // the offer is older than the lens's version
        Busy, // an update is running
    };
    Q_ENUM(StartResult)

    // The lens writing its flash is only warned about the first time; a
    // second interruption ends the update. Anything else ends at once.
    enum class InterruptResult { Ended, WarnedFlashing, Idle };
    Q_ENUM(InterruptResult)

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
    };
    // The limit of a state, or -1 for a state that does not wait for the lens.
    static int limitFor(State state, const Limits &limits);

    static constexpr int LensInfoDelayMs = 300;

    UpdateSession(
        UpdateProcess *protocol, OfferSource *offers, UdiskAccess *udisk, QObject *parent = nullptr);
    ~UpdateSession() override;

    void setLimits(const Limits &limits) { m_limits = limits; }
    Limits limits() const { return m_limits; }
    // "window" or "terminal", for the history. A front end that names itself
    // has every attempt appended to the history file beside the log.
    void setFrontEnd(const QString &frontEnd) { m_frontEnd = frontEnd; }
    // HID lenses on the bus (only one is talked to); asked when an update starts.
    void setHidLensCounter(std::function<int()> counter) { m_hidCounter = std::move(counter); }

    // What the link watchers report.
    void hidConnected();
    void hidRemoved();
    // The lens volumes mounted now; volumeCount counts those not listed too.
    void setUdiskLenses(const QList<LensRecord> &lenses, int volumeCount);
    // Asks for the offer of the lens shown again (the network is back).
    void refetch();
    // The image of the offer, from a source that fetches it only when asked.
    void fetchImage();

    State state() const { return m_state; }
    // The lens shown and updated; link None when none is.
    LensRecord lens() const;
    bool severalLenses() const;
    bool hasOffer() const { return m_hasOffer; }
    OfferSource::Offer offer() const { return m_offer; }
    bool imageReady() const;
    Comparison comparison() const;
    // What start() would decide about the versions, before the image is in.
    UpdateDecision::Verdict offerVerdict() const;
    Fault lastFault() const { return m_lastFault; }
    // The lens of the running or last update leaves the bus to start its new firmware.
    bool lensRestarts() const { return !m_keepsConnection; }
    qint64 imageSize() const { return m_image.size(); }

    StartResult start(Consents consents = NoConsent);
    InterruptResult interrupt();

    // The sentence of a fault in the installed language, and in English.
    static QString sentence(Fault fault);
    // "更新失败！" followed by the sentence, as both front ends show a failed
    // update; an update not confirmed is only its sentence.
    static QString failureNotice(Fault fault);
    static QString englishSentence(Fault fault);
    static QString faultName(Fault fault);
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
    // Something short of an update went wrong: the lens stays silent, the
    // server cannot be asked, the download fails.
    void problem(UpdateSession::Fault fault);
    // An update ended; None is success.
    void updateEnded(UpdateSession::Fault fault);
    void attemptFinished(const UpdateAttempt &attempt);

private:
    enum class Active { None, Hid, Udisk };

    void setState(State state);
    // `started`: the record written when the update started is replaced.
    void finishAttemptRecord(bool started);
    void recordRefusal(const LensRecord &lens, Fault fault);
    void armLimit();
    void onLimit();
    void onLensInfo(const LensInfo &info);
    void onProgress(float percent);
    void onStatus(quint8 status);
    void onOffered(const OfferSource::Offer &offer);
    void onImage(const QByteArray &image, const QString &sha256);
    void onOfferFailed(OfferSource::Failure failure);
    void onWritten(int result);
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
    void end(Fault fault);
    bool busy() const;
    bool sameLens(const LensRecord &a, const LensRecord &b) const;
    LensRecord udiskAt(const QString &root) const;
    void checkSeveral();

    UpdateProcess *m_protocol;
    OfferSource *m_offers;
    UdiskAccess *m_udisk;
    LensLock m_lensLock; // held from start() to the end of the update
    Limits m_limits;
    QString m_frontEnd;
    std::function<int()> m_hidCounter;

    State m_state = NoLens;
    Fault m_lastFault = None;
    QTimer m_limitTimer;
    QTimer m_infoTimer;
    // A lens that left quietly after its update must come back within this.
    QTimer m_returnTimer;

    // The attached lenses. The one attached first is shown and updated;
    // another is neither until the first goes.
    LensRecord m_hid; // link Hid from its connection on; identity once it reported
    bool m_hidReported = false;
    QList<LensRecord> m_udiskLenses;
    int m_udiskVolumeCount = 0;
    Active m_active = Active::None;
    QString m_activeRoot;
    QString m_volumeId; // of the shown U-disk lens, when it was seen
    bool m_wasSeveral = false;

    // The offer, tied to the lens record it was asked for.
    LensRecord m_offerLens;
    bool m_hasOffer = false;
    OfferSource::Offer m_offer;
    QByteArray m_image;
    QString m_imageSha256; // of m_image, computed once where it arrived
    // The lens the last question was about.
    LensRecord m_askedFor;

    // The running update.
    LensRecord m_target;
    bool m_keepsConnection = false;
    bool m_leftBus = false;
    bool m_quietLeave = false; // the lens reported its new version before leaving the bus
    bool m_interruptWarned = false;
    // During the restart wait: a volume of the updated HID lens's model
    // appeared, which cannot say whether it is that lens.
    bool m_unconfirmable = false;
    UpdateAttempt m_attempt;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(UpdateSession::Consents)
