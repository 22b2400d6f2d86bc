#pragma once

#include <QByteArray>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace Ui {
class Widget;
}

// The window's pictures, palettes and style sheets, kept apart from its
// behaviour.
class WidgetStyle
{
public:
    // Styles the form of `window`; returns the picture label it puts behind
    // the link page.
    static QLabel *apply(Ui::Widget *ui, QWidget *window);
    // The progress bar with the chunk radius the progress has reached.
    static QString progressBarStyle(int chunkRadius);
    // The style sheet rule that marks `button` while it has the keyboard focus.
    static QString focusMark(const QPushButton *button);
    // A notice that pops up over `window` and goes by itself: green for a
    // success, red otherwise.
    static void popNotice(QWidget *window, const QString &text, bool success);
    // The lens picture the server sent (PNG), shown at the label's size.
    static void showPicture(QLabel *label, const QByteArray &png);
};
