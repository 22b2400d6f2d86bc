/*
 * Swaps the title bar buttons' icons on hover through one event filter installed on all three:
 * Enter picks the light picture, Leave the plain one. Any other event, or a watched object that is
 * none of the three, passes to QObject.
 */
#include "titlebaricons.h"

#include <QEvent>
#include <QIcon>
#include <QPushButton>

TitleBarIcons::TitleBarIcons(QPushButton *help, QPushButton *minimize, QPushButton *close, QObject *parent)
    : QObject(parent)
    , m_help(help)
    , m_minimize(minimize)
    , m_close(close)
{
    for (QPushButton *button : { help, minimize, close })
        button->installEventFilter(this);
}

bool TitleBarIcons::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Clicks, paints and the rest reach the buttons as usual.
    if (type != QEvent::Enter && type != QEvent::Leave)
        return QObject::eventFilter(watched, event);
    const bool enter = type == QEvent::Enter;
    if (watched == m_help) {
        m_help->setIcon(
            QIcon(enter ? QStringLiteral(":/res/help-light-g.png") : QStringLiteral(":/res/help-g.png")));
        // Returning true keeps Enter and Leave from the button itself; the same holds for the
        // other two buttons.
        return true;
    }
    if (watched == m_minimize) {
        m_minimize->setIcon(
            QIcon(enter ? QStringLiteral(":/res/minimize-light.png") : QStringLiteral(":/res/minimize.png")));
        return true;
    }
    if (watched == m_close) {
        m_close->setIcon(
            QIcon(enter ? QStringLiteral(":/res/close-light.png") : QStringLiteral(":/res/close.png")));
        return true;
    }
    return QObject::eventFilter(watched, event);
}
