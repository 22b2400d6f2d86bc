/*
 * Implements the lens frame protocol. Outgoing data is sealed into 64-byte CRC frames; incoming
 * frames are checked and reassembled in processFrame, which hands each complete reply to
 * dispatchReply. Frames come in through cmdReceive in this object's thread or through handleReport
 * on the link's reader thread, and both paths take the same recursive mutex. A transfer runs from
 * startFirmwareUpdate, through STATUS_READY to sendFirstPacket and then one sendNextPacket per
 * acknowledgement, to the final packet with CMD_UPDATE_END; SUCCESS or FAILURE then ends it.
 * Signals are gathered with deliver() and emitted by the outermost Locker once the lock is
 * released, either directly or through runPosted().
 */
#include "updateprocess.h"

#include "hid/deviceinterface.h"
#include "protocollog.h"
#include "stm32crc.h"

#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cstring>

namespace {

// The CRC fills the last four bytes of the frame and covers the 60 bytes before it. Data starts
// after the head byte, the two index bytes and the command byte.
constexpr int kCrcOffset = 60;
constexpr int kDataOffset = 4;
// Non-final frames beyond this index would not fit the reply buffer.
constexpr int kMaxFrameIndex = UpdateProcess::REPLY_BUFFER_SIZE / UpdateProcess::FRAME_DATA_SIZE - 1;

} // namespace

// Holds the lock; the outermost one hands the emissions gathered meanwhile
// to deliver() once the lock is released, so that no listener ever runs
// with it held (a modal question in a listener must not stop the reader).
class UpdateProcess::Locker
{
public:
    // The lock is taken before the depth is counted, so lockDepth is only touched while the mutex
    // is held. Nested Lockers in one thread pass because the mutex is recursive.
    explicit Locker(const UpdateProcess *owner)
        : process(const_cast<UpdateProcess *>(owner))
    {
        process->mutex.lock();
        ++process->lockDepth;
    }
    ~Locker()
    {
        QList<std::function<void()>> emissions;
        bool post = false;
        // Only the outermost Locker releases the gathered emissions, so nothing runs while an
        // outer frame in the same thread still holds the lock.
        if (--process->lockDepth == 0 && !process->outbox.isEmpty()) {
            if (process->onOwnThread()) {
                emissions.swap(process->outbox);
            } else {
                // One queued call while any are waiting.
                post = process->posted.isEmpty();
                // An empty posted list means no runPosted() call is pending, so one is queued.
                // Otherwise the pending call will find these too, because it takes the list under
                // the same lock.
                if (post) {
                    process->posted.swap(process->outbox);
                } else {
                    process->posted.append(process->outbox);
                    process->outbox.clear();
                }
            }
        }
        // The emissions are moved to a local list before unlocking, so they run in the order they
        // were gathered. Anything their listeners deliver goes to a fresh outbox.
        process->mutex.unlock();
        for (auto &emission : emissions)
            emission();
        if (post) {
            UpdateProcess *target = process;
            // Queued with this object as context, the call runs in its thread's event loop and is
            // dropped if the object is deleted first.
            QMetaObject::invokeMethod(
                target, [target] { target->runPosted(); }, Qt::QueuedConnection);
        }
    }
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;

private:
    UpdateProcess *process;
};

