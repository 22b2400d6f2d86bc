#pragma once

#include "clioptions.h"
#include "protocol/lensrecord.h"
#include "protocol/updatedecision.h"
#include "session/offersource.h"

#include <QCoreApplication>

class Terminal;

// Whether lens-update goes ahead with an offer, decided before anything is
// downloaded: a lens that runs it already is left alone, a re-write needs
// --allow-reinstall and a downgrade --allow-older whatever --yes says, and
// an ordinary update is confirmed by a person at a terminal (--yes answers
// for them; scripts and pipes are not asked).
class UpdateConsent
{
    Q_DECLARE_TR_FUNCTIONS(UpdateConsent)

public:
    enum class Outcome {
        Go,
        LeftAlone, // said so; nothing to do
        Refused, // said why
        Declined, // answered no, or a termination signal came at the question
    };

    static Outcome decide(const CliOptions &options, Terminal *terminal, const LensRecord &lens,
        const OfferSource::Offer &offer, UpdateDecision::Verdict verdict);
};
