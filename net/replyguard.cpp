/*
 * Attaches a guard to a reply that aborts it once its body grows past a byte limit or a fixed
 * deadline passes, and records which limit did it. The guard is found again among the reply's
 * direct children, so reasonOf() needs only the reply. The timer stops when the reply finishes,
 * and trip() acts at most once.
 */
#include "replyguard.h"

#include <QNetworkReply>

ReplyGuard *ReplyGuard::install(QNetworkReply *reply, qint64 maxBytes, int deadlineMs)
{
    return new ReplyGuard(reply, maxBytes, deadlineMs);
}

ReplyGuard *ReplyGuard::of(const QNetworkReply *reply)
{
    return reply ? reply->findChild<ReplyGuard *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ReplyGuard::Reason ReplyGuard::reasonOf(const QNetworkReply *reply)
{
    const ReplyGuard *guard = of(reply);
    return guard ? guard->reason() : Within;
}

ReplyGuard::ReplyGuard(QNetworkReply *reply, qint64 maxBytes, int deadlineMs)
    : QObject(reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes)
    , m_deadlineMs(deadlineMs)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { trip(PastDeadline); });
    if (deadlineMs > 0)
        m_timer.start(deadlineMs);
    connect(reply, &QNetworkReply::downloadProgress, this, &ReplyGuard::check);
    // A length announced beyond the limit ends the reply before its body.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        bool ok = false;
        // Checking the announced Content-Length as a total trips the limit before any body is
        // read.
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok)
            check(0, announced);
    });
    // Decoded bytes waiting to be read can outgrow the bytes received.
    connect(reply, &QIODevice::readyRead, this, [this] { check(m_reply->bytesAvailable(), -1); });
    connect(reply, &QNetworkReply::finished, &m_timer, &QTimer::stop);
}

void ReplyGuard::extendDeadline(int deadlineMs)
{
    if (m_reason != Within || !m_timer.isActive() || deadlineMs <= m_deadlineMs)
        return;
    m_deadlineMs = deadlineMs;
    // The timer restarts with what remains: extending to 90000 ms after 20000 ms have passed
    // starts it at 70000 ms, and an end already behind starts it at 0.
    m_timer.start(int(qMax<qint64>(0, deadlineMs - m_clock.elapsed())));
}

void ReplyGuard::check(qint64 received, qint64 total)
{
    m_received = qMax(m_received, received);
    if (m_maxBytes >= 0 && (received > m_maxBytes || total > m_maxBytes))
        trip(TooLarge);
}

void ReplyGuard::trip(Reason reason)
{
    // A reply that has already finished, or a guard that has already tripped, keeps its first
    // outcome.
    if (m_reason != Within || m_reply->isFinished())
        return;
    m_reason = reason;
    m_timer.stop();
    m_reply->abort();
}
