/*
 * Merges two reports into one list and one count: the HID link's (one lens talked to, possibly
 * more on the bus) and U-disk detection's volumes, kept in first-seen order. Every change to
 * either re-checks whether more than one lens is attached and emits severalChanged only when that
 * flips. A single-shot timer bounds how long the lens expected back after an update is awaited.
 */
#include "lenslist.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcLenses, "lens.lenses", QtInfoMsg)

LensList::LensList(QObject *parent)
    : QObject(parent)
{
    m_expectedTimer.setSingleShot(true);
    connect(&m_expectedTimer, &QTimer::timeout, this, [this] {
        // Copied before clearing, so the signal still carries the lens while expecting() is
        // already false for its receivers.
        const LensRecord gone = m_expected;
        m_expected = LensRecord();
        qCInfo(lcLenses) << "the lens expected back did not come within its limit";
        emit expectedNotBack(gone);
    });
}

void LensList::hidConnected()
{
    m_hidPresent = true;
    // A new connection stays unidentified until hidReported(); meanwhile the record keeps only its
    // link, so hidLens() reports Hid.
    m_hidIdentified = false;
    m_hid = LensRecord();
    m_hid.link = LensRecord::Link::Hid;
    emit hidArrived();
    checkSeveral();
}

void LensList::hidReported(const LensRecord &lens)
{
    // A report after hidRemoved(), or before any connection, is ignored.
    if (!m_hidPresent)
        return;
    m_hid = lens;
    m_hid.link = LensRecord::Link::Hid;
    m_hidIdentified = true;
    emit hidIdentifiedAs(m_hid);
}

void LensList::hidRemoved()
{
    m_hidPresent = false;
    m_hidIdentified = false;
    m_hid = LensRecord();
    emit hidLeft();
    checkSeveral();
}

int LensList::hidBusCount() const
{
    // Without a counter, the bus is taken to hold just the connected lens, or none.
    return m_busCounter ? m_busCounter() : (m_hidPresent ? 1 : 0);
}

void LensList::addVolume(const QString &root)
{
    for (const Volume &volume : qAsConst(m_volumes)) {
        if (volume.root == root)
            return;
    }
    m_volumes.append(Volume { root, false, LensRecord() });
}

void LensList::setVolume(const QString &root, bool holdsLens, const LensRecord &lens)
{
    addVolume(root);
    for (Volume &volume : m_volumes) {
        if (volume.root != root)
            continue;
        if (volume.holdsLens == holdsLens && volume.lens == lens)
            return;
        volume.holdsLens = holdsLens;
        volume.lens = lens;
        emit volumesChanged();
        checkSeveral();
        return;
    }
}

void LensList::setVolumes(const QList<LensRecord> &lenses, int volumeCount)
{
    QList<Volume> volumes;
    for (const LensRecord &lens : lenses)
        volumes.append(Volume { lens.volumeRoot, true, lens });
    // Volumes the detection counts beyond the listed lenses are kept as unlisted: 3 counted with 2
    // listed gives 1, and a count below the list gives 0.
    const int unlisted = qMax(0, volumeCount - int(lenses.size()));
    const bool same = unlisted == m_unlistedVolumes && volumes.size() == m_volumes.size()
        && std::equal(volumes.cbegin(), volumes.cend(), m_volumes.cbegin(),
            [](const Volume &a, const Volume &b) { return a.root == b.root && a.lens == b.lens; });
    if (same)
        return;
    m_volumes = volumes;
    m_unlistedVolumes = unlisted;
    emit volumesChanged();
    checkSeveral();
}

QList<LensRecord> LensList::volumeLenses() const
{
    QList<LensRecord> found;
    for (const Volume &volume : m_volumes) {
        if (volume.lens.isPresent())
            found.append(volume.lens);
    }
    return found;
}

LensRecord LensList::volumeAt(const QString &root) const
{
    for (const Volume &volume : m_volumes) {
        if (volume.root == root)
            return volume.lens;
    }
    return LensRecord();
}

int LensList::volumeCount() const
{
    int count = m_unlistedVolumes;
    for (const Volume &volume : m_volumes)
        count += volume.holdsLens || volume.lens.isPresent() ? 1 : 0;
    return count;
}

QList<LensRecord> LensList::lenses() const
{
    QList<LensRecord> found;
    if (hidIdentified())
        found.append(m_hid);
    return found + volumeLenses();
}

int LensList::count() const
{
    // Only one HID lens is talked to; the others are only counted on the bus.
    const int hid = m_hidPresent ? qMax(1, hidBusCount()) : 0;
    return hid + volumeCount();
}

void LensList::checkSeveral()
{
    const bool now = several();
    if (now == m_wasSeveral)
        return;
    m_wasSeveral = now;
    emit severalChanged(now);
}

void LensList::expectBack(const LensRecord &lens, int limitMs)
{
    m_expected = lens;
    // A negative limit leaves the lens expected with no deadline until extendExpected() starts
    // one.
    if (limitMs < 0)
        m_expectedTimer.stop();
    else
        m_expectedTimer.start(limitMs);
}

void LensList::extendExpected(int limitMs)
{
    // Does nothing when no lens is expected; a negative limit becomes 0, so the timer runs out on
    // the next event-loop pass.
    if (m_expected.isPresent())
        m_expectedTimer.start(qMax(0, limitMs));
}

void LensList::forgetExpected()
{
    m_expected = LensRecord();
    m_expectedTimer.stop();
}

LensList::Match LensList::match(const LensRecord &appeared) const
{
    if (!m_expected.isPresent() || !sameLens(m_expected, appeared))
        return Match::Other;
    // A volume appearing for a HID lens carries no serial number to check, so it is neither
    // confirmed nor refused.
    if (m_expected.link == LensRecord::Link::Hid && appeared.link != LensRecord::Link::Hid)
        return Match::CannotTell;
    return Match::Expected;
}

bool LensList::sameLens(const LensRecord &a, const LensRecord &b)
{
    // An empty model code never matches, so two unidentified records are not the same lens.
    if (a.modelCode.isEmpty() || a.modelCode != b.modelCode)
        return false;
    if (a.link == LensRecord::Link::Hid && b.link == LensRecord::Link::Hid)
        return a.serialNumber == b.serialNumber;
    return a.modelName == b.modelName;
}
