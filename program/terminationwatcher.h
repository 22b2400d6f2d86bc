#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// Turns the ways a user or the system asks the program to end (SIGINT from
// Ctrl-C, SIGTERM from a service manager or a time-out, SIGHUP from a
// terminal or SSH session that went away) into a signal of the event loop,
// so that a transfer or a write is ended cleanly instead of the process
// dying under it. The handler only writes the signal number into a pipe;
// everything else runs in the event loop, or in deliverPending() for code
// that waits outside it. One per process; the previous handlers come back
// when it is destroyed.
class TerminationWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

    // How many termination signals have been delivered so far, and the last.
    int count() const { return m_count; }
    int lastSignal() const { return m_lastSignal; }

    // Readable while a signal waits to be delivered; for a blocking wait
    // (poll) outside the event loop. -1 where there is none.
    int wakeDescriptor() const;
    // Emits terminationRequested for every signal that arrived and has not
    // been delivered yet; returns how many.
    int deliverPending();

    static QString signalName(int signalNumber);

signals:
    // Once per signal; count includes this one.
    void terminationRequested(int signalNumber, int count);

private:
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_poll = nullptr;
    int m_count = 0;
    int m_lastSignal = 0;
};
