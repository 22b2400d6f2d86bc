#pragma once

#include <QObject>
#include <QString>

// Orders the offered firmware against the installed one. A version reads as
// an optional leading V, dot-separated decimal numbers (missing ones count as
// 0), an optional test-build marker BETA with its number (right after the
// numbers or after one of "-", ".", "_", " "), and any text the comparison
// cannot read, which only breaks a tie. Blanks around a version are ignored.
class VersionHelper : public QObject
{
    Q_OBJECT

public:
    explicit VersionHelper(QObject *parent = nullptr);

    // 0 same, 1 `latest` is newer, -1 `latest` is older (a downgrade, also
    // a test build of the installed release), -2 not comparable (empty, no
    // number at the start, or a number beyond 32 bits).
    int compareVersion(QString latest, QString installed);

    // Dotted decimal numbers only: 1 a is greater, 0 equal, -1 b is greater,
    // -2 either is anything else.
    static int compareNumeric(QString a, QString b);
};
