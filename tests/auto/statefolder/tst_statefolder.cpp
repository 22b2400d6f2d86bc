/*
 * Checks that StateFolder::path() joins the program name to XDG_STATE_HOME when that is an
 * absolute path, cleaning duplicate and trailing slashes, and otherwise to ~/.local/state. cleanup
 * restores the name and unsets the variable so no test leaks into the next.
 */
#include <QDir>
#include <QtTest>

#include "program/statefolder.h"

class tst_StateFolder : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void path_data();
    void path();
    void nameKeepsAProgramApart();
};

void tst_StateFolder::cleanup()
{
    // Restores the name so that a test changing it does not alter the next test's path.
    StateFolder::setName(QStringLiteral("lens-updater"));
    qunsetenv("XDG_STATE_HOME");
}

void tst_StateFolder::path_data()
{
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("path");
    QTest::newRow("XDG_STATE_HOME") << QByteArray("/tmp/st") << "/tmp/st/lens-updater";
    // "/tmp//st/" comes out as "/tmp/st", with the doubled and trailing slashes removed.
    QTest::newRow("cleaned") << QByteArray("/tmp//st/") << "/tmp/st/lens-updater";
    QTest::newRow("unset: ~/.local/state") << QByteArray() << QDir::homePath() + "/.local/state/lens-updater";
    // A relative XDG_STATE_HOME is invalid: the default stands.
    QTest::newRow("relative: ignored") << QByteArray("st") << QDir::homePath() + "/.local/state/lens-updater";
}

void tst_StateFolder::path()
{
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, path);
    // An empty row means the variable is unset, not set to an empty value.
    if (stateHome.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome);
    QCOMPARE(StateFolder::path(), path);
}

void tst_StateFolder::nameKeepsAProgramApart()
{
    qputenv("XDG_STATE_HOME", "/tmp/st");
    StateFolder::setName(QStringLiteral("lens-updater-demo"));
    QCOMPARE(StateFolder::path(), QStringLiteral("/tmp/st/lens-updater-demo"));
}

QTEST_GUILESS_MAIN(tst_StateFolder)

#include "tst_statefolder.moc"
