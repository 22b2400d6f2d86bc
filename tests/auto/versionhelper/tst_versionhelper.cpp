/*
 * Tests VersionHelper's two comparisons with table-driven Qt tests. Each _data slot fills named
 * rows of inputs and an expected result, and the matching slot fetches one row at a time and
 * compares. The expected codes follow one scheme throughout: 1 when the first string is newer, -1
 * when it is older, 0 when both are the same version, and -2 when the pair cannot be compared.
 * compareVersion is called on an instance and compareNumeric as a static member. The last slot
 * checks that a comparison leaves the caller's strings exactly as written.
 */
#include "protocol/versionhelper.h"

#include <QtTest>

// QTest runs the private slots in declaration order, and a slot named X_data supplies the rows for
// the slot X.
class tst_VersionHelper : public QObject
{
    Q_OBJECT

private slots:
    void compareVersion_data();
    void compareVersion();
    void compareNumeric_data();
    void compareNumeric();
    void callerStringsAreUntouched();
};

void tst_VersionHelper::compareVersion_data()
{
    // latest is compared against installed, and result is the sign of that comparison, or -2 when
    // the pair cannot be compared.
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<int>("result");

    QTest::newRow("V against v") << "V1.2.3"
                                 << "v1.2.3" << 0;
    QTest::newRow("no V against V") << "1.2.3"
                                    << "V1.2.3" << 0;
    // Parts are split at dots before they are compared. 1.2.3 gives 1, 2, 3 and 1.23 gives 1, 23,
    // so the second part decides with 2 < 23 and the result is -1.
    QTest::newRow("dots separate numbers, formerly the same") << "1.2.3"
                                                              << "1.23" << -1;
    QTest::newRow("newer offered") << "1.2.4"
                                   << "1.2.3" << 1;
    QTest::newRow("older offered, formerly only different") << "1.2.3"
                                                            << "1.2.4" << -1;
    // A beta marker ranks below the same numbers without it, so offering 1.2.3BETA1 while 1.2.3 is
    // installed counts as older.
    QTest::newRow("beta of installed release") << "1.2.3BETA1"
                                               << "1.2.3" << -1;
    QTest::newRow("small beta of installed release") << "1.2.3beta1"
                                                     << "1.2.3" << -1;
    QTest::newRow("server lower case") << "v1.2.3beta1"
                                       << "V1.2.3" << -1;
    QTest::newRow("beta of another release") << "1.2.4BETA1"
                                             << "1.2.3" << 1;
    QTest::newRow("release over installed beta") << "1.2.3"
                                                 << "1.2.3BETA1" << 1;
    QTest::newRow("other release over installed beta") << "1.2.4"
                                                       << "1.2.3BETA1" << 1;
    QTest::newRow("same beta") << "1.2.3BETA1"
                               << "1.2.3BETA1" << 0;
    QTest::newRow("earlier beta offered, formerly only different") << "1.2.3BETA1"
                                                                   << "1.2.3BETA2" << -1;
    // An empty side gives -2, not 0, because having nothing to compare is not the same as being
    // equal.
    QTest::newRow("empty latest") << ""
                                  << "1.2.3" << -2;
    QTest::newRow("empty installed") << "1.2.3"
                                     << "" << -2;
    // Trailing letters do not make a pair incomparable. With 1.2 on both sides, the extra text
    // makes latest the greater one.
    QTest::newRow("letters after equal numbers, formerly not comparable") << "1.2a"
                                                                          << "1.2" << 1;
    QTest::newRow("letters before a beta, formerly not comparable") << "1.2aBETA1"
                                                                    << "1.2" << 1;
    // The installed side reads as a single number 1 followed by text. Padded to 1.0, it loses to
    // 1.2 on numbers alone.
    QTest::newRow("letters in installed, formerly not comparable") << "1.2"
                                                                   << "1.xBETA1" << 1;
    // Parts are compared one at a time, so many large parts still compare. Only a single part
    // above the 32-bit range turns the result into -2.
    QTest::newRow("four dotted numbers, formerly beyond 32 bits") << "99.999.999.999"
                                                                  << "1.0" << 1;
    // Once the leading V is dropped, a lone V leaves no number at all, hence -2.
    QTest::newRow("only a V") << "V"
                              << "1.0" << -2;

    // Numbers in order, not digits in a row.
    QTest::newRow("V1.11.0 over V1.1.10") << "v1.11.0"
                                          << "V1.1.10" << 1;
    // Row names give latest first. Here v1.1.10 against V1.11.0 compares 1 with 11 at the second
    // part, so the result is -1.
    QTest::newRow("V1.1.10 over V1.11.0") << "v1.1.10"
                                          << "V1.11.0" << -1;
    QTest::newRow("V1.2.10 over V1.21.0") << "v1.2.10"
                                          << "V1.21.0" << -1;
    QTest::newRow("V1.21.0 over V1.2.10") << "v1.21.0"
                                          << "V1.2.10" << 1;
    QTest::newRow("V20.0 over V2.0.0") << "v20.0"
                                       << "V2.0.0" << 1;
    QTest::newRow("V2.0.0 over V20.0") << "v2.0.0"
                                       << "V20.0" << -1;
    QTest::newRow("V1.1.0 over V1.2.0") << "v1.1.0"
                                        << "V1.2.0" << -1;
    QTest::newRow("numbers, not text: 1.10 over 1.9") << "1.10"
                                                      << "1.9" << 1;
    // Each part is read as a number, so 02 equals 2.
    QTest::newRow("leading zeros") << "1.02"
                                   << "1.2" << 0;

    // Missing parts count as 0.
    QTest::newRow("V1.2 against V1.2.0") << "v1.2"
                                         << "V1.2.0" << 0;
    QTest::newRow("V1.2.0.0 against V1.2") << "v1.2.0.0"
                                           << "V1.2" << 0;
    QTest::newRow("V1.2.0.1 over V1.2") << "v1.2.0.1"
                                        << "V1.2" << 1;
    // v1 pads to 1.0.0, which is below 1.0.1, so the result is -1.
    QTest::newRow("V1 over V1.0.1") << "v1"
                                    << "V1.0.1" << -1;

    // Test builds before their release, in their own order.
    QTest::newRow("BETA2 over BETA1") << "1.2.3BETA2"
                                      << "1.2.3BETA1" << 1;
    // The marker matches in any case, and the beta numbers are then compared: 2 against 2 gives 0.
    QTest::newRow("beta marker any case") << "1.2.3Beta2"
                                          << "1.2.3bEtA2" << 0;
    // Compared as numbers, 10 is above 9, although as text "1" sorts before "9".
    QTest::newRow("beta numbers, not digits: BETA10 over BETA9") << "1.2.3beta10"
                                                                 << "1.2.3BETA9" << 1;
    // A beta belongs to its numbers after padding. 1.2beta1 is a beta of 1.2.0, so it is older
    // than 1.2.0.
    QTest::newRow("beta of the release, missing part") << "1.2beta1"
                                                       << "1.2.0" << -1;
    QTest::newRow("beta of a newer release over an older release") << "1.3.0beta1"
                                                                   << "1.2.9" << 1;
    QTest::newRow("beta of an older release") << "1.2.2beta9"
                                              << "1.2.3BETA1" << -1;
    // Without a number after it, BETA is an ordinary suffix. A suffix ranks above the plain
    // release, not below it.
    QTest::newRow("BETA without a number is text") << "1.2.3BETA"
                                                   << "1.2.3" << 1;
    // A marker set apart by one of "-._ " is the same marker.
    QTest::newRow("-BETA of the installed release, formerly newer") << "V1.2.0-BETA1"
                                                                     << "V1.2.0" << -1;
    // The dot before BETA here does not start a fourth number part. It only sets the marker apart.
    QTest::newRow(".BETA of the installed release, formerly newer") << "V1.2.0.BETA1"
                                                                     << "V1.2.0" << -1;
    QTest::newRow("_beta of the installed release, formerly newer") << "v1.2.0_beta1"
                                                                     << "V1.2.0" << -1;
    QTest::newRow("blank BETA of the installed release, formerly newer") << "V1.2.0 BETA1"
                                                                          << "V1.2.0" << -1;
    QTest::newRow("separated and joined marker alike") << "V1.2.0-BETA1"
                                                       << "V1.2.0BETA1" << 0;
    QTest::newRow("separated betas in order") << "V1.2.0-BETA2"
                                              << "V1.2.0.BETA1" << 1;
    QTest::newRow("release over its separated beta") << "V1.2.0"
                                                     << "V1.2.0_BETA3" << 1;
    QTest::newRow("separated BETA without a number is text") << "V1.2.0-BETA"
                                                             << "V1.2.0" << 1;
    // Only one separator may stand before the marker. With two, the rest is plain text and ranks
    // above the plain release.
    QTest::newRow("two separators are text") << "V1.2.0--BETA1"
                                             << "V1.2.0" << 1;

    // Blanks around a version are not part of it.
    QTest::newRow("blank before an older offer, formerly not comparable") << " V0.9.0"
                                                                          << "V1.0.0" << -1;
    // Surrounding blanks and tabs are trimmed before parsing, so a trailing blank makes no
    // difference.
    QTest::newRow("blank after the same version, formerly newer") << "V1.2.0 "
                                                                  << "V1.2.0" << 0;
    QTest::newRow("tab and blank around the installed") << "V1.2.0"
                                                        << "\tV1.2.0 " << 0;
    // A string of only blanks trims to empty and gives -2.
    QTest::newRow("only blanks") << "   "
                                 << "V1.0" << -2;

    // Text the comparison cannot read decides only between equal numbers.
    QTest::newRow("suffix over the plain release") << "v1.2.0-hotfix"
                                                   << "V1.2.0" << 1;
    // When the numbers are equal, the plain release ranks below the same numbers with a suffix.
    QTest::newRow("plain release over suffix") << "v1.2.0"
                                               << "V1.2.0-hotfix" << -1;
    QTest::newRow("suffix, other case") << "v1.2.0-hotfix"
                                        << "V1.2.0-HOTFIX" << 0;
    // Suffixes are compared as case-insensitive text. With the same start, hotfix2 sorts after
    // hotfix and gives 1.
    QTest::newRow("suffixes as text") << "v1.2.0-hotfix2"
                                      << "V1.2.0-hotfix" << 1;
    QTest::newRow("numbers decide before the suffix") << "v1.2.1"
                                                      << "V1.2.0-hotfix" << 1;
    // Numbers are always compared first: 1.1.9 loses to 1.2.0 whatever text follows.
    QTest::newRow("suffix on an older release") << "v1.1.9-hotfix"
                                                << "V1.2.0" << -1;
    // Text after a beta number is a suffix on that beta, so 1.2.3beta1-rc is above 1.2.3BETA1.
    QTest::newRow("suffix after a beta") << "1.2.3beta1-rc"
                                         << "1.2.3BETA1" << 1;
    // A string that starts with no number, even after an optional leading V, gives -2 even against
    // itself.
    QTest::newRow("no number at all") << "release-7"
                                      << "release-7" << -2;
    // After the V comes a hyphen, not a digit, so latest has no leading number.
    QTest::newRow("no number after the V") << "V-1.2"
                                           << "V1.2" << -2;

    // Beyond 32 bits is not comparable; wrapped, it would equal a small number.
    QTest::newRow("largest 32-bit part") << "1.4294967295"
                                         << "1.4294967294" << 1;
    // 4294967296 is one above that range. Reading it fails, and the whole comparison gives -2.
    QTest::newRow("part beyond 32 bits") << "1.4294967296"
                                         << "1.0" << -2;
    QTest::newRow("part beyond 32 bits, would wrap to 0") << "1.0"
                                                          << "1.4294967296" << -2;
    // The 32-bit bound applies to beta numbers as well.
    QTest::newRow("beta number beyond 32 bits") << "1.0beta4294967297"
                                                << "1.0beta1" << -2;
    // Twenty digits with leading zeros still read as 2. The bound is on the value, not on the
    // digit count.
    QTest::newRow("many leading zeros") << "1.00000000000000000002"
                                        << "1.2" << 0;

    // Only a leading V is dropped.
    QTest::newRow("a V inside, formerly the same") << "1.2.V3"
                                                   << "1.2.3" << -1;
    // A V at the end is a suffix on equal numbers, so it ranks above the plain 1.2.
    QTest::newRow("a V at the end, formerly the same") << "V1.2V"
                                                       << "V1.2" << 1;
    // Only one leading V is dropped. The second V leaves no leading number, so the result is -2.
    QTest::newRow("two leading Vs") << "VV1.2"
                                    << "V1.2" << -2;
    // 1V2 reads as 1 with the suffix V2, so against 12 the first part decides.
    QTest::newRow("a V between numbers") << "1V2"
                                         << "12" << -1;
}

