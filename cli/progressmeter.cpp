/*
 * Formats one progress line from a percentage and an elapsed time. The meter keeps only the total
 * and the unit, so each call to text() recomputes everything, and bar, bytes and duration work
 * without an instance.
 */
#include "progressmeter.h"

#include <QCoreApplication>

#include <cmath>

ProgressMeter::ProgressMeter(qint64 totalBytes, Unit unit)
    : m_total(totalBytes)
    , m_unit(unit)
{
}

QString ProgressMeter::text(double percent, qint64 elapsedMs) const
{
    const double clamped = qBound(0.0, percent, 100.0);
    // For example, a total of 33587 at 37.5 % gives floor(12595.1), so done is 12595.
    const qint64 done = qint64(std::floor(double(m_total) * clamped / 100.0));
    // Width 5 with one decimal: 37.5 becomes " 37.5" and 100 becomes "100.0".
    QString line = QStringLiteral("%1 %").arg(clamped, 5, 'f', 1);
    if (m_unit == Unit::Milliseconds)
        return line + QStringLiteral("  %1 / %2").arg(duration(done / 1000), duration(m_total / 1000));
    line += QStringLiteral("  %1 / %2").arg(bytes(done), bytes(m_total));
    // Under half a second the rate says nothing yet.
    if (elapsedMs >= 500 && done > 0) {
        const double perSecond = double(done) * 1000.0 / double(elapsedMs);
        line += QStringLiteral("  %1/s").arg(bytes(qint64(perSecond)));
        // The check done > 0 keeps perSecond nonzero. For example, 12595 B in 3000 ms gives about
        // 4198 B/s, and the 20992 B left take ceil(5.0), so the line shows "0:05".
        const qint64 left = qint64(std::ceil(double(m_total - done) / perSecond));
        line += QStringLiteral("  ")
            + QCoreApplication::translate("ProgressMeter", "剩余 %1").arg(duration(left));
    }
    return line;
}

QString ProgressMeter::bar(double percent, int width)
{
    // At 37.5 % and width 30, floor(11.25) gives 11 '#' and 19 '-'.
    const int filled = qBound(0, int(std::floor(qBound(0.0, percent, 100.0) * width / 100.0)), width);
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'))
        + QLatin1Char(']');
}

QString ProgressMeter::bytes(qint64 count)
{
    // The units are binary: 1536 gives "1.5 KiB".
    if (count < 1024)
        return QStringLiteral("%1 B").arg(count);
    if (count < 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(double(count) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(double(count) / (1024.0 * 1024.0), 0, 'f', 1);
}

QString ProgressMeter::duration(qint64 seconds)
{
    // Negative values count as 0. 125 reads "2:05" and 3725 reads "1:02:05".
    seconds = qMax<qint64>(0, seconds);
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