// replyData is allocated once at 1024 zero bytes; processFrame writes into it by offset and clears
// it after each reply.
UpdateProcess::UpdateProcess(DeviceInterface *link, QObject *parent)
    : QObject(parent)
    , link(link)
    , packetIndex(0)
    , lastPacketIndex(0)
    , multiFrame(false)
    , lastFrameIndex(0)
    , replyComplete(false)
    , replyCommand(0)
    , replyData(REPLY_BUFFER_SIZE, '\0')
{
    // These registrations let LensInfo and uint8_t travel through queued signal connections.
    qRegisterMetaType<LensInfo>("LensInfo");
    qRegisterMetaType<uint8_t>("uint8_t");

    // The timer is owned by this object, so it ticks in this object's thread and flushProgress
    // emits the coalesced value there.
    progressTimer = new QTimer(this);
    progressTimer->setInterval(PROGRESS_INTERVAL_MS);
    connect(progressTimer, &QTimer::timeout, this, &UpdateProcess::flushProgress);

    // The acknowledgement of a packet sends the next one on the reader
    // thread itself: one thread hop less per packet, and no waiting for a
    // GUI thread that is painting, being dragged or showing a question.
    reportSource = dynamic_cast<ReportSource *>(link);
    // Only a link that is both a ReportSource and a QObject is served on the reader thread. The
    // QPointer then shows whether that link still exists.
    if (reportSource) {
        sourceObject = dynamic_cast<QObject *>(link);
        if (sourceObject)
            reportSource->setReportHandler(this);
        else
            reportSource = nullptr;
    }
}

UpdateProcess::~UpdateProcess()
{
    // A link deleted first has let go of this handler already.
    if (sourceObject)
        reportSource->setReportHandler(nullptr);
}

bool UpdateProcess::onOwnThread() const
{
    return QThread::currentThread() == thread();
}

// This only appends, so the caller must hold a Locker; that Locker's destructor runs or queues the
// emission.
void UpdateProcess::deliver(std::function<void()> emission)
{
    outbox.append(std::move(emission));
}

// The list is swapped out under the lock and run unlocked. Emissions gathered while these run make
// a new queued call.
void UpdateProcess::runPosted()
{
    QList<std::function<void()>> emissions;
    {
        const std::lock_guard<std::recursive_mutex> locker(mutex);
        emissions.swap(posted);
    }
    for (auto &emission : emissions)
        emission();
}

UpdateProcess::TransferPhase UpdateProcess::transferPhase() const
{
    Locker locker(this);
    return phase;
}

LensInfo UpdateProcess::currentLensInfo() const
{
    Locker locker(this);
    return lensInfo;
}

// The frame is built on a zeroed array, so data shorter than 56 bytes is zero-padded and longer
// data is cut. Example: index 0x0102 is stored as bytes 0x02, 0x01.
QByteArray UpdateProcess::buildFrame(quint8 command, const char *data, int dataSize, quint16 index) const
{
    uchar bytes[FRAME_SIZE] = {};
    bytes[0] = FRAME_HEAD;
    bytes[1] = uchar(index & 0xFFu);
    bytes[2] = uchar(index >> 8);
    bytes[3] = command;
    if (dataSize > 0)
        std::memcpy(bytes + kDataOffset, data, size_t(qMin(dataSize, FRAME_DATA_SIZE)));
    // The CRC covers fifteen whole words, bytes 0-59, and is stored little-endian in bytes 60-63.
    qToLittleEndian<quint32>(Stm32Crc::compute(bytes, kCrcOffset), bytes + kCrcOffset);
    return QByteArray(reinterpret_cast<const char *>(bytes), FRAME_SIZE);
}

void UpdateProcess::sendCommand(quint8 command, const QByteArray &data, uint length)
{
    Locker locker(this);
    // Example: length 120 gives two full frames plus one for the remaining 8 bytes, with indexes
    // 0, 1 and 0xFFFF. Length 56 gives a single frame with index 0xFFFF.
    const uint frames = length / FRAME_DATA_SIZE + (length % FRAME_DATA_SIZE ? 1 : 0);
    for (uint i = 0; i < frames; ++i) {
        const bool last = i == frames - 1;
        const int start = int(i) * FRAME_DATA_SIZE;
        const int chunk = last ? int(length) - start : FRAME_DATA_SIZE;
        // Bytes past the end of `data` count as zeros.
        const int available = qBound(0, data.size() - start, chunk);
        // Holding the lock across every frame keeps other locked senders from putting their frames
        // between these.
        link->writeData(
            buildFrame(command, data.constData() + start, available, last ? FRAME_LAST : quint16(i)));
    }
}

void UpdateProcess::sendFrame(quint8 command, const QByteArray &data, quint16 index)
{
    Locker locker(this);
    link->writeData(buildFrame(command, data.constData(), data.size(), index));
}

