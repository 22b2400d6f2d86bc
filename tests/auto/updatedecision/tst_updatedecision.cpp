/*
 * Checks UpdateDecision with table-driven Qt tests. decide_data lists rows of a lens record, the
 * model named in the server reply, the offered version, the model read from the image, and the
 * expected verdict. decide passes each row to UpdateDecision::decide and checks the verdict, and
 * that only a refusal gives a reason. installedVersionReported_data and installedVersionReported
 * check the static test of whether the version the lens reports matches the one just installed.
 * QtTest runs each _data slot before its test slot, and QFETCH reads the columns by name.
 */
#include "protocol/updatedecision.h"

#include <QtTest>

// Both declarations are needed so that QTest::addColumn and QFETCH can store Verdict and
// LensRecord values in the test tables.
Q_DECLARE_METATYPE(UpdateDecision::Verdict)
Q_DECLARE_METATYPE(LensRecord)

namespace {

// Builds a HID-linked lens with a fixed model code and serial number, so HID rows differ only in
// model name and version.
LensRecord hidLens(const QString &model, const QString &version)
{
    LensRecord lens;
    lens.link = LensRecord::Link::Hid;
    lens.modelName = model;
    lens.modelCode = QStringLiteral("80D72");
    lens.serialNumber = QStringLiteral("80D7200000001");
    lens.version = version;
    return lens;
}

// Builds a Udisk-linked lens that has a volume root and no serial number; like the HID helper, it
// fixes the model code so rows vary only by model and version.
LensRecord udiskLens(const QString &model, const QString &version)
{
    LensRecord lens;
    lens.link = LensRecord::Link::Udisk;
    lens.volumeRoot = QStringLiteral("/media/lens");
    lens.modelName = model;
    lens.modelCode = QStringLiteral("56Z18");
    lens.version = version;
    return lens;
}

} // namespace

class tst_UpdateDecision : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void installedVersionReported_data();
    void installedVersionReported();
};

