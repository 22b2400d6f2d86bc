#pragma once

#include "offersource.h"
#include "protocol/lensrecord.h"

#include <QString>

#include <functional>

// How a front end asks whether an update may go ahead: the window with a
// box, lens-update with its prompt or its flags, a test with a one-line
// answer. The session decides when to ask and with which words; the front
// end only how. An answer may come at once or later, but only once; one to
// a question withdrawn meanwhile is not heard.
class ConsentPort
{
public:
    enum class Question {
        Update, // a newer firmware
        Reinstall, // the lens runs the offered version already
        Downgrade, // the offer is older, or cannot be ordered against the lens's version
    };

    struct Request
    {
        Question question = Question::Update;
        bool comparable = true; // false: a Downgrade whose versions cannot be ordered
        LensRecord lens;
        OfferSource::Offer offer;
        QString text; // the question in the installed language
    };

    virtual ~ConsentPort() = default;
    virtual void ask(const Request &request, std::function<void(bool yes)> answer) = 0;
    // The question's limit ran out, or its lens went: no answer is wanted.
    virtual void withdraw() { }
};
