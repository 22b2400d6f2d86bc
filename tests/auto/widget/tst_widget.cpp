/*
 * Tests the main Widget window against a fixed form: object names, classes and parents, exact
 * geometries, starting pages, colours, translated texts, hover icons, sliding overlays, keyboard
 * focus, accessibility and mouse dragging. Each test slot builds its own Widget, so no state
 * passes between slots. Most slots show the window and wait until it is exposed, so that layout
 * and painting have run before any geometry, grab or pixel is read. Form widgets are looked up
 * through formWidgets and child, which search only the title bar and the centre stack. The
 * overlays are reached through findChild, and accessibility value events are gathered in a
 * file-scope list.
 */
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>

#include "app/overlayslide.h"
#include "app/widget.h"
#include "udisk/udiskdevice.h"
#include "widgets/spotfoldcircle.h"
#include "widgets/updateguidewidget.h"
#include "widgets/warningwidget.h"

namespace {

// Records every lookup in the window's context that found no translation.
class RecordingTranslator : public QTranslator
{
public:
    // Source texts of the "Widget" context for which no translation was found, in lookup order,
    // with duplicates kept.
    QStringList misses;

    // Forwards the lookup to QTranslator and records a miss when the result is empty, which is how
    // QTranslator reports a text it does not have. The const_cast is needed because translate is
    // const but must append to misses. Lookups from other contexts, such as Qt's own classes, are
    // not recorded.
    QString translate(
        const char *context, const char *source, const char *disambiguation, int n) const override
    {
        const QString result = QTranslator::translate(context, source, disambiguation, n);
        if (result.isEmpty() && qstrcmp(context, "Widget") == 0)
            const_cast<RecordingTranslator *>(this)->misses << QString::fromUtf8(source);
        return result;
    }
};

// Renders the icon at the buttons' 24x24 icon size and converts it to one pixel format. Two images
// then compare by their pixels alone, not by whichever format the pixmap happened to have.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Renders an image file in the same way, loading it through QIcon so that it is scaled exactly
// like a button's icon.
QImage fileImage(const QString &path)
{
    return QIcon(path).pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Every test slot builds its own Widget on the stack, so each starts from the window's initial
// state.
class tst_Widget : public QObject
{
    Q_OBJECT

private slots:
    void objectsAndParents_data();
    void objectsAndParents();
    void geometry_data();
    void geometry();
    void windowFrame();
    void startsOnLinkPage();
    void titleBarAndBody();
    void initialTexts_data();
    void initialTexts();

    void hoverIcons_data();
    void hoverIcons();
    void logoReturnsToLinkPage();
    void escapeClosesOverlay_data();
    void escapeClosesOverlay();
    void overlayHoldsFocus_data();
    void overlayHoldsFocus();
    void questionDefaultsToNo();
    void accessibleTree_data();
    void accessibleTree();
    void progressValueEvents();
    void dragging();
    void minimizeAndClose();

private:
    // The overlays have widgets of the same names (label_hint); the form's
    // own widgets all live under the window's two rows.
    static QList<QWidget *> formWidgets(const Widget &w, const QString &name)
    {
        // Each row is added when it carries the name itself, because findChildren searches only
        // below its root. Matches come from the title bar first, then from the stack.
        QList<QWidget *> found;
        for (QWidget *row : { w.findChild<QWidget *>(QStringLiteral("headWidget")),
                 w.findChild<QWidget *>(QStringLiteral("centerStackedWidget")) }) {
            if (row->objectName() == name)
                found << row;
            found << row->findChildren<QWidget *>(name);
        }
        return found;
    }

    // Returns null unless exactly one form widget has the name. qobject_cast also returns null
    // when that widget is not a T, so a wrong class fails the caller's next check instead of being
    // used as another type.
    template <typename T = QWidget> static T *child(const Widget &w, const char *name)
    {
        const QList<QWidget *> found = formWidgets(w, QLatin1String(name));
        return found.size() == 1 ? qobject_cast<T *>(found.first()) : nullptr;
    }
};

void tst_Widget::objectsAndParents_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");

    // Each row gives an object name, the class name the meta-object reports, and the parent's
    // object name.
    const struct
    {
        const char *name, *cls, *parent;
    } rows[] = {
        { "headWidget", "QWidget", "Widget" },
        { "label_logo", "QLabel", "headWidget" },
        { "button_help", "QPushButton", "headWidget" },
        { "button_minimize", "QPushButton", "headWidget" },
        { "button_close", "QPushButton", "headWidget" },
        { "comboBox_language", "QComboBox", "headWidget" },
        { "centerStackedWidget", "QStackedWidget", "Widget" },
        { "page_link", "QWidget", "centerStackedWidget" },
        { "button_link", "QPushButton", "page_link" },
        { "label_hint", "QLabel", "page_link" },
        { "label_welcom", "QLabel", "page_link" },
        { "page_update", "QWidget", "centerStackedWidget" },
        { "childstackedWidget", "QStackedWidget", "page_update" },
        { "page_updateReady", "QWidget", "childstackedWidget" },
        { "button_update", "QPushButton", "page_updateReady" },
        { "textEdit_contect", "QTextEdit", "page_updateReady" },
        { "label_SN", "QLabel", "page_updateReady" },
        { "label_model", "QLabel", "page_updateReady" },
        { "label_nowVer", "QLabel", "page_updateReady" },
        { "label_newVer", "QLabel", "page_updateReady" },
        { "page_updatefinished", "QWidget", "childstackedWidget" },
        { "label_model_F", "QLabel", "page_updatefinished" },
        { "label_SN_F", "QLabel", "page_updatefinished" },
        { "label_newVer_F", "QLabel", "page_updatefinished" },
        { "button_update_F", "QPushButton", "page_updatefinished" },
        { "label_model_img", "QLabel", "page_update" },
        { "page_updating", "QWidget", "centerStackedWidget" },
        { "progressBar", "QProgressBar", "page_updating" },
        { "label_progress", "QLabel", "page_updating" },
        { "label_gif", "QLabel", "page_updating" },
    };
    // Rows are named after the object, so a failing row identifies the widget.
    for (const auto &r : rows)
        QTest::newRow(r.name) << r.name << r.cls << r.parent;
}

void tst_Widget::objectsAndParents()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);

    // The window's own object name is the parent name expected for the two rows.
    Widget w;
    QCOMPARE(w.objectName(), QStringLiteral("Widget"));
    const QList<QWidget *> found = formWidgets(w, name);
    // A second widget with the same name under the rows makes this fail.
    QCOMPARE(found.size(), 1);
    QWidget *widget = found.first();
    // metaObject reports the most derived class, so a subclass does not match the table.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QWidget *parent = widget->parentWidget();
    // Stacked pages sit inside the stack's private container.
    if (parent && parent->objectName() == QLatin1String("qt_stackwidget"))
        parent = parent->parentWidget();
    QVERIFY(parent);
    QCOMPARE(parent->objectName(), parentName);
}

