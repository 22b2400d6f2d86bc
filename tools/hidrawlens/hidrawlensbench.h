#pragma once

#include <QList>
#include <QObject>
#include <QProcessEnvironment>

class HidrawLensTestbed;
class LensSimulator;

// Several simulated lenses on one emulated bus, each on a hidraw node of its
// own (/dev/hidraw0, /dev/hidraw1, ...), as a service bench has them: a
// program started with environment() sees all of them. A lens can be added
// unplugged and plugged in later; the nodes follow the lenses' buses.
class HidrawLensBench : public QObject
{
    Q_OBJECT

public:
    explicit HidrawLensBench(QObject *parent = nullptr);
    ~HidrawLensBench() override;

    // A new lens, owned by the bench; `plugged` false leaves it off the bus.
    // Set it up (identity, versions, faults) before start(), or before
    // plugging it in.
    LensSimulator *addLens(bool plugged = true);
    // Starts every lens's node (and those added later at once). False with
    // *error set when the testbed cannot be made here.
    bool start(QString *error = nullptr);

    int count() const { return m_lenses.size(); }
    LensSimulator *lens(int index) const { return m_lenses.at(index); }
    HidrawLensTestbed *testbed(int index) const { return m_testbeds.at(index); }
    QProcessEnvironment environment(const QProcessEnvironment &base) const;

private:
    QList<LensSimulator *> m_lenses;
    QList<HidrawLensTestbed *> m_testbeds;
    bool m_started = false;
};
