#pragma once

#include "hid/reporthandler.h"
#include "lensinfo.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <mutex>

class QTimer;

class DeviceInterface;

// The lens protocol: 64-byte CRC-sealed frames out through DeviceInterface,
// arriving frames through cmdReceive, reassembly of multi-frame replies, the
// lens information, and the packet-by-packet firmware transfer paced by the
// lens's acknowledgements.
//
// Lives in the GUI thread. Over a link that is a ReportSource (the HID
// reader thread), the lens's frames are taken on the reader thread as they
// are read, and an acknowledgement sends the next packet from there: the
// transfer keeps its pace whatever the GUI thread is doing. The signals are
// still emitted in this object's thread (queued from the reader thread), the
// link no longer hands the frames on as receiveData (any that come through
// cmdReceive from that link are ignored), and
// progress is coalesced to one update per PROGRESS_INTERVAL_MS and the final
// 100 %. Called directly in its own thread (no such link), everything happens
// at once in the caller's thread, with every progress value, as before.
// The public calls may be made from any thread; they are serialised.
//
// Frame: 0x24, index (LE16, 0xFFFF = final frame), command, 56 data bytes,
// STM32 CRC of bytes 0-59 (LE32).
class UpdateProcess : public QObject, public ReportHandler
{
    Q_OBJECT

public:
    static constexpr quint8 FRAME_HEAD = 0x24;
    static constexpr quint16 FRAME_LAST = 0xFFFF;
    static constexpr int FRAME_SIZE = 64;
    static constexpr int FRAME_DATA_SIZE = 56;
    static constexpr int REPLY_BUFFER_SIZE = 1024;

    static constexpr quint8 CMD_CONNECT = 0xEE;
    static constexpr quint8 CMD_LENS_INFO = 0x10;
    static constexpr quint8 CMD_CRC_ERROR = 0x1F;
    static constexpr quint8 CMD_DATA_ACK = 0x40;
    static constexpr quint8 CMD_UPDATE_STATUS = 0x42;
    static constexpr quint8 CMD_UPDATE_START = 0x80;
    static constexpr quint8 CMD_UPDATE_DATA = 0x81;
    static constexpr quint8 CMD_UPDATE_END = 0x82;

    // What the lens reports in CMD_UPDATE_STATUS.
    enum UpdateStatus : quint8 {
        STATUS_READY = 0,
        STATUS_SUCCESS = 5,
        STATUS_FAILURE = 6,
    };
    Q_ENUM(UpdateStatus)

    // Where a transfer this object started stands. Ready, acknowledgement
    // and status frames outside a transfer are ignored, so a lens can never
    // pull an image nobody is sending it, nor report an update nobody ran.
    enum class TransferPhase {
        Idle,
        AwaitingReady, // CMD_UPDATE_START sent
        SendingPackets, // packets go out one per acknowledgement
        Finishing, // the final packet and CMD_UPDATE_END sent; the lens writes its flash
    };
    Q_ENUM(TransferPhase)

    // Packet numbers must fit 16 bits below the final-frame marker, and an
    // image needs at least two packets.
    static constexpr int MIN_IMAGE_SIZE = FRAME_DATA_SIZE + 1;
    static constexpr int MAX_IMAGE_SIZE = 65535 * FRAME_DATA_SIZE; // 3,669,960

    // At most this often a progress update while the reader thread sends:
    // ten a second look smooth, and each one is a repaint that shares the
    // machine with the transfer.
    static constexpr int PROGRESS_INTERVAL_MS = 100;

    explicit UpdateProcess(DeviceInterface *link, QObject *parent = nullptr);
    ~UpdateProcess() override;

    // A frame from the reader thread (ReportHandler): always taken, so the
    // link does not also queue it to this object's thread.
    bool handleReport(const QByteArray &frame) override;
    // The link lost the lens: the latest progress goes out ahead of that news.
    void reportsEnded() override;
    // Whether frames are taken on the link's reader thread.
    bool handlesReportsOnReaderThread() const { return !sourceObject.isNull(); }

    // ceil(length / 56) frames, the last one with index 0xFFFF; nothing for 0.
    void sendCommand(quint8 command, const QByteArray &data, uint length);
    // One frame with the given index and up to 56 bytes of data.
    void sendFrame(quint8 command, const QByteArray &data, quint16 index);
    void sendCrcError(quint8 code);
    void dispatchReply(quint8 command, const QByteArray &data);

    // Sends CMD_UPDATE_START; packets follow the lens's STATUS_READY. An image
    // outside MIN_IMAGE_SIZE..MAX_IMAGE_SIZE sends nothing and reports
    // updateStatus(STATUS_FAILURE).
    void startFirmwareUpdate(const QByteArray &image);
    void sendFirstPacket();
    void sendNextPacket();
    void reportProgress();
    void handleUpdateStatus(quint8 code);

    // Ends a running transfer at once and drops its image; nothing more is
    // sent until the next startFirmwareUpdate(). The lens is not told.
    void abort();
    TransferPhase transferPhase() const;
    bool transferRunning() const { return transferPhase() != TransferPhase::Idle; }

    LensInfo currentLensInfo() const;

signals:
    void updateStatus(uint8_t status);
    void updateProcess(float percent);
    void lensInfoFlush(LensInfo info);

public slots:
    void cmdReceive(QByteArray data);

private:
    class Locker;

    void processFrame(const QByteArray &data);
    // Runs the emissions handed over by other threads; in this object's thread.
    void runPosted();
    // Runs `emission` in this object's thread once the lock is released:
    // at once when called there, queued from any other thread.
    void deliver(std::function<void()> emission);
    bool onOwnThread() const;
    void flushProgress();
    void emitFinalProgress();

    QByteArray buildFrame(quint8 command, const char *data, int dataSize, quint16 index) const;
    void sendImagePacket(quint16 packet, quint16 frameIndex);
    void endTransfer();

    DeviceInterface *link;
    QByteArray image;
    TransferPhase phase = TransferPhase::Idle;
    quint16 packetIndex;
    quint16 lastPacketIndex;
    bool multiFrame;
    quint16 lastFrameIndex;
    bool replyComplete;
    quint8 replyCommand;
    QByteArray replyData;
    LensInfo lensInfo;

    // Guards everything above and below: the GUI thread and the reader
    // thread both come here. Signals are emitted outside it (see deliver()).
    // A standard one, not QRecursiveMutex: thread sanitizers see it (Qt's
    // lock path is not instrumented).
    mutable std::recursive_mutex mutex;
    int lockDepth = 0;
    QList<std::function<void()>> outbox;
    // Emissions gathered on another thread, waiting for runPosted(). They
    // stay here rather than travel inside Qt's queued call, whose hand-over
    // thread sanitizers cannot see; one queued call serves all of them.
    QList<std::function<void()>> posted;

    ReportSource *reportSource = nullptr;
    QPointer<QObject> sourceObject;

    // Coalesced progress of a transfer driven from the reader thread.
    QTimer *progressTimer = nullptr;
    bool progressTimerWanted = false;
    float latestPercent = -1.0f;
    float emittedPercent = -1.0f;
};
