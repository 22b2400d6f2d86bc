#pragma once

#include <QObject>

#include <functional>

class QWidget;
namespace Ui {
class Widget;
}

// The keyboard's part of the window: Escape closes the overlay shown, Enter
// and Return press the focused button, and each page hands the focus to its
// main button as it comes up.
class WindowKeys : public QObject
{
    Q_OBJECT

public:
    // closeWarning slides the warning away (the help button comes back); the
    // help guide closes through its own button, so that its state follows.
    WindowKeys(Ui::Widget *ui, QWidget *window, std::function<void()> closeWarning);

    // The main button of the pages shown takes the focus.
    void focusMainAction();

private:
    void closeOverlay();

    Ui::Widget *m_ui;
    std::function<void()> m_closeWarning;
};
