/*
 * A five-page guide whose pages slide sideways in an animated stack. The arrow buttons, the arrow
 * and page keys and four dot buttons all ask for a move. The stack's animation-finished signal is
 * what updates the dots. Page 0 is an opening page without dots, and pages 1 to 4 each have one,
 * lit while that page is shown. m_currentIndex and m_targetIndex keep the last move asked for,
 * while m_shownPage follows the page the last slide ended on, which the hover filter reads.
 */
#include "updateguidewidget.h"
#include "ui_updateguidewidget.h"

#include "qanimationstackedwidget.h"

#include <QEvent>
#include <QIcon>
#include <QPalette>
#include <QShortcut>
#include <QTextBlockFormat>
#include <QTextCursor>

namespace {
const char *const dotOff = ":/res/dot.png";
const char *const dotLit = ":/res/dot-light.png";
}

UpdateGuideWidget::UpdateGuideWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::UpdateGuideWidget)
{
    ui->setupUi(this);

    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QBrush(QColor("#1F2121")));
    setPalette(pal);
    setAutoFillBackground(true);

    QTextEdit *const edits[] = { ui->textEdit_0, ui->textEdit_1, ui->textEdit_2, ui->textEdit_3 };
    // Read, not edited: Tab goes from button to button, where its mark shows
    // (a screen reader reads the pages all the same).
    for (QTextEdit *edit : edits) {
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
    }

    setStyleSheet("QWidget {color:#FFFFFF;}QTextEdit {border:none;background:transparent;}"
                  "QPushButton{border:none;background:transparent;}");
    ui->label_headline->setStyleSheet("QLabel{color:#1FEF80;}");
    ui->button_front->setStyleSheet("QPushButton{border:none;background:transparent;}");
    ui->button_next->setStyleSheet("QPushButton{border:none;background:transparent;}");

    m_currentIndex = 0;
    m_targetIndex = 0;
    // The animated stack is made inside the form's stackedWidget and takes its five pages;
    // resizeEvent keeps it at that widget's size.
    m_stack = new QAnimationStackedWidget(ui->stackedWidget);
    connect(m_stack, SIGNAL(sStackedWidgetAnimationFinished(int, int)), this,
        SLOT(stackedWidgetAnimationFinished(int, int)));
    m_stack->addWidget(ui->page_0);
    m_stack->addWidget(ui->page_1);
    m_stack->addWidget(ui->page_2);
    m_stack->addWidget(ui->page_3);
    m_stack->addWidget(ui->page_4);
    m_stack->setCurrentIndex(0);
    m_stack->setAnimationDuration(300);

    // Page 0 has nothing before it, so its back arrow starts hidden.
    if (m_stack->currentIndex() == 0)
        ui->button_front->hide();

    ui->button_front->installEventFilter(this);
    ui->button_next->installEventFilter(this);
    ui->button0->installEventFilter(this);
    ui->button1->installEventFilter(this);
    ui->button2->installEventFilter(this);
    ui->button3->installEventFilter(this);

    // Dots belong to pages 1 to 4 only; they first appear once a slide lands on one of those
    // pages.
    for (int p = 1; p <= 4; ++p)
        dotOf(p)->hide();
    m_shownPage = 0;

    // Wherever the focus is in the guide, the arrows turn the pages rather
    // than move the focus between its buttons; so do Page Up and Page Down.
    const auto turnWith = [this](Qt::Key key, QPushButton *arrow) {
        auto *shortcut
            = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        // The key clicks the arrow, so keys and mouse share one path; a hidden arrow (back on page
        // 0, next on page 4) leaves its keys doing nothing.
        connect(shortcut, &QShortcut::activated, arrow, [arrow] {
            if (arrow->isVisible())
                arrow->click();
        });
    };
    turnWith(Qt::Key_Left, ui->button_front);
    turnWith(Qt::Key_PageUp, ui->button_front);
    turnWith(Qt::Key_Right, ui->button_next);
    turnWith(Qt::Key_PageDown, ui->button_next);

    // Applied at the cursor only (no selection): it spaces out the heading.
    QTextBlockFormat blockFormat;
    blockFormat.setLineHeight(20, QTextBlockFormat::LineDistanceHeight);
    for (QTextEdit *edit : edits) {
        QTextCursor cursor = edit->textCursor();
        cursor.setBlockFormat(blockFormat);
        edit->setTextCursor(cursor);
    }
}

UpdateGuideWidget::~UpdateGuideWidget()
{
    delete ui;
}

// Pages 1 to 4 map to their dot buttons; any other page gives nullptr, so callers pass only 1 to
// 4.
QPushButton *UpdateGuideWidget::dotOf(int page) const
{
    switch (page) {
    case 1:
        return ui->button0;
    case 2:
        return ui->button1;
    case 3:
        return ui->button2;
    case 4:
        return ui->button3;
    default:
        return nullptr;
    }
}

QWidget *UpdateGuideWidget::page(int index) const
{
    return m_stack->widget(index);
}

void UpdateGuideWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The stack and every page take the area the form gives stackedWidget, so a slide moves whole
    // pages of that size.
    m_pageSize = ui->stackedWidget->geometry().size();
    m_stack->resize(m_pageSize);
    for (int i = 0; i < m_stack->count(); ++i)
        page(i)->resize(m_pageSize);
}

void UpdateGuideWidget::on_button_next_clicked()
{
    m_stack->setAnimationType(QAnimationStackedWidget::SlideLeft);
    m_currentIndex = m_stack->currentIndex();
    const int last = m_stack->count() - 1;
    if (m_currentIndex < last) {
        ui->button_front->show();
        m_targetIndex = m_currentIndex + 1;
        m_stack->StartStackedWidgetAnimation(m_currentIndex, m_targetIndex);
    }
    // Example: from page 3 the target becomes 4 here, so the next arrow hides as the slide starts,
    // before it ends.
    if (m_targetIndex == last) {
        m_currentIndex = last;
        ui->button_next->hide();
    }
}

void UpdateGuideWidget::on_button_front_clicked()
{
    m_stack->setAnimationType(QAnimationStackedWidget::SlideRight);
    m_currentIndex = m_stack->currentIndex();
    if (m_currentIndex > 0) {
        ui->button_next->show();
        m_targetIndex = m_currentIndex - 1;
        m_stack->StartStackedWidgetAnimation(m_currentIndex, m_targetIndex);
    }
    // The same going back: leaving page 1 sets the target to 0 and hides the back arrow at once.
    if (m_targetIndex == 0) {
        m_currentIndex = 0;
        ui->button_front->hide();
    }
}

void UpdateGuideWidget::goToPage(int p)
{
    const int n = m_stack->currentIndex();
    m_currentIndex = n;
    // A slide runs only back to an earlier page or forward from page 1 or above; from page 0, or
    // to the page already shown, nothing moves.
    if (n > p) {
        m_targetIndex = p;
        m_stack->setAnimationType(QAnimationStackedWidget::SlideRight);
        m_stack->StartStackedWidgetAnimation(n, p);
    } else if (n >= 1 && n < p) {
        m_targetIndex = p;
        m_stack->setAnimationType(QAnimationStackedWidget::SlideLeft);
        m_stack->StartStackedWidgetAnimation(n, p);
    }
    // The arrows are set for the page asked for, not the one shown: p is 1 or more, so the back
    // arrow shows, and the next arrow shows only below page 4.
    ui->button_front->show();
    if (p == 4)
        ui->button_next->hide();
    else
        ui->button_next->show();
}

void UpdateGuideWidget::on_button0_clicked()
{
    goToPage(1);
}
void UpdateGuideWidget::on_button1_clicked()
{
    goToPage(2);
}
void UpdateGuideWidget::on_button2_clicked()
{
    goToPage(3);
}
void UpdateGuideWidget::on_button3_clicked()
{
    goToPage(4);
}

void UpdateGuideWidget::stackedWidgetAnimationFinished(int indexbefore, int indexcurrent)
{
    Q_UNUSED(indexbefore);
    m_shownPage = indexcurrent;
    // Back on page 0 the dots hide and all turn unlit, so none is still lit when they show again.
    if (indexcurrent == 0) {
        for (int p = 1; p <= 4; ++p) {
            dotOf(p)->hide();
            dotOf(p)->setIcon(QIcon(dotOff));
        }
        return;
    }
    for (int p = 1; p <= 4; ++p)
        dotOf(p)->show();
    // dotOf has no button outside 1 to 4, so such an index leaves the icons as they are.
    if (indexcurrent < 1 || indexcurrent > 4)
        return;
    for (int p = 1; p <= 4; ++p)
        dotOf(p)->setIcon(QIcon(p == indexcurrent ? dotLit : dotOff));
}

bool UpdateGuideWidget::eventFilter(QObject *watched, QEvent *event)
{
    const bool enter = event->type() == QEvent::Enter;
    if (!enter && event->type() != QEvent::Leave)
        return QWidget::eventFilter(watched, event);

    // Each arrow switches between its two images on entering and on leaving.
    if (watched == ui->button_front) {
        ui->button_front->setIcon(QIcon(enter ? ":/res/front.png" : ":/res/front-hover.png"));
        return true;
    }
    if (watched == ui->button_next) {
        ui->button_next->setIcon(QIcon(enter ? ":/res/next.png" : ":/res/next-hover.png"));
        return true;
    }
    // Hovering lights a dot; leaving unlights it unless it marks the shown page. Returning true
    // stops Enter and Leave of these buttons from going further.
    for (int p = 1; p <= 4; ++p) {
        QPushButton *dot = dotOf(p);
        if (watched != dot)
            continue;
        if (enter)
            dot->setIcon(QIcon(dotLit));
        else if (m_shownPage != p)
            dot->setIcon(QIcon(dotOff));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
