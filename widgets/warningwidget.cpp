/*
 * A dark-themed warning panel: the constructor builds the generated form, loads the warning image
 * and styles the background, the text and the reconnect button. The two show methods only swap the
 * hint label's text. A click on the reconnect button is re-sent as this widget's own signal, so
 * owners connect to the widget rather than to the inner form.
 */
#include "warningwidget.h"
#include "ui_warningwidget.h"

#include "highdpipixmap.h"

#include <QPalette>

WarningWidget::WarningWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::WarningWidget)
{
    ui->setupUi(this);
    ui->label_image->setPixmap(HighDpiPixmap::load(QStringLiteral(":/res/warning-y.png")));

    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QBrush(QColor("#1F2121")));
    setPalette(pal);
    // Without auto-fill, the Window brush set above is not painted, and the dark background would
    // not show.
    setAutoFillBackground(true);

    setStyleSheet("color:#FFFFFF;");
    ui->button_reconnect->setStyleSheet(
        "QPushButton {border:1px solid #1F2121; border-radius:23px; color:#FFFFFF;background-color:#626262;}"
        "QPushButton:hover {border:1px solid #000000; color:#FFFFFF; background-color:#000000;}"
        "QPushButton:pressed, QPushButton:checked {border:1px solid #000000; color:#FFFFFF; "
        "background-color:#000000;}");
    ui->textB_reason->setStyleSheet("QTextBrowser{border:none;background:transparent;}");
    // Read, not a Tab stop: the focus goes to the button, where its mark shows.
    ui->textB_reason->setFocusPolicy(Qt::NoFocus);
}

WarningWidget::~WarningWidget()
{
    // The form object is created with new in the constructor and freed only here.
    delete ui;
}

void WarningWidget::showNoDevice()
{
    ui->label_hint->setText(tr("未查询到任何设备"));
}

void WarningWidget::showMultipleDevices()
{
    ui->label_hint->setText(tr("检测到有多个设备\n请移除其他设备"));
}

void WarningWidget::on_button_reconnect_clicked()
{
    emit button_reconnect_clicked();
}
