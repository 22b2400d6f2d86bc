#pragma once

#include <QProcess>
#include <QString>

// A D-Bus daemon of its own (the session configuration, on a fresh socket)
// for one test program; it ends with the object.
class PrivateBus
{
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Starts dbus-daemon and waits for its address; false with errorString().
    bool start();
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};
