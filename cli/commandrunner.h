#pragma once

#include "clioptions.h"
#include "progressmeter.h"
#include "protocol/lensrecord.h"
#include "session/updatesession.h"
#include "updateconsent.h"

#include <QNetworkReply>
#include <QObject>
#include <QTimer>

class DeviceFirmwareProcess;
class LensFinder;
class LensReport;
class Terminal;

// Runs one lens-update command to its end and reports the exit code. Finds
// the lenses; list and check are reported by LensReport; an update is run by
// the same UpdateSession as the window's, and this only prints what it says.
class CommandRunner : public QObject
{
    Q_OBJECT

public:
    CommandRunner(const CliOptions &options, Terminal *terminal, QObject *parent = nullptr);
    ~CommandRunner() override;

    void start();
    // Ctrl-C or another termination request.
    void interrupt() { onInterrupted(); }

signals:
    void finished(int exitCode);
    // Every update attempt, as it ended.
    void attemptFinished(const UpdateAttempt &attempt);

private:
    // Fetching: the offer, the answer to its question or its image; Updating:
    // from the first byte on.
    enum class Phase { Finding, Reporting, Fetching, Updating, Done };

    void onFinderChanged();
    void lensesFound();
    void runUpdate();
    void onOffer();
    void onLensChanged();
    void onState(UpdateSession::State state);
    void onRefused(UpdateSession::Fault fault);
    void onPhaseProgress(UpdateSession::Phase phase, qint64 done, qint64 total);
    void onEnded(UpdateSession::Fault fault);
    void onInterrupted();
    // `words`: what to say instead of the fault's own sentence.
    void fail(UpdateSession::Fault fault, const QString &words = QString());
    void finish(int exitCode);

    CliOptions m_options;
    Terminal *m_terminal;
    UpdateConsent m_consent;
    Phase m_phase = Phase::Finding;
    LensFinder *m_finder = nullptr;
    LensReport *m_report = nullptr;
    UpdateSession *m_session = nullptr;
    DeviceFirmwareProcess *m_client = nullptr; // none for an image file
    QTimer m_waitTimer;
    bool m_waitOver = false;
    LensRecord m_target;
    UpdateSession::Fault m_fault = UpdateSession::None;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    bool m_offerShown = false;
    bool m_asked = false; // the session was asked to update the lens
    double m_percent = 0.0;
    ProgressMeter m_meter;
    // The phase the progress line shows, Transfer for none of the others.
    UpdateSession::Phase m_progressPhase = UpdateSession::Phase::Transfer;
};
