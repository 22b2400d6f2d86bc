/*
 * Drives the update guide widget through its five pages and checks what the user sees: the page
 * the animated stack shows, which arrows and page dots are visible, the picture on each button,
 * its texts under each translation, and its colours. init() gives each test a fresh guide that is
 * shown on screen, finds the animated stack by type and attaches a signal spy to its
 * animation-finished signal. Pages are turned by mouse clicks, programmatic clicks or keys.
 * waitForPage() blocks until the stack shows the page and the slide has finished, then clears the
 * spy for the next turn. Pictures are compared by rendering both icons to 32×32 images.
 */
#include "widgets/qanimationstackedwidget.h"
#include "widgets/updateguidewidget.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

namespace {

// Renders the icon at a fixed 32×32 size, so two icons can be compared pixel by pixel whatever
// their source files are.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(32, 32)).toImage();
}

// True when the button's icon renders to the same pixels as the named resource picture, e.g.
// shows(button, ":/res/dot-light.png") for a lit dot. initTestCase() first makes sure that the
// pictures of each pair compared this way really differ.
bool shows(QAbstractButton *button, const char *picture)
{
    return iconImage(button->icon()) == iconImage(QIcon(QString::fromLatin1(picture)));
}

// Looks for any UTF-16 unit in 0x3000–0x9FFF or 0xFF00–0xFFEF, so full-width punctuation counts as
// well as ideographs. texts() uses it to prove that an English text has no Chinese left in it.
bool hasHanCharacters(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

} // namespace

// QtTest runs these slots in the order they are declared, with init() before and cleanup() after
// each one. The private helpers all act on the guide made in init().
class TestUpdateGuideWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsOnHeadlinePage();
    void forwardFourTimes();
    void clickDuringSlideIsIgnored();
    void backToHeadlineHidesDots();
    void dotsNavigate();
    void dotOnHeadlinePageOnlyShowsArrows();
    void keysTurnPages_data();
    void keysTurnPages();
    void hover();
    void texts_data();
    void texts();
    void appearance();

private:
    // Finds a push button of the guide by its object name. Callers use the result without a check,
    // so the names must match the guide's object names.
    QPushButton *button(const char *name) const { return m_guide->findChild<QPushButton *>(name); }
    // Page dots serve pages 1 to 4 but are named from 0: dot(3) looks up "button2". Page 0 has no
    // dot.
    QPushButton *dot(int page) const
    {
        return button(QByteArray("button" + QByteArray::number(page - 1)).constData());
    }
    // A real mouse click at the button's centre. A hidden button cannot be clicked this way, so
    // tests that must reach a hidden button's slot call click() on the button instead.
    void click(const char *name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    void waitForPage(int page);
    void goTo(int page);
    void checkDots(int litPage);

    // Owned by the test: made in init() and deleted in cleanup() for each test function.
    UpdateGuideWidget *m_guide = nullptr;
    // Belongs to the guide: found in init() and gone with it.
    QAnimationStackedWidget *m_stack = nullptr;
    // Counts sStackedWidgetAnimationFinished. Because waitForPage() clears it after each turn, a
    // later wait() sees only the signals of a new slide.
    QSignalSpy *m_spy = nullptr;
};

void TestUpdateGuideWidget::initTestCase()
{
    // the checks below tell pictures apart by their pixels
    QVERIFY(iconImage(QIcon(":/res/dot.png")) != iconImage(QIcon(":/res/dot-light.png")));
    QVERIFY(iconImage(QIcon(":/res/next.png")) != iconImage(QIcon(":/res/next-hover.png")));
    QVERIFY(iconImage(QIcon(":/res/front.png")) != iconImage(QIcon(":/res/front-hover.png")));
}

void TestUpdateGuideWidget::init()
{
    // The guide has no parent, so it is shown as its own window. Waiting for exposure lets the
    // geometry and hover checks see a laid-out window.
    m_guide = new UpdateGuideWidget(nullptr);
    m_guide->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_guide));
    // findChild returns the first match, so the guide is expected to hold exactly one animated
    // stack.
    m_stack = m_guide->findChild<QAnimationStackedWidget *>();
    QVERIFY(m_stack);
    m_spy = new QSignalSpy(m_stack, &QAnimationStackedWidget::sStackedWidgetAnimationFinished);
}

void TestUpdateGuideWidget::cleanup()
{
    // The spy is deleted first, while the stack it is connected to still exists.
    delete m_spy;
    m_spy = nullptr;
    delete m_guide;
    m_guide = nullptr;
}

