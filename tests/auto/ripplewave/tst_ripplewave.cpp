#include "widgets/ripplewave.h"

#include <QPainter>
#include <QtTest>

#include <algorithm>

namespace {

const int kSize = 200;
const int kCentre = kSize / 2;

QImage render(RippleWave &spinner, double angle)
{
    spinner.setAngle(angle);
    QImage image(spinner.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    spinner.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Distances from the centre of the rings drawn, read along the ray to the
// right: the middle of every run of painted pixels.
QList<int> ringsOnRay(const QImage &image)
{
    QList<int> rings;
    int runStart = -1;
    for (int x = kCentre; x <= kSize; ++x) {
        const bool painted = x < kSize && image.pixelColor(x, kCentre).alpha() > 0;
        if (painted && runStart < 0)
            runStart = x;
        if (!painted && runStart >= 0) {
            rings.append((runStart + x - 1) / 2 - kCentre);
            runStart = -1;
        }
    }
    return rings;
}

// The stroke is a few pixels wide: its most opaque pixel near (x, y), across
// the ring (along x, or along y when `vertical`).
int alphaAt(const QImage &image, int x, int y, bool vertical = false)
{
    int alpha = 0;
    for (int d = -1; d <= 1; ++d)
        alpha = qMax(alpha, image.pixelColor(vertical ? x : x + d, vertical ? y + d : y).alpha());
    return alpha;
}

struct Sweep
{
    QList<double> angles;
    QList<QImage> frames;
    QList<QList<int>> rings;
};

// One whole turn of the indicator, a frame every two degrees.
Sweep sweep()
{
    RippleWave spinner(nullptr);
    spinner.resize(kSize, kSize);
    Sweep s;
    for (double angle = 0; angle <= 360.0; angle += 2.0) {
        s.angles.append(angle);
        s.frames.append(render(spinner, angle));
        s.rings.append(ringsOnRay(s.frames.last()));
    }
    return s;
}

} // namespace

class TestRippleWave : public QObject
{
    Q_OBJECT

private slots:
    void turn_data();
    void turn();
};

// What a user sees over one turn: rings start at the centre, travel
// outward, fade in and out instead of popping, and the turn begins and ends
// with nothing drawn, so the endless loop has no jump.
void TestRippleWave::turn_data()
{
    QTest::addColumn<QString>("property");
    QTest::newRow("quiet at the start and the end of a turn") << "quiet ends";
    QTest::newRow("the first ring is the innermost") << "starts inside";
    QTest::newRow("the waves only travel outward") << "outward";
    QTest::newRow("every ring fades in and out, reaching full black") << "fades";
    QTest::newRow("rings are circles around the centre, inside the widget") << "circles";
}

void TestRippleWave::turn()
{
    QFETCH(QString, property);
    const Sweep s = sweep();
    QList<int> all;
    for (const QList<int> &rings : s.rings)
        all += rings;
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    QVERIFY2(all.size() >= 3, "hardly any rings drawn in a whole turn");

    if (property == QLatin1String("quiet ends")) {
        QVERIFY(s.rings.first().isEmpty());
        QVERIFY(s.rings.last().isEmpty());
    } else if (property == QLatin1String("starts inside")) {
        const auto first = std::find_if(
            s.rings.cbegin(), s.rings.cend(), [](const QList<int> &rings) { return !rings.isEmpty(); });
        QVERIFY(first != s.rings.cend());
        QCOMPARE(first->size(), 1);
        QVERIFY(first->first() <= all.first() + 1);
    } else if (property == QLatin1String("outward")) {
        int inner = 0;
        int outer = 0;
        for (int i = 0; i < s.rings.size(); ++i) {
            const QList<int> &rings = s.rings.at(i);
            if (rings.isEmpty())
                continue;
            // A fading stroke may lose a pixel at its edge: 2 px of slack.
            QVERIFY2(rings.first() >= inner - 2 && rings.last() >= outer - 2,
                qPrintable(QStringLiteral("a ring moved inward at %1 degrees").arg(s.angles.at(i))));
            inner = rings.first();
            outer = rings.last();
        }
    } else if (property == QLatin1String("fades")) {
        for (const int radius : qAsConst(all)) {
            int previous = 0;
            int peak = 0;
            for (int i = 0; i < s.frames.size(); ++i) {
                const int alpha = alphaAt(s.frames.at(i), kCentre + radius, kCentre);
                QVERIFY2(qAbs(alpha - previous) <= 48,
                    qPrintable(QStringLiteral("ring at %1 px jumps from alpha %2 to %3 at %4 degrees")
                                   .arg(radius)
                                   .arg(previous)
                                   .arg(alpha)
                                   .arg(s.angles.at(i))));
                previous = alpha;
                peak = qMax(peak, alpha);
            }
            QVERIFY2(peak >= 240, qPrintable(QStringLiteral("ring at %1 px never fully shown").arg(radius)));
        }
        for (const QImage &frame : s.frames) {
            for (const int radius : qAsConst(all)) {
                const QColor pixel = frame.pixelColor(kCentre + radius, kCentre);
                if (pixel.alpha() > 0)
                    QCOMPARE(pixel.rgb(), QColor(Qt::black).rgb());
            }
        }
    } else if (property == QLatin1String("circles")) {
        QVERIFY(all.last() + 3 < kCentre);
        for (const QImage &frame : s.frames) {
            for (const int radius : qAsConst(all)) {
                const int right = alphaAt(frame, kCentre + radius, kCentre);
                QVERIFY(qAbs(alphaAt(frame, kCentre - radius, kCentre) - right) <= 24);
                QVERIFY(qAbs(alphaAt(frame, kCentre, kCentre - radius, true) - right) <= 24);
                QVERIFY(qAbs(alphaAt(frame, kCentre, kCentre + radius, true) - right) <= 24);
            }
        }
    }
}

QTEST_MAIN(TestRippleWave)
#include "tst_ripplewave.moc"
