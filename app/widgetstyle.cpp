/*
 * Gives the window its look in one pass and offers a few painting helpers for later. apply loads
 * the resource pictures and sets palettes and style sheets on the form's widgets. It then appends
 * a focus rule to every push button it finds under the window, and hands back the background label
 * it creates on the link page for the caller to keep. progressBarStyle, showPicture and popNotice
 * are static, keep no state and can be called at any time.
 */
#include "widgetstyle.h"

#include "ui_widget.h"
#include "widgets/bubblepopup.h"

#include <QBrush>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include "widgets/bubblepopup.h"
#include "widgets/highdpipixmap.h"

namespace {

// The brush goes into the Window role, and autoFillBackground makes the widget paint that role;
// without it a plain QWidget leaves its background unpainted and the colour would not show.
void fillBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::Window, QBrush(colour, Qt::SolidPattern));
    widget->setAutoFillBackground(true);
    widget->setPalette(palette);
}

} // namespace

QLabel *WidgetStyle::apply(Ui::Widget *ui, QWidget *window)
{
    ui->label_logo->setScaledContents(true);
    ui->label_logo->setPixmap(QPixmap(QStringLiteral(":/res/logo.png")));

    // The label is a child of the link page, and lower() puts it beneath the page's other
    // children, so it sits behind them as a backdrop; its size is fixed here rather than following
    // the page.
    auto *backgroundLabel = new QLabel(ui->page_link);
    backgroundLabel->lower();
    backgroundLabel->resize(960, 500);
    backgroundLabel->setScaledContents(true);
    backgroundLabel->setPixmap(HighDpiPixmap::load(QStringLiteral(":/res/main.png")));

    ui->label_welcom->setScaledContents(true);
    ui->label_welcom->setPixmap(QPixmap(QStringLiteral(":/res/logo@4x@2x.png")));

    // One shared sheet for the three title bar buttons: no border and a transparent background, so
    // only their icons show on the black head.
    const QString chromeButton = QStringLiteral("QPushButton{border:none;background:transparent;}");
    ui->button_help->setStyleSheet(chromeButton);
    ui->button_minimize->setStyleSheet(chromeButton);
    ui->button_close->setStyleSheet(chromeButton);

    ui->comboBox_language->setStyleSheet(
        QStringLiteral("QComboBox{border:none;background:transparent;combobox-popup:0}"
                       "QComboBox QAbstractItemView{border:none;background:transparent;}"
                       "QComboBox QAbstractItemView:item{border:none;background:#1F2121;}"));

    fillBackground(ui->headWidget, QColor(QStringLiteral("#000000")));
    fillBackground(ui->centerStackedWidget, QColor(QStringLiteral("#1F2121")));

    ui->button_link->setStyleSheet(QStringLiteral(
        "QPushButton {border:1px solid #1F7548; border-radius:23px; color:#F0F0F0;background-color:#1F7548;}"
        "QPushButton:hover {border:1px solid #1FEF80; color:#FFFFFF; background-color:#1FEF80;}"
        "QPushButton:pressed, QPushButton:checked {border:1px solid #1FEF80; color:#FFFFFF; "
        "background-color:#1FEF80;}"));

    // The white text colour cascades to every child whose own sheet sets no colour; the link and
    // update buttons set theirs above, so they keep their own.
    window->setStyleSheet(QStringLiteral("color:#FFFFFF"));

    ui->textEdit_contect->setStyleSheet(QStringLiteral("QTextEdit {border:none;background:transparent;}"));

    ui->button_update->setStyleSheet(QStringLiteral(
        "QPushButton {border:1px solid #1F2121; border-radius:23px; color:#F4E913;background-color:#626262;}"
        "QPushButton:hover {border:1px solid #000000; color:#F4E913; background-color:#000000;}"
        "QPushButton:pressed, QPushButton:checked {border:1px solid #000000; color:#F4E913; "
        "background-color:#000000;}"));
    ui->button_update_F->setStyleSheet(QStringLiteral(
        "QPushButton {border:1px solid #1F2121; border-radius:23px; color:#1EE97C;background-color:#626262;}"
        "QPushButton:hover {border:1px solid #000000; color:#1EE97C; background-color:#000000;}"
        "QPushButton:pressed, QPushButton:checked {border:1px solid #000000; color:#1EE97C; "
        "background-color:#000000;}"));

    ui->label_model_img->setScaledContents(true);
    ui->label_model_img->setWordWrap(true);

    ui->label_gif->hide();
    ui->label_gif->setScaledContents(true);
    // Pinning the current size as the minimum keeps the version label from shrinking when a
    // shorter text is put in later.
    ui->label_nowVer->setMinimumSize(ui->label_nowVer->size());
    ui->label_progress->setScaledContents(true);

    ui->progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar{border-radius:10px; border:0px solid #3B3B3B; background-color: #3B3B3B;}"
        "QProgressBar:chunk{border-radius:10px; background-color:#1FEF80;}"));

    // The form's sheets draw no focus frame, so the keyboard's place would be
    // invisible: every button of the window and its overlays gets a clear
    // outline while it has the focus, over its hover look too.
    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    // The focus rule is appended to whatever sheet each button has by now, so this loop has to
    // stay after every other sheet set in apply; a sheet assigned later would drop the outline.
    for (QPushButton *button : buttons) {
        button->setStyleSheet(button->styleSheet() + focusMark(button));
        // Reached with Tab only: a mouse click leaves no mark behind.
        button->setFocusPolicy(Qt::TabFocus);
    }

    return backgroundLabel;
}

QString WidgetStyle::focusMark(const QPushButton *button)
{
    // Icon-only buttons get a small rounded square, the text buttons keep
    // their pill shape with a thicker white border.
    if (button->text().isEmpty())
        return QStringLiteral("QPushButton:focus{border:2px solid #FFFFFF; border-radius:4px;}");
    return QStringLiteral("QPushButton:focus{border:3px solid #FFFFFF;}");
}

// The same sheet as the one apply puts on the bar, except that the chunk's radius is a parameter:
// for example, 4 yields "QProgressBar:chunk{border-radius:4px; ...}" while the groove keeps 10px.
QString WidgetStyle::progressBarStyle(int chunkRadius)
{
    return QStringLiteral(
        "QProgressBar{border-radius:10px; border:0px solid #3B3B3B; background-color: #3B3B3B;}"
        "QProgressBar:chunk{border-radius:%1px; background-color:#1FEF80;}")
        .arg(chunkRadius);
}

// A failed decode leaves the pixmap null, so the label then shows no picture; the current size is
// pinned as the minimum first, so the label does not shrink to fit a smaller picture.
void WidgetStyle::showPicture(QLabel *label, const QByteArray &png)
{
    QPixmap pixmap;
    pixmap.loadFromData(png, "png");
    label->setMinimumSize(label->size());
    label->setPixmap(pixmap);
    label->show();
}

// The popup is parented to the window, so Qt deletes it with the window at the latest; green or
// red is chosen from the success flag alone.
void WidgetStyle::popNotice(QWidget *window, const QString &text, bool success)
{
    auto *popup = new BubblePopup(window);
    popup->setText(text);
    popup->setBackgroundColor(QColor(QLatin1String(success ? "#22F517" : "#EC4545")));
    popup->showPopup(window);
}
