#pragma once

#include "session/updatesession.h"

// What lens-update returns, for scripts. Listed in --help and the man page.
struct ExitCode
{
    enum Value {
        Success = 0, // done, or nothing to do
        Failure = 1, // the update or a step of it failed, or was interrupted
        UsageError = 2, // the command line is wrong
        NoLens = 3, // no lens found within the wait
        ServerUnreachable = 4, // the firmware server could not be reached
        Refused = 5, // a check refused the image, a question was answered no, or several lenses
        NotConfirmed = 6, // the lens took the image but was not seen again to report its version
        LensBusy = 7, // another updater (the window or another lens-update) is updating the lens
        // check --exit-status: every lens asked about, none has a newer firmware on
        // offer. Far from the others, so that codes added later do not meet it.
        NoUpdate = 10,
    };

    // How an update that ended with this fault ends the command.
    static int forFault(UpdateSession::Fault fault)
    {
        switch (fault) {
        case UpdateSession::None:
            return Success;
        case UpdateSession::NoLensAttached:
            return NoLens;
        case UpdateSession::ServerUnreachable:
        case UpdateSession::Offline:
            return ServerUnreachable;
        case UpdateSession::NotConfirmed:
            return NotConfirmed;
        case UpdateSession::LensBusy:
            return LensBusy;
        case UpdateSession::WrongImage:
        case UpdateSession::TooLargeForLink:
        case UpdateSession::SeveralLenses:
        case UpdateSession::NotInCatalogue:
        case UpdateSession::Declined:
            return Refused;
        default:
            return Failure;
        }
    }
};
