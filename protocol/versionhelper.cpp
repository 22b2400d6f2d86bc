#include "versionhelper.h"

#include <QVector>

#include <limits>

namespace {

enum class Read { Ok, NotANumber, TooLarge };

bool isDigit(const QString &text, int pos)
{
    return pos < text.size() && text.at(pos) >= QLatin1Char('0') && text.at(pos) <= QLatin1Char('9');
}

// One run of ASCII digits at `pos`. Wrapping would make a huge number equal
// to a small one, so anything beyond 32 bits is refused.
Read readNumber(const QString &text, int *pos, quint32 *value)
{
    if (!isDigit(text, *pos))
        return Read::NotANumber;
    quint64 number = 0;
    while (isDigit(text, *pos)) {
        number = number * 10 + quint64(text.at(*pos).unicode() - '0');
        if (number > std::numeric_limits<quint32>::max())
            return Read::TooLarge;
        ++*pos;
    }
    *value = quint32(number);
    return Read::Ok;
}

// Numbers separated by dots; a dot not followed by a digit ends them.
Read readRelease(const QString &text, int *pos, QVector<quint32> *numbers)
{
    for (;;) {
        quint32 value = 0;
        const Read read = readNumber(text, pos, &value);
        if (read != Read::Ok)
            return read;
        numbers->append(value);
        if (*pos < text.size() && text.at(*pos) == QLatin1Char('.') && isDigit(text, *pos + 1))
            ++*pos;
        else
            return Read::Ok;
    }
}

struct Version
{
    QVector<quint32> release;
    bool testBuild = false;
    quint32 testBuildNumber = 0;
    QString rest;
};

bool parse(const QString &text, Version *version)
{
    int pos = 0;
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('V') || text.at(0) == QLatin1Char('v')))
        pos = 1;
    if (readRelease(text, &pos, &version->release) != Read::Ok)
        return false;
    const QLatin1String marker("BETA");
    // The marker may stand apart from the release by one of "-._ ".
    int at = pos;
    if (at < text.size() && QStringLiteral("-._ ").contains(text.at(at))
        && text.midRef(at + 1, marker.size()).compare(marker, Qt::CaseInsensitive) == 0
        && isDigit(text, at + 1 + marker.size()))
        ++at;
    if (text.midRef(at, marker.size()).compare(marker, Qt::CaseInsensitive) == 0
        && isDigit(text, at + marker.size())) {
        pos = at + marker.size();
        if (readNumber(text, &pos, &version->testBuildNumber) != Read::Ok)
            return false;
        version->testBuild = true;
    }
    version->rest = text.mid(pos);
    return true;
}

int sign(int value)
{
    return value > 0 ? 1 : value < 0 ? -1 : 0;
}

int compareRelease(const QVector<quint32> &a, const QVector<quint32> &b)
{
    const int parts = qMax(a.size(), b.size());
    for (int i = 0; i < parts; ++i) {
        const quint32 x = i < a.size() ? a.at(i) : 0;
        const quint32 y = i < b.size() ? b.at(i) : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

} // namespace

VersionHelper::VersionHelper(QObject *parent)
    : QObject(parent)
{
}

int VersionHelper::compareNumeric(QString a, QString b)
{
    QVector<quint32> numbersA;
    QVector<quint32> numbersB;
    int posA = 0;
    int posB = 0;
    if (readRelease(a, &posA, &numbersA) != Read::Ok || posA != a.size()
        || readRelease(b, &posB, &numbersB) != Read::Ok || posB != b.size())
        return -2;
    return compareRelease(numbersA, numbersB);
}

int VersionHelper::compareVersion(QString latest, QString installed)
{
    Version offered;
    Version current;
    // Blanks around a version are the way it was written down, not part of it.
    if (!parse(latest.trimmed(), &offered) || !parse(installed.trimmed(), &current))
        return -2;

    const int release = compareRelease(offered.release, current.release);
    if (release != 0)
        return release;
    // A test build comes before the release it leads to.
    if (offered.testBuild != current.testBuild)
        return offered.testBuild ? -1 : 1;
    if (offered.testBuildNumber != current.testBuildNumber)
        return offered.testBuildNumber > current.testBuildNumber ? 1 : -1;
    return sign(offered.rest.compare(current.rest, Qt::CaseInsensitive));
}