void tst_Widget::geometry_data()
{
    // Rects are in parent coordinates. For example, childstackedWidget at x 480 with width 480
    // fills the right half of the 960-wide update page.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("label_logo") << "label_logo" << QRect(20, 13, 78, 14);
    QTest::newRow("button_help") << "button_help" << QRect(844, 8, 24, 24);
    QTest::newRow("button_minimize") << "button_minimize" << QRect(888, 8, 24, 24);
    QTest::newRow("button_close") << "button_close" << QRect(932, 8, 24, 24);
    QTest::newRow("comboBox_language") << "comboBox_language" << QRect(744, 8, 80, 24);
    QTest::newRow("button_link") << "button_link" << QRect(630, 310, 160, 46);
    QTest::newRow("label_hint") << "label_hint" << QRect(460, 230, 500, 51);
    QTest::newRow("label_welcom") << "label_welcom" << QRect(620, 140, 180, 32);
    QTest::newRow("childstackedWidget") << "childstackedWidget" << QRect(480, 0, 480, 500);
    QTest::newRow("button_update") << "button_update" << QRect(80, 370, 160, 46);
    QTest::newRow("textEdit_contect") << "textEdit_contect" << QRect(80, 230, 320, 120);
    QTest::newRow("label_SN") << "label_SN" << QRect(80, 100, 320, 25);
    QTest::newRow("label_model") << "label_model" << QRect(80, 70, 320, 25);
    QTest::newRow("label_nowVer") << "label_nowVer" << QRect(80, 150, 320, 25);
    QTest::newRow("label_newVer") << "label_newVer" << QRect(80, 180, 320, 25);
    QTest::newRow("label_model_F") << "label_model_F" << QRect(80, 170, 320, 25);
    QTest::newRow("label_SN_F") << "label_SN_F" << QRect(80, 200, 320, 25);
    QTest::newRow("label_newVer_F") << "label_newVer_F" << QRect(80, 270, 320, 25);
    QTest::newRow("button_update_F") << "button_update_F" << QRect(80, 330, 160, 46);
    QTest::newRow("label_model_img") << "label_model_img" << QRect(180, 45, 260, 370);
    QTest::newRow("progressBar") << "progressBar" << QRect(370, 180, 220, 20);
    QTest::newRow("label_progress") << "label_progress" << QRect(319, 240, 321, 25);
    QTest::newRow("label_gif") << "label_gif" << QRect(440, 130, 80, 80);
}

void tst_Widget::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    Widget w;
    // The window is shown and exposed first, so the layouts and stacks have given every widget its
    // final geometry.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QList<QWidget *> found = formWidgets(w, name);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->geometry(), rect);
}

