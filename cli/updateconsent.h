#pragma once

#include "clioptions.h"
#include "session/consentport.h"

#include <QCoreApplication>

class Terminal;

// How lens-update answers the session's question: a re-write needs
// --allow-reinstall and a downgrade --allow-older whatever --yes says, and an
// ordinary update is confirmed by a person at a terminal (--yes answers for
// them; scripts and pipes are not asked). A no is said in words here; why it
// was no tells the exit code.
class UpdateConsent : public ConsentPort
{
    Q_DECLARE_TR_FUNCTIONS(UpdateConsent)

public:
    enum class Outcome {
        None, // nothing answered no yet
        LeftAlone, // the lens runs the offer already: nothing to do
        Refused, // a downgrade without --allow-older
        Declined, // answered no, or a termination signal came at the question
    };

    UpdateConsent(const CliOptions &options, Terminal *terminal);

    void ask(const Request &request, std::function<void(bool yes)> answer) override;
    Outcome outcome() const { return m_outcome; }

private:
    bool decide(const Request &request);

    CliOptions m_options;
    Terminal *m_terminal;
    Outcome m_outcome = Outcome::None;
};
