#include "windowkeys.h"
#include "ui_widget.h"

#include <QShortcut>

WindowKeys::WindowKeys(Ui::Widget *ui, QWidget *window, std::function<void()> closeWarning)
    : QObject(window)
    , m_ui(ui)
    , m_closeWarning(std::move(closeWarning))
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    connect(escape, &QShortcut::activated, this, &WindowKeys::closeOverlay);
    // Outside a dialog a push button answers Space only; these answer Enter
    // and Return too, the overlays' buttons among them.
    for (QPushButton *button : window->findChildren<QPushButton *>())
        button->setAutoDefault(true);
    for (QStackedWidget *stack : { ui->centerStackedWidget, ui->childstackedWidget })
        connect(stack, &QStackedWidget::currentChanged, this, &WindowKeys::focusMainAction);
    focusMainAction();
}

void WindowKeys::closeOverlay()
{
    // The help button is hidden exactly while the warning is in.
    if (m_ui->button_help->isChecked())
        m_ui->button_help->click();
    else if (m_ui->button_help->isHidden()) {
        m_closeWarning();
        m_ui->button_help->show();
    }
}

void WindowKeys::focusMainAction()
{
    QWidget *window = m_ui->centerStackedWidget->window();
    // Only the current pages of both stacks are visible within the window.
    for (QPushButton *button : { m_ui->button_link, m_ui->button_update, m_ui->button_update_F }) {
        if (button->isVisibleTo(window) && button->isEnabled()) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}