void tst_Widget::windowFrame()
{
    Widget w;
    // Equal minimum and maximum sizes fix the window at 960x540: the 40-pixel title bar plus the
    // 500-pixel body.
    QCOMPARE(w.size(), QSize(960, 540));
    QCOMPARE(w.minimumSize(), QSize(960, 540));
    QCOMPARE(w.maximumSize(), QSize(960, 540));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    // Frameless, but task switchers and screen readers still name it.
    QCOMPARE(w.windowTitle(), QStringLiteral("镜头固件升级"));
    QCOMPARE(w.layoutDirection(), Qt::LeftToRight);

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(child(w, "headWidget")->geometry(), QRect(0, 0, 960, 40));
    QCOMPARE(child(w, "centerStackedWidget")->geometry(), QRect(0, 40, 960, 500));

    // The overlays exist, hidden, beneath the title bar.
    auto *guide = w.findChild<UpdateGuideWidget *>();
    auto *warning = w.findChild<WarningWidget *>();
    QVERIFY(guide && warning);
    QCOMPARE(guide->parentWidget(), &w);
    QCOMPARE(warning->parentWidget(), &w);
    QVERIFY(!guide->isVisible());
    QVERIFY(!warning->isVisible());
    // Topmost child widget (the window also owns non-widget children).
    QWidget *topmost = nullptr;
    // children() lists widgets from bottom to top in stacking order, so the last widget child is
    // drawn over its siblings. That child must be the title bar, so the overlays pass beneath it.
    for (QObject *object : w.children()) {
        if (object->isWidgetType())
            topmost = static_cast<QWidget *>(object);
    }
    QCOMPARE(topmost, child(w, "headWidget"));

    // The button with the keyboard focus is drawn with a mark, the pill
    // buttons and the icon-only ones alike.
    w.activateWindow();
    // hasFocus reports true only in the active window, so activation is awaited before any focus
    // is checked.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    for (const char *name : { "button_link", "button_help", "button_close" }) {
        auto *button = child<QPushButton>(w, name);
        // The other button is button_minimize, or button_link when the tested name is
        // button_minimize, since qstrcmp returns nonzero for different names. Focusing it first
        // gives an unfocused image of the tested button to compare against.
        QWidget *other
            = child<QPushButton>(w, qstrcmp(name, "button_minimize") ? "button_minimize" : "button_link");
        other->setFocus(Qt::TabFocusReason);
        // QTRY_ is used because the focus change can be applied through the event loop.
        QTRY_VERIFY(other->hasFocus());
        const QImage plain = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QVERIFY2(button->grab().toImage() != plain, name);
    }
}

