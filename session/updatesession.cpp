#include "updatesession.h"

#include "catalogue/lenscatalogue.h"
#include "protocol/imageheader.h"
#include "protocol/updatedecision.h"
#include "protocol/updateprocess.h"
#include "protocol/versionhelper.h"
#include "udiskaccess.h"
#include "updatehistory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QStringList>

Q_LOGGING_CATEGORY(lcSession, "lens.session")

namespace {

struct FaultText
{
    const char *context;
    const char *source;
    const char *english;
};

// One sentence per fault, said alike by both front ends.
FaultText faultText(UpdateSession::Fault fault)
{
    switch (fault) {
    case UpdateSession::None:
        return { "UpdateSession", "", "" };
    case UpdateSession::NoLensAttached:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "未查询到任何设备"),
            "No devices found" };
    case UpdateSession::LensSilent:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "镜头没有报告自己的信息。"),
            "The lens did not report its information." };
    case UpdateSession::ServerUnreachable:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "无法连接固件服务器。"),
            "The firmware server cannot be reached." };
    case UpdateSession::NoFirmwareForModel:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "固件服务器没有这个型号的固件。"),
            "The firmware server has no firmware for this model." };
    case UpdateSession::NotInCatalogue:
        return { "UpdateSession",
            QT_TRANSLATE_NOOP(
                "UpdateSession", "镜头没有报告镜头目录认识的型号代码，无法为它选择或核对固件。"),
            "The lens reports no model code the catalogue knows, so no firmware can be chosen or checked "
            "for it." };
    case UpdateSession::DownloadFailed:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "固件下载失败。"),
            "The firmware download failed." };
    case UpdateSession::NotDownloadedYet:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "固件尚未下载完成，请稍后再试！"),
            "The firmware has not finished downloading, please try again later!" };
    case UpdateSession::WrongImage:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "固件与镜头型号不符。"),
            "The firmware is not for this lens model." };
    case UpdateSession::SeveralLenses:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "检测到有多个设备\n请移除其他设备"),
            "Multiple devices detected\nRemove other devices" };
    case UpdateSession::LensChanged:
        return { "UpdateSession",
            QT_TRANSLATE_NOOP("UpdateSession", "镜头在检查之后变了：没有发送任何数据。"),
            "The lens changed after it was checked: nothing was sent." };
    case UpdateSession::LensGone:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "设备断开！"), "Device disconnected!" };
    case UpdateSession::TransferSilent:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "镜头停止应答，固件没有传完。"),
            "The lens stopped answering; the firmware was not sent completely." };
    case UpdateSession::FlashSilent:
        return { "UpdateSession",
            QT_TRANSLATE_NOOP("UpdateSession", "镜头收到了全部固件，但没有报告写入的结果。"),
            "The lens received all of the firmware but did not report the outcome of writing it." };
    case UpdateSession::LensRejected:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "镜头拒绝了固件。"),
            "The lens rejected the firmware." };
    case UpdateSession::WriteFailed:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "无法把 Fw.dat 完整写入镜头。"),
            "Fw.dat could not be written to the lens completely." };
    case UpdateSession::NotTaken:
        return { "UpdateSession",
            QT_TRANSLATE_NOOP(
                "UpdateSession", "镜头没有取走 Fw.dat：文件留在镜头上，请拔下镜头后重新插入，让镜头读取它。"),
            "The lens did not take Fw.dat: the file stays on the lens; unplug the lens and plug it in again "
            "so that it reads the file." };
    case UpdateSession::NotBack:
        return { "UpdateSession",
            QT_TRANSLATE_NOOP("UpdateSession", "镜头没有重新连接：请拔下镜头后重新插入，再重新开始更新。"),
            "The lens did not reconnect: unplug it, plug it in again and start the update again." };
    case UpdateSession::WrongVersion:
        return { "UpdateSession",
            QT_TRANSLATE_NOOP("UpdateSession", "镜头重启后报告的版本不是刚写入的版本。"),
            "After its restart the lens reports another version than the one just written." };
    case UpdateSession::Interrupted:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "更新被中断。"),
            "The update was interrupted." };
    case UpdateSession::NotConfirmed:
        return { "UpdateSession",
            QT_TRANSLATE_NOOP("UpdateSession",
                "镜头收下了固件，但之后没有再出现，无法确认它的新版本：请重新插入镜头，查看它的版本。"),
            "The lens took the firmware but was not seen again, so its new version is not confirmed: "
            "plug the lens in again to see its version." };
    case UpdateSession::TooLargeForLink:
        return { "UpdateSession",
            QT_TRANSLATE_NOOP("UpdateSession", "固件太大，无法通过 HID 连接传给镜头：没有发送任何数据。"),
            "The firmware is too large for this link (HID): nothing was sent." };
    case UpdateSession::LensBusy:
        return { "UpdateSession",
            QT_TRANSLATE_NOOP("UpdateSession", "另一个更新程序正在更新这个镜头：没有发送任何数据。"),
            "Another updater is updating this lens: nothing was sent." };
    case UpdateSession::Declined:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "更新没有得到同意：没有发送任何数据。"),
            "The update was not agreed to: nothing was sent." };
    case UpdateSession::Offline:
        return { "UpdateSession", QT_TRANSLATE_NOOP("UpdateSession", "当前无网络连接！"),
            "No network connection at present!" };
    }
    return { "UpdateSession", "", "" };
}

} // namespace

