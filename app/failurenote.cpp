#include "failurenote.h"

#include <QAccessible>
#include <QLabel>

FailureNote::FailureNote(QWidget *window, QWidget *lowestOverlay)
    : m_label(new QLabel(window))
{
    m_label->setObjectName(QStringLiteral("label_failure"));
    // Below the update and connect buttons of the right half.
    m_label->setGeometry(500, 468, 440, 60);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setStyleSheet(QStringLiteral("color:#EC4545"));
    m_label->stackUnder(lowestOverlay);
    m_label->hide();
}

void FailureNote::show(const QString &text, const LensRecord &lens)
{
    m_lens = lens;
    m_label->setText(text);
    m_label->show();
    QAccessibleEvent alert(m_label, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void FailureNote::clear()
{
    m_label->hide();
    m_label->clear();
    m_lens = LensRecord();
}

void FailureNote::lensShown(const LensRecord &lens)
{
    if (m_label->isHidden() || !lens.isPresent())
        return;
    // The lens itself, whatever version it now reports or where its volume
    // is mounted.
    if (lens.link == m_lens.link && lens.modelCode == m_lens.modelCode && lens.modelName == m_lens.modelName
        && lens.serialNumber == m_lens.serialNumber)
        return;
    clear();
}