// The code goes in the first data byte of a single final frame; the other 55 bytes are zero.
void UpdateProcess::sendCrcError(quint8 code)
{
    QByteArray data(FRAME_DATA_SIZE, '\0');
    data[0] = char(code);
    sendCommand(CMD_CRC_ERROR, data, FRAME_DATA_SIZE);
}

void UpdateProcess::cmdReceive(QByteArray data)
{
    // Taken already on the reader thread, through handleReport().
    if (sourceObject && sender() == sourceObject)
        return;
    Locker locker(this);
    processFrame(data);
}

bool UpdateProcess::handleReport(const QByteArray &frame)
{
    // The lock serialises this reader-thread call with cmdReceive and with the public calls from
    // other threads.
    Locker locker(this);
    processFrame(frame);
    return true;
}

void UpdateProcess::reportsEnded()
{
    Locker locker(this);
    // A flush is queued only when a coalesced value has not gone out yet.
    if (latestPercent >= 0.0f && latestPercent != emittedPercent)
        deliver([this] { flushProgress(); });
}

void UpdateProcess::processFrame(const QByteArray &data)
{
    // Short frames and frames without the 0x24 head are dropped silently, and no CRC error is sent
    // back for them.
    if (data.size() < FRAME_SIZE || uchar(data.at(0)) != FRAME_HEAD)
        return;

    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint32 crc = Stm32Crc::compute(bytes, kCrcOffset);
    if (crc != qFromLittleEndian<quint32>(bytes + kCrcOffset)) {
        qCInfo(lcProtocol) << "frame with a bad CRC";
        // The reply carries the low byte of the CRC computed here, and the frame's data is not
        // kept.
        sendCrcError(quint8(crc & 0xFFu));
        return;
    }

    // Bytes 1-2 hold the frame index, little-endian, just as buildFrame writes it.
    const quint16 index = qFromLittleEndian<quint16>(bytes + 1);
    const char *payload = data.constData() + kDataOffset;
    if (index != FRAME_LAST) {
        // kMaxFrameIndex is 1024 / 56 - 1 = 17, so a non-final frame writes no further than bytes
        // 952-1007.
        if (index > kMaxFrameIndex)
            return;
        // Intermediate frames are only stored, and nothing is dispatched before the final frame.
        multiFrame = true;
        replyComplete = false;
        lastFrameIndex = index;
        std::memcpy(replyData.data() + index * FRAME_DATA_SIZE, payload, FRAME_DATA_SIZE);
        return;
    }

    // The final frame is placed after the latest index seen, not after a count of frames. Example:
    // frames 0 and 1 put it at offset 112, and a lone final frame goes at 0.
    const int offset = multiFrame ? (lastFrameIndex + 1) * FRAME_DATA_SIZE : 0;
    // A final frame that would end past byte 1024 is dropped without dispatch.
    if (offset + FRAME_DATA_SIZE > REPLY_BUFFER_SIZE)
        return;
    // The command of a multi-frame reply is taken from its final frame.
    replyCommand = bytes[3];
    std::memcpy(replyData.data() + offset, payload, FRAME_DATA_SIZE);
    // Every packet's acknowledgement comes here and carries nothing to read:
    // it gets no copy of the buffer, and only what a reply wrote is cleared.
    QByteArray reply;
    if (replyCommand != CMD_DATA_ACK || multiFrame)
        reply = QByteArray(replyData.constData(), REPLY_BUFFER_SIZE);
    std::memset(replyData.data(), 0, size_t(multiFrame ? REPLY_BUFFER_SIZE : FRAME_DATA_SIZE));
    multiFrame = false;
    replyComplete = true;
    // This dispatch still runs under the lock; dispatchReply's own Locker nests through the
    // recursive mutex.
    dispatchReply(replyCommand, reply);
}

