#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>

// A stand-in for NetworkManager on a bus: its service name, its manager
// object with the Connectivity property (NMConnectivityState: 0 unknown,
// 1 none, 2 portal, 3 limited, 4 full), and PropertiesChanged as the real
// one sends it when the value changes. It answers on a thread of its own,
// so that blocking calls from the test's thread (Qt's own network code
// asks NetworkManager too) get their answers.
class NetworkManagerStandIn : public QObject
{
    Q_OBJECT

public:
    // On its own connection to the bus at `address`.
    explicit NetworkManagerStandIn(const QString &address, QObject *parent = nullptr);
    ~NetworkManagerStandIn() override;

    // Takes the service name (NetworkManager starts) or gives it up.
    bool start();
    void stop();

    uint connectivity() const { return m_connectivity; }
    void setConnectivity(uint value);

private:
    QString m_connectionName;
    std::atomic<uint> m_connectivity { 4 };
    QThread m_thread;
    QObject *m_manager = nullptr;
};
