/*
 * The main window: it wires the update session, the lens links and the firmware client together
 * and turns the session's signals into pages, notices and progress. LensPanel, UpdateProgressView,
 * FailureNote and the overlays do the painting; this class chooses the stacked page and whether a
 * notice pops or stays as the failure note. The session asks for consent through ask and withdraw,
 * answered with QuestionBox. The destructor deletes the session, firmware client and overlays
 * before the links.
 */
#include "widget.h"
#include "ui_widget.h"

#include "applog.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPropertyAnimation>
#include <QTimer>

#include "catalogue/lenscatalogue.h"
#include "failurenote.h"
#include "hid/hiddeviceprocess.h"
#include "lenslinks.h"
#include "lenspanel.h"
#include "net/devicefirmwareprocess.h"
#include "net/serveroffers.h"
#include "questionbox.h"
#include "titlebaricons.h"
#include "udisk/udiskdevice.h"
#include "udisk/udiskdeviceaccess.h"
#include "updateprogressview.h"
#include "widgets/updateguidewidget.h"
#include "widgets/warningwidget.h"
#include "widgetstyle.h"
#include "windowaccessibility.h"
#include "windowframe.h"
#include "windowkeys.h"
#include "windowoverlays.h"

// Default Workers: a null firmware client is built here, null HID and U-disk workers by LensLinks.
Widget::Widget(QWidget *parent)
    : Widget(Workers(), parent)
{
}

Widget::Widget(const Workers &workers, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Widget)
    , limits(workers.limits)
{
    WindowAccessibility::install();
    ui->setupUi(this);

    // Made before setupWindow, which hides the overlays, stacks the failure note under the guide
    // and hands the overlays the focus handling.
    overlays.reset(new WindowOverlays(this));

    setupWindow();

    connect(overlays->warning(), &WarningWidget::button_reconnect_clicked, this,
        &Widget::onWarningButton_clicked);
    ui->comboBox_language->hide();

    firmwareClient = workers.firmware ? workers.firmware : new DeviceFirmwareProcess;
    connect(firmwareClient, &DeviceFirmwareProcess::devicePictureFinished, this, &Widget::onUiLoadLensImage);
    connect(firmwareClient, &DeviceFirmwareProcess::networkConnectStatus, this,
        &Widget::onLensNetworkConnectedFunc);
    // The finished page's button runs the same flow as the update button.
    connect(ui->button_update_F, &QPushButton::clicked, this, &Widget::on_button_update_clicked);

    // Links come before the session, which takes its protocol; the U-disk access asks links for
    // the handler on each call.
    links.reset(new LensLinks(workers.hid, workers.udisk, limits.threadStopMs));
    session = new UpdateSession(links->protocol(), new ServerOffers(firmwareClient, this),
        new UdiskDeviceAccess([this](const QString &) { return links->udisk(); }, this), this);
    session->setLimits(limits);
    session->setFrontEnd(QStringLiteral("window"));
    session->setConsentPort(this);
    connect(session, &UpdateSession::lensChanged, this, &Widget::showLens);
    connect(session, &UpdateSession::offerChanged, this, &Widget::onLensLatestInfoFlushFunc);
    connect(session, &UpdateSession::lensLost, this, &Widget::onLensHidDeviceRemoved);
    connect(session, &UpdateSession::progressChanged, this,
        [this](double percent) { onLensUpdateProcessFunc(float(percent)); });
    // A U-disk write shows its bytes as the transfer shows its packets.
    connect(session, &UpdateSession::phaseProgress, this,
        [this](UpdateSession::Phase phase, qint64 done, qint64 total) {
            // Only the write phase with a known total is shown, e.g. 3 of 12 bytes gives 25.0
            // percent; a zero total is skipped rather than divided by.
            if (phase == UpdateSession::Phase::Write && total > 0)
                onLensUpdateProcessFunc(float(100.0 * double(done) / double(total)));
        });
    connect(session, &UpdateSession::stateChanged, this, &Widget::onSessionState);
    connect(session, &UpdateSession::updateEnded, this, &Widget::onUpdateEnded);
    connect(session, &UpdateSession::refused, this, &Widget::showRefusal);
    connect(session, &UpdateSession::taken, this, [this] {
        progressView->setKeepPluggedHint(false);
        // With no restart, the success notice comes from updateEnded.
        if (session->lensRestarts())
            showNotice(tr("更新成功！正在重启中..."), true);
    });
    // A lens gone is told by its own notice.
    connect(session, &UpdateSession::problem, this, [this](UpdateSession::Fault fault) {
        if (fault != UpdateSession::LensGone)
            showNotice(UpdateSession::sentence(fault), false);
    });
    connect(session, &UpdateSession::attemptFinished, this, &Widget::attemptFinished);
    // Unless the desktop knows, the network is probed only while a lens is
    // shown and no update runs.
    const auto probeWhileItMatters
        = [this] { firmwareClient->setProbeWanted(session->lens().isPresent() && !session->updating()); };
    // Recomputed on every lens or state change, and once now for the starting state.
    connect(session, &UpdateSession::lensChanged, this, probeWhileItMatters);
    connect(session, &UpdateSession::stateChanged, this, probeWhileItMatters);
    probeWhileItMatters();

    connect(links->hid(), &HidDeviceProcess::connectState, this, &Widget::onLensConnectedFunc);
    connect(links->udisk(), &UdiskDevice::isUdiskModeConnecte, this, &Widget::onLensUdiskConnecteFunc);
    // Last, so the first connection and volume reports find every slot connected.
    links->start(session->lensList());
}

