#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QNetworkReply;

// Holds one reply to its limits: at most `maxBytes` of body, and an end
// `deadlineMs` after it was sent, however slowly the bytes keep coming.
// Past either, the reply is aborted (its finished() follows at once) and
// reason() says which limit ended it. Lives as a child of the reply.
class ReplyGuard : public QObject
{
    Q_OBJECT

public:
    enum Reason { Within, TooLarge, PastDeadline };
    Q_ENUM(Reason)

    // A deadline of 0 or less: none. A byte limit below 0: none.
    static ReplyGuard *install(QNetworkReply *reply, qint64 maxBytes, int deadlineMs);
    // The guard of a reply; nullptr when it has none.
    static ReplyGuard *of(const QNetworkReply *reply);
    // Why a reply ended early; Within for a reply without a guard.
    static Reason reasonOf(const QNetworkReply *reply);

    Reason reason() const { return m_reason; }
    // Body bytes seen so far, also after an abort.
    qint64 received() const { return m_received; }
    int deadlineMs() const { return m_deadlineMs; }
    // Moves the end to `deadlineMs` after the start, never nearer.
    void extendDeadline(int deadlineMs);

private:
    ReplyGuard(QNetworkReply *reply, qint64 maxBytes, int deadlineMs);
    void check(qint64 received, qint64 total);
    void trip(Reason reason);

    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    int m_deadlineMs;
    qint64 m_received = 0;
    Reason m_reason = Within;
    QElapsedTimer m_clock;
    QTimer m_timer;
};
