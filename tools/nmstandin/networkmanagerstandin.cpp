#include "networkmanagerstandin.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");

// The object on the bus, living on the stand-in's thread.
class ExportedManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint Connectivity READ connectivity)

public:
    explicit ExportedManager(const std::atomic<uint> &value)
        : m_value(value)
    {
    }
    uint connectivity() const { return m_value; }

private:
    const std::atomic<uint> &m_value;
};

} // namespace

NetworkManagerStandIn::NetworkManagerStandIn(const QString &address, QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("nm-standin-%1").arg(quintptr(this), 0, 16))
{
    QDBusConnection::connectToBus(address, m_connectionName);
    m_manager = new ExportedManager(m_connectivity);
    m_manager->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_manager, &QObject::deleteLater);
    m_thread.start();
}

NetworkManagerStandIn::~NetworkManagerStandIn()
{
    // The object is taken off the bus and the connection dropped before the thread stops, so no
    // call reaches the manager while it is being deleted.
    stop();
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

bool NetworkManagerStandIn::start()
{
    QDBusConnection bus(m_connectionName);
    if (!bus.isConnected())
        return false;
    // Registration is skipped when the path is already taken, so calling start twice does not fail
    // at registerObject.
    if (!bus.objectRegisteredAt(kPath)
        && !bus.registerObject(kPath, m_manager, QDBusConnection::ExportAllProperties))
        return false;
    return bus.registerService(kService);
}

void NetworkManagerStandIn::stop()
{
    QDBusConnection bus(m_connectionName);
    bus.unregisterService(kService);
    bus.unregisterObject(kPath);
}

void NetworkManagerStandIn::setConnectivity(uint value)
{
    // exchange stores the new value and returns the old one; an unchanged value sends no signal.
    if (m_connectivity.exchange(value) == value)
        return;
    QDBusMessage changed = QDBusMessage::createSignal(
        kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    changed << kService << QVariantMap { { QStringLiteral("Connectivity"), QVariant::fromValue(value) } }
            << QStringList();
    QDBusConnection(m_connectionName).send(changed);
}

#include "networkmanagerstandin.moc"