int UpdateSession::limitFor(State state, const Limits &limits)
{
    switch (state) {
    case Identifying:
        return limits.identityMs;
    case AwaitingConsent:
        return limits.consentMs;
    case Transferring:
        return limits.transferSilenceMs;
    case Flashing:
    case FlashingWarned:
        return limits.flashSilenceMs;
    case Writing:
        return limits.udiskWriteMs + limits.udiskTakeMs;
    case AwaitingLeave:
    case AwaitingReturn: // one limit from the lens taking the image to its return
        return limits.restartWaitMs;
    case NoLens:
    case Unidentified:
    case Fetching: // the client bounds its own requests
    case AwaitingOffer:
    case AwaitingImage:
    case NoOffer:
    case Offered:
    case Ready:
    case Succeeded:
    case Failed:
        break;
    }
    return -1;
}

UpdateSession::UpdateSession(
    UpdateProcess *protocol, OfferSource *offers, UdiskAccess *udisk, QObject *parent)
    : UpdateSession(protocol, offers, udisk, nullptr, parent)
{
}

UpdateSession::UpdateSession(
    UpdateProcess *protocol, OfferSource *offers, UdiskAccess *udisk, LensList *lenses, QObject *parent)
    : QObject(parent)
    , m_protocol(protocol)
    , m_offers(offers)
    , m_udisk(udisk)
    , m_lenses(lenses ? lenses : new LensList(this))
{
    qRegisterMetaType<UpdateAttempt>();
    qRegisterMetaType<UpdateSession::Fault>();
    qRegisterMetaType<UpdateSession::State>();
    qRegisterMetaType<UpdateSession::Phase>();
    m_limitTimer.setSingleShot(true);
    connect(&m_limitTimer, &QTimer::timeout, this, &UpdateSession::onLimit);
    connect(m_lenses, &LensList::hidArrived, this, &UpdateSession::onHidArrived);
    connect(m_lenses, &LensList::hidIdentifiedAs, this, &UpdateSession::onHidReported);
    connect(m_lenses, &LensList::hidLeft, this, &UpdateSession::onHidLeft);
    connect(m_lenses, &LensList::volumesChanged, this, &UpdateSession::onVolumesChanged);
    connect(m_lenses, &LensList::severalChanged, this, &UpdateSession::severalLensesChanged);
    connect(m_lenses, &LensList::expectedNotBack, this, &UpdateSession::onExpectedNotBack);
    m_restartTicker.setInterval(1000);
    connect(&m_restartTicker, &QTimer::timeout, this, [this] {
        emit phaseProgress(Phase::Restart, qMin<qint64>(m_restartClock.elapsed(), m_limits.restartWaitMs),
            m_limits.restartWaitMs);
    });
    m_infoTimer.setSingleShot(true);
    m_infoTimer.setInterval(LensInfoDelayMs);
    connect(&m_infoTimer, &QTimer::timeout, this, [this] {
        if (m_lenses->hidPresent())
            sendCommand(UpdateProcess::CMD_LENS_INFO);
    });
    // What the HID lens reports of itself goes into the list first.
    connect(m_protocol, &UpdateProcess::lensInfoFlush, m_lenses,
        [this](const LensInfo &info) { m_lenses->hidReported(info.record()); });
    connect(m_protocol, &UpdateProcess::updateProcess, this, &UpdateSession::onProgress);
    connect(m_protocol, &UpdateProcess::updateStatus, this, [this](uint8_t status) { onStatus(status); });
    connect(m_offers, &OfferSource::offered, this, &UpdateSession::onOffered);
    connect(m_offers, &OfferSource::imageArrived, this, &UpdateSession::onImage);
    connect(m_offers, &OfferSource::imageProgress, this, [this](qint64 received, qint64 total) {
        if (imagePending())
            emit phaseProgress(Phase::Download, received, total);
    });
    connect(m_offers, &OfferSource::failed, this,
        [this](OfferSource::Failure failure) { onOfferFailed(failure); });
    if (m_udisk) {
        connect(
            m_udisk, &UdiskAccess::written, this, [this](UdiskAccess::Result result) { onWritten(result); });
        connect(m_udisk, &UdiskAccess::writeProgress, this, [this](qint64 written, qint64 total) {
            if (m_state == Writing)
                emit phaseProgress(Phase::Write, written, total);
        });
    }
}

UpdateSession::~UpdateSession() = default;

void UpdateSession::setLimits(const Limits &limits)
{
    m_limits = limits;
    if (m_limitTimer.isActive() || restartWait())
        armLimit();
}

// --- What the session knows --------------------------------------------------

LensRecord UpdateSession::lens() const
{
    if (m_active == Active::Hid)
        return m_lenses->hidIdentified() ? m_lenses->hidLens() : LensRecord();
    if (m_active == Active::Udisk)
        return udiskAt(m_activeRoot);
    return LensRecord();
}

LensRecord UpdateSession::udiskAt(const QString &root) const
{
    return m_lenses->volumeAt(root);
}

bool UpdateSession::severalLenses() const
{
    return m_lenses->several();
}

bool UpdateSession::imageReady() const
{
    return m_offer && !m_image.isEmpty() && m_offerLens == lens() && m_offerLens.isPresent();
}

bool UpdateSession::lensRestarts() const
{
    return m_target.modelCode != LensCatalogue::noRestartModelCode();
}

UpdateSession::Comparison UpdateSession::comparison() const
{
    switch (VersionHelper().compareVersion(offer().version, lens().version)) {
    case 0:
        return Comparison::Same;
    case 1:
        return Comparison::Newer;
    case -1:
        return Comparison::Older;
    default:
        return Comparison::NotComparable;
    }
}

// The offer's image is awaited: fetched by itself, on request, or while
// the question about it waits.
bool UpdateSession::imagePending() const
{
    return m_state == Fetching || m_state == Offered || m_state == AwaitingOffer || m_state == AwaitingConsent
        || m_state == AwaitingImage;
}

