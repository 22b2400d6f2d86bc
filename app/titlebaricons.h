#pragma once

#include <QObject>

class QPushButton;

// The title bar's help, minimize and close buttons light up under the
// mouse: each gets its light picture on enter and its own back on leave.
class TitleBarIcons : public QObject
{
    Q_OBJECT

public:
    TitleBarIcons(QPushButton *help, QPushButton *minimize, QPushButton *close, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *m_help;
    QPushButton *m_minimize;
    QPushButton *m_close;
};
