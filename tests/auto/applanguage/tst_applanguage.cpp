/*
 * Tests how the program picks its translation from a locale and what the loaded translations give
 * back. Each check is data-driven: a `_data` slot fills named rows and the slot of the same name
 * fetches them with QFETCH. The lookups on AppLanguage and AppTranslators are plain functions and
 * need no application. Only qtTextsFollowLanguage builds a QCoreApplication, because
 * QCoreApplication::translate goes through translators installed on a running instance.
 * englishTexts and everyEntryTranslated load the embedded `.qm` resources into local QTranslator
 * objects and compare them with expected texts or with the `.ts` sources.
 */
#include <QFile>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

#include "app/applanguage.h"
#include "app/apptranslators.h"

#include <QCoreApplication>

class tst_AppLanguage : public QObject
{
    Q_OBJECT

private slots:
    void translationFileFollowsLanguage_data();
    void translationFileFollowsLanguage();
    void defaultLocaleDecides();
    void alreadyRunningNotice();
    void qtTextsFollowLanguage_data();
    void qtTextsFollowLanguage();

    void englishTexts_data();
    void englishTexts();
    void everyEntryTranslated_data();
    void everyEntryTranslated();
};

// Every Chinese locale, simplified or traditional, maps to the one Chinese file and to Qt's
// simplified catalogue. Every other locale, the "C" locale included, maps to English with no Qt
// catalogue named.
void tst_AppLanguage::translationFileFollowsLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("file");
    // Qt's own catalogue: the program's Chinese is simplified everywhere,
    // and an English program keeps Qt's English.
    QTest::addColumn<QString>("qtCatalogue");
    const QString zh = QStringLiteral(":/Chinese.qm");
    const QString en = QStringLiteral(":/English.qm");
    const QString qtZh = QStringLiteral("qtbase_zh_CN");
    QTest::newRow("zh_CN") << "zh_CN" << zh << qtZh;
    QTest::newRow("zh_TW") << "zh_TW" << zh << qtZh;
    QTest::newRow("zh_HK") << "zh_HK" << zh << qtZh;
    QTest::newRow("zh_Hant_TW") << "zh_Hant_TW" << zh << qtZh;
    QTest::newRow("zh_SG") << "zh_SG" << zh << qtZh;
    QTest::newRow("de_DE") << "de_DE" << en << QString();
    QTest::newRow("de") << "de" << en << QString();
    QTest::newRow("ja_JP") << "ja_JP" << en << QString();
    QTest::newRow("ja") << "ja" << en << QString();
    QTest::newRow("en_US") << "en_US" << en << QString();
    QTest::newRow("C") << "C" << en << QString();
}

void tst_AppLanguage::translationFileFollowsLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, file);
    QFETCH(QString, qtCatalogue);
    QCOMPARE(AppLanguage::translationFile(QLocale(locale)), file);
    QCOMPARE(AppTranslators::qtCatalogue(QLocale(locale)), qtCatalogue);
    // isChinese must agree with translationFile: true exactly for the rows that expect the Chinese
    // file.
    QCOMPARE(AppLanguage::isChinese(QLocale(locale)), file == QLatin1String(":/Chinese.qm"));
    // Both files are embedded.
    QVERIFY(QFile::exists(file));
}

void tst_AppLanguage::defaultLocaleDecides()
{
    // main() asks a default-constructed QLocale.
    const QLocale saved;
    // Setting the default makes a default-constructed QLocale return it, so these two calls see
    // zh_TW and then ja_JP. The saved locale is put back afterwards so later tests see the
    // original default.
    QLocale::setDefault(QLocale(QStringLiteral("zh_TW")));
    QCOMPARE(AppLanguage::translationFile(QLocale()), QStringLiteral(":/Chinese.qm"));
    QLocale::setDefault(QLocale(QStringLiteral("ja_JP")));
    QCOMPARE(AppLanguage::translationFile(QLocale()), QStringLiteral(":/English.qm"));
    QLocale::setDefault(saved);
}

