/*
 * Keeps keyboard focus in whichever overlay covers the central area. The event filter turns each
 * overlay's own Show and Hide into cover and uncover. m_covering is a stack of the overlays now
 * shown: while it is non-empty the area is disabled. The widget focused before the first cover is
 * kept in m_returnTo, a QPointer, so a deleted widget reads as null. slide uncovers before the
 * slide out starts, so focus leaves the overlay at once rather than at the end of the animation.
 */
#include "overlayfocus.h"

#include "overlayslide.h"

#include <QEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

OverlayFocus::OverlayFocus(
    QWidget *area, const QList<QWidget *> &overlays, std::function<void()> focusMainAction)
    : QObject(area)
    , m_area(area)
    , m_overlays(overlays)
    , m_focusMainAction(std::move(focusMainAction))
{
    // Only these overlays are watched; the filter treats every watched object as a QWidget.
    for (QWidget *overlay : overlays)
        overlay->installEventFilter(this);
}

QPropertyAnimation *OverlayFocus::slide(QWidget *overlay, bool slideIn)
{
    if (slideIn)
        overlay->show();
    else
        uncover(overlay);
    QPropertyAnimation *animation = OverlaySlide::start(overlay, m_area, slideIn);
    if (!slideIn) {
        // Hidden at the end only if the overlay is not in m_covering by then.
        connect(animation, &QPropertyAnimation::finished, overlay, [this, overlay] {
            if (!m_covering.contains(overlay))
                overlay->hide();
        });
    }
    return animation;
}

bool OverlayFocus::eventFilter(QObject *watched, QEvent *event)
{
    // A minimized window's overlays stay where they are.
    if (!event->spontaneous()) {
        // Show and Hide from the window system, such as minimize and restore, are spontaneous and
        // skipped.
        auto *overlay = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show)
            cover(overlay);
        else if (event->type() == QEvent::Hide)
            uncover(overlay);
    }
    return QObject::eventFilter(watched, event);
}

void OverlayFocus::cover(QWidget *overlay)
{
    if (m_covering.contains(overlay))
        return;
    // Only the first overlay records the return target and disables the area; a second overlay
    // over it keeps the original target.
    if (m_covering.isEmpty()) {
        m_returnTo = m_area->window()->focusWidget();
        m_area->setEnabled(false);
    }
    m_covering.append(overlay);
    focusInto(overlay);
}

void OverlayFocus::uncover(QWidget *overlay)
{
    if (!m_covering.removeOne(overlay))
        return;
    QWidget *window = m_area->window();
    QWidget *focus = window->focusWidget();
    const bool focusInOverlay = focus && (focus == overlay || overlay->isAncestorOf(focus));
    // Another overlay still covers the area: focus moves into the latest one only if it was in the
    // leaving overlay or nowhere.
    if (!m_covering.isEmpty()) {
        if (focusInOverlay || !focus)
            focusInto(m_covering.last());
        return;
    }
    m_area->setEnabled(true);
    // The focus the user moved elsewhere (the title bar) stays there.
    if (focus && !focusInOverlay && focus->isVisibleTo(window) && focus->isEnabled())
        return;
    QWidget *back = m_returnTo;
    m_returnTo = nullptr;
    // A target inside any overlay is not used, as overlays are leaving; the main action gets the
    // focus instead.
    const bool inOverlay = back
        && std::any_of(m_overlays.cbegin(), m_overlays.cend(),
            [back](const QWidget *o) { return o == back || o->isAncestorOf(back); });
    if (back && !inOverlay && back->isVisibleTo(window) && back->isEnabled())
        back->setFocus(Qt::OtherFocusReason);
    else
        m_focusMainAction();
}

void OverlayFocus::focusInto(QWidget *overlay)
{
    QWidget *window = m_area->window();
    // The overlay's first button in the order Tab follows.
    QWidget *w = overlay->nextInFocusChain();
    // The focus chain is circular: the walk ends on coming back to the overlay, on null, or after
    // 1000 steps.
    for (int steps = 0; w && w != overlay && steps < 1000; ++steps, w = w->nextInFocusChain()) {
        if (overlay->isAncestorOf(w) && qobject_cast<QPushButton *>(w) && w->isVisibleTo(window)
            && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // No visible, enabled, Tab-focusable button inside: the overlay itself takes focus.
    overlay->setFocus(Qt::OtherFocusReason);
}