Widget::~Widget()
{
    // The session goes first; links stay until the end, as it used their protocol and U-disk
    // handler.
    delete session;
    session = nullptr;
    delete firmwareClient;
    firmwareClient = nullptr;
    overlays.reset();
    delete ui;
    ui = nullptr;

    // Last: the session that used them is gone now.
    links.reset();
}

LensRecord Widget::shownLens() const
{
    return session->lens();
}

bool Widget::firmwareReady() const
{
    return session->imageReady();
}

UpdateSession::InterruptResult Widget::interruptUpdate()
{
    return session->interrupt();
}

void Widget::setupWindow()
{
    windowFrame.reset(new WindowFrame(this));

    // Overlays slide in underneath the title bar.
    overlays->hide();
    // Raised so that overlays slide in beneath the title bar.
    ui->headWidget->raise();

    backgroundLabel = WidgetStyle::apply(ui, this);

    ui->centerStackedWidget->setCurrentWidget(ui->page_link);
    ui->childstackedWidget->setCurrentIndex(0);

    ui->label_logo->installEventFilter(this);
    // The window owns it as parent; no pointer is kept.
    new TitleBarIcons(ui->button_help, ui->button_minimize, ui->button_close, this);
    progressView.reset(
        new UpdateProgressView(ui->page_updating, ui->progressBar, ui->label_progress, ui->label_gif));

    lensPanel.reset(new LensPanel(ui));
    ui->label_progress->setTextFormat(Qt::PlainText); // percentages only, never markup
    // Stacked under the guide, so the overlays cover the note.
    failureNote.reset(new FailureNote(this, overlays->guide()));
    // WindowKeys gets a callback that slides the warning away; the overlays' focus handling gives
    // focus back through its main action.
    auto *keys = new WindowKeys(ui, this, [this] { slideOverlay(overlays->warning(), false); });
    overlays->keepFocus(ui->centerStackedWidget, [keys] { keys->focusMainAction(); });
}

