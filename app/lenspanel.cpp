/*
 * Paints the update pages' lens and offer labels of the form given at construction, and keeps no
 * state beyond that pointer. showLens writes texts only for a present lens and then sets which
 * labels are visible; showOffer and showPicture read the session to tell whether an offer is still
 * there, and showOffline puts a message where the picture goes and hides the offer widgets until
 * showOffer shows them again.
 */
#include "lenspanel.h"
#include "ui_widget.h"

#include "session/updatesession.h"
#include "widgetstyle.h"

#include <QCoreApplication>

namespace {

// The window's texts, in the window's context.
QString windowText(const char *text)
{
    // The "Widget" context matches the QT_TRANSLATE_NOOP markers below, so these texts share the
    // form's translations.
    return QCoreApplication::translate("Widget", text);
}

} // namespace

LensPanel::LensPanel(Ui::Widget *ui)
    : ui(ui)
{
    for (QLabel *label : { ui->label_model, ui->label_model_F, ui->label_SN, ui->label_SN_F, ui->label_nowVer,
             ui->label_newVer, ui->label_newVer_F, ui->label_model_img })
        label->setTextFormat(Qt::PlainText);
}

void LensPanel::showLens(const LensRecord &lens)
{
    const bool hid = lens.link == LensRecord::Link::Hid;
    // Texts change only for a present lens; a lens that has gone keeps its last texts, and only
    // the visibility below changes.
    if (lens.isPresent()) {
        ui->label_model->setText(windowText(QT_TRANSLATE_NOOP("Widget", "产品型号 ： ")) + lens.modelName);
        ui->label_model_F->setText(windowText(QT_TRANSLATE_NOOP("Widget", "产品型号 ： ")) + lens.modelName);
        ui->label_SN->setText(windowText(QT_TRANSLATE_NOOP("Widget", "序列号  ： ")) + lens.serialNumber);
        ui->label_SN_F->setText(windowText(QT_TRANSLATE_NOOP("Widget", "序列号  ： ")) + lens.serialNumber);
        ui->label_nowVer->setText(windowText(QT_TRANSLATE_NOOP("Widget", "当前版本 ： ")) + lens.version);
        ui->label_newVer_F->setText(
            windowText(QT_TRANSLATE_NOOP("Widget", "当前镜头版本 ： ")) + lens.version);
    }
    // Current version, serial number and both model labels follow the lens; the two serial labels
    // also need a HID link.
    ui->label_nowVer->setVisible(lens.isPresent());
    // A lens in U-disk mode has no serial number.
    ui->label_SN->setVisible(lens.isPresent() && hid);
    ui->label_SN_F->setVisible(lens.isPresent() && hid);
}

void LensPanel::showOffer(const UpdateSession &session, bool networkAvailable)
{
    // With no offer, the picture, notes and new version are cleared only once the lens is gone as
    // well.
    if (!session.hasOffer()) {
        if (!session.lens().isPresent()) {
            ui->label_model_img->clear();
            ui->textEdit_contect->clear();
            ui->label_newVer->clear();
        }
    } else if (networkAvailable) {
        const OfferSource::Offer offer = session.offer();
        // Shown again here because showOffline hid them.
        ui->label_newVer->show();
        ui->textEdit_contect->show();
        ui->textEdit_contect->setPlainText(offer.releaseNotes);
        ui->label_newVer->setText(windowText(QT_TRANSLATE_NOOP("Widget", "最新版本 ： ")) + offer.version);
    }
}

bool LensPanel::showPicture(const QByteArray &picture, const UpdateSession &session)
{
    if (picture.isEmpty())
        return false;
    // Returns true even when the offer has gone meanwhile, so the caller raises no missing-picture
    // notice for it.
    if (session.hasOffer())
        WidgetStyle::showPicture(ui->label_model_img, picture);
    return true;
}

void LensPanel::clearPicture()
{
    ui->label_model_img->clear();
}

void LensPanel::showOffline()
{
    ui->label_model_img->setText(windowText(QT_TRANSLATE_NOOP("Widget", "当前无网络连接！")));
    ui->label_newVer->hide();
    ui->textEdit_contect->hide();
}
