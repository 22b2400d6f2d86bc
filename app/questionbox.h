#pragma once

#include <QPointer>
#include <QString>

class QMessageBox;

// The window's yes/no questions: a modal box with No as the default, which
// the asker may withdraw while it is open (that answers no).
class QuestionBox
{
public:
    // True for yes.
    bool ask(const QString &title, const QString &text);
    void withdraw();

private:
    QPointer<QMessageBox> m_box;
};