// A turn counts as done when the stack's current index equals the page and the finished signal has
// fired twice. If either is not met within 5 s, the test fails. Clearing the spy makes the next
// turn count from zero again.
void TestUpdateGuideWidget::waitForPage(int page)
{
    QTRY_COMPARE_WITH_TIMEOUT(m_stack->currentIndex(), page, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 2, 5000);
    m_spy->clear();
}

// Clicks the next arrow one page at a time and waits out each slide, because a click during a
// slide is ignored. From page 0, goTo(2) makes two turns; a target at or below the current page
// makes none.
void TestUpdateGuideWidget::goTo(int page)
{
    while (m_stack->currentIndex() < page) {
        const int next = m_stack->currentIndex() + 1;
        click("button_next");
        waitForPage(next);
    }
}

// Every dot must be visible and only the dot of litPage lit. For example, checkDots(2) wants
// dot-light on dot 2 and the plain dot on dots 1, 3 and 4. The failure message names the dot.
void TestUpdateGuideWidget::checkDots(int litPage)
{
    for (int p = 1; p <= 4; ++p) {
        QVERIFY(dot(p)->isVisible());
        QVERIFY2(shows(dot(p), p == litPage ? ":/res/dot-light.png" : ":/res/dot.png"),
            qPrintable(QStringLiteral("dot of page %1").arg(p)));
    }
}

void TestUpdateGuideWidget::startsOnHeadlinePage()
{
    // The guide opens on page 0 of five, and every page is the size of the stack.
    QCOMPARE(m_stack->count(), 5);
    QCOMPARE(m_stack->currentIndex(), 0);
    QCOMPARE(m_stack->parentWidget()->objectName(), QStringLiteral("stackedWidget"));
    QCOMPARE(m_stack->size(), QSize(711, 351));
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(m_stack->widget(i)->objectName(), QStringLiteral("page_%1").arg(i));
        QCOMPARE(m_stack->widget(i)->size(), QSize(711, 351));
    }
    QVERIFY(button("button_front")->isHidden());
    QVERIFY(button("button_next")->isVisible());
    // At rest the arrows show the "-hover" pictures; hover() shows that they switch to the plain
    // ones under the mouse.
    QVERIFY(shows(button("button_next"), ":/res/next-hover.png"));
    QVERIFY(shows(button("button_front"), ":/res/front-hover.png"));
    // The headline page shows no page dots.
    for (int p = 1; p <= 4; ++p)
        QVERIFY(dot(p)->isHidden());
}

void TestUpdateGuideWidget::forwardFourTimes()
{
    // Restarted at each click, so the elapsed time covers one slide only.
    QElapsedTimer clock;
    // On each turn the new page starts one stack width to the right and the previous arrow appears
    // at once. The slide lasts at least 295 ms from the click. Afterwards the new page sits at the
    // origin, the old page is hidden and the page's dot is lit. The next arrow stays shown on
    // pages 1 to 3 only.
    for (int page = 1; page <= 4; ++page) {
        clock.start();
        click("button_next");
        // the new page comes in from exactly one page width to the right
        QCOMPARE(m_stack->widget(page)->pos(), QPoint(711, 0));
        QVERIFY(button("button_front")->isVisible());
        waitForPage(page);
        QVERIFY(clock.elapsed() >= 295);
        QCOMPARE(m_stack->widget(page)->pos(), QPoint(0, 0));
        QVERIFY(m_stack->widget(page - 1)->isHidden());
        checkDots(page);
        QCOMPARE(button("button_next")->isVisible(), page < 4);
    }
    QVERIFY(shows(dot(4), ":/res/dot-light.png"));

    // nothing beyond the last page
    button("button_next")->click();
    // wait(600) returns false when no finished signal arrives within 600 ms, meaning no slide
    // started. The same idiom proves a no-op elsewhere in this file.
    QVERIFY(!m_spy->wait(600));
    QCOMPARE(m_stack->currentIndex(), 4);
}

void TestUpdateGuideWidget::clickDuringSlideIsIgnored()
{
    // The second click comes while the first slide is still running. Only page 1 is reached, no
    // further slide follows, and page 2 is never shown.
    click("button_next");
    click("button_next");
    waitForPage(1);
    QVERIFY(!m_spy->wait(600));
    QCOMPARE(m_stack->currentIndex(), 1);
    QVERIFY(m_stack->widget(2)->isHidden());
}

