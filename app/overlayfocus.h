#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QPropertyAnimation;
class QWidget;

// While an overlay (the help guide, the warning) covers the central area,
// nothing beneath takes focus or input: the area is disabled and the focus
// goes into the overlay. Once the last overlay leaves, the focus returns
// where it was, or to the page's main button when that is gone.
class OverlayFocus : public QObject
{
    Q_OBJECT

public:
    // focusMainAction gives the focus to the main button of the pages shown.
    OverlayFocus(QWidget *area, const QList<QWidget *> &overlays, std::function<void()> focusMainAction);

    // Slides `overlay` in from above the area, or back up; an overlay that
    // has left is hidden, so that it takes no focus out of sight.
    QPropertyAnimation *slide(QWidget *overlay, bool slideIn);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cover(QWidget *overlay);
    void uncover(QWidget *overlay);
    void focusInto(QWidget *overlay);

    QWidget *m_area;
    QList<QWidget *> m_overlays;
    // The overlays now over the area, the latest last.
    QList<QWidget *> m_covering;
    QPointer<QWidget> m_returnTo;
    std::function<void()> m_focusMainAction;
};