void UpdateProcess::dispatchReply(quint8 command, const QByteArray &data)
{
    Locker locker(this);
    switch (command) {
    case CMD_LENS_INFO: {
        // fromBytes keeps the first 304 bytes of the 1024-byte reply.
        lensInfo = LensInfo::fromBytes(data);
        // The record is captured by value, so the emission carries it as it stands now, whatever a
        // later reply stores.
        const LensInfo info = lensInfo;
        deliver([this, info] { emit lensInfoFlush(info); });
        break;
    }
    case CMD_DATA_ACK:
        // An acknowledgement before STATUS_READY, or after endTransfer, sends nothing.
        if (phase == TransferPhase::Idle || phase == TransferPhase::AwaitingReady) {
            qCDebug(lcProtocol) << "acknowledgement outside the packet phase ignored";
            break;
        }
        // The packet goes out first, so reportProgress sees the index just sent; after the final
        // packet it reads 0xFFFF and reports 100.
        sendNextPacket();
        reportProgress();
        break;
    case CMD_UPDATE_STATUS:
        if (!data.isEmpty())
            handleUpdateStatus(quint8(data.at(0)));
        break;
    default:
        break;
    }
}

void UpdateProcess::startFirmwareUpdate(const QByteArray &newImage)
{
    Locker locker(this);
    // A size failure is reported through updateStatus like a failure from the lens, after any
    // running transfer has been ended.
    if (newImage.size() < MIN_IMAGE_SIZE || newImage.size() > MAX_IMAGE_SIZE) {
        qCWarning(lcProtocol) << "firmware image of" << newImage.size() << "bytes cannot be transferred";
        endTransfer();
        deliver([this] { emit updateStatus(STATUS_FAILURE); });
        return;
    }
    // Any earlier transfer is dropped before the new image is stored, so its counters start again
    // from zero.
    endTransfer();
    image = newImage;
    phase = TransferPhase::AwaitingReady;
    // The start command is a single zero-filled frame with index 0xFFFF.
    sendCommand(CMD_UPDATE_START, QByteArray(FRAME_DATA_SIZE, '\0'), FRAME_DATA_SIZE);
}

// The caller holds the lock. Example: a 120-byte image has packets 0, 1 and 2, and the last holds
// 8 bytes that buildFrame pads.
void UpdateProcess::sendImagePacket(quint16 packet, quint16 frameIndex)
{
    const int start = int(packet) * FRAME_DATA_SIZE;
    // A packet that lies beyond the image, such as one after the image was cleared, sends nothing.
    if (start >= image.size())
        return;
    const int size = qMin(FRAME_DATA_SIZE, image.size() - start);
    link->writeData(buildFrame(CMD_UPDATE_DATA, image.constData() + start, size, frameIndex));
}

void UpdateProcess::sendFirstPacket()
{
    Locker locker(this);
    // The progress values are reset so that a restarted image reports from the start, and its
    // final 100 can go out again.
    latestPercent = -1.0f;
    emittedPercent = -1.0f;
    if (image.isEmpty()) {
        endTransfer();
        return;
    }
    phase = TransferPhase::SendingPackets;
    // This is the packet count minus one: 120 bytes make 3 packets, so 2. MIN_IMAGE_SIZE keeps it
    // at 1 or more, and reportProgress divides by it.
    lastPacketIndex = quint16((image.size() + FRAME_DATA_SIZE - 1) / FRAME_DATA_SIZE - 1);
    packetIndex = 0;
    sendImagePacket(0, 0);
}

void UpdateProcess::sendNextPacket()
{
    Locker locker(this);
    // An acknowledgement after the final packet starts the image again.
    phase = TransferPhase::SendingPackets;
    ++packetIndex;
    // Example with three packets: the first acknowledgement sends packet 1 as frame 1. The next
    // reaches 2, the last, which goes as frame 0xFFFF followed by CMD_UPDATE_END.
    if (packetIndex == lastPacketIndex) {
        const quint16 finalPacket = packetIndex;
        // packetIndex 0xFFFF is what reportProgress reads as 100. A further acknowledgement wraps
        // it to 0, which is then sent as packet 0.
        packetIndex = FRAME_LAST;
        phase = TransferPhase::Finishing;
        sendImagePacket(finalPacket, FRAME_LAST);
        sendCommand(CMD_UPDATE_END, QByteArray(FRAME_DATA_SIZE, '\0'), FRAME_DATA_SIZE);
    } else {
        sendImagePacket(packetIndex, packetIndex);
    }
}