void tst_Widget::startsOnLinkPage()
{
    Widget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *center = child<QStackedWidget>(w, "centerStackedWidget");
    auto *sub = child<QStackedWidget>(w, "childstackedWidget");
    // Page order in the stacks is fixed: link, update and updating in the centre, and ready then
    // finished inside the update page.
    QCOMPARE(center->count(), 3);
    QCOMPARE(center->widget(0), child(w, "page_link"));
    QCOMPARE(center->widget(1), child(w, "page_update"));
    QCOMPARE(center->widget(2), child(w, "page_updating"));
    QCOMPARE(center->currentWidget(), child(w, "page_link"));
    QCOMPARE(sub->count(), 2);
    QCOMPARE(sub->widget(0), child(w, "page_updateReady"));
    QCOMPARE(sub->widget(1), child(w, "page_updatefinished"));
    QCOMPARE(sub->currentIndex(), 0);

    QVERIFY(!child(w, "comboBox_language")->isVisible());
    QCOMPARE(child<QComboBox>(w, "comboBox_language")->count(), 0);
    QVERIFY(child(w, "button_help")->isVisible());
    // The keyboard starts on the page's main action.
    QCOMPARE(w.focusWidget(), child(w, "button_link"));

    // The busy indicator waits, stopped, in its hidden container.
    QLabel *gif = child<QLabel>(w, "label_gif");
    QVERIFY(gif->isHidden());
    // The spinner lives under label_gif, not under the form rows, so it is searched for below the
    // label.
    auto *spinner = gif->findChild<SpotFoldCircle *>();
    QVERIFY(spinner);
    QCOMPARE(spinner->size(), QSize(80, 80));

    auto *bar = child<QProgressBar>(w, "progressBar");
    QCOMPARE(bar->value(), 0);
    QVERIFY(!bar->isTextVisible());

    // The background picture lies beneath every other widget of the link page.
    QWidget *page = child(w, "page_link");
    // children().first() is the bottom of the page's stacking order. If that child is not a label,
    // background is null and the next check fails.
    auto *background = qobject_cast<QLabel *>(page->children().first());
    QVERIFY(background);
    QCOMPARE(background->geometry(), QRect(0, 0, 960, 500));
    // A null pixmap means no picture was set or its resource failed to load.
    QVERIFY(!background->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!child<QLabel>(w, "label_logo")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!child<QLabel>(w, "label_welcom")->pixmap(Qt::ReturnByValue).isNull());

    auto *notes = child<QTextEdit>(w, "textEdit_contect");
    QVERIFY(notes->isReadOnly());
    // With no interaction and no scroll bars, the notes can be read but not selected, scrolled or
    // edited.
    QCOMPARE(notes->textInteractionFlags(), Qt::NoTextInteraction);
    QCOMPARE(notes->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(notes->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void tst_Widget::titleBarAndBody()
{
    Widget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *center = child<QStackedWidget>(w, "centerStackedWidget");
    // Colours are compared exactly, so any text, icon or overlay drawn over a sample point fails
    // the check.
    const QColor black(0x00, 0x00, 0x00);
    const QColor body(0x1F, 0x21, 0x21);

    // Sample points clear of the logo, the buttons and every text.
    const QList<QPoint> titleBar = { { 5, 2 }, { 400, 20 }, { 700, 37 }, { 957, 3 } };
    // Body points are given in body coordinates and shifted down by the 40-pixel title bar when
    // sampled. For example, (300, 480) is read at window pixel (300, 520).
    const QList<QPoint> bodyFree = { { 5, 5 }, { 300, 480 }, { 955, 495 } };

    // Both non-link pages show the same plain body colour.
    for (QWidget *page : { child(w, "page_update"), child(w, "page_updating") }) {
        center->setCurrentWidget(page);
        // grab renders the whole window at 960x540, independent of what is on screen.
        const QImage shot = w.grab().toImage();
        QCOMPARE(shot.size(), QSize(960, 540));
        for (const QPoint &p : titleBar)
            QCOMPARE(shot.pixelColor(p), black);
        for (const QPoint &p : bodyFree)
            QCOMPARE(shot.pixelColor(p + QPoint(0, 40)), body);
    }

    // The link page shows its background picture; the title bar stays black.
    center->setCurrentWidget(child(w, "page_link"));
    const QImage shot = w.grab().toImage();
    for (const QPoint &p : titleBar)
        QCOMPARE(shot.pixelColor(p), black);
    const QImage picture(QStringLiteral(":/res/main.png"));
    // The picture is expected unscaled at the page's origin, so window pixel (250, 290) must equal
    // picture pixel (250, 250).
    QCOMPARE(shot.pixelColor(250, 250 + 40), picture.pixelColor(250, 250));
}

void tst_Widget::initialTexts_data()
{
    // qm is the resource path of a compiled translation.
    QTest::addColumn<QString>("qm");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("title");
    // Accessible name and tooltip of each icon-only button: help, minimize,
    // close, then the guide's previous, next and its four page dots.
    QTest::addColumn<QStringList>("buttonNames");
    // button_link, label_hint, button_update, label_SN, label_SN_F, label_model,
    // label_model_F, label_nowVer, label_newVer, label_newVer_F,
    // button_update_F, label_progress
    QTest::newRow("Chinese") << ":/Chinese.qm"
                             << QStringList { "开始连接", "请将设备通过USB连接到电脑中", "更新最新固件",
                                    "序列号：", "序列号：", "产品型号：", "产品型号：", "当前版本：",
                                    "最新版本：", "当前镜头版本：", "已是最新固件", "正在更新：00.0%" }
                             << "镜头固件升级"
                             << QStringList { "帮助", "最小化", "关闭", "上一页", "下一页", "第1页", "第2页",
                                    "第3页", "第4页" };
    QTest::newRow("English") << ":/English.qm"
                             << QStringList { "Connect", "Connect the device to your computer via USB",
                                    "Update", "Serial number:", "Serial number:", "Product model:",
                                    "Product model:", "Current version:", "Latest Version:",
                                    "Current lens version:", "Is the latest", "Upadting : 00.0%" }
                             << "Lens Firmware Updater"
                             << QStringList { "Help", "Minimize", "Close", "Previous page", "Next page",
                                    "Page 1", "Page 2", "Page 3", "Page 4" };
}

void tst_Widget::initialTexts()
{
    QFETCH(QString, qm);
    QFETCH(QStringList, texts);
    QFETCH(QString, title);
    QFETCH(QStringList, buttonNames);

    // The translator is installed only while the Widget is being built, so every text set in the
    // constructor passes through it. Removing it before the stack object is destroyed keeps it off
    // the application's list for later tests.
    RecordingTranslator translator;
    QVERIFY(translator.load(qm));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    Widget w;
    QCoreApplication::removeTranslator(&translator);
    // Every text of the form, the release-notes document among them, was
    // found in the translation.
    QVERIFY2(translator.misses.isEmpty(), qPrintable(translator.misses.join(QLatin1String(" | "))));

    const char *const buttons[] = { "button_link", "button_update", "button_update_F" };
    const char *const labels[] = { "label_hint", "label_SN", "label_SN_F", "label_model", "label_model_F",
        "label_nowVer", "label_newVer", "label_newVer_F" };
    // texts follows the column's order. button_link, label_hint and button_update come first, then
    // seven labels from label_SN at index 3 to label_newVer_F at 9, the finished button at 10 and
    // the progress label at 11.
    QCOMPARE(child<QPushButton>(w, buttons[0])->text(), texts[0]);
    QCOMPARE(child<QLabel>(w, labels[0])->text(), texts[1]);
    QCOMPARE(child<QPushButton>(w, buttons[1])->text(), texts[2]);
    // i runs over labels[1] to labels[7]. texts[2 + i] maps label_SN (i = 1) to texts[3] and
    // label_newVer_F (i = 7) to texts[9].
    for (int i = 1; i < 8; ++i)
        QCOMPARE(child<QLabel>(w, labels[i])->text(), texts[2 + i]);
    QCOMPARE(child<QPushButton>(w, buttons[2])->text(), texts[10]);
    QCOMPARE(child<QLabel>(w, "label_progress")->text(), texts[11]);

    // Picture labels and icon-only buttons are expected to carry no text.
    for (const char *empty : { "label_logo", "label_welcom", "label_model_img", "label_gif" })
        QVERIFY2(child<QLabel>(w, empty)->text().isEmpty(), empty);
    for (const char *empty : { "button_help", "button_minimize", "button_close" })
        QVERIFY2(child<QPushButton>(w, empty)->text().isEmpty(), empty);

    QCOMPARE(w.windowTitle(), title);
    // Buttons that show only a picture are named for screen readers and
    // explain themselves under the mouse.
    auto *guide = w.findChild<UpdateGuideWidget *>();
    QVERIFY(guide);
    // The guide's buttons are searched for under the guide, since formWidgets looks only in the
    // form's two rows. A missing button stays null and fails the QVERIFY2 in the loop below.
    const QList<QPushButton *> iconButtons { child<QPushButton>(w, "button_help"),
        child<QPushButton>(w, "button_minimize"), child<QPushButton>(w, "button_close"),
        guide->findChild<QPushButton *>(QStringLiteral("button_front")),
        guide->findChild<QPushButton *>(QStringLiteral("button_next")),
        guide->findChild<QPushButton *>(QStringLiteral("button0")),
        guide->findChild<QPushButton *>(QStringLiteral("button1")),
        guide->findChild<QPushButton *>(QStringLiteral("button2")),
        guide->findChild<QPushButton *>(QStringLiteral("button3")) };
    // Keeps the button list and the row's names in step, nine entries each.
    QCOMPARE(iconButtons.size(), buttonNames.size());
    for (int i = 0; i < iconButtons.size(); ++i) {
        QVERIFY2(iconButtons[i], qPrintable(buttonNames[i]));
        QVERIFY2(iconButtons[i]->text().isEmpty(), qPrintable(iconButtons[i]->objectName()));
        QCOMPARE(iconButtons[i]->accessibleName(), buttonNames[i]);
        QCOMPARE(iconButtons[i]->toolTip(), buttonNames[i]);
    }
    // No other button of the window and its overlays is without a name.
    for (QPushButton *button : w.findChildren<QPushButton *>()) {
        QVERIFY2(!button->text().isEmpty() || !button->accessibleName().isEmpty(),
            qPrintable(button->objectName()));
    }

    // An empty document in the form's font.
    auto *notes = child<QTextEdit>(w, "textEdit_contect");
    QVERIFY(notes->toPlainText().isEmpty());
    // The HTML of an empty QTextEdit carries the document's default font in its body style. This
    // checks the font family and the 10pt size set on the notes.
    QVERIFY(notes->toHtml().contains(QStringLiteral("font-family:'微软雅黑'; font-size:10pt")));
}

void tst_Widget::hoverIcons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QString>("lit");
    QTest::newRow("help") << "button_help"
                          << ":/res/help-g.png"
                          << ":/res/help-light-g.png";
    QTest::newRow("minimize") << "button_minimize"
                              << ":/res/minimize.png"
                              << ":/res/minimize-light.png";
    QTest::newRow("close") << "button_close"
                           << ":/res/close.png"
                           << ":/res/close-light.png";
}

void tst_Widget::hoverIcons()
{
    QFETCH(QString, button);
    QFETCH(QString, rest);
    QFETCH(QString, lit);
    // Guards the test itself: if both files rendered alike, the later comparisons could not tell
    // the hover state from the rest state.
    QVERIFY(fileImage(rest) != fileImage(lit));

    Widget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *b = child<QPushButton>(w, qPrintable(button));
    QCOMPARE(b->iconSize(), QSize(24, 24));
    QCOMPARE(iconImage(b->icon()), fileImage(rest));

    // Enter and Leave are sent straight to the button, so the result does not depend on where the
    // real pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(b, &enter);
    QCOMPARE(iconImage(b->icon()), fileImage(lit));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(b, &leave);
    QCOMPARE(iconImage(b->icon()), fileImage(rest));
}

void tst_Widget::logoReturnsToLinkPage()
{
    Widget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *center = child<QStackedWidget>(w, "centerStackedWidget");
    auto *help = child<QPushButton>(w, "button_help");
    auto *warning = w.findChild<WarningWidget *>();
    auto *guide = w.findChild<UpdateGuideWidget *>();

    QSignalSpy clicked(help, &QPushButton::clicked);
    // Before each press, the loop moves the window away from its start: updating page, help
    // checked and hidden, and both overlays shown. Both mouse buttons must reset all of that.
    for (Qt::MouseButton button : { Qt::LeftButton, Qt::RightButton }) {
        center->setCurrentWidget(child(w, "page_updating"));
        help->setChecked(true);
        help->hide();
        warning->show();
        guide->show();

        // The reset must already have happened on the press, so it is checked before the release
        // is sent.
        QTest::mousePress(child(w, "label_logo"), button, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(center->currentWidget(), child(w, "page_link"));
        QVERIFY(!help->isChecked());
        QVERIFY(help->isVisible());
        QVERIFY(!warning->isVisible());
        QVERIFY(!guide->isVisible());
        QTest::mouseRelease(child(w, "label_logo"), button, Qt::NoModifier, QPoint(5, 5));
    }
    // Unchecking help during the reset must not count as a click, and setChecked never emits
    // clicked.
    QCOMPARE(clicked.count(), 0);
}

void tst_Widget::escapeClosesOverlay_data()
{
    QTest::addColumn<QString>("opener");
    QTest::newRow("help guide, opened by the help button") << "button_help";
    QTest::newRow("no-device warning, opened by the connect button") << "button_link";
}

void tst_Widget::escapeClosesOverlay()
{
    QFETCH(QString, opener);
    // Lens volumes other programs mount on this machine are not looked at.
    Widget::Workers workers;
    // UdiskDevice gets its volumes from the function it is given, which here always returns an
    // empty list. The connect button then opens the no-device warning.
    workers.udisk = new UdiskDevice([] { return QList<UdiskDevice::Volume>(); });
    Widget w(workers);
    w.show();
    // Makes this the active window, so key clicks sent to it are handled as focused input.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto *help = child<QPushButton>(w, "button_help");
    const bool guide = opener == QLatin1String("button_help");
    QWidget *overlay = guide ? static_cast<QWidget *>(w.findChild<UpdateGuideWidget *>())
                             : static_cast<QWidget *>(w.findChild<WarningWidget *>());
    const QPoint home = child(w, "centerStackedWidget")->pos();
    // An open overlay sits exactly over the body, and a closed one sits one body height (500
    // pixels) higher. With the body at (0, 40), that is (0, -460).
    const QPoint above = home - QPoint(0, 500);

    QTest::mouseClick(child(w, opener.toLatin1().constData()), Qt::LeftButton);
    // QTRY_ waits for the slide to end at the body's position.
    QTRY_COMPARE(overlay->pos(), home);
    // Only the guide checks the help button. The warning hides that button instead.
    QCOMPARE(help->isChecked(), guide);
    QCOMPARE(help->isHidden(), !guide);

    QTest::keyClick(&w, Qt::Key_Escape);
    QTRY_COMPARE(overlay->pos(), above);
    QVERIFY(!help->isChecked());
    QVERIFY(help->isVisible());
    QCOMPARE(child<QStackedWidget>(w, "centerStackedWidget")->currentWidget(), child(w, "page_link"));

    // A second Escape, with nothing open, opens nothing.
    QTest::keyClick(&w, Qt::Key_Escape);
    // Waits one full slide plus 100 ms, so any animation the second Escape had started would have
    // finished before the position is read.
    QTest::qWait(OverlaySlide::DurationMs + 100);
    QCOMPARE(overlay->pos(), above);
    QVERIFY(!help->isChecked());
}

void tst_Widget::overlayHoldsFocus_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<int>("key");
    QTest::newRow("help guide, Return on the help button") << "button_help" << int(Qt::Key_Return);
    QTest::newRow("help guide, Space on the help button") << "button_help" << int(Qt::Key_Space);
    QTest::newRow("no-device warning, Enter on the connect button") << "button_link" << int(Qt::Key_Enter);
}

void tst_Widget::overlayHoldsFocus()
{
    QFETCH(QString, opener);
    QFETCH(int, key);
    Widget::Workers workers;
    // Uses an empty volume list again, so button_link opens the warning.
    workers.udisk = new UdiskDevice([] { return QList<UdiskDevice::Volume>(); });
    Widget w(workers);
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const bool guide = opener == QLatin1String("button_help");
    QWidget *overlay = guide ? static_cast<QWidget *>(w.findChild<UpdateGuideWidget *>())
                             : static_cast<QWidget *>(w.findChild<WarningWidget *>());
    QWidget *center = child(w, "centerStackedWidget");
    // isAncestorOf is false for a null widget, so this also fails when nothing has focus.
    auto inOverlay = [overlay] { return overlay->isAncestorOf(QApplication::focusWidget()); };

    QWidget *button = child(w, opener.toLatin1().constData());
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    // Qt::Key(key) turns the int column back into a key, so each row opens its overlay from the
    // keyboard.
    QTest::keyClick(button, Qt::Key(key));
    QTRY_COMPARE(overlay->pos(), center->pos());
    // The focus went into the overlay; nothing beneath takes it or a key.
    QTRY_VERIFY(inOverlay());
    QVERIFY(!center->isEnabled());
    // At each of sixteen Tab presses, the focus must stay outside the disabled body.
    for (int i = 0; i < 16; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(!center->isAncestorOf(focus), qPrintable(focus->objectName()));
        // Only buttons, which show where the focus is.
        QVERIFY2(qobject_cast<QPushButton *>(focus), qPrintable(focus->objectName()));
    }
    // The Tabs may leave the focus on a title-bar button. Further Tabs, at most 16, bring it back
    // into the overlay.
    for (int i = 0; i < 16 && !inOverlay(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(inOverlay());
    QSignalSpy pressed(child<QPushButton>(w, "button_link"), &QPushButton::pressed);
    // A key sent straight to a button of the disabled body must not press it.
    QTest::keyClick(child(w, "button_link"), Qt::Key_Space);
    QCOMPARE(pressed.count(), 0);

    // Gone, it takes no focus out of sight; the focus is back where it was.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(overlay->isHidden());
    QVERIFY(center->isEnabled());
    // QTRY_ waits until the opener has the focus again after the overlay hides.
    QTRY_COMPARE(QApplication::focusWidget(), button);
}

void tst_Widget::questionDefaultsToNo()
{
    Widget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The re-write and downgrade questions are asked the same way as this
    // one: Enter must answer No.
    QString defaultButton;
    // invokeMethod below blocks in the modal dialog, so this timer fires inside the dialog's own
    // event loop. It waits until a QMessageBox is the active modal widget, records the default
    // button's text and answers with Return.
    QTimer::singleShot(0, [&defaultButton] {
        QMessageBox *box = nullptr;
        // If no box appears within qWaitFor's default time, defaultButton stays empty and the
        // comparison below fails.
        if (!QTest::qWaitFor(
                [&box] { return (box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())); }))
            return;
        if (box->defaultButton())
            defaultButton = box->defaultButton()->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    // The slot is called by name through the meta-object, with English as the newly chosen
    // language.
    QMetaObject::invokeMethod(&w, "comboBox_language_currentTextChanged", Q_ARG(QString, QStringLiteral("English")));
    // The expected text comes from the No button of a fresh QMessageBox, so the check holds
    // whatever language Qt's own button texts are shown in.
    QCOMPARE(defaultButton, QMessageBox(QMessageBox::Question, QString(), QString(), QMessageBox::No).button(QMessageBox::No)->text());
    // No: the window stays.
    QVERIFY(w.isVisible());
}

namespace {

// Every interface under `root`, by object name (the first of each name).
void walk(QAccessibleInterface *root, QHash<QString, QAccessibleInterface *> &found, QStringList &shownInHidden,
    bool parentInvisible = false)
{
    // Walks depth first. found keeps the first interface reached for each name, so a name repeated
    // in the overlays maps to whichever comes first in child order.
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        if (!child)
            continue;
        // shownInHidden collects children that report themselves visible below an invisible
        // ancestor, by object name or, when unnamed, by role number.
        const bool invisible = child->state().invisible;
        const QString name = child->object() ? child->object()->objectName() : QString();
        if (parentInvisible && !invisible)
            shownInHidden << (name.isEmpty() ? QString::number(child->role()) : name);
        if (!name.isEmpty() && !found.contains(name))
            found.insert(name, child);
        // Invisibility is passed down, so every descendant of a hidden part is checked, not only
        // its direct children.
        walk(child, found, shownInHidden, parentInvisible || invisible);
    }
}

// Kept at file scope because installUpdateHandler takes a plain function pointer. A lambda without
// captures converts to one but cannot reach local variables. Each entry holds the object and the
// integer value of one ValueChanged event.
QList<QPair<QObject *, int>> g_valueEvents;

} // namespace

void tst_Widget::accessibleTree_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("the window, a frame") << "Widget" << int(QAccessible::Window) << "镜头固件升级";
    QTest::newRow("release notes") << "textEdit_contect" << int(QAccessible::EditableText) << "更新说明";
    QTest::newRow("progress bar") << "progressBar" << int(QAccessible::ProgressBar) << "更新进度";
    QTest::newRow("lens picture") << "label_model_img" << int(QAccessible::StaticText) << "镜头图片";
    QTest::newRow("help button, a toggle") << "button_help" << int(QAccessible::CheckBox) << "帮助";
    QTest::newRow("close button") << "button_close" << int(QAccessible::Button) << "关闭";
    QTest::newRow("connect button") << "button_link" << int(QAccessible::Button) << "开始连接";
    // An empty expected name means the name is not checked for this row.
    QTest::newRow("language box, hidden, without a list") << "comboBox_language" << int(QAccessible::ComboBox)
                                                          << "";
}

void tst_Widget::accessibleTree()
{
    QFETCH(QString, part);
    QFETCH(int, role);
    QFETCH(QString, name);
    Widget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&w);
    QVERIFY(window);
    QHash<QString, QAccessibleInterface *> found;
    QStringList shownInHidden;
    // walk visits only children, so the window is added under its own name first.
    found.insert(w.objectName(), window);
    walk(window, found, shownInHidden);
    // Nothing inside a hidden part says it is showing.
    QVERIFY2(shownInHidden.isEmpty(), qPrintable(shownInHidden.join(QLatin1Char(' '))));

    QAccessibleInterface *iface = found.value(part);
    QVERIFY2(iface, qPrintable(part));
    QCOMPARE(int(iface->role()), role);
    if (!name.isEmpty())
        QCOMPARE(iface->text(QAccessible::Name), name);
    // A hidden combo box must report itself invisible and expose no popup list.
    if (iface->role() == QAccessible::ComboBox) {
        QVERIFY(iface->state().invisible);
        QCOMPARE(iface->childCount(), 0);
    }
}

void tst_Widget::progressValueEvents()
{
    Widget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Run with the bridge on (cmake/with-a11y-bridge.sh), it switches on soon.
    if (qEnvironmentVariableIsSet("LENS_A11Y_BRIDGE"))
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 20000);
    auto *bar = child<QProgressBar>(w, "progressBar");
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(iface && iface->valueInterface());
    // Cleared first because the list is shared at file scope.
    g_valueEvents.clear();
    QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
        if (event->type() == QAccessible::ValueChanged)
            g_valueEvents.append(
                { event->object(), static_cast<QAccessibleValueChangeEvent *>(event)->value().toInt() });
    });
    // 12.4 and 12.6 both show as 12, so the second call must raise no event. 57.0 then raises one,
    // which gives exactly the two expected entries.
    for (float percent : { 12.4f, 12.6f, 57.0f })
        QMetaObject::invokeMethod(&w, "onLensUpdateProcessFunc", Q_ARG(float, percent));
    // The handler is removed before the checks, so later accessibility updates are not recorded.
    QAccessible::installUpdateHandler(nullptr);

    // A bar to read, not to move.
    QCOMPARE(iface->valueInterface()->currentValue().toInt(), 57);
    // A missing action interface counts as having no actions.
    const QStringList actions = iface->actionInterface() ? iface->actionInterface()->actionNames() : QStringList();
    QVERIFY(!actions.contains(QAccessibleActionInterface::increaseAction()));
    QVERIFY(!actions.contains(QAccessibleActionInterface::decreaseAction()));

    // Events reach a handler only where the platform has a screen reader
    // bridge switched on (not offscreen).
    if (!QAccessible::isActive())
        QSKIP("accessibility is not active on this platform: value events not seen");
    // Each new value once, as the bar shows it.
    const QList<QPair<QObject *, int>> expected { { bar, 12 }, { bar, 57 } };
    QCOMPARE(g_valueEvents, expected);
}

