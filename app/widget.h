#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "protocol/lensinfo.h"
#include "protocol/lensrecord.h"
#include "questionbox.h"
#include "session/updatesession.h"

namespace Ui {
class Widget;
}

class DeviceFirmwareProcess;
class FailureNote;
class HidDeviceProcess;
class LensLinks;
class LensPanel;
class QLabel;
class QPropertyAnimation;
class UdiskDevice;
class UpdateProgressView;
class WindowFrame;
class WindowOverlays;

// The program's only window and its controller: a frameless 960 x 540 form
// with its own title bar (logo, help, minimize and close), dragged by its
// background. It owns one of every worker (the lens links in LensLinks) and
// shows the pages of an update the session runs, over HID or in U-disk mode.
// It asks the session's questions with a box; the update button is the
// consent to an ordinary update.
class Widget : public QWidget, public ConsentPort
{
    Q_OBJECT

public:
    // How long the window waits for a lens, and for its threads at exit.
    struct Limits : UpdateSession::Limits
    {
        int threadStopMs = 1500; // per worker thread when the window closes
    };

    // The workers the window drives. Null ones are built as usual; the
    // window owns all of them.
    struct Workers
    {
        HidDeviceProcess *hid = nullptr;
        UdiskDevice *udisk = nullptr;
        DeviceFirmwareProcess *firmware = nullptr;
        Limits limits;
    };

    enum class NoticeKind { Success, Failure };
    Q_ENUM(NoticeKind)

    explicit Widget(QWidget *parent = nullptr);
    explicit Widget(const Workers &workers, QWidget *parent = nullptr);
    ~Widget() override;

    // The lens the window shows and would update (link None when none).
    LensRecord shownLens() const;
    // The firmware for the shown lens has arrived.
    bool firmwareReady() const;
    // Ends a running update (a signal to the process); see UpdateSession.
    UpdateSession::InterruptResult interruptUpdate();

signals:
    // Every update attempt, as it ended.
    void attemptFinished(const UpdateAttempt &attempt);
    // Every notice the user is shown.
    void noticeShown(QString text, Widget::NoticeKind kind);
    // The shown lens, or the firmware offered for it, changed.
    void offerChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    // A yes/no question to the user; true for yes.
    virtual bool askUser(const QString &title, const QString &text);

    void ask(const Request &request, std::function<void(bool yes)> answer) override;
    void withdraw() override;

private slots:
    void on_button_update_clicked();
    void onFirmwareUpdate();
    void onLensConnectedFunc(bool isConnected);
    void onLensUpdateProcessFunc(float process);
    void onLensInfoFlushFunc(LensInfo info);
    void onLensUpdateStatusFlushFunc(uint8_t tyte);
    void onLensHidDeviceRemoved();
    void onLensUdiskConnecteFunc(bool isConnected);
    void onLensUdiskUpdateState(int state);
    void onLensNetworkConnectedFunc(bool isConnected);
    void onLensLatestInfoFlushFunc();
    void getErrorMsgHandle(QString msg);
    void onUiLoadLensImage();
    void onDownloadFirmwareFinished();
    void onFirmwareUpdateSuccessfully();
    void onFirmwareUpdateFailure();
    void on_button_link_clicked();
    void onUpdateReady();
    void onUpdateFinished();
    void on_button_help_clicked(bool checked);
    void onHelpAnimationFinished();
    void onWarningButton_clicked();
    void on_button_minimize_clicked();
    void on_button_close_clicked();
    void onZemtarDeviceCount(int count);
    void comboBox_language_currentTextChanged(QString language);

private:
    void setupWindow();
    void returnToLinkPage();

    // A lasting notice (a failed update) stays on the window until the user
    // acts; the others go by themselves.
    void showNotice(const QString &text, bool success, bool lasting = false);
    // Slides an overlay from above the central area into it, or back up
    // (hidden once out of sight).
    QPropertyAnimation *slideOverlay(QWidget *overlay, bool slideIn);
    void showWarning(bool severalLenses);

    // What the session says, painted.
    void showLens();
    void refreshUpdateButton();
    void onSessionState(UpdateSession::State state);
    void onUpdateEnded(UpdateSession::Fault fault);
    void showRefusal(UpdateSession::Fault fault);

    Ui::Widget *ui = nullptr;

    // The HID reader, the protocol and the U-disk handler, with their threads.
    std::unique_ptr<LensLinks> links;
    DeviceFirmwareProcess *firmwareClient = nullptr;
    Limits limits;

    // The help guide and the warning over the central area.
    std::unique_ptr<WindowOverlays> overlays;

    // The updating page's bar, text, busy indicator and hint.
    std::unique_ptr<UpdateProgressView> progressView;
    // The lens and offer labels.
    std::unique_ptr<LensPanel> lensPanel;
    // The words of the last failed update.
    std::unique_ptr<FailureNote> failureNote;
    // The question open now, closed when the session withdraws it.
    QuestionBox questionBox;
    // The picture behind the link page.
    QLabel *backgroundLabel = nullptr;

    // Frameless, fixed in size, dragged by its background.
    std::unique_ptr<WindowFrame> windowFrame;

    // Owns the update: the lenses attached, the offer, the state, the limits.
    UpdateSession *session = nullptr;
    bool networkAvailable = true;
    // What the U-disk handler reported last, handed on only when it changes.

    int deviceCount = 0;
    // The update running or last run wrote Fw.dat onto a lens volume.
    bool udiskUpdate = false;
};