bool Widget::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == ui->label_logo) {
        // Enter and Leave on the logo are eaten; a press goes back to the link page.
        if (type == QEvent::Enter || type == QEvent::Leave)
            return true;
        if (type == QEvent::MouseButtonPress) {
            returnToLinkPage();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Widget::returnToLinkPage()
{
    // setChecked() does not emit clicked(), so the help overlay is not slid.
    ui->button_help->setChecked(false);
    ui->centerStackedWidget->setCurrentWidget(ui->page_link);
    // Overlays are hidden at once here, not slid.
    overlays->hide();
    ui->button_help->show();
}

void Widget::mousePressEvent(QMouseEvent *event)
{
    windowFrame->press(event);
}

void Widget::mouseMoveEvent(QMouseEvent *event)
{
    windowFrame->move(event);
}

void Widget::mouseReleaseEvent(QMouseEvent *)
{
    windowFrame->release();
}

void Widget::on_button_minimize_clicked()
{
    showMinimized();
}

void Widget::on_button_close_clicked()
{
    close();
}

// Ends an update as a signal does; while the lens flashes, only warns.
void Widget::closeEvent(QCloseEvent *event)
{
    // Only a WarnedFlashing result keeps the window open; any other result closes it at once.
    if (session->interrupt() != UpdateSession::InterruptResult::WarnedFlashing)
        return QWidget::closeEvent(event);
    showNotice(
        tr("镜头正在写入固件，现在关闭可能使它没有可用的固件。请等它完成；再关闭一次将强制中断。"), false);
    event->ignore();
}

void Widget::onZemtarDeviceCount(int count)
{
    // Stored only.
    deviceCount = count;
}

// The language follows the system locale at start-up; this only tells the
// user to restart. Nothing connects it at present.
void Widget::comboBox_language_currentTextChanged(QString language)
{
    const QString text = tr("已切换到 %1").arg(language) + tr(",请重新启动升级程序！");
    // Yes closes the window; the new language applies at the next start.
    if (askUser(tr("提示"), text))
        close();
}

// --- What the window shows of the session ----------------------------------------

void Widget::showLens()
{
    const LensRecord lens = session->lens();
    lensPanel->showLens(lens);
    // The failure note clears itself when a different lens is shown.
    failureNote->lensShown(lens);
    refreshUpdateButton();
    emit offerChanged();
}

void Widget::refreshUpdateButton()
{
    // The session still decides on start; this only keeps the button off with no lens.
    ui->button_update->setEnabled(session->lens().isPresent());
}

void Widget::onLensLatestInfoFlushFunc()
{
    lensPanel->showOffer(*session, networkAvailable);
    emit offerChanged();
}

void Widget::onSessionState(UpdateSession::State state)
{
    switch (state) {
    // A new transfer clears the last failure and resets bar and busy indicator; udiskUpdate false
    // sends a failure back to the update page.
    case UpdateSession::Transferring:
        failureNote->clear();
        udiskUpdate = false;
        progressView->settle();
        progressView->reset();
        onFirmwareUpdate();
        break;
    case UpdateSession::Writing:
        failureNote->clear();
        // udiskUpdate lets onFirmwareUpdateFailure send a failed U-disk write to the link page.
        udiskUpdate = true;
        onFirmwareUpdate();
        progressView->showWriting();
        break;
    case UpdateSession::Flashing:
        progressView->setKeepPluggedHint(true);
        break;
    default:
        break;
    }
}

void Widget::onUpdateEnded(UpdateSession::Fault fault)
{
    // Settled before either outcome, so busy indicator and hint stop in both.
    progressView->settle();
    if (fault == UpdateSession::None)
        onFirmwareUpdateSuccessfully();
    else
        onFirmwareUpdateFailure();
}

void Widget::onFirmwareUpdate()
{
    ui->centerStackedWidget->setCurrentWidget(ui->page_updating);
    ui->label_progress->clear();
}

void Widget::onFirmwareUpdateSuccessfully()
{
    onUpdateFinished();
    showNotice(tr("更新成功！"), true);
}

void Widget::onFirmwareUpdateFailure()
{
    const UpdateSession::Fault fault = session->lastFault();
    // A lens gone is told by its own notice.
    if (fault == UpdateSession::LensGone)
        return;
    progressView->reset();
    // Several lenses: the update page with the several-lenses warning over it, and no notice.
    if (fault == UpdateSession::SeveralLenses) {
        onUpdateReady();
        showWarning(true);
        return;
    }
    // A lens that did not come back, or a U-disk lens whose write failed, is
    // looked for again from the link page.
    if (fault == UpdateSession::NotBack || fault == UpdateSession::NotConfirmed || udiskUpdate)
        ui->centerStackedWidget->setCurrentWidget(ui->page_link);
    else
        onUpdateReady();
    // Lasting: the failure stays as the note below the button rather than a toast.
    showNotice(UpdateSession::failureNotice(fault), false, true);
}

// --- What the link watchers report ------------------------------------------------

void Widget::onLensConnectedFunc(bool isConnected)
{
    if (isConnected)
        session->lensList()->hidConnected();
}

void Widget::onLensInfoFlushFunc(LensInfo info)
{
    Q_UNUSED(info) // the session reads it from the protocol
}

void Widget::onLensUpdateStatusFlushFunc(uint8_t tyte)
{
    Q_UNUSED(tyte) // the session reads it from the protocol
}

void Widget::onLensUdiskUpdateState(int state)
{
    Q_UNUSED(state) // the session hears the U-disk handler itself
}

void Widget::onLensUdiskConnecteFunc(bool isConnected)
{
    LensList *list = session->lensList();
    int count = 0;
    // count is 0 when not connected, otherwise at least 1.
    const QList<LensRecord> lenses = links->volumeLenses(isConnected, *list, &count);
    // A lens volume never shown (its model is unknown) going away is still an unplug.
    if (count == 0 && list->volumeCount() > 0 && list->volumeLenses().isEmpty())
        showNotice(tr("设备断开！"), false);
    // The list gets the count even when it holds more volumes than lenses described.
    list->setVolumes(lenses, count);
}

// The shown lens left, not as part of an update.
void Widget::onLensHidDeviceRemoved()
{
    QWidget *page = ui->centerStackedWidget->currentWidget();
    // Only the update pages fall back to the link page; elsewhere the page stays.
    if (page == ui->page_update || page == ui->page_updating) {
        progressView->reset();
        ui->centerStackedWidget->setCurrentWidget(ui->page_link);
    }
    progressView->settle();
    showNotice(tr("设备断开！"), false);
}

void Widget::onLensNetworkConnectedFunc(bool isConnected)
{
    qCInfo(lcApp) << "network" << (isConnected ? "reachable" : "unreachable");
    networkAvailable = isConnected;
    session->setNetworkAvailable(isConnected);
    // Cleared either way; offline puts its message in the picture's place.
    lensPanel->clearPicture();
    if (isConnected) {
        showNotice(tr("网络连接已恢复！"), true);
        // The offer is asked for again for the lens shown.
        session->refetch();
        // With no lens shown, asked with empty values all the same.
        if (!session->lens().isPresent())
            firmwareClient->requestLatestFirmware(QString(), QString(), QString());
        refreshUpdateButton();
    } else {
        showNotice(tr("未检测网络连接，请检查网络连接状态！"), false);
        lensPanel->showOffline();
    }
}

void Widget::getErrorMsgHandle(QString msg)
{
    Q_UNUSED(msg)
    showNotice(tr("数据不存在!"), false);
}

void Widget::onDownloadFirmwareFinished()
{
    emit offerChanged();
}

// --- The buttons -------------------------------------------------------------------

void Widget::showWarning(bool several)
{
    overlays->showWarning(several);
    ui->button_help->hide();
}

void Widget::on_button_link_clicked()
{
    // Several lenses are checked first, since a present lens may be one of them.
    if (session->severalLenses())
        showWarning(true);
    else if (session->lens().isPresent())
        onUpdateReady();
    else
        showWarning(false);
}

void Widget::onWarningButton_clicked()
{
    failureNote->clear();
    // Reconnect goes on only for exactly one present lens; otherwise the warning stays.
    if (!session->lens().isPresent() || session->severalLenses())
        return;
    // Set before the slide, so the update page lies under the leaving warning; the ready subpage
    // follows when the slide ends.
    ui->centerStackedWidget->setCurrentWidget(ui->page_update);
    QPropertyAnimation *slide = slideOverlay(overlays->warning(), false);
    connect(slide, &QPropertyAnimation::finished, this, &Widget::onUpdateReady);
    ui->button_help->show();
}

void Widget::on_button_update_clicked()
{
    // Consent and the rest of the flow are the session's; it asks through ask.
    if (session->lens().isPresent())
        session->start();
}

// Answers before returning: a plain update needs no box, any other question blocks in a modal box
// that withdraw can close as no.
void Widget::ask(const Request &request, std::function<void(bool yes)> answer)
{
    // The click on the update button said yes to an ordinary update.
    answer(request.question == Question::Update || askUser(tr("提示"), request.text));
}

void Widget::withdraw()
{
    questionBox.withdraw();
}

void Widget::showRefusal(UpdateSession::Fault fault)
{
    if (fault == UpdateSession::Declined)
        return; // the user's own answer
    // NoLensAttached gets no notice; other refusals pop or stay as the failure note as
    // refusalIsFailure decides.
    if (fault == UpdateSession::SeveralLenses)
        showWarning(true);
    else if (fault != UpdateSession::NoLensAttached)
        showNotice(UpdateSession::refusalNotice(fault), false, UpdateSession::refusalIsFailure(fault));
}

void Widget::onLensUpdateProcessFunc(float process)
{
    progressView->showProgress(process);
}

void Widget::showNotice(const QString &text, bool success, bool lasting)
{
    qCInfo(lcApp).noquote() << "notice:" << text;
    // The lens goes with a lasting note so it clears when another lens is shown; noticeShown is
    // emitted for either kind.
    if (lasting)
        failureNote->show(text, session->lens());
    else
        WidgetStyle::popNotice(this, text, success);
    emit noticeShown(text, success ? NoticeKind::Success : NoticeKind::Failure);
}

bool Widget::askUser(const QString &title, const QString &text)
{
    return questionBox.ask(title, text);
}

QPropertyAnimation *Widget::slideOverlay(QWidget *overlay, bool slideIn)
{
    return overlays->slide(overlay, slideIn);
}

void Widget::onUiLoadLensImage()
{
    // False only when no picture data came at all.
    if (!lensPanel->showPicture(firmwareClient->pictureData(), *session))
        showNotice(tr("图片不存在！"), false);
}

void Widget::on_button_help_clicked(bool checked)
{
    if (checked)
        overlays->guide()->show();
    // Unchecked slides the guide up, and OverlayFocus hides it when the slide ends.
    slideOverlay(overlays->guide(), checked);
}

// Empty; nothing depends on the help slide's end.
void Widget::onHelpAnimationFinished() { }

void Widget::onUpdateReady()
{
    ui->centerStackedWidget->setCurrentWidget(ui->page_update);
    // The ready subpage with the update button.
    ui->childstackedWidget->setCurrentWidget(ui->page_updateReady);
}

void Widget::onUpdateFinished()
{
    ui->centerStackedWidget->setCurrentWidget(ui->page_update);
    // The finished subpage, whose button starts the same flow as the update button.
    ui->childstackedWidget->setCurrentWidget(ui->page_updatefinished);
}