bool UpdateSession::busy() const
{
    switch (m_state) {
    case Transferring:
    case Flashing:
    case FlashingWarned:
    case Writing:
    case AwaitingLeave:
    case AwaitingReturn:
        return true;
    default:
        return false;
    }
}

QString UpdateSession::faultDetail() const
{
    if (m_lastFault == WriteFailed && m_udisk)
        return m_udisk->lastError();
    return QString();
}

QString UpdateSession::sentence(Fault fault)
{
    const FaultText text = faultText(fault);
    return QCoreApplication::translate(text.context, text.source);
}

QString UpdateSession::failureNotice(Fault fault)
{
    // Not a failure either: the lens may well run the new firmware.
    if (fault == NotConfirmed)
        return sentence(fault);
    // "更新失败！" and the reason, joined as the language writes them: no
    // space after the full-width mark in Chinese, one in English.
    return QCoreApplication::translate("UpdateSession", "%1%2")
        .arg(QCoreApplication::translate("UpdateSession", "更新失败！"), sentence(fault));
}

bool UpdateSession::refusalIsFailure(Fault fault)
{
    switch (fault) {
    case NotDownloadedYet:
    case LensSilent:
    case ServerUnreachable:
    case NoFirmwareForModel:
    case DownloadFailed:
    case Declined:
    case Offline:
        return false;
    default:
        return true;
    }
}

QString UpdateSession::refusalNotice(Fault fault)
{
    return refusalIsFailure(fault) ? failureNotice(fault) : sentence(fault);
}

QString UpdateSession::successNotice()
{
    return QCoreApplication::translate("UpdateSession", "更新成功！");
}

QString UpdateSession::englishSentence(Fault fault)
{
    return QString::fromUtf8(faultText(fault).english);
}

QString UpdateSession::faultName(Fault fault)
{
    return QString::fromLatin1(QMetaEnum::fromType<Fault>().valueToKey(fault));
}

UpdateSession::Fault UpdateSession::offerFault(OfferSource::Failure failure)
{
    switch (failure) {
    case OfferSource::Unreachable:
        return ServerUnreachable;
    case OfferSource::NoFirmware:
        return NoFirmwareForModel;
    case OfferSource::DownloadFailed:
        break;
    }
    return DownloadFailed;
}

QString UpdateSession::outcomeName(Fault fault)
{
    switch (fault) {
    case None:
        return QStringLiteral("succeeded");
    case Interrupted:
        return QStringLiteral("interrupted");
    case NoLensAttached:
        return QStringLiteral("noLens");
    case ServerUnreachable:
    case Offline:
        return QStringLiteral("serverUnreachable");
    case WrongImage:
    case SeveralLenses:
    case NotInCatalogue:
    case TooLargeForLink:
    case Declined:
        return QStringLiteral("refused");
    case NotConfirmed:
        return QStringLiteral("notConfirmed");
    default:
        return QStringLiteral("failed");
    }
}

// --- What the link watchers report --------------------------------------------

void UpdateSession::onHidArrived()
{
    qCInfo(lcSession) << "HID lens connected";
    // Whatever lens this is, the one that left after its update no longer
    // counts as away for a moment; during the restart wait it is judged.
    if (!busy())
        m_lenses->forgetExpected();
    sendCommand(UpdateProcess::CMD_CONNECT);
    m_infoTimer.start();
    if (m_active == Active::None) {
        m_active = Active::Hid;
        setState(Identifying);
    } else if (m_active == Active::Hid && !busy() && m_state != AwaitingOffer) {
        // A held start waits on: what the lens reports next is compared
        // with the lens it was asked for.
        withdrawQuestion();
        setState(Identifying);
    }
}

void UpdateSession::onHidLeft()
{
    m_infoTimer.stop();
    const bool shown = m_active == Active::Hid;
    if (shown && !busy() && m_lenses->expecting() && !m_lenses->expectedLimitRunning()) {
        // Its restart, most likely: told as a leave only if it stays away.
        m_lenses->extendExpected(m_limits.restartWaitMs);
        return;
    }
    if (shown && m_state == AwaitingLeave) {
        // The lens restarts with its new firmware.
        qCInfo(lcSession) << "lens restarting";
        m_sinceLeft.start();
        moveTo(AwaitingReturn);
        return;
    }
    qCInfo(lcSession) << "HID lens removed";
    if (shown && m_state == AwaitingReturn)
        return; // it may drop more than once; the limit ends the wait
    if (shown) {
        if (m_state == Transferring || m_state == Flashing || m_state == FlashingWarned)
            end(LensGone);
        lensLeft();
    }
}

// The lens shown while an update runs stays the one updated; otherwise the
// shown volume's lens, as last seen, is the one its offer was asked for.
void UpdateSession::onVolumesChanged()
{
    if (m_state == AwaitingLeave || m_state == AwaitingReturn) {
        lookForRestarted();
        return;
    }
    // The volume goes when the lens takes the file; the write's end tells
    // how the update went, and then what it says is judged.
    if (m_state == Writing) {
        if (!udiskAt(m_activeRoot).isPresent() && !m_sinceLeft.isValid())
            m_sinceLeft.start();
        return;
    }

    if (m_active == Active::Udisk) {
        const LensRecord now = udiskAt(m_activeRoot);
        if (!now.isPresent()) {
            lensLeft();
        } else if (now != m_offerLens) {
            // A volume that cannot be read this moment (being remounted)
            // keeps the identity it was seen with.
            const UdiskAccess::Identity identity
                = m_udisk ? m_udisk->identify(now.volumeRoot) : UdiskAccess::Identity();
            if (identity.found)
                m_volumeId = identity.volumeId;
            lensUpdated();
        }
        return;
    }
    if (m_active == Active::None)
        adopt();
}