// Taken together, the rows expect these rules. Version parts compare as numbers, so v1.11.0 is
// newer than V1.1.10. A missing trailing part counts as zero, so v1.2 equals V1.2.0. The leading v
// or V is ignored whatever its case, and blanks around a version are trimmed. A beta build ranks
// below its release. Text that does not parse leads to AskDowngrade, not Refuse. An empty offered
// version proceeds.
void tst_UpdateDecision::decide_data()
{
    QTest::addColumn<LensRecord>("lens");
    QTest::addColumn<QString>("serverModel");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("imageModel");
    QTest::addColumn<UpdateDecision::Verdict>("verdict");

    // Three distinct model names, so that rows can pair a lens with a reply or image that belongs
    // to another lens.
    const QString af85 = QStringLiteral("AF 85mm F1.8 Z");
    const QString af56 = QStringLiteral("AF 56mm F1.8 Z");
    const QString af16 = QStringLiteral("AF 16mm F2.8 Z");

    QTest::newRow("hid newer offered")
        << hidLens(af85, "V1.0.2") << af85 << "v1.0.3" << af85 << UpdateDecision::Proceed;
    QTest::newRow("hid same version")
        << hidLens(af85, "V1.0.3") << af85 << "v1.0.3" << af85 << UpdateDecision::AskRewrite;
    QTest::newRow("hid test build of installed")
        << hidLens(af85, "V1.0.3") << af85 << "v1.0.3beta1" << af85 << UpdateDecision::AskDowngrade;
    QTest::newRow("hid newer over a suffixed version, formerly not comparable")
        << hidLens(af85, "V1.2.0-hotfix") << af85 << "v1.2.1" << af85 << UpdateDecision::Proceed;
    QTest::newRow("hid versions not comparable, now the downgrade consent")
        << hidLens(af85, "release-7") << af85 << "v1.2.1" << af85 << UpdateDecision::AskDowngrade;
    QTest::newRow("hid offer not comparable, now the downgrade consent")
        << hidLens(af85, "V1.0.0") << af85 << "release-7" << af85 << UpdateDecision::AskDowngrade;
    QTest::newRow("hid image of no stated version")
        << hidLens(af85, "V1.0.0") << af85 << "" << af85 << UpdateDecision::Proceed;
    QTest::newRow("hid older offer with a blank before it, formerly written")
        << hidLens(af85, "V1.0.0") << af85 << " v0.9.0" << af85 << UpdateDecision::AskDowngrade;
    QTest::newRow("hid same version with a blank after it, formerly written")
        << hidLens(af85, "V1.2.0") << af85 << "v1.2.0 " << af85 << UpdateDecision::AskRewrite;
    QTest::newRow("hid -BETA of the installed release, formerly written")
        << hidLens(af85, "V1.2.0") << af85 << "v1.2.0-beta1" << af85 << UpdateDecision::AskDowngrade;
    QTest::newRow("hid .BETA of the installed release, formerly written")
        << hidLens(af85, "V1.2.0") << af85 << "v1.2.0.beta1" << af85 << UpdateDecision::AskDowngrade;
    QTest::newRow("hid older release offered")
        << hidLens(af85, "V1.2.0") << af85 << "v1.1.0" << af85 << UpdateDecision::AskDowngrade;
    QTest::newRow("hid V1.11.0 over V1.1.10")
        << hidLens(af85, "V1.1.10") << af85 << "v1.11.0" << af85 << UpdateDecision::Proceed;
    QTest::newRow("hid V1.1.10 over V1.11.0")
        << hidLens(af85, "V1.11.0") << af85 << "v1.1.10" << af85 << UpdateDecision::AskDowngrade;
    QTest::newRow("hid V1.2.10 over V1.21.0")
        << hidLens(af85, "V1.21.0") << af85 << "v1.2.10" << af85 << UpdateDecision::AskDowngrade;
    QTest::newRow("hid V20.0 over V2.0.0")
        << hidLens(af85, "V2.0.0") << af85 << "v20.0" << af85 << UpdateDecision::Proceed;
    QTest::newRow("hid same version, missing part")
        << hidLens(af85, "V1.2.0") << af85 << "v1.2" << af85 << UpdateDecision::AskRewrite;
    QTest::newRow("hid older test build offered")
        << hidLens(af85, "V1.0.3BETA2") << af85 << "v1.0.3beta1" << af85 << UpdateDecision::AskDowngrade;
    QTest::newRow("hid release over its test build")
        << hidLens(af85, "V1.0.3BETA2") << af85 << "v1.0.3" << af85 << UpdateDecision::Proceed;
    // A suffix ranks above the plain release with the same numbers here, while a beta suffix ranks
    // below it (see the test-build rows above).
    QTest::newRow("hid plain release over its suffixed one")
        << hidLens(af85, "V1.2.0-hotfix") << af85 << "v1.2.0" << af85 << UpdateDecision::AskDowngrade;
    // Suffixes compare without regard to case, so HOTFIX and hotfix give the same version and the
    // verdict is AskRewrite.
    QTest::newRow("hid suffixed version, other case")
        << hidLens(af85, "V1.2.0-HOTFIX") << af85 << "v1.2.0-hotfix" << af85 << UpdateDecision::AskRewrite;
    // The second part is too large for 32 bits, so the offer counts as not comparable and gets the
    // downgrade consent rather than a wrapped value.
    QTest::newRow("hid number beyond 32 bits, now the downgrade consent")
        << hidLens(af85, "V1.0") << af85 << "v1.4294967296" << af85 << UpdateDecision::AskDowngrade;
    QTest::newRow("hid a V inside the offer")
        << hidLens(af85, "V1.2.3") << af85 << "v1.2.v3" << af85 << UpdateDecision::AskDowngrade;
    // A HID lens is matched against the image, whatever the reply says.
    QTest::newRow("hid image of another lens")
        << hidLens(af85, "V1.0.2") << af85 << "v1.0.3" << af56 << UpdateDecision::Refuse;
    // The server reply names another model, but the image matches the lens, so the update
    // proceeds; for HID only the image model is compared.
    QTest::newRow("hid reply of another lens, right image")
        << hidLens(af85, "V1.0.2") << af56 << "v1.0.3" << af85 << UpdateDecision::Proceed;
    // The image-model column holds the text named by the row, which does not equal the lens model,
    // so the verdict is Refuse.
    QTest::newRow("hid image too short for a header") << hidLens(af85, "V1.0.2") << af85 << "v1.0.3"
                                                      << "error -1" << UpdateDecision::Refuse;
    // Empty model names on the lens, reply and image do not count as a match; the lens is refused.
    QTest::newRow("hid lens without a model name")
        << hidLens(QString(), "V1.0.2") << QString() << "v1.0.3" << QString() << UpdateDecision::Refuse;
    // Udisk rows give an empty image model and still reach a version verdict, so for Udisk the
    // match must come from the server reply's model.
    QTest::newRow("udisk newer offered")
        << udiskLens(af56, "V2.0") << af56 << "v2.1" << QString() << UpdateDecision::Proceed;
    QTest::newRow("udisk same version")
        << udiskLens(af56, "V2.1") << af56 << "v2.1" << QString() << UpdateDecision::AskRewrite;
    QTest::newRow("udisk older offered")
        << udiskLens(af56, "V2.1") << af56 << "v2.0.9" << QString() << UpdateDecision::AskDowngrade;
    QTest::newRow("udisk offer not comparable, now the downgrade consent")
        << udiskLens(af56, "V2.0") << af56 << "release-7" << QString() << UpdateDecision::AskDowngrade;
    // The image model equals the lens, yet the reply names another lens, so the verdict is Refuse;
    // Udisk rows are matched on the reply, not the image.
    QTest::newRow("udisk reply of another lens")
        << udiskLens(af16, "V2.0") << af56 << "v2.1" << af16 << UpdateDecision::Refuse;
    // A default-built LensRecord with no link or model is refused whatever the reply and image
    // say.
    QTest::newRow("no lens") << LensRecord() << af85 << "v1.0.3" << af85 << UpdateDecision::Refuse;
}

