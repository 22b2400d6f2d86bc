#pragma once

class QPropertyAnimation;
class QWidget;

// Slides an overlay from above `area` into it, or back up. The animation
// deletes itself when finished, or goes with the overlay.
class OverlaySlide
{
public:
    static constexpr int DurationMs = 200;

    static QPropertyAnimation *start(QWidget *overlay, const QWidget *area, bool slideIn);
};
