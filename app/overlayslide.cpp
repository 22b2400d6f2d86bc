#include "overlayslide.h"

#include <QPropertyAnimation>
#include <QWidget>

QPropertyAnimation *OverlaySlide::start(QWidget *overlay, const QWidget *area, bool slideIn)
{
    const QPoint home = area->pos();
    const QPoint above = home - QPoint(0, area->height());

    // Owned by the overlay as well: a slide still running, or finished but
    // not yet deleted, goes with the window.
    auto *animation = new QPropertyAnimation(overlay, "pos", overlay);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setDuration(DurationMs);
    animation->setStartValue(slideIn ? above : home);
    animation->setEndValue(slideIn ? home : above);
    animation->start();
    QObject::connect(animation, &QPropertyAnimation::finished, animation, &QObject::deleteLater);
    return animation;
}