void UpdateProcess::reportProgress()
{
    Locker locker(this);
    // No transfer set up yet: there is nothing to report (and no divisor).
    if (lastPacketIndex == 0)
        return;
    // Example: packet 1 with lastPacketIndex 2 gives 50, and 0xFFFF gives 100.
    const float percent
        = packetIndex == FRAME_LAST ? 100.0f : float(double(packetIndex) / double(lastPacketIndex) * 100.0);
    // In this object's own thread every value is emitted, and nothing is coalesced.
    if (onOwnThread()) {
        deliver([this, percent] { emit updateProcess(percent); });
        return;
    }
    // From the reader thread: the latest value goes out with the next tick
    // of the progress timer, the final one at once.
    latestPercent = percent;
    // The value 100 skips the timer and goes out at once. progressTimerWanted lets only the first
    // value after an idle stretch queue a timer start, and flushProgress clears it when it stops
    // the timer.
    if (percent >= 100.0f) {
        deliver([this] { emitFinalProgress(); });
    } else if (!progressTimerWanted) {
        progressTimerWanted = true;
        deliver([this] {
            if (!progressTimer->isActive())
                progressTimer->start();
        });
    }
}

void UpdateProcess::flushProgress()
{
    float percent;
    {
        Locker locker(this);
        percent = latestPercent;
        // The timer also stops when no value has been set since sendFirstPacket (-1).
        if (percent == emittedPercent || percent < 0.0f) {
            // Nothing moved since the last tick: no timer while nothing comes.
            progressTimer->stop();
            progressTimerWanted = false;
            return;
        }
        emittedPercent = percent;
    }
    emit updateProcess(percent);
}

void UpdateProcess::emitFinalProgress()
{
    {
        Locker locker(this);
        // Once 100 has gone out, through here or through flushProgress, it is not emitted again
        // until sendFirstPacket resets the values.
        if (emittedPercent >= 100.0f)
            return;
        emittedPercent = 100.0f;
    }
    emit updateProcess(100.0f);
}

void UpdateProcess::handleUpdateStatus(quint8 code)
{
    Locker locker(this);
    // Any status arriving after endTransfer or abort, including STATUS_READY, is dropped here.
    if (phase == TransferPhase::Idle) {
        qCDebug(lcProtocol) << "update status" << code << "outside a transfer ignored";
        return;
    }
    if (code == STATUS_READY) {
        // The lens may ask for the image again from the start.
        sendFirstPacket();
        return;
    }
    // Codes above 6 are dropped. Codes 1 to 4 reach updateStatus without changing the phase.
    if (code > STATUS_FAILURE)
        return;
    // endTransfer leaves latestPercent untouched, so the last coalesced value can still be flushed
    // below.
    if (code == STATUS_SUCCESS || code == STATUS_FAILURE)
        endTransfer();
    // The window sees where the transfer stood before it hears the outcome.
    if (!onOwnThread() && latestPercent >= 0.0f && latestPercent != emittedPercent)
        deliver([this] { flushProgress(); });
    deliver([this, code] { emit updateStatus(code); });
}

void UpdateProcess::abort()
{
    // A later status or acknowledgement from the lens then meets the Idle checks and is ignored.
    Locker locker(this);
    if (phase != TransferPhase::Idle)
        qCDebug(lcProtocol) << "transfer aborted in phase" << phase;
    endTransfer();
}

// The caller holds the lock. A lastPacketIndex of 0 also makes reportProgress return early; the
// progress values are left as they are.
void UpdateProcess::endTransfer()
{
    phase = TransferPhase::Idle;
    image.clear();
    packetIndex = 0;
    lastPacketIndex = 0;
}
