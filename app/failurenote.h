#pragma once

#include <QString>

#include "protocol/lensrecord.h"

class QLabel;
class QWidget;

// The words of a failed update, kept on the window below the page's button
// until the user acts (a new update, Reconnect, another lens) instead of
// going by with a toast; a screen reader hears them as an alert.
class FailureNote
{
public:
    // A label of `window`, beneath the overlays (`lowestOverlay` and those
    // above it).
    FailureNote(QWidget *window, QWidget *lowestOverlay);

    // Shows `text` for the update of `lens` that failed.
    void show(const QString &text, const LensRecord &lens);
    void clear();
    // Another lens shown than the one whose update failed clears the note.
    void lensShown(const LensRecord &lens);

private:
    QLabel *m_label;
    LensRecord m_lens;
};