void TestUpdateGuideWidget::backToHeadlineHidesDots()
{
    // Back from page 2 to page 1 keeps both arrows. Back to page 0 hides the previous arrow as
    // soon as it is clicked, before the slide ends. After that all dots are hidden and unlit, and
    // page 0 sits at the origin.
    goTo(2);
    click("button_front");
    waitForPage(1);
    QVERIFY(button("button_front")->isVisible());
    checkDots(1);

    click("button_front");
    QVERIFY(button("button_front")->isHidden());
    QVERIFY(button("button_next")->isVisible());
    waitForPage(0);
    for (int p = 1; p <= 4; ++p) {
        QVERIFY(dot(p)->isHidden());
        QVERIFY(shows(dot(p), ":/res/dot.png"));
    }
    QVERIFY(m_stack->widget(0)->isVisible());
    QCOMPARE(m_stack->widget(0)->pos(), QPoint(0, 0));
}

void TestUpdateGuideWidget::dotsNavigate()
{
    // A dot jumps straight to its page in a single slide. From page 1, the dot of page 4 hides the
    // next arrow at once. Going back from page 4 to page 2 brings the page in from one width to
    // the left.
    goTo(1);
    click("button3");
    QVERIFY(button("button_next")->isHidden());
    waitForPage(4);
    checkDots(4);

    click("button1");
    QVERIFY(button("button_next")->isVisible());
    QCOMPARE(m_stack->widget(2)->pos(), QPoint(-711, 0)); // coming back from the left
    waitForPage(2);
    checkDots(2);

    // the lit dot of the shown page only shows the arrows
    click("button1");
    QVERIFY(!m_spy->wait(600));
    QCOMPARE(m_stack->currentIndex(), 2);
    QVERIFY(button("button_front")->isVisible());
    QVERIFY(button("button_next")->isVisible());

    click("button0");
    waitForPage(1);
    checkDots(1);
}

void TestUpdateGuideWidget::dotOnHeadlinePageOnlyShowsArrows()
{
    // hidden on page 0, but the slot may still be reached
    button("button2")->click();
    QVERIFY(!m_spy->wait(600));
    QCOMPARE(m_stack->currentIndex(), 0);
    QVERIFY(button("button_front")->isVisible());
    QVERIFY(button("button_next")->isVisible());
}

void TestUpdateGuideWidget::keysTurnPages_data()
{
    // Each row gives the page to start from, the button that gets the focus, the key, and the page
    // expected afterwards. Rows where "from" equals "to" expect no slide at all.
    QTest::addColumn<int>("from");
    // The guide's button with the focus, by name.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::newRow("Right on the next arrow") << 0 << "button_next" << int(Qt::Key_Right) << 1;
    QTest::newRow("Page Down") << 0 << "button_next" << int(Qt::Key_PageDown) << 1;
    QTest::newRow("Left on the previous arrow") << 2 << "button_front" << int(Qt::Key_Left) << 1;
    QTest::newRow("Page Up") << 2 << "button_next" << int(Qt::Key_PageUp) << 1;
    QTest::newRow("Right on a page dot turns, not moves the focus") << 1 << "button1" << int(Qt::Key_Right) << 2;
    QTest::newRow("Left on a page dot") << 3 << "button0" << int(Qt::Key_Left) << 2;
    QTest::newRow("Left on the headline page: nothing before it") << 0 << "button_next" << int(Qt::Key_Left) << 0;
    QTest::newRow("Right on the last page: nothing after it") << 4 << "button_front" << int(Qt::Key_Right) << 4;
    // Enter presses the focused button, as Space does.
    QTest::newRow("Enter on the next arrow") << 1 << "button_next" << int(Qt::Key_Return) << 2;
    QTest::newRow("keypad Enter on a page dot") << 1 << "button3" << int(Qt::Key_Enter) << 4;
}

void TestUpdateGuideWidget::keysTurnPages()
{
    // Key codes are stored as int in the data and turned back into Qt::Key for the click.
    // QPushButton answers Return and Enter only when it is default or auto-default, which is why
    // every button of the guide is made auto-default.
    QFETCH(int, from);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, to);
    // Enter is the window's matter (its buttons are made to answer it).
    for (QPushButton *b : m_guide->findChildren<QPushButton *>())
        b->setAutoDefault(true);
    goTo(from);
    // Key events go to the focus widget of the active window, so the guide is activated and the
    // focus is awaited before any key is sent.
    QApplication::setActiveWindow(m_guide);
    QVERIFY(QTest::qWaitForWindowActive(m_guide));
    QPushButton *focused = button(qPrintable(focus));
    focused->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(focused->hasFocus());

    // The key goes to whichever widget Qt reports as focused, so a focus that has moved elsewhere
    // is tested as it is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // No slide may start when the page cannot change, e.g. Left on page 0 or Right on page 4.
    if (to == from) {
        QVERIFY(!m_spy->wait(600));
    } else {
        waitForPage(to);
        // The focus stayed on its button, or on the guide when that went.
        QVERIFY(m_guide->isAncestorOf(QApplication::focusWidget()) || focused->isHidden());
    }
    QCOMPARE(m_stack->currentIndex(), to);
}

