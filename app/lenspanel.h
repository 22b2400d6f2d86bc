#pragma once

#include <QByteArray>

#include "protocol/lensrecord.h"

class UpdateSession;
namespace Ui {
class Widget;
}

// The update pages' lens and offer: model, serial number, versions, release
// notes and the lens picture. The window decides when; this only paints.
class LensPanel
{
public:
    // Model names, versions and serial numbers come from the lens or the
    // server, so its labels never take markup.
    explicit LensPanel(Ui::Widget *ui);

    // A lens gone keeps its last values, hidden where they would mislead.
    void showLens(const LensRecord &lens);
    // What `session` offers, while the network is there; an offer dropped
    // stays shown until its lens goes.
    void showOffer(const UpdateSession &session, bool networkAvailable);
    // False when there is no picture at all; one of an offer dropped since
    // is not shown.
    bool showPicture(const QByteArray &picture, const UpdateSession &session);
    void clearPicture();
    // No network: no offer, and the picture's place says why.
    void showOffline();

private:
    Ui::Widget *ui;
};
