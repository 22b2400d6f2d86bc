/*
 * Follows NetworkManager's Connectivity property over D-Bus and maps it to Asking, Unknown, Online
 * or Offline. The constructor watches who owns the service, subscribes to PropertiesChanged on its
 * path and sends one asynchronous Get. Each of these paths ends in setConnectivity or setState,
 * and setState emits stateChanged only when the state really changes. Without a connected bus
 * nothing is watched and the state stays Unknown.
 */
#include "desktopconnectivity.h"

#include "netlog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// NetworkManager's NMConnectivityState.
enum : uint { NmUnknown = 0, NmNone = 1, NmPortal = 2, NmLimited = 3, NmFull = 4 };

} // namespace

DesktopConnectivity::DesktopConnectivity(QObject *parent)
    : DesktopConnectivity(QDBusConnection::systemBus().name(), parent)
{
}

DesktopConnectivity::DesktopConnectivity(const QString &connectionName, QObject *parent)
    : QObject(parent)
    , m_connectionName(connectionName)
{
    // With no connected bus the state goes straight to Unknown without a signal, because no answer
    // could ever end Asking.
    QDBusConnection bus(m_connectionName);
    if (!bus.isConnected()) {
        qCDebug(lcNet) << "no system bus: connectivity unknown to the desktop";
        m_state = Unknown;
        return;
    }
    auto *watcher = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &, const QString &newOwner) {
            // An empty new owner means NetworkManager left the bus; any new owner is asked again,
            // since earlier values no longer hold.
            if (newOwner.isEmpty())
                setState(Unknown);
            else
                read();
        });
    bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
        SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    read();
}

void DesktopConnectivity::read()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kInterface << QStringLiteral("Connectivity");
    // Asking must not start NetworkManager where it is not running.
    get.setAutoStartService(false);
    // The call is asynchronous, so the constructor returns while the state is still Asking; the
    // watcher deletes itself when the call finishes.
    auto *call = new QDBusPendingCallWatcher(QDBusConnection(m_connectionName).asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) {
            qCDebug(lcNet).noquote() << "NetworkManager not asked:" << reply.error().name();
            setState(Unknown);
            return;
        }
        setConnectivity(reply.value().variant().toUInt());
    });
}

void DesktopConnectivity::propertiesChanged(
    const QString &interfaceName, const QVariantMap &changed, const QStringList &invalidated)
{
    // Signals for other interfaces on the same path are ignored. A changed value is used as sent,
    // while an invalidated one is fetched again.
    if (interfaceName != kInterface)
        return;
    const auto value = changed.constFind(QStringLiteral("Connectivity"));
    if (value != changed.constEnd())
        setConnectivity(value->toUInt());
    else if (invalidated.contains(QStringLiteral("Connectivity")))
        read();
}

void DesktopConnectivity::setConnectivity(uint value)
{
    switch (value) {
    case NmFull:
        setState(Online);
        break;
    // A captive portal or a network without a way out reaches no firmware
    // server either.
    case NmNone:
    case NmPortal:
    case NmLimited:
        setState(Offline);
        break;
    // NmUnknown (0), or any value outside 0 to 4, gives Unknown.
    default:
        // Not checked (checks turned off, or not run yet).
        setState(Unknown);
        break;
    }
}

void DesktopConnectivity::setState(State state)
{
    // An equal state emits nothing, so repeated reports of the same connectivity do not wake
    // listeners.
    if (state == m_state)
        return;
    qCInfo(lcNet) << "desktop connectivity:" << state;
    m_state = state;
    emit stateChanged(state);
}