void tst_VersionHelper::compareVersion()
{
    // The columns are fetched by the names given to addColumn in the _data slot.
    QFETCH(QString, latest);
    QFETCH(QString, installed);
    QFETCH(int, result);
    // Each row gets a fresh helper, so no state carries from one row to the next.
    // QTEST_APPLESS_MAIN creates no application object, so the helper is used without one.
    VersionHelper helper(nullptr);
    QCOMPARE(helper.compareVersion(latest, installed), result);
}

void tst_VersionHelper::compareNumeric_data()
{
    // compareNumeric accepts only dotted digits: no V, no suffix and no empty part. Anything else
    // gives -2.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    QTest::newRow("equal") << "1.0.2"
                           << "1.0.2" << 0;
    // 1.0.2 reads as 1,0,2 and 102 as the single part 102, so 1 < 102 gives -1.
    QTest::newRow("dots separate numbers, formerly equal") << "1.0.2"
                                                           << "102" << -1;
    QTest::newRow("smaller, formerly only different") << "1.0.2"
                                                      << "1.0.3" << -1;
    QTest::newRow("greater") << "1.10"
                             << "1.9" << 1;
    QTest::newRow("leading zeros") << "01.2"
                                   << "1.2" << 0;
    QTest::newRow("missing parts are 0") << "1.2"
                                         << "1.2.0" << 0;
    QTest::newRow("not a number") << "1.x"
                                  << "1" << -2;
    // Unlike compareVersion, this function does not drop a leading V.
    QTest::newRow("a leading V is not a number") << "V1"
                                                 << "1" << -2;
    QTest::newRow("empty") << ""
                           << "1" << -2;
    QTest::newRow("only dots") << "..."
                               << "1" << -2;
    // A trailing dot leaves an empty last part, and an empty part is not a number.
    QTest::newRow("trailing dot") << "1.2."
                                  << "1.2" << -2;
    QTest::newRow("beyond 32 bits") << "4294967296"
                                    << "0" << -2;
}

void tst_VersionHelper::compareNumeric()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    // Called through the class, with no instance.
    QCOMPARE(VersionHelper::compareNumeric(a, b), result);
}

void tst_VersionHelper::callerStringsAreUntouched()
{
    // The inputs mix case and carry a leading v and a beta marker. Any folding of case, dropping
    // of the V or trimming done in place would show in the two comparisons after the call.
    VersionHelper helper(nullptr);
    const QString latest = QStringLiteral("v1.2.3beta1");
    const QString installed = QStringLiteral("V1.2.3");
    helper.compareVersion(latest, installed);
    QCOMPARE(latest, QStringLiteral("v1.2.3beta1"));
    QCOMPARE(installed, QStringLiteral("V1.2.3"));
}

// Builds main without creating an application object, since these tests need none.
QTEST_APPLESS_MAIN(tst_VersionHelper)
#include "tst_versionhelper.moc"