// The lens may come back as a volume, at the same place or another.
void UpdateSession::lookForRestarted()
{
    bool present = false;
    const QList<LensRecord> volumes = m_lenses->volumeLenses();
    for (const LensRecord &found : volumes) {
        if (m_lenses->match(found) == LensList::Match::Other)
            continue;
        present = true;
        judgeRestart(found);
        if (!busy())
            return;
    }
    // Its volume went: whatever it says from now on, it says after its restart.
    if (!present && m_target.link == LensRecord::Link::Udisk && m_state == AwaitingLeave) {
        m_sinceLeft.start();
        moveTo(AwaitingReturn);
    }
}

void UpdateSession::refetch()
{
    if (busy())
        return;
    const LensRecord now = lens();
    if (!now.isPresent() || now.modelCode.isEmpty())
        return;
    m_offerLens = LensRecord();
    lensUpdated();
}

void UpdateSession::onHidReported(const LensRecord &reported)
{
    // Never the serial number: the log is what a user sends.
    qCInfo(lcSession).noquote() << "lens reports" << reported.modelName << reported.modelCode
                                << reported.version;
    if ((m_state == AwaitingLeave || m_state == AwaitingReturn)
        && (m_active == Active::Hid || m_target.link == LensRecord::Link::Udisk)) {
        judgeRestart(reported);
        return;
    }
    if (m_state == Transferring || m_state == Flashing || m_state == FlashingWarned)
        return;
    if (m_active == Active::Hid)
        lensUpdated();
}

void UpdateSession::onExpectedNotBack()
{
    if (restartWait()) {
        onLimit();
        return;
    }
    // The lens that left after its update stayed away: now it is an unplug.
    if (m_active == Active::Hid && !m_lenses->hidPresent())
        lensLeft();
}

// --- Which lens is shown, and its offer ----------------------------------------

void UpdateSession::adopt()
{
    const QList<LensRecord> volumes = m_lenses->volumeLenses();
    if (m_lenses->hidPresent()) {
        m_active = Active::Hid;
        if (!m_lenses->hidIdentified()) {
            setState(Identifying);
            emit lensChanged();
            return;
        }
    } else if (!volumes.isEmpty()) {
        m_active = Active::Udisk;
        m_activeRoot = volumes.first().volumeRoot;
        if (m_udisk)
            m_volumeId = m_udisk->identify(m_activeRoot).volumeId;
    } else {
        m_active = Active::None;
        setState(NoLens);
        emit lensChanged();
        return;
    }
    lensUpdated();
}

// The shown lens reported who it is (again): the offer follows it.
void UpdateSession::lensUpdated()
{
    const LensRecord now = lens();
    if (m_state == AwaitingOffer && now != m_askedFor)
        endHeld(now.isPresent() ? LensChanged : LensGone);
    else if (now != m_offerLens)
        offerLost(LensChanged);
    emit lensChanged();
    if (now == m_offerLens && (m_offer || m_state == Fetching || m_state == AwaitingOffer))
        return;
    withdrawQuestion();
    dropOffer();
    m_offerLens = now;
    if (now.modelCode.isEmpty()) {
        // No offer can be asked for, not even checked against a file given.
        qCInfo(lcSession) << "lens without a model code";
        m_lastFault = NotInCatalogue;
        setState(NoOffer);
        emit problem(NotInCatalogue);
        return;
    }
    // A held start stays held for the lens it was asked for.
    setState(m_state == AwaitingOffer ? AwaitingOffer : Fetching);
    m_offers->request(now);
}

void UpdateSession::dropOffer()
{
    m_offers->forget();
    m_offerLens = LensRecord();
    m_offer.reset();
    m_image.clear();
    emit offerChanged();
}

void UpdateSession::lensLeft(bool expected)
{
    if (m_state == AwaitingOffer)
        endHeld(LensGone);
    else
        offerLost(LensGone);
    withdrawQuestion();
    if (!expected)
        emit lensLost();
    m_active = Active::None;
    m_activeRoot.clear();
    m_volumeId.clear();
    dropOffer();
    adopt();
}

// Asking for the offer of one lens and then writing it onto another is what
// the offer's tie to its lens prevents; the lens changing meanwhile ends the
// fetch as a failed attempt, in every front end.
void UpdateSession::offerLost(Fault fault)
{
    if (!imagePending() || m_state == AwaitingOffer || !m_offer || !m_offerLens.isPresent())
        return;
    qCInfo(lcSession) << "lens changed while its firmware was fetched:" << fault;
    m_lastFault = fault;
    // A record of the lens the offer was for, not of the one now shown.
    recordRefusal(m_offerLens, fault);
    emit problem(fault);
}

void UpdateSession::onOffered(const OfferSource::Offer &offer)
{
    if ((m_state != Fetching && m_state != AwaitingOffer) || m_offer)
        return;
    const bool held = m_state == AwaitingOffer;
    m_offer = offer;
    m_image.clear();
    qCInfo(lcSession).noquote() << "offer:" << offer.model << offer.version;
    // Refused before the download when the offer names its size; the offer
    // stays shown, and start() says why it is not written.
    if (m_offerLens.link == LensRecord::Link::Hid && offer.size > UpdateProcess::MAX_IMAGE_SIZE) {
        qCInfo(lcSession) << "offer of" << offer.size << "bytes is too large for HID";
        m_lastFault = TooLargeForLink;
        setState(NoOffer);
        emit problem(TooLargeForLink);
    } else if (m_offers->fetchesOnRequest() && !held) {
        setState(Offered);
    }
    emit offerChanged();
    if (held && m_state == NoOffer)
        start(); // says why, as a start after the offer would
    else if (held && m_offers->fetchesOnRequest())
        resumeHeld(Offered);
}

