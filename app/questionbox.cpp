#include "questionbox.h"

#include <QMessageBox>

bool QuestionBox::ask(const QString &title, const QString &text)
{
    // No is the default: Enter never re-writes or downgrades a lens.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    m_box = &box;
    return box.exec() == QMessageBox::Yes;
}

void QuestionBox::withdraw()
{
    if (m_box)
        m_box->reject();
}