void tst_AppLanguage::alreadyRunningNotice()
{
    // A traditional Chinese locale still gets the simplified notice; any non-Chinese locale,
    // German here, gets the English one.
    const QLocale zh(QStringLiteral("zh_TW"));
    const QLocale de(QStringLiteral("de_DE"));
    QCOMPARE(AppLanguage::alreadyRunningTitle(zh), QStringLiteral("提示"));
    QCOMPARE(AppLanguage::alreadyRunningText(zh), QStringLiteral("升级程序已启动，请勿重复打开！"));
    QCOMPARE(AppLanguage::alreadyRunningTitle(de), QStringLiteral("Tips"));
    QCOMPARE(AppLanguage::alreadyRunningText(de),
        QStringLiteral("The upgrade program has been started, do not open it again!"));
}

void tst_AppLanguage::qtTextsFollowLanguage_data()
{
    QTest::addColumn<QString>("locale");
    // Empty: the program's own translation.
    QTest::addColumn<QString>("productFile");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("no");
    QTest::addColumn<QString>("connect");
    // The yes and no columns are what Qt's button texts in the QPlatformTheme context translate
    // to; connect is one of the window's own texts in the Widget context.
    QTest::newRow("Chinese: Qt's buttons in Chinese") << "zh_CN" << QString() << "是(&Y)"
                                                      << "否(&N)"
                                                      << "开始连接";
    QTest::newRow("Traditional Chinese: the same simplified texts") << "zh_TW" << QString() << "是(&Y)"
                                                                    << "否(&N)"
                                                                    << "开始连接";
    QTest::newRow("German: all English") << "de_DE" << QString() << "&Yes"
                                         << "&No"
                                         << "Connect";
    // A product entry for one of Qt's texts wins over Qt's translation;
    // the rest still comes from Qt's.
    QTest::newRow("Chinese: the product's entry first")
        << "zh_CN" << QStringLiteral(LENS_PRODUCT_FIRST_QM) << "好"
        << "否(&N)"
        << "开始连接";
}

void tst_AppLanguage::qtTextsFollowLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, productFile);
    QFETCH(QString, yes);
    QFETCH(QString, no);
    QFETCH(QString, connect);

    int argc = 1;
    char name[] = "tst_applanguage";
    char *argv[] = { name, nullptr };
    // Each row builds its own application on locals that outlive it. The application is destroyed
    // when the function returns, before the next row creates another, so only one instance exists
    // at a time.
    QCoreApplication app(argc, argv);
    {
        AppTranslators translators;
        if (productFile.isEmpty())
            QVERIFY(translators.install(QLocale(locale)));
        else
            QVERIFY(translators.install(QLocale(locale), productFile));
        // qtLoaded is true exactly when a Qt catalogue is named for the locale, so for German it
        // must be false.
        QCOMPARE(translators.qtLoaded(), !AppTranslators::qtCatalogue(QLocale(locale)).isEmpty());
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), yes);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), no);
        // The window's text is checked only with the program's own translation installed, not with
        // the product file.
        if (productFile.isEmpty())
            QCOMPARE(QCoreApplication::translate("Widget", "开始连接"), connect);
    }
    // Gone with the object.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
}