void UpdateSession::onImage(const QByteArray &image, const QString &sha256)
{
    if (!m_offer || !m_image.isEmpty() || !imagePending())
        return;
    m_image = image;
    m_imageSha256 = sha256;
    qCInfo(lcSession) << "firmware ready:" << image.size() << "bytes";
    if (m_state == AwaitingImage) {
        emit offerChanged();
        go();
        return;
    }
    if (m_state == AwaitingOffer) {
        emit offerChanged();
        resumeHeld(Ready);
        return;
    }
    // A question under way stays; its answer finds the image in.
    if (m_state != AwaitingConsent)
        setState(Ready);
    emit offerChanged();
}

void UpdateSession::onOfferFailed(OfferSource::Failure failure)
{
    if (!imagePending())
        return;
    const Fault fault = offerFault(failure);
    const bool held = m_state == AwaitingOffer;
    withdrawQuestion();
    m_lastFault = fault;
    setState(NoOffer);
    emit problem(fault);
    if (held)
        start(); // says why
}

// --- The update ----------------------------------------------------------------

UpdateSession::StartResult UpdateSession::refuse(Fault fault, bool record)
{
    qCInfo(lcSession) << "not started:" << fault;
    m_lastFault = fault;
    m_askedFor = LensRecord();
    if (record)
        recordRefusal(lens(), fault);
    emit refused(fault);
    return StartResult::Failed;
}

void UpdateSession::recordRefusal(const LensRecord &lens, Fault fault)
{
    beginAttempt(lens);
    m_attempt.end = m_attempt.start;
    m_attempt.outcome = outcomeName(fault);
    m_attempt.fault = faultName(fault);
    m_attempt.message = englishSentence(fault);
    qCInfo(lcSession).noquote() << QStringLiteral("attempt %1:").arg(m_attempt.outcome) << m_attempt.message;
    finishAttemptRecord(false);
}

UpdateSession::State UpdateSession::offerState() const
{
    if (!m_offer)
        return Fetching;
    if (!m_image.isEmpty())
        return Ready;
    return m_offers->fetchesOnRequest() ? Offered : Fetching;
}

UpdateSession::StartResult UpdateSession::resultNow() const
{
    if (m_state == AwaitingConsent)
        return StartResult::Asking;
    if (busy() || m_state == AwaitingImage)
        return StartResult::Started;
    return StartResult::Failed;
}

QString UpdateSession::questionText(const ConsentPort::Request &request)
{
    switch (request.question) {
    case ConsentPort::Question::Reinstall:
        return QCoreApplication::translate("UpdateSession", "当前连接设备版本与软件版本一致，是否重新写入？");
    case ConsentPort::Question::Downgrade:
        return QCoreApplication::translate("UpdateSession", "当前连接设备版本(") + request.lens.version
            + QCoreApplication::translate("UpdateSession", ")较新，是否降为 ") + request.offer.version
            + QCoreApplication::translate("UpdateSession", "？");
    case ConsentPort::Question::Update:
        break;
    }
    return QCoreApplication::translate("UpdateSession", "把镜头从 %1 更新到 %2？")
        .arg(request.lens.version,
            request.offer.version.isEmpty() ? request.offer.source : request.offer.version);
}

UpdateSession::StartResult UpdateSession::start()
{
    return begin(false);
}

UpdateSession::StartResult UpdateSession::startWhenOffered()
{
    return begin(true);
}

void UpdateSession::endHeld(Fault fault)
{
    const LensRecord heldFor = m_askedFor;
    qCInfo(lcSession) << "lens changed before its offer was known:" << fault;
    m_askedFor = LensRecord();
    // The caller moves on to the lens now shown.
    setState(Fetching);
    m_lastFault = fault;
    recordRefusal(heldFor, fault);
    emit refused(fault);
}

void UpdateSession::resumeHeld(State settled)
{
    m_askedFor = LensRecord();
    setState(settled);
    start();
}

UpdateSession::StartResult UpdateSession::begin(bool holdForOffer)
{
    if (busy() || m_state == AwaitingConsent || m_state == AwaitingImage || m_state == AwaitingOffer)
        return StartResult::Busy;
    const LensRecord now = lens();
    if (!now.isPresent())
        return refuse(m_lenses->hidPresent() ? LensSilent : NoLensAttached, false);
    if (severalLenses())
        return refuse(SeveralLenses, false);
    if (!m_networkAvailable)
        return refuse(Offline, false);
    if (now.modelCode.isEmpty())
        return refuse(NotInCatalogue, true);
    if (m_offerLens.isPresent() && m_offerLens != now)
        return refuse(LensChanged, true);
    if (now.link == LensRecord::Link::Hid
        && qMax<qint64>(offer().size, m_image.size()) > UpdateProcess::MAX_IMAGE_SIZE)
        return refuse(TooLargeForLink, true);
    // Why there is no offer, said again.
    if (m_state == NoOffer)
        return refuse(m_lastFault, false);
    const bool offerKnown = m_offer && (!m_image.isEmpty() || m_state == Offered);
    // The offer of the lens that reported is asked for as soon as it did.
    if (holdForOffer && !offerKnown && (m_state == Fetching || m_state == Identifying)) {
        qCInfo(lcSession) << "start held until the offer is known";
        m_askedFor = now;
        setState(AwaitingOffer);
        return StartResult::Started;
    }
    // An image on its way by itself is waited for by the user, not by the session.
    if (!offerKnown)
        return refuse(NotDownloadedYet, false);

    // Asked before the image is fetched: a lens left alone costs no download.
    ConsentPort::Request request;
    request.lens = now;
    request.offer = *m_offer;
    switch (UpdateDecision::decide(now, now.modelName, m_offer->version, now.modelName).verdict) {
    case UpdateDecision::Refuse:
        return refuse(WrongImage, true);
    case UpdateDecision::AskRewrite:
        request.question = ConsentPort::Question::Reinstall;
        break;
    case UpdateDecision::AskDowngrade:
        request.question = ConsentPort::Question::Downgrade;
        request.comparable = comparison() != Comparison::NotComparable;
        break;
    case UpdateDecision::Proceed:
        request.question = ConsentPort::Question::Update;
        break;
    }
    request.text = questionText(request);
    m_askedFor = now;
    m_question = request.question;
    const quint64 id = ++m_questionId;
    setState(AwaitingConsent);
    qCInfo(lcSession) << "asking:" << int(request.question);
    const auto answer = [this, id](bool yes) { onAnswer(id, yes); };
    if (m_consent)
        m_consent->ask(request, answer);
    else
        answer(request.question == ConsentPort::Question::Update);
    return resultNow();
}

