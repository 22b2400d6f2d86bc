#pragma once

#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;

// The window without the system's frame: fixed at the size it was designed
// at, and moved by a left drag on its background instead of a title bar.
class WindowFrame
{
public:
    explicit WindowFrame(QWidget *window);

    // The window's own mouse events, those its children left to it.
    void press(QMouseEvent *event);
    void move(QMouseEvent *event);
    void release();

private:
    QWidget *m_window;
    // A left press inside it moves the window with the mouse.
    QRect m_dragArea;
    QPoint m_dragStart;
    bool m_dragging = false;
};