void tst_Widget::dragging()
{
    Widget w;
    w.move(100, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Mouse events sent to a child travel up to the window unless the child
    // takes them, as a real press would.
    auto send = [](QWidget *target, QEvent::Type type, QPoint local, Qt::MouseButton button,
                    Qt::MouseButtons buttons) {
        // The global position is mapped from the target, so local and global positions agree as
        // they would in a real event.
        QMouseEvent e(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    };
    // Returns how far the window moved. It presses at (10, 10), moves by (30, 20) while the button
    // is held, releases, then moves by (80, 80) with no button held, which must add nothing.
    auto drag = [&](QWidget *target, Qt::MouseButton button) {
        const QPoint start = w.pos();
        const QPoint at(10, 10);
        send(target, QEvent::MouseButtonPress, at, button, button);
        send(target, QEvent::MouseMove, at + QPoint(30, 20), Qt::NoButton, button);
        send(target, QEvent::MouseButtonRelease, at + QPoint(30, 20), button, Qt::NoButton);
        // After the release, moving no longer drags.
        send(target, QEvent::MouseMove, at + QPoint(80, 80), Qt::NoButton, Qt::NoButton);
        return w.pos() - start;
    };

    // The hint label, the link page and the title bar pass the press on to the window, so the
    // window follows the full (30, 20).
    QCOMPARE(drag(child(w, "label_hint"), Qt::LeftButton), QPoint(30, 20));
    QCOMPARE(drag(child(w, "page_link"), Qt::LeftButton), QPoint(30, 20));
    QCOMPARE(drag(child(w, "headWidget"), Qt::LeftButton), QPoint(30, 20));
    // Only the left button drags.
    QCOMPARE(drag(child(w, "page_link"), Qt::RightButton), QPoint(0, 0));
    // The connect button takes the press itself, and the logo acts on presses (as the logo test
    // shows), so neither moves the window.
    QCOMPARE(drag(child(w, "button_link"), Qt::LeftButton), QPoint(0, 0));
    QCOMPARE(drag(child(w, "label_logo"), Qt::LeftButton), QPoint(0, 0));
}

void tst_Widget::minimizeAndClose()
{
    Widget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(child(w, "button_minimize"), Qt::LeftButton);
    // QTRY_ is used because the window state changes only once the platform acts on the request.
    QTRY_VERIFY(w.windowState() & Qt::WindowMinimized);

    // Restored first, so the close button is clicked on a normal, visible window.
    w.showNormal();
    QVERIFY(w.isVisible());
    QTest::mouseClick(child(w, "button_close"), Qt::LeftButton);
    // After the click the window must be hidden. w itself is destroyed when the test returns.
    QVERIFY(!w.isVisible());
}

// QTEST_MAIN creates a QApplication here, which the widgets need.
QTEST_MAIN(tst_Widget)

#include "tst_widget.moc"