void UpdateSession::withdrawQuestion()
{
    if (m_state != AwaitingConsent)
        return;
    ++m_questionId;
    if (m_consent)
        m_consent->withdraw();
    setState(offerState());
}

void UpdateSession::onAnswer(quint64 question, bool yes)
{
    if (question != m_questionId || m_state != AwaitingConsent)
        return;
    ++m_questionId;
    qCInfo(lcSession) << "answer:" << (yes ? "yes" : "no");
    // The lens went or changed while the question waited.
    const Fault refusal = !yes ? Declined : lens() != m_askedFor ? LensChanged : None;
    if (refusal != None) {
        setState(offerState());
        refuse(refusal, refusal == LensChanged);
        return;
    }
    if (m_image.isEmpty()) {
        setState(AwaitingImage);
        m_offers->fetchImage();
        return;
    }
    go();
}

void UpdateSession::go()
{
    const LensRecord now = lens();
    const LensRecord agreed = m_askedFor;
    m_askedFor = LensRecord();
    // Refused here, the offer and its image stay, ready for another try.
    const auto refuse = [this](Fault fault, bool record) {
        setState(Ready);
        this->refuse(fault, record);
    };
    if (!now.isPresent() || now != agreed || m_offerLens != now) {
        refuse(now.isPresent() ? LensChanged : LensGone, true);
        return;
    }
    if (severalLenses()) {
        refuse(SeveralLenses, false);
        return;
    }
    if (now.link == LensRecord::Link::Hid && m_image.size() > UpdateProcess::MAX_IMAGE_SIZE) {
        refuse(TooLargeForLink, true);
        return;
    }

    // The image's own header, and the question it needs, once more: what
    // was agreed on was the offer.
    const QString imageModel = ImageHeader::modelName(m_image, m_offer->nickname);
    if (imageModel != now.modelName) {
        refuse(WrongImage, true);
        return;
    }
    const UpdateDecision decision = UpdateDecision::decide(now, imageModel, m_offer->version, imageModel);
    const bool asked
        = (decision.verdict == UpdateDecision::Proceed && m_question == ConsentPort::Question::Update)
        || (decision.verdict == UpdateDecision::AskRewrite && m_question == ConsentPort::Question::Reinstall)
        || (decision.verdict == UpdateDecision::AskDowngrade
            && m_question == ConsentPort::Question::Downgrade);
    if (decision.verdict == UpdateDecision::Refuse || !asked) {
        refuse(decision.verdict == UpdateDecision::Refuse ? WrongImage : LensChanged, true);
        return;
    }

    if (now.link == LensRecord::Link::Udisk) {
        // The volume is asked again right before the write.
        const UdiskAccess::Identity identity
            = m_udisk ? m_udisk->identify(now.volumeRoot) : UdiskAccess::Identity();
        if (!identity.found || identity.modelName != now.modelName || identity.version != now.version
            || identity.volumeId != m_volumeId) {
            qCInfo(lcSession).noquote()
                << "volume now:" << identity.found << identity.modelName << identity.version
                << identity.volumeId << "checked:" << now.modelName << now.version << m_volumeId;
            refuse(LensChanged, true);
            return;
        }
    }

    // One updater per lens, across processes; a leftover FW.TMP is then
    // only ever removed by the one holding the lens.
    if (!m_lensLock.tryLock(now.link == LensRecord::Link::Udisk ? LensLock::volumeKey(m_volumeId)
                                                                : LensLock::hidKey(now.serialNumber))) {
        refuse(LensBusy, false);
        return;
    }

    m_lastFault = None;
    m_target = now;
    m_sinceLeft.invalidate();
    m_unconfirming = LensRecord();
    m_lenses->forgetExpected();
    beginAttempt(now);
    // Kept before the first byte goes out, so that a crash or a kill still
    // leaves a trace; the end replaces it.
    m_attempt.outcome = QStringLiteral("unknown");
    m_attempt.message = QStringLiteral("The update started; its end was not recorded.");
    if (!m_frontEnd.isEmpty())
        UpdateHistory().append(m_attempt.toJson());
    if (now.link == LensRecord::Link::Hid) {
        qCInfo(lcSession) << "HID update of" << m_image.size() << "bytes";
        setState(Transferring);
        m_transferPermille = -1;
        m_protocol->startFirmwareUpdate(m_image);
    } else {
        qCInfo(lcSession).noquote() << "U-disk update of" << m_image.size() << "bytes onto" << now.volumeRoot;
        setState(Writing);
        m_udisk->write(m_image, now.volumeRoot);
    }
}

