/*
 * Drives the update command on the terminal by reacting to UpdateSession's signals. run() shows
 * the chosen lens and asks the session to start once an offer is known. The handlers then print
 * the offer, the progress lines and the ending. m_phase moves from Waiting through Fetching and
 * Downloading to Updating, and each handler checks it so that signals arriving in the wrong phase
 * say nothing; stop() sets Done to silence the rest. Endings go out through finished(), either
 * from fail(), which picks the message and exit code from the fault, or from the success and
 * refusal paths.
 */
#include "updateflow.h"

#include "exitcode.h"
#include "lensreport.h"
#include "net/devicefirmwareprocess.h"
#include "terminal.h"
#include "updateconsent.h"
#include "updatereport.h"

#include <QCoreApplication>

namespace {

// The sentences `update` has always used, with their translations.
QString runnerText(const char *text)
{
    // The CommandRunner context lets these texts reuse that class's existing translations.
    return QCoreApplication::translate("CommandRunner", text);
}

} // namespace

UpdateFlow::UpdateFlow(const CliOptions &options, Terminal *terminal, UpdateSession *session,
    const UpdateConsent *consent, DeviceFirmwareProcess *client, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_terminal(terminal)
    , m_session(session)
    , m_consent(consent)
    , m_client(client)
{
    // Why the server was not reached, as check says it.
    if (m_client)
        connect(m_client, &DeviceFirmwareProcess::queryFailed, this,
            [this](QNetworkReply::NetworkError error) { m_networkError = error; });

    connect(m_session, &UpdateSession::offerChanged, this, &UpdateFlow::onOffer);
    connect(m_session, &UpdateSession::stateChanged, this, &UpdateFlow::onState);
    connect(m_session, &UpdateSession::refused, this, &UpdateFlow::onRefused);
    connect(m_session, &UpdateSession::updateEnded, this, &UpdateFlow::onEnded);
    connect(m_session, &UpdateSession::taken, this, [this] {
        // Not done yet: done is what the lens reports once seen again.
        m_terminal->endProgress();
        m_terminal->print(m_session->lensRestarts()
                ? runnerText(
                    QT_TRANSLATE_NOOP("CommandRunner", "镜头已收下固件，正在重启；等待它报告新版本……"))
                : runnerText(QT_TRANSLATE_NOOP("CommandRunner", "镜头已收下固件；等待它报告新版本……")));
    });
    // The lens went or changed while its image came, after the answer; a
    // held start that ends is refused() instead.
    connect(m_session, &UpdateSession::problem, this, [this](UpdateSession::Fault fault) {
        const UpdateSession::State state = m_session->state();
        // Only a download in progress fails here; once the state is NoOffer, onState() reports the
        // fault through lastFault() instead.
        if (m_phase == Phase::Downloading && state != UpdateSession::NoOffer)
            fail(fault);
    });
    connect(m_session, &UpdateSession::phaseProgress, this, &UpdateFlow::onPhaseProgress);
    connect(m_session, &UpdateSession::progressChanged, this, [this](double percent) {
        // Transfer percentages count only once updating has begun; m_percent keeps the last one
        // for transferStopped() if the transfer is cut short.
        if (m_phase != Phase::Updating)
            return;
        m_percent = percent;
        m_terminal->progress(m_meter, percent);
    });
}

// The transfer has its own line (its percentage says where a cut-short
// transfer stopped); every other phase is shown as the session reports it.
void UpdateFlow::onPhaseProgress(UpdateSession::Phase phase, qint64 done, qint64 total)
{
    // The transfer has its own meter through progressChanged, a total of zero or less would divide
    // by zero below, and after stop() nothing is drawn.
    if (phase == UpdateSession::Phase::Transfer || total <= 0 || m_phase == Phase::Done)
        return;
    // A new phase opens a new progress line and meter; further reports of the same phase only move
    // it.
    if (phase != m_progressPhase) {
        m_progressPhase = phase;
        // The restart wait is measured in milliseconds, downloads and writes in bytes.
        const bool wait = phase == UpdateSession::Phase::Restart;
        m_meter = ProgressMeter(total, wait ? ProgressMeter::Unit::Milliseconds : ProgressMeter::Unit::Bytes);
        m_terminal->startProgress(phase == UpdateSession::Phase::Download
                ? runnerText(QT_TRANSLATE_NOOP("CommandRunner", "正在下载固件"))
                : phase == UpdateSession::Phase::Write
                ? runnerText(QT_TRANSLATE_NOOP("CommandRunner", "正在写入 Fw.dat"))
                : runnerText(QT_TRANSLATE_NOOP("CommandRunner", "等待镜头重新出现")));
    }
    // The total is set on every report, not just the first. Example: done 512 of total 2048 draws
    // 25.0.
    m_meter.setTotal(total);
    m_terminal->progress(m_meter, 100.0 * double(done) / double(total));
}

QString UpdateFlow::serverFailure() const
{
    // Uses the last error that queryFailed delivered, NoError if none came.
    return LensReport::serverFailure(m_client, m_networkError);
}

void UpdateFlow::run(const QList<LensRecord> &lenses)
{
    LensReport report(m_options, m_terminal);
    // With several lenses, each one is described on stderr and the command fails before anything
    // is fetched or asked.
    if (m_session->severalLenses()) {
        for (const LensRecord &lens : lenses)
            m_terminal->printError(report.describe(lens) + QLatin1Char('\n'));
        fail(UpdateSession::SeveralLenses);
        return;
    }
    // The session's own lens comes first, and the finder's first lens is the fallback; this relies
    // on lenses holding at least one.
    m_target = m_session->lens();
    if (!m_target.isPresent())
        m_target = lenses.first();
    m_terminal->print(report.describe(m_target));
    // Fetching must be set before the onOffer() call below, which shows nothing in any other
    // phase.
    m_phase = Phase::Fetching;
    // The session starts once the offer is known, its question first, so a
    // lens left alone costs no download; a lens that goes or changes before
    // ends the start, and no offer says why, through refused().
    onOffer();
    m_session->startWhenOffered();
}

void UpdateFlow::onOffer()
{
    // The offer is shown once even if offerChanged fires again; an offer already known before
    // run() is shown by run's own call.
    if (m_phase != Phase::Fetching || m_offerShown || !m_session->hasOffer())
        return;
    m_offerShown = true;
    const OfferSource::Offer offer = m_session->offer();
    if (!offer.version.isEmpty())
        m_terminal->print(runnerText(QT_TRANSLATE_NOOP("CommandRunner", "最新版本 ： ")) + offer.version);
    if (!offer.releaseNotes.isEmpty())
        m_terminal->print(offer.releaseNotes);
}

void UpdateFlow::onState(UpdateSession::State state)
{
    switch (state) {
    // The phase moves to Downloading only from Fetching, so a late AwaitingImage cannot pull it
    // back from Updating.
    case UpdateSession::AwaitingImage:
        if (m_phase == Phase::Fetching)
            m_phase = Phase::Downloading;
        break;
    // During Fetching, the refused() signal says why instead.
    case UpdateSession::NoOffer:
        if (m_phase == Phase::Downloading)
            fail(m_session->lastFault()); // its image did not come
        break;
    // From here on, wrote() is true and fail() uses the update failure notices; the meter is sized
    // to the image for progressChanged.
    case UpdateSession::Transferring:
        m_phase = Phase::Updating;
        m_meter = ProgressMeter(m_session->imageSize());
        m_terminal->startProgress(runnerText(QT_TRANSLATE_NOOP("CommandRunner", "正在更新")));
        break;
    case UpdateSession::Writing:
        m_phase = Phase::Updating;
        m_meter = ProgressMeter(m_session->imageSize());
        // Any progress line is closed before the message naming the volume that Fw.dat goes to.
        m_terminal->endProgress();
        m_terminal->print(
            runnerText(QT_TRANSLATE_NOOP("CommandRunner", "正在把 Fw.dat 写入 %1，并等待镜头取走……"))
                .arg(m_target.volumeRoot));
        break;
    case UpdateSession::Flashing:
        // Said only once updating has begun.
        if (m_phase == Phase::Updating)
            m_terminal->print(
                runnerText(QT_TRANSLATE_NOOP("CommandRunner", "所有数据已发送，镜头正在写入固件……")));
        break;
    default:
        break;
    }
}

void UpdateFlow::onRefused(UpdateSession::Fault fault)
{
    // Refusals count only before any byte has gone to the lens.
    if (m_phase != Phase::Fetching && m_phase != Phase::Downloading)
        return;
    // Any refusal but Declined prints the session's refusal notice through fail() and takes the
    // fault's exit code.
    if (fault != UpdateSession::Declined) {
        fail(fault, UpdateSession::refusalNotice(fault));
        return;
    }
    // The words were said with the answer.
    switch (m_consent->outcome()) {
    // A lens left alone is a success; a refusal, a no or no outcome at all all give the Refused
    // exit code, and only a no adds the "not updated" line.
    case UpdateConsent::Outcome::LeftAlone:
        emit finished(ExitCode::Success, UpdateSession::None);
        break;
    case UpdateConsent::Outcome::Declined:
        m_terminal->printError(runnerText(QT_TRANSLATE_NOOP("CommandRunner", "未更新。")));
        Q_FALLTHROUGH();
    default:
        emit finished(ExitCode::Refused, UpdateSession::None);
        break;
    }
}

void UpdateFlow::onEnded(UpdateSession::Fault fault)
{
    // An end reported outside Updating is ignored.
    if (m_phase != Phase::Updating)
        return;
    if (fault != UpdateSession::None) {
        fail(fault);
        return;
    }
    m_terminal->endProgress();
    m_terminal->print(UpdateSession::successNotice());
    // The version is printed from the lens as the session sees it now, and only if that lens is
    // present.
    const LensRecord now = m_session->lens();
    if (now.isPresent())
        m_terminal->print(runnerText(QT_TRANSLATE_NOOP("CommandRunner", "当前镜头版本 ： ")) + now.version);
    emit finished(ExitCode::Success, UpdateSession::None);
}

void UpdateFlow::fail(UpdateSession::Fault fault, const QString &words)
{
    m_terminal->endProgress();
    // Given words win; otherwise once updating the failure notice is used, before that the fault's
    // plain sentence.
    const bool update = m_phase == Phase::Updating;
    m_terminal->printError(!words.isEmpty() ? words
            : update                        ? UpdateSession::failureNotice(fault)
                                            : UpdateSession::sentence(fault));
    // Server and download faults add the client's own detail when it has one.
    if (fault == UpdateSession::ServerUnreachable)
        m_terminal->printError(serverFailure());
    if (m_client && fault == UpdateSession::DownloadFailed && !m_client->firmwareFailure().isEmpty())
        m_terminal->printError(m_client->firmwareFailure());
    // Cut short before the end command: the lens did not take the part it got.
    if (update && m_session->endedIn() == UpdateSession::Transferring)
        m_terminal->printError(
            UpdateReport::transferStopped(m_percent, m_session->imageSize(), m_target.version));
    if (update && !m_session->faultDetail().isEmpty())
        m_terminal->printError(m_session->faultDetail());
    // The exit code is derived from the fault alone.
    emit finished(ExitCode::forFault(fault), fault);
}