void tst_AppLanguage::englishTexts_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("english");
    // Sources are the window's Chinese texts, and each English text must match the translation
    // character for character, spaces and punctuation included. A source prefixed with "Context|"
    // belongs to that context instead of Widget.
    QTest::newRow("connect") << "开始连接"
                             << "Connect";
    QTest::newRow("update") << "更新最新固件"
                            << "Update";
    QTest::newRow("is the latest") << "已是最新固件"
                                   << "Is the latest";
    QTest::newRow("progress placeholder") << "正在更新：00.0%"
                                          << "Upadting : 00.0%";
    QTest::newRow("hint") << "请将设备通过USB连接到电脑中"
                          << "Connect the device to your computer via USB";
    QTest::newRow("serial prefix, two spaces") << "序列号  ： "
                                               << "Serial number : ";
    QTest::newRow("latest version label") << "最新版本："
                                          << "Latest Version:";
    QTest::newRow("latest version prefix") << "最新版本 ： "
                                           << "Latest version : ";
    QTest::newRow("percent") << "%"
                             << "%";
    QTest::newRow("restarting") << "%。正在重启中..."
                                << "%.Restarting...";
    QTest::newRow("restarting notice") << "更新成功！正在重启中..."
                                       << "Update successfully!Restarting...";
    QTest::newRow("data notice, ascii bang") << "数据不存在!"
                                             << "Data does not exist!";
    // The question is the update session's, asked by the window.
    QTest::newRow("downgrade, middle") << "UpdateSession|)较新，是否降为 "
                                       << ")is newer, is it reduced to ";
    QTest::newRow("switched") << "已切换到 %1"
                              << "Has switched to %1";
    QTest::newRow("one lens only") << "请只连接一个镜头后再更新！"
                                   << "Leave only one lens attached, then update again.";
    QTest::newRow("restart") << ",请重新启动升级程序！"
                             << ",please restart the upgrade process!";
}

void tst_AppLanguage::englishTexts()
{
    QFETCH(QString, source);
    QFETCH(QString, english);
    QTranslator en;
    QVERIFY(en.load(QStringLiteral(":/English.qm")));
    QTranslator zh;
    QVERIFY(zh.load(QStringLiteral(":/Chinese.qm")));
    // "Context|text" for a text outside the window's own context.
    const QByteArray context = source.contains(QLatin1Char('|')) ? source.section(QLatin1Char('|'), 0, 0).toUtf8()
                                                                 : QByteArray("Widget");
    // section(-1) keeps the text after the last '|', or the whole string when there is none. For
    // example, "UpdateSession|)较新，是否降为 " gives the context "UpdateSession" and the text ")较新，是否降为
    // ".
    source = source.section(QLatin1Char('|'), -1);
    const QByteArray src = source.toUtf8();
    QCOMPARE(en.translate(context.constData(), src.constData()), english);
    // Chinese.qm maps each text to itself, so the same entry must also be present, unchanged, in
    // the Chinese file.
    QCOMPARE(zh.translate(context.constData(), src.constData()), source);
}

// Every entry of both sources is in the compiled file, finished; Chinese maps
// each text to itself.
void tst_AppLanguage::everyEntryTranslated_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << "Chinese";
    QTest::newRow("English") << "English";
}

void tst_AppLanguage::everyEntryTranslated()
{
    QFETCH(QString, language);
    // The language name builds both paths: LENS_TS_DIR/<language>.ts for the source entries and
    // :/<language>.qm for the compiled file.
    QFile ts(QStringLiteral(LENS_TS_DIR "/") + language + QStringLiteral(".ts"));
    QVERIFY(ts.open(QIODevice::ReadOnly));
    QTranslator qm;
    QVERIFY(qm.load(QStringLiteral(":/") + language + QStringLiteral(".qm")));

    QXmlStreamReader xml(&ts);
    QString context;
    QString source;
    int entries = 0;
    // In the .ts format a context's name element comes before its messages, and each message's
    // source comes before its translation. So when a translation is read, context and source hold
    // that entry's context and text.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // Any type attribute on a translation (such as "unfinished") fails the entry, which is
            // named in the message by its context and source.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            const QString translation = xml.readElementText();
            QVERIFY2(type.isEmpty(), qPrintable(context + QLatin1String(": ") + source));
            QVERIFY2(!translation.isEmpty(), qPrintable(context + QLatin1String(": ") + source));
            const QByteArray ctx = context.toUtf8();
            const QByteArray src = source.toUtf8();
            QCOMPARE(qm.translate(ctx.constData(), src.constData()), translation);
            if (language == QLatin1String("Chinese"))
                QCOMPARE(translation, source);
            ++entries;
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Requiring at least 36 entries makes a source read as empty, or cut short, fail instead of
    // passing with nothing checked.
    QVERIFY(entries >= 36);
}

// No application object is created for the run, which is why qtTextsFollowLanguage makes its own.
QTEST_APPLESS_MAIN(tst_AppLanguage)

#include "tst_applanguage.moc"