void UpdateSession::beginAttempt(const LensRecord &lens)
{
    m_attempt = UpdateAttempt();
    m_attempt.start = QDateTime::currentDateTimeUtc();
    m_attempt.frontEnd = m_frontEnd;
    m_attempt.link = lens.link == LensRecord::Link::Udisk ? QStringLiteral("udisk") : QStringLiteral("hid");
    m_attempt.modelName = lens.modelName;
    m_attempt.modelCode = lens.modelCode;
    m_attempt.serialNumber = lens.serialNumber;
    m_attempt.versionBefore = lens.version;
    m_attempt.versionOffered = offer().version;
    m_attempt.imageSize = m_image.size();
    m_attempt.imageSha256 = m_image.isEmpty() ? QString() : m_imageSha256;
    m_attempt.imageSource = offer().source;
    // What the update is about, without empty fields and never the serial number.
    QStringList about { m_attempt.link == QLatin1String("udisk") ? QStringLiteral("U-disk lens")
                                                                 : QStringLiteral("HID lens") };
    for (const QString &field : { m_attempt.modelName, m_attempt.modelCode, m_attempt.versionBefore }) {
        if (!field.isEmpty())
            about << field;
    }
    if (!m_attempt.versionOffered.isEmpty())
        about << QStringLiteral("to") << m_attempt.versionOffered;
    if (m_attempt.imageSize > 0)
        about << QStringLiteral("image of %1 bytes, SHA-256 %2")
                     .arg(m_attempt.imageSize)
                     .arg(m_attempt.imageSha256);
    if (!m_attempt.imageSource.isEmpty())
        about << QStringLiteral("from") << m_attempt.imageSource;
    qCInfo(lcSession).noquote() << "attempt:" << about.join(QLatin1Char(' '));
}

void UpdateSession::onProgress(float percent)
{
    if (m_state != Transferring && m_state != Flashing && m_state != FlashingWarned)
        return;
    if (m_protocol->transferPhase() == UpdateProcess::TransferPhase::Finishing && m_state == Transferring)
        setState(Flashing);
    else
        armLimit();
    emit progressChanged(double(percent));
    // Every packet moves the percentage; the bytes are told per tenth of a
    // percent, as fine as any front end shows them.
    const int permille = int(percent * 10.0f);
    if (permille != m_transferPermille) {
        m_transferPermille = permille;
        emit phaseProgress(
            Phase::Transfer, qint64(double(m_image.size()) * double(percent) / 100.0), m_image.size());
    }
}

void UpdateSession::onStatus(quint8 status)
{
    if (m_state != Transferring && m_state != Flashing && m_state != FlashingWarned)
        return;
    qCInfo(lcSession) << "update status" << status;
    if (status == UpdateProcess::STATUS_FAILURE) {
        end(LensRejected);
        return;
    }
    if (status != UpdateProcess::STATUS_SUCCESS) {
        armLimit();
        return;
    }
    m_lenses->expectBack(m_target);
    setState(AwaitingLeave);
    emit taken();
    // The model that keeps its connection answers this with its new version;
    // the others may answer with the old one before they leave the bus.
    sendCommand(UpdateProcess::CMD_LENS_INFO);
}

void UpdateSession::judgeRestart(const LensRecord &reported)
{
    const bool hid = reported.link == LensRecord::Link::Hid;
    const LensList::Match match = m_lenses->match(reported);
    if (match == LensList::Match::Other) {
        qCInfo(lcSession).noquote() << "another lens reports during the restart:" << reported.modelCode
                                    << reported.version;
        return;
    }
    if (match == LensList::Match::CannotTell) {
        // A volume carries no serial number: it may be another lens of the model.
        qCInfo(lcSession).noquote() << "a volume of the model during the restart cannot confirm it";
        m_unconfirming = reported;
        return;
    }
    // An image of unknown version (a file given without one) cannot be
    // checked: the lens back after leaving the bus is taken as updated.
    const bool leftBus = m_state == AwaitingReturn;
    const bool keepsConnection = !lensRestarts();
    const bool restarted = leftBus || reported.version != m_target.version;
    const QString offered = offer().version;
    const bool installed = offered.isEmpty()
        ? restarted || keepsConnection
        : UpdateDecision::installedVersionReported(offered, reported.version);
    if (!installed && !keepsConnection && !leftBus) {
        // The answer to the request sent with the status, before the restart,
        // or a volume not yet seen gone since the lens took its file.
        qCInfo(lcSession).noquote() << "early answer with" << reported.version << "ignored";
        return;
    }
    if (leftBus && m_sinceLeft.isValid())
        qCInfo(lcSession) << "seen again" << m_sinceLeft.elapsed() << "ms after it left";
    m_attempt.versionAfter = reported.version;
    if (hid) {
        m_active = Active::Hid;
    } else {
        m_active = Active::Udisk;
        m_activeRoot = reported.volumeRoot;
        if (m_udisk)
            m_volumeId = m_udisk->identify(m_activeRoot).volumeId;
    }
    end(installed ? None : WrongVersion);
    // A lens that answered before its restart still leaves the bus: its
    // going is no unplug unless it stays away.
    if (installed && !keepsConnection && !leftBus && hid)
        m_lenses->expectBack(reported);
    lensUpdated();
}

void UpdateSession::onWritten(int result)
{
    if (m_state != Writing)
        return;
    switch (UdiskAccess::Result(result)) {
    case UdiskAccess::Taken:
        // Done only once the lens is seen again with the new version; its
        // volume may have gone, and come back, before the write's end was heard.
        qCInfo(lcSession) << "Fw.dat taken; waiting for the lens to be seen again";
        m_lenses->expectBack(m_target);
        setState(m_sinceLeft.isValid() ? AwaitingReturn : AwaitingLeave);
        emit taken();
        lookForRestarted();
        return;
    case UdiskAccess::NotTaken:
        end(NotTaken);
        break;
    case UdiskAccess::WriteFailed:
        end(WriteFailed);
        break;
    case UdiskAccess::LensGone:
        end(LensGone);
        break;
    case UdiskAccess::SeveralLenses:
        end(SeveralLenses);
        break;
    case UdiskAccess::LensChanged:
        end(LensChanged);
        break;
    }
    // Catch up with what the volumes did meanwhile.
    const LensRecord now = udiskAt(m_activeRoot);
    if (!now.isPresent())
        lensLeft();
    else if (now != m_offerLens)
        lensUpdated();
}

