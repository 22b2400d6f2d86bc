#pragma once

#include <QObject>
#include <QString>

// What the desktop knows of the way to the internet: NetworkManager's
// Connectivity property, read over the system bus and followed as it
// changes. Where no NetworkManager runs, or it has not checked, the state
// is Unknown and the program must find out itself; until the first answer
// it is Asking.
class DesktopConnectivity : public QObject
{
    Q_OBJECT

public:
    enum State { Asking, Unknown, Online, Offline };
    Q_ENUM(State)

    // Asks the system bus.
    explicit DesktopConnectivity(QObject *parent = nullptr);
    // Asks the bus of that connection name (a test's private bus).
    explicit DesktopConnectivity(const QString &connectionName, QObject *parent = nullptr);

    State state() const { return m_state; }

signals:
    void stateChanged(DesktopConnectivity::State state);

private slots:
    void propertiesChanged(
        const QString &interfaceName, const QVariantMap &changed, const QStringList &invalidated);

private:
    void read();
    void setConnectivity(uint value);
    void setState(State state);

    QString m_connectionName;
    State m_state = Asking;
};
