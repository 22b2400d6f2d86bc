/*
 * Makes the window frameless and fixes its size once, at construction; a left press inside the
 * drag area then moves the window with the mouse until release.
 */
#include "windowframe.h"

#include <QMouseEvent>
#include <QWidget>

WindowFrame::WindowFrame(QWidget *window)
    : m_window(window)
{
    window->setWindowFlags(Qt::FramelessWindowHint);
    window->setMaximumSize(window->size());
    window->setMinimumSize(window->size());
    m_dragArea = QRect(QPoint(0, 0), window->size());
}

void WindowFrame::press(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragStart = event->localPos().toPoint();
    m_dragging = m_dragArea.contains(m_dragStart);
}

void WindowFrame::move(QMouseEvent *event)
{
    // Each move shifts the window by the mouse's offset from the press point; since the window
    // follows, the next local position is measured against the moved window.
    if (m_dragging)
        m_window->move(m_window->pos() + (event->localPos().toPoint() - m_dragStart));
}

void WindowFrame::release()
{
    m_dragging = false;
}