UpdateSession::InterruptResult UpdateSession::interrupt()
{
    switch (m_state) {
    case Flashing:
        // Stopping could leave the lens without usable firmware.
        moveTo(FlashingWarned);
        return InterruptResult::WarnedFlashing;
    case FlashingWarned:
        end(Interrupted);
        return InterruptResult::Ended;
    case Writing:
        // The image is named Fw.dat only once whole, so a stopped write
        // leaves the lens nothing it would take.
        if (m_udisk)
            m_udisk->stopWrite();
        Q_FALLTHROUGH();
    case Transferring:
    case AwaitingLeave:
    case AwaitingReturn:
        end(Interrupted);
        return InterruptResult::Ended;
    case AwaitingConsent:
        withdrawQuestion();
        refuse(Declined, false);
        return InterruptResult::Idle;
    case AwaitingImage:
    case AwaitingOffer:
        // Agreed, nothing sent yet: the agreement goes, so that an image
        // arriving after the stop starts nothing.
        m_askedFor = LensRecord();
        setState(offerState());
        return InterruptResult::Idle;
    default:
        return InterruptResult::Idle;
    }
}

void UpdateSession::end(Fault fault)
{
    qCInfo(lcSession) << "update ended:" << fault;
    m_limitTimer.stop();
    m_lenses->forgetExpected();
    m_endedIn = m_state;
    if (m_protocol->transferRunning())
        m_protocol->abort();
    m_lastFault = fault;
    m_attempt.end = QDateTime::currentDateTimeUtc();
    m_attempt.outcome = outcomeName(fault);
    m_attempt.fault = faultName(fault);
    m_attempt.message = englishSentence(fault);
    if (fault != None)
        qCInfo(lcSession).noquote() << QStringLiteral("attempt %1:").arg(m_attempt.outcome)
                                    << m_attempt.message;
    setState(fault == None ? Succeeded : Failed);
    m_lensLock.unlock();
    emit updateEnded(fault);
    finishAttemptRecord(true);
}

void UpdateSession::finishAttemptRecord(bool started)
{
    // A record that cannot be written is only logged; it never stops an update.
    if (!m_frontEnd.isEmpty()) {
        if (started)
            UpdateHistory().complete(m_attempt.toJson());
        else
            UpdateHistory().append(m_attempt.toJson());
    }
    emit attemptFinished(m_attempt);
}

// --- States and limits -----------------------------------------------------------

void UpdateSession::setState(State state)
{
    const bool changed = state != m_state;
    m_state = state;
    armLimit();
    if (changed) {
        qCDebug(lcSession) << "state" << state;
        emit stateChanged(state);
    }
    followRestartWait();
}

void UpdateSession::followRestartWait()
{
    if (!restartWait()) {
        m_restartTicker.stop();
        return;
    }
    if (m_restartTicker.isActive())
        return;
    m_restartClock.start();
    m_restartTicker.start();
    emit phaseProgress(Phase::Restart, 0, m_limits.restartWaitMs);
}

void UpdateSession::moveTo(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    qCDebug(lcSession) << "state" << state;
    emit stateChanged(state);
    followRestartWait();
}

void UpdateSession::armLimit()
{
    const int limit = limitFor(m_state, m_limits);
    // The lens list holds the lens expected back, and its limit.
    if (restartWait()) {
        m_limitTimer.stop();
        m_lenses->extendExpected(limit);
        return;
    }
    if (limit < 0)
        m_limitTimer.stop();
    else
        m_limitTimer.start(limit);
}

void UpdateSession::onLimit()
{
    qCInfo(lcSession) << "limit reached in" << m_state;
    switch (m_state) {
    case Identifying:
        m_lastFault = LensSilent;
        setState(Unidentified);
        emit problem(LensSilent);
        break;
    case AwaitingConsent:
        withdrawQuestion();
        refuse(Declined, false);
        break;
    case Transferring:
        end(TransferSilent);
        break;
    case Flashing:
    case FlashingWarned:
        end(FlashSilent);
        break;
    case Writing:
        // A volume that hangs: the writer ends its work rather than leave it
        // to run on after the words.
        if (m_udisk)
            m_udisk->stopWrite();
        end(WriteFailed);
        break;
    case AwaitingLeave:
    case AwaitingReturn:
        endRestartWait();
        break;
    default:
        break;
    }
}

void UpdateSession::endRestartWait()
{
    // A HID lens gone without a trace did not come back; a lens that took
    // its file, or one that may have come back only as a volume, may well
    // run the new firmware, but no lens said so.
    end(m_target.link == LensRecord::Link::Udisk || m_unconfirming.isPresent() ? NotConfirmed : NotBack);
    // The failure already says the lens was not seen again.
    if (m_active == Active::Hid && !m_lenses->hidPresent())
        lensLeft(true);
    else if (m_active == Active::Hid && m_lenses->hidIdentified())
        lensUpdated();
    else if (m_active == Active::Udisk && !udiskAt(m_activeRoot).isPresent())
        lensLeft(true);
    else if (m_active == Active::Udisk)
        lensUpdated();
}

void UpdateSession::sendCommand(quint8 command)
{
    m_protocol->sendCommand(
        command, QByteArray(UpdateProcess::FRAME_DATA_SIZE, '\0'), UpdateProcess::FRAME_DATA_SIZE);
}
