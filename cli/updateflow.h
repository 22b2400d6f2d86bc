#pragma once

#include "clioptions.h"
#include "progressmeter.h"
#include "protocol/lensrecord.h"
#include "session/updatesession.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>

class DeviceFirmwareProcess;
class Terminal;
class UpdateConsent;

// The update command's conversation with the session, once the lenses are
// found: shows the lens and its offer, lets the session ask and update, and
// prints the progress and how it ended. CommandRunner prints the result.
class UpdateFlow : public QObject
{
    Q_OBJECT

public:
    // `client` is null for an image file.
    UpdateFlow(const CliOptions &options, Terminal *terminal, UpdateSession *session,
        const UpdateConsent *consent, DeviceFirmwareProcess *client, QObject *parent = nullptr);

    // `lenses`: what the finder found, at least one.
    void run(const QList<LensRecord> &lenses);
    // The command ended: nothing more is said.
    void stop() { m_phase = Phase::Done; }

    // The update began writing to the lens.
    bool wrote() const { return m_phase == Phase::Updating; }
    LensRecord target() const { return m_target; }
    // Why the server was not reached, as check says it.
    QString serverFailure() const;

signals:
    // `fault` is None for a success, a refusal or a lens left alone.
    void finished(int exitCode, UpdateSession::Fault fault);

private:
    // Fetching: the offer and the answer to its question; Downloading: the
    // image agreed to; Updating: from the first byte on.
    enum class Phase { Waiting, Fetching, Downloading, Updating, Done };

    void onOffer();
    void onState(UpdateSession::State state);
    void onRefused(UpdateSession::Fault fault);
    void onEnded(UpdateSession::Fault fault);
    void onPhaseProgress(UpdateSession::Phase phase, qint64 done, qint64 total);
    // `words`: what to say instead of the fault's own sentence.
    void fail(UpdateSession::Fault fault, const QString &words = QString());

    CliOptions m_options;
    Terminal *m_terminal;
    UpdateSession *m_session;
    const UpdateConsent *m_consent;
    DeviceFirmwareProcess *m_client;
    Phase m_phase = Phase::Waiting;
    LensRecord m_target;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    bool m_offerShown = false;
    double m_percent = 0.0;
    // The phase the progress line shows, Transfer for none of the others.
    UpdateSession::Phase m_progressPhase = UpdateSession::Phase::Transfer;
    ProgressMeter m_meter;
};
