#pragma once

#include "clioptions.h"
#include "protocol/lensrecord.h"
#include "session/updatesession.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class CachedOffer;
class DeviceInterface;
class HidDeviceProcess;
class ModelOfferCache;
class Terminal;
class UdiskAccess;
class UdiskDevice;
class UpdateProcess;

// One lens on the bench with everything of its own: its HID link opened by
// its device path (or its volume), its protocol and its update session,
// which sees no other lens. The bench runner says when it is its turn.
class BenchLane : public QObject, private ConsentPort
{
    Q_OBJECT

public:
    enum class Result { Pending, Updated, UpToDate, Failed, NotConfirmed };
    Q_ENUM(Result)

    BenchLane(
        const CliOptions &options, Terminal *terminal, ModelOfferCache *cache, QObject *parent = nullptr);
    ~BenchLane() override;

    // A HID lens at this path with this USB serial number (may be empty).
    void startHid(const QByteArray &path, const QString &usbSerial);
    // Asks the HID link's thread to end (the lane is about to go).
    void stopLink();
    // The lens came back from its restart, perhaps at another path.
    void followTo(const QByteArray &path);
    // A lens volume; `deviceFor` is the detection writing onto that root.
    void startUdisk(const QString &root, std::function<UdiskDevice *(const QString &)> deviceFor);
    // The lens volumes at this lane's root now (none: gone).
    void setUdiskLenses(const QList<LensRecord> &lenses);

    bool isHid() const { return !m_path.isEmpty(); }
    QByteArray path() const { return m_path; }
    QString usbSerial() const { return m_usbSerial; }
    QString root() const { return m_root; }
    bool linkUp() const;
    // Its identity and offer are known, or a problem ended it before its turn.
    bool isReady() const;
    bool hasRun() const { return m_turn; }
    bool isFinished() const { return m_result != Result::Pending; }
    // The lens left and its update is not waiting for it to come back.
    bool isGone() const;
    Result result() const { return m_result; }

    // Its turn: the offer is decided on, the image fetched, the update run.
    void go();
    UpdateSession::InterruptResult interrupt();
    // Ends a lane that never had its turn (the run ends, or its lens left).
    void abandon(UpdateSession::Fault fault);

    // The line printed for it: text, or one JSON object.
    QString line(bool json) const;

signals:
    void readyChanged();
    void finished();
    // The lens left (and is not expected back as part of an update).
    void left();

private:
    void ask(const Request &request, std::function<void(bool yes)> answer) override;
    void onRefused(UpdateSession::Fault fault);
    void onEnded(UpdateSession::Fault fault);
    void finish(Result result, UpdateSession::Fault fault, const QString &outcome);
    void makeSession(UdiskAccess *udisk);

    CliOptions m_options;
    Terminal *m_terminal;
    HidDeviceProcess *m_hid = nullptr;
    DeviceInterface *m_noLink = nullptr; // a lens volume's
    UpdateProcess *m_protocol = nullptr;
    CachedOffer *m_offers = nullptr;
    UpdateSession *m_session = nullptr;
    QByteArray m_path;
    QString m_usbSerial;
    QString m_root;
    bool m_linkUp = false;
    bool m_everUp = false;
    bool m_unreachable = false; // seen on the bus, never opened
    bool m_turn = false;
    bool m_asked = false; // the session was asked to update the lens
    bool m_started = false; // its first byte went out
    bool m_leftAlone = false; // the question was answered no: the lens runs the offer
    LensRecord m_target;
    Result m_result = Result::Pending;
    UpdateSession::Fault m_fault = UpdateSession::None;
    QString m_outcome;
    QString m_why; // of a refusal that is no fault of the session's
    QElapsedTimer m_sinceTurn;
    qint64 m_durationMs = 0;
};
