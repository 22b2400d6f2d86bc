#pragma once

#include "clioptions.h"
#include "session/updatesession.h"
#include "updateconsent.h"

#include <QObject>
#include <QTimer>

class LensFinder;
class LensReport;
class Terminal;
class UpdateFlow;

// Runs one lens-update command to its end and reports the exit code. Finds
// the lenses; list and check are reported by LensReport; an update is run by
// the same UpdateSession as the window's, which UpdateFlow talks to.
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
    // Updating: UpdateFlow has the lens, from the offer on.
    enum class Phase { Finding, Reporting, Updating, Done };

    void onFinderChanged();
    void lensesFound();
    void onInterrupted();
    void finish(int exitCode);

    CliOptions m_options;
    Terminal *m_terminal;
    UpdateConsent m_consent;
    Phase m_phase = Phase::Finding;
    LensFinder *m_finder = nullptr;
    LensReport *m_report = nullptr;
    UpdateSession *m_session = nullptr;
    UpdateFlow *m_flow = nullptr; // the update command's only
    QTimer m_waitTimer;
    bool m_waitOver = false;
    UpdateSession::Fault m_fault = UpdateSession::None;
};