void TestUpdateGuideWidget::hover()
{
    // From page 2, Enter and Leave events are sent straight to the buttons, so their pictures can
    // be checked without moving the pointer.
    goTo(2);
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);

    QCoreApplication::sendEvent(dot(1), &enter);
    QVERIFY(shows(dot(1), ":/res/dot-light.png"));
    QCoreApplication::sendEvent(dot(1), &leave);
    QVERIFY(shows(dot(1), ":/res/dot.png"));

    // the dot of the shown page stays lit
    QCoreApplication::sendEvent(dot(2), &enter);
    QCoreApplication::sendEvent(dot(2), &leave);
    QVERIFY(shows(dot(2), ":/res/dot-light.png"));

    // When hovered, the next arrow shows next.png and at rest next-hover.png. The previous arrow
    // does the same with front.png and front-hover.png.
    QCoreApplication::sendEvent(button("button_next"), &enter);
    QVERIFY(shows(button("button_next"), ":/res/next.png"));
    QCoreApplication::sendEvent(button("button_next"), &leave);
    QVERIFY(shows(button("button_next"), ":/res/next-hover.png"));
    QCoreApplication::sendEvent(button("button_front"), &enter);
    QVERIFY(shows(button("button_front"), ":/res/front.png"));
    QCoreApplication::sendEvent(button("button_front"), &leave);
    QVERIFY(shows(button("button_front"), ":/res/front-hover.png"));

    // with the real mouse: onto a dot and off it again
    QTest::mouseMove(dot(4));
    QTRY_VERIFY_WITH_TIMEOUT(shows(dot(4), ":/res/dot-light.png"), 5000);
    // The point (20, 480) of the guide is expected to be off dot 4. Real mouse moves are delivered
    // through the event loop, hence QTRY with a 5 s limit.
    QTest::mouseMove(m_guide, QPoint(20, 480));
    QTRY_VERIFY_WITH_TIMEOUT(shows(dot(4), ":/res/dot.png"), 5000);
}

void TestUpdateGuideWidget::texts_data()
{
    // Each row names a .qm resource (empty means no translator) and the expected headline. It also
    // gives, for each of the four sections, lines that must appear whole in that section's text
    // edit.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QStringList>("sections"); // one line of each section, in order, '|' separated

    // Without a translator, the guide shows its source texts, which are in Chinese.
    QTest::newRow("untranslated")
        << QString() << QStringLiteral("固件升级步骤解析")
        << QStringList { QStringLiteral("一、升级前的注意事项|2、在固件升级过程中，请不要断开USB连接。"),
               QStringLiteral("二、升级前的准备工作|3、备好带有数据传输功能的USB数据线"),
               QStringLiteral("三、固件升级的5个步骤|5、检查升级后的版本。"),
               QStringLiteral("四、镜头固件升级操作|1、点击[开始连接]连接到镜头对比固件。|4、升级完成。") };
    QTest::newRow("Chinese")
        << QStringLiteral("Chinese") << QStringLiteral("固件升级步骤解析")
        << QStringList { QStringLiteral(
                             "一、升级前的注意事项|"
                             "4、一旦固件升级成功，之前的固件版本将被覆盖，无法恢复至原固件版本。"),
               QStringLiteral("二、升级前的准备工作|1、准备好需要进行固件升级的镜头。"),
               QStringLiteral("三、固件升级的5个步骤|3、通过USB数据线将镜头和电脑进行连接。"),
               QStringLiteral("四、镜头固件升级操作|3、点击[更新最新固件]"
                              "传输固件数据进度条将在升级时出现。（注意：升级时不要断开USB连接线）") };
    QTest::newRow("English")
        << QStringLiteral("English") << QStringLiteral("Firmware Update Steps Explanation")
        << QStringList { QStringLiteral(
                             "A.Precautions before updating|"
                             "1. Updating carries risks. If the update fails, the lens may not function "
                             "properly, so please read the update instructions carefully.|"
                             "2. During the firmware update process, do not disconnect the USB connection.|"
                             "3. The time required for the firmware update depends on the file size, so "
                             "please be patient.|"
                             "4. Once the firmware update is successful, the previous firmware version will "
                             "be replaced."),
               QStringLiteral(
                   "B.Preparations before updating|1. Prepare the lens that requires firmware update.|"
                   "2. Please ensure that the computer network is connected.|"
                   "3. Ready with the data transmission function of USB data cable"),
               QStringLiteral("C.Five steps to firmware update|1. Check the current firmware version.|"
                              "2. Confirm whether the lens is suitable for this firmware update.|"
                              "3. Connect the lens to the computer through the USB cable.|"
                              "4. Firmware update operation.|5. Check the update version."),
               QStringLiteral(
                   "D.Lens firmware update operation|1.Click[Connect]to connect to the lens contrast "
                   "firmware.|"
                   "2, If the firmware is the latest version, there is no need to update.|"
                   "3.Click[Update]transfer firmware data progress bar will appear during the update."
                   "(Note: Do not disconnect the USB cable when updating.)|"
                   "4. The update is complete.") };
}