// Each QFETCH type must be the same as its addColumn type, or QtTest stops the row.
void tst_UpdateDecision::decide()
{
    QFETCH(LensRecord, lens);
    QFETCH(QString, serverModel);
    QFETCH(QString, latest);
    QFETCH(QString, imageModel);
    QFETCH(UpdateDecision::Verdict, verdict);

    const UpdateDecision decision = UpdateDecision::decide(lens, serverModel, latest, imageModel);
    QCOMPARE(decision.verdict, verdict);
    // A refusal always says why; the other verdicts need no reason.
    QCOMPARE(decision.reason.isEmpty(), verdict != UpdateDecision::Refuse);
}

// The rows expect a match only when the two versions are equal, never when one is older or newer.
// Parsed versions compare numerically, with missing parts as zero and the leading v/V ignored.
// Text that cannot be parsed matches only if it is the same apart from case and surrounding
// blanks. A suffix must have the same text, ignoring case, so hotfix against hotfix2 does not
// match.
void tst_UpdateDecision::installedVersionReported_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<bool>("counts");

    QTest::newRow("same, other spelling") << "v1.0.3"
                                          << "V1.0.3" << true;
    QTest::newRow("older came back") << "v1.0.3"
                                     << "V1.0.2" << false;
    QTest::newRow("suffix reported exactly") << "V1.2.0-hotfix"
                                             << "V1.2.0-hotfix" << true;
    QTest::newRow("suffix, other case") << "v1.2.0-HOTFIX"
                                        << "V1.2.0-hotfix" << true;
    QTest::newRow("suffix, other text") << "V1.2.0-hotfix"
                                        << "V1.2.0-hotfix2" << false;
    QTest::newRow("nothing reported") << "V1.0.3"
                                      << "" << false;
    QTest::newRow("test build of the installed") << "v1.0.3beta1"
                                                 << "V1.0.3" << false;
    QTest::newRow("missing part") << "v1.2"
                                  << "V1.2.0" << true;
    QTest::newRow("V1.21.0 installed, V1.2.10 reported") << "v1.21.0"
                                                         << "V1.2.10" << false;
    QTest::newRow("V1.11.0 installed, V1.1.10 reported") << "v1.11.0"
                                                         << "V1.1.10" << false;
    QTest::newRow("V20.0 installed, V2.0.0 reported") << "v20.0"
                                                      << "V2.0.0" << false;
    QTest::newRow("release installed, its test build reported") << "v1.0.3"
                                                                << "V1.0.3BETA1" << false;
    QTest::newRow("newer reported") << "v1.0.3"
                                    << "V1.0.4" << false;
    QTest::newRow("a V inside reported") << "v1.2.3"
                                         << "V1.2.V3" << false;
    QTest::newRow("not comparable, same text") << "release-7"
                                               << "RELEASE-7" << true;
    QTest::newRow("blank after the reported version") << "v1.2.0"
                                                      << "V1.2.0 " << true;
    QTest::newRow("not comparable, same text, blanks around") << " release-7"
                                                              << "RELEASE-7 " << true;
    QTest::newRow("not comparable, other text") << "release-7"
                                                << "release-8" << false;
    QTest::newRow("beyond 32 bits, same text") << "v1.4294967296"
                                               << "V1.4294967296" << true;
    // The reported version must not match. Wrapped modulo 2^32, 4294967296 becomes 0, which would
    // make V1.4294967296 read as V1.0.
    QTest::newRow("beyond 32 bits, would wrap to the installed") << "v1.0"
                                                                 << "V1.4294967296" << false;
}

// Calls the static function directly; it needs no lens record.
void tst_UpdateDecision::installedVersionReported()
{
    QFETCH(QString, installed);
    QFETCH(QString, reported);
    QFETCH(bool, counts);
    QCOMPARE(UpdateDecision::installedVersionReported(installed, reported), counts);
}

// Runs without an application object, since no test needs an event loop. The moc include must
// follow, because the Q_OBJECT class is declared in this .cpp file.
QTEST_APPLESS_MAIN(tst_UpdateDecision)
#include "tst_updatedecision.moc"
