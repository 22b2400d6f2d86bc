#include "updateprogressview.h"

#include "widgets/spotfoldcircle.h"
#include "widgetstyle.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

namespace {

// The window's texts, in the window's context.
QString windowText(const char *text)
{
    return QCoreApplication::translate("Widget", text);
}

} // namespace

UpdateProgressView::UpdateProgressView(QWidget *page, QProgressBar *bar, QLabel *text, QLabel *busyLabel)
    : m_bar(bar)
    , m_text(text)
    , m_busyLabel(busyLabel)
{
    m_busy = new SpotFoldCircle(busyLabel);
    m_busy->resize(busyLabel->size());
    busyLabel->hide();

    m_keepPlugged = new QLabel(page);
    m_keepPlugged->setObjectName(QStringLiteral("label_keepPlugged"));
    m_keepPlugged->setGeometry(240, 275, 480, 25);
    m_keepPlugged->setAlignment(Qt::AlignCenter);
    m_keepPlugged->setStyleSheet(QStringLiteral("color:#F4E913"));
    m_keepPlugged->setText(windowText(QT_TRANSLATE_NOOP("Widget", "镜头正在写入固件，请勿拔出镜头！")));
    m_keepPlugged->hide();
}

void UpdateProgressView::showProgress(float percent)
{
    const QString value = QString::number(percent, 'f', 1);
    // setText skips an unchanged text; a long image reports the same tenth
    // of a percent for many packets.
    m_text->setText(windowText(QT_TRANSLATE_NOOP("Widget", "正在更新 ： ")) + value
        + windowText(QT_TRANSLATE_NOOP("Widget", "%")));

    // No repaint of its own: setValue() repaints when the bar looks
    // different and a new style sheet schedules one. Painting an unchanged
    // bar for each of up to 65,535 packets would hold the lens up.
    m_bar->show();
    setBarValue(int(percent));
    if (percent < 20)
        setChunkRadius(int(percent * 0.5f));

    if (percent == 100.0f) {
        m_bar->hide();
        startBusy();
        m_text->setText(windowText(QT_TRANSLATE_NOOP("Widget", "正在更新 ： ")) + value
            + windowText(QT_TRANSLATE_NOOP("Widget", "%。正在重启中...")));
    }
}

void UpdateProgressView::showWriting()
{
    m_text->setText(windowText(QT_TRANSLATE_NOOP("Widget", "正在更新。。。")));
    m_bar->hide();
    startBusy();
}

void UpdateProgressView::reset()
{
    setBarValue(0);
    m_text->clear();
}

void UpdateProgressView::startBusy()
{
    m_busyLabel->show();
    m_busy->start();
}

void UpdateProgressView::stopBusy()
{
    m_busy->stop();
    m_busyLabel->hide();
}

void UpdateProgressView::setKeepPluggedHint(bool shown)
{
    m_keepPlugged->setVisible(shown);
}

void UpdateProgressView::settle()
{
    stopBusy();
    setKeepPluggedHint(false);
}

void UpdateProgressView::setChunkRadius(int radius)
{
    if (radius == m_chunkRadius)
        return;
    m_chunkRadius = radius;
    m_bar->setStyleSheet(WidgetStyle::progressBarStyle(radius));
}

void UpdateProgressView::setBarValue(int value)
{
    if (value == m_bar->value())
        return;
    m_bar->setValue(value);
    // QProgressBar tells no screen reader of its own.
    QAccessibleValueChangeEvent changed(m_bar, value);
    QAccessible::updateAccessibility(&changed);
}
