/*
 * Checks that FailureNote puts a failure text on the window's label_failure label, then keeps or
 * hides it when lensShown reports the lens now present, and that clear empties it. Each row pairs
 * the lens the failure belonged to with the lens shown next. The label stays for the same lens
 * even after a version change or a new mount point, and also when no lens is shown. It hides for
 * another serial, another model, or a first lens after a failure that recorded none.
 */
#include <QLabel>
#include <QTest>
#include <QWidget>

#include "app/failurenote.h"

// Needed so LensRecord can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(LensRecord)

namespace {

// The rows give HID lenses the same model name and code, so two of them differ only by serial or
// version.
LensRecord hidLens(const QString &serial, const QString &version = QStringLiteral("V1.0.0"))
{
    LensRecord lens;
    lens.link = LensRecord::Link::Hid;
    lens.modelName = QStringLiteral("AF 85mm F1.8");
    lens.modelCode = QStringLiteral("SIM85");
    lens.serialNumber = serial;
    lens.version = version;
    return lens;
}

// A U-disk lens has no serial; rows can change its volume root, the mount point, while the model
// stays the same.
LensRecord udiskLens(const QString &root, const QString &version = QStringLiteral("V1.0.3"))
{
    LensRecord lens;
    lens.link = LensRecord::Link::Udisk;
    lens.modelName = QStringLiteral("AF 56mm F1.8 Z");
    lens.modelCode = QStringLiteral("58G31");
    lens.volumeRoot = root;
    lens.version = version;
    return lens;
}

} // namespace

// The words of a failed update stay until the user acts; another lens
// shown is such an act, the same lens coming back is not.
class tst_FailureNote : public QObject
{
    Q_OBJECT

private slots:
    void staysForTheSameLens_data();
    void staysForTheSameLens();
};

void tst_FailureNote::staysForTheSameLens_data()
{
    QTest::addColumn<LensRecord>("failed");
    QTest::addColumn<LensRecord>("shown");
    QTest::addColumn<bool>("stays");
    QTest::newRow("the same lens") << hidLens("A1") << hidLens("A1") << true;
    QTest::newRow("the same lens, another version after its restart")
        << hidLens("A1") << hidLens("A1", "V1.1.0") << true;
    QTest::newRow("the same U-disk lens, mounted elsewhere")
        << udiskLens("/media/a") << udiskLens("/media/b") << true;
    // An empty LensRecord stands for no lens attached, which does not count as an act of the user.
    QTest::newRow("no lens now") << hidLens("A1") << LensRecord() << true;
    QTest::newRow("another lens of the same model") << hidLens("A1") << hidLens("B2") << false;
    QTest::newRow("another model") << hidLens("A1") << udiskLens("/media/a") << false;
    // A failure with no lens recorded gives way to the first real lens shown.
    QTest::newRow("a lens after one that did not come back") << LensRecord() << hidLens("A1") << false;
}

void tst_FailureNote::staysForTheSameLens()
{
    QFETCH(LensRecord, failed);
    QFETCH(LensRecord, shown);
    QFETCH(bool, stays);
    QWidget window;
    auto *overlay = new QWidget(&window);
    // The overlay was created first, so the note has to move its label below it in children()
    // order, which is also the stacking order of siblings.
    FailureNote note(&window, overlay);
    window.show();
    auto *label = window.findChild<QLabel *>(QStringLiteral("label_failure"));
    QVERIFY(label);
    // Hidden until a failure is shown, even though the window itself is visible.
    QVERIFY(!label->isVisible());

    note.show(QStringLiteral("更新失败！镜头拒绝了固件。"), failed);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("更新失败！镜头拒绝了固件。"));
    // Beneath the overlays.
    QVERIFY(window.children().indexOf(label) < window.children().indexOf(overlay));

    note.lensShown(shown);
    QCOMPARE(label->isVisible(), stays);
    // Whatever the row decided, clear both hides the label and empties its text.
    note.clear();
    QVERIFY(!label->isVisible());
    QVERIFY(label->text().isEmpty());
}

QTEST_MAIN(tst_FailureNote)
#include "tst_failurenote.moc"
