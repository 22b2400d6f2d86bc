#pragma once

#include "net/devicefirmwareprocess.h"

#include <QByteArray>
#include <QString>

struct CliOptions;
class OfferSource;
class QObject;

// Where the terminal's commands take their offers from, set up alike for
// each of them: an image file, read and checked once, or the firmware server.
class OfferSetup
{
public:
    struct ImageFile
    {
        QByteArray image;
        QString sha256;
        QString error; // why the file cannot be used; empty when it can
        int exitCode = 0; // what that refusal ends the command with
    };

    // The file named by --firmware, checked against --sha256 and for room
    // for a header, hashed once for the check, the terminal and the record.
    static ImageFile readImageFile(const CliOptions &options);

    // The server to ask (--server or the built-in one). Only the query
    // itself tells whether it can be reached, so no probe runs.
    static DeviceFirmwareProcess::Endpoints serverEndpoints(const CliOptions &options);

    // A source that never offers anything: list and check ask about the
    // lenses themselves, and the session only has them identified.
    static OfferSource *noOffers(QObject *parent);

    // What update takes its offer from: the image file (no server is asked,
    // so it works without a network) or the server, whose image is fetched
    // only once the update is agreed on.
    struct UpdateOffers
    {
        OfferSource *source = nullptr; // null when the file cannot be used
        DeviceFirmwareProcess *client = nullptr; // the server's, when asked
        QString fileLine; // what the terminal says about the file
        QString error;
        int exitCode = 0;
    };
    static UpdateOffers forUpdate(const CliOptions &options, QObject *parent);
};