void TestUpdateGuideWidget::texts()
{
    QFETCH(QString, language);
    QFETCH(QString, headline);
    QFETCH(QStringList, sections);

    // The translator is installed only while the guide is being constructed and is removed before
    // any check. So the texts must be set in the constructor and must stay afterwards.
    QTranslator translator;
    if (!language.isEmpty()) {
        // Loads ":/English.qm" or ":/Chinese.qm" from the resources; if the file is missing, the
        // row fails.
        QVERIFY(translator.load(QStringLiteral(":/%1.qm").arg(language)));
        QCoreApplication::installTranslator(&translator);
    }
    UpdateGuideWidget guide(nullptr);
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(guide.findChild<QLabel *>("label_headline")->text(), headline);
    for (int i = 0; i < 4; ++i) {
        const QString text
            = guide.findChild<QTextEdit *>(QStringLiteral("textEdit_%1").arg(i))->toPlainText();
        // Each expected line is matched whole against the plain text split at newlines. A section
        // line split over two paragraphs, or carrying extra characters, fails.
        const QStringList lines = text.split('\n');
        for (const QString &line : sections[i].split('|'))
            QVERIFY2(
                lines.contains(line), qPrintable(QStringLiteral("missing \"%1\" in\n%2").arg(line, text)));
        // In the English row, none of the four text edits may contain a Chinese character.
        if (language == "English")
            QVERIFY2(!hasHanCharacters(text), qPrintable(text));
    }
}

void TestUpdateGuideWidget::appearance()
{
    // Checks the look: a dark window background, read-only text edits with no selection, a fixed
    // 20-pixel line distance in each edit's first block, and a green headline on page 0.
    QVERIFY(m_guide->autoFillBackground());
    QCOMPARE(m_guide->palette().color(QPalette::Window), QColor("#1F2121"));
    for (int i = 0; i < 4; ++i) {
        auto *edit = m_guide->findChild<QTextEdit *>(QStringLiteral("textEdit_%1").arg(i));
        QVERIFY(edit->isReadOnly());
        QVERIFY(!edit->textCursor().hasSelection());
        const QTextBlockFormat first = edit->document()->firstBlock().blockFormat();
        QCOMPARE(first.lineHeight(), 20.0);
        // With LineDistanceHeight, lineHeight() is a distance in pixels between lines, so 20.0
        // means 20 pixels.
        QCOMPARE(first.lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
    }
    // grab() renders the widget off-screen; the point (5, 250) is expected to be plain background.
    const QImage image = m_guide->grab().toImage();
    QCOMPARE(image.pixelColor(5, 250), QColor("#1F2121"));

    // the headline in green on page 0
    auto *headline = m_guide->findChild<QLabel *>("label_headline");
    // The headline's rectangle in the guide's coordinates. The scan stops at the first pixel of
    // exactly #1FEF80, so anti-aliased text passes as long as one pixel reaches the full colour.
    const QRect area(headline->mapTo(m_guide, QPoint(0, 0)), headline->size());
    bool green = false;
    for (int x = area.left(); x <= area.right() && !green; ++x)
        for (int y = area.top(); y <= area.bottom() && !green; ++y)
            green = image.pixelColor(x, y) == QColor("#1FEF80");
    QVERIFY(green);
}

// With the widgets module in use, QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(TestUpdateGuideWidget)
#include "tst_updateguidewidget.moc"
