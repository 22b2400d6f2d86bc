#pragma once

#include "protocol/lensrecord.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The lenses attached, as the HID link and U-disk detection report them:
// one list, one count and one rule for the window and lens-update alike.
// It also knows the lens expected back after an update, for how long, and
// whether a lens that appears is that lens.
class LensList : public QObject
{
    Q_OBJECT

public:
    // How a lens that appears stands to the one expected back.
    enum class Match {
        Expected, // the same lens
        Other, // another lens, or none is expected
        CannotTell, // a volume of the model of a HID lens: it carries no serial number
    };
    Q_ENUM(Match)

    explicit LensList(QObject *parent = nullptr);

    // What the HID link reports. Only one HID lens is talked to; the bus
    // may hold more, which only count.
    void hidConnected();
    void hidReported(const LensRecord &lens);
    void hidRemoved();
    void setHidBusCounter(std::function<int()> counter) { m_busCounter = std::move(counter); }

    // What U-disk detection reports of one volume: whether it holds a lens's
    // information file, and the lens on it (not present when the server
    // could not be asked about it: no model code or no version).
    void setVolume(const QString &root, bool holdsLens, const LensRecord &lens);
    // A volume mounted, not looked at yet: it takes its place in the order
    // in which volumes are listed. Nothing changes for the lenses.
    void addVolume(const QString &root);
    // Every volume at once, for a detection that sees them together:
    // volumeCount counts the volumes holding an information file, listed or not.
    void setVolumes(const QList<LensRecord> &lenses, int volumeCount);

    bool hidPresent() const { return m_hidPresent; }
    bool hidIdentified() const { return m_hidPresent && m_hidIdentified; }
    // Link Hid from the connection on; who it is once it reported.
    LensRecord hidLens() const { return m_hidPresent ? m_hid : LensRecord(); }
    // HID lenses on the bus, talked to or not.
    int hidBusCount() const;
    QList<LensRecord> volumeLenses() const;
    LensRecord volumeAt(const QString &root) const;
    // Volumes holding a lens's information file, shown or not.
    int volumeCount() const;
    // The lenses known: the HID lens first once it reported, then the
    // volumes' lenses in the order they were first seen.
    QList<LensRecord> lenses() const;
    // Every lens attached: the HID lenses on the bus and every lens volume.
    int count() const;
    bool several() const { return count() > 1; }

    // After an update: the lens is to come back, within limitMs once that
    // is given (here or later).
    void expectBack(const LensRecord &lens, int limitMs = -1);
    // The lens expected, under a limit from now.
    void extendExpected(int limitMs);
    bool expectedLimitRunning() const { return m_expectedTimer.isActive(); }
    void forgetExpected();
    LensRecord expected() const { return m_expected; }
    bool expecting() const { return m_expected.isPresent(); }
    Match match(const LensRecord &appeared) const;
    // The same lens as far as its identity goes: model code and serial
    // number over HID, the model over U-disk.
    static bool sameLens(const LensRecord &a, const LensRecord &b);

signals:
    void hidArrived();
    void hidIdentifiedAs(const LensRecord &lens);
    void hidLeft();
    void volumesChanged();
    void severalChanged(bool several);
    // The lens expected back did not come within its limit.
    void expectedNotBack(const LensRecord &lens);

private:
    struct Volume
    {
        QString root;
        bool holdsLens = false;
        LensRecord lens;
    };

    void checkSeveral();

    bool m_hidPresent = false;
    bool m_hidIdentified = false;
    LensRecord m_hid;
    std::function<int()> m_busCounter;
    QList<Volume> m_volumes;
    // Lenses a detection that sees every volume at once counts but does not list.
    int m_unlistedVolumes = 0;
    bool m_wasSeveral = false;
    LensRecord m_expected;
    QTimer m_expectedTimer;
};
