/*
 * Drives the updater window without a person, ticking every 100 ms. Each tick answers any modal
 * question box with Yes, reports page changes, presses the link button and then the update button.
 * Meanwhile an application-wide event filter catches notices as they are shown. The stage moves
 * from WaitingForLens through Ready and Updating to Done, and the success or failure flags set by
 * the filter decide how Updating ends. Every observation goes to stdout as a tab-separated line
 * starting with "autopilot". finish() waits for the screen to settle, prints the final labels and
 * result, saves a screenshot and quits.
 */
#include "demoautopilot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>

namespace {

// Polling period; with kPressEveryTicks at 10, update is pressed at most once a second.
constexpr int kTickMs = 100;
// Pressing update again while the firmware is still on its way is what a
// user would do too; the window ignores a press without firmware.
constexpr int kPressEveryTicks = 10;
// Lets the page slide and the notice fade in before the picture is taken.
constexpr int kSettleMs = 1200;

// Searches all descendants by object name; a null window gives null, so callers may look things up
// before checking the window.
template <typename T> T *find(QWidget *window, const char *name)
{
    return window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

} // namespace

DemoAutopilot::DemoAutopilot(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    // Every tick runs step(); nothing happens until start() starts the timer.
    connect(m_timer, &QTimer::timeout, this, &DemoAutopilot::step);
}

void DemoAutopilot::start()
{
    // Filtering at the application level sees the Show event of every object, including toasts
    // that are not children of the window.
    qApp->installEventFilter(this);
    m_timer->start(kTickMs);
    report(QStringLiteral("started"), QString());
}

void DemoAutopilot::report(const QString &kind, const QString &value)
{
    // Each line reads autopilot, kind, value separated by tabs, e.g. a page change gives kind page
    // and the page's name; flushing makes each line visible at once to a reader on a pipe.
    const QByteArray line = (QStringLiteral("autopilot\t") + kind + QLatin1Char('\t') + value).toUtf8();
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

QWidget *DemoAutopilot::window() const
{
    // The first visible top-level widget whose class inherits Widget; while there is none, step()
    // does nothing and tries again on the next tick.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits("Widget") && w->isVisible())
            return w;
    }
    return nullptr;
}

QString DemoAutopilot::currentPage(QWidget *window) const
{
    // The page is the outer stack's current child, except that page_update gives way to the inner
    // stack's current child, so sub-pages such as page_updateReady and page_updating are reported
    // as pages of their own.
    auto *center = find<QStackedWidget>(window, "centerStackedWidget");
    auto *child = find<QStackedWidget>(window, "childstackedWidget");
    if (!center || !center->currentWidget())
        return QString();
    const QString page = center->currentWidget()->objectName();
    if (page == QLatin1String("page_update") && child && child->currentWidget())
        return child->currentWidget()->objectName();
    return page;
}

bool DemoAutopilot::eventFilter(QObject *watched, QEvent *event)
{
    // Notices go by on a toast; a failed update's words stay on a label.
    if (event->type() == QEvent::Show
        && (watched->inherits("BubblePopup") || watched->objectName() == QLatin1String("label_failure"))) {
        const QString text = static_cast<QLabel *>(watched)->text();
        report(QStringLiteral("notice"), text);
        // Notices count only once an update is under way, so one shown earlier cannot end the run.
        if (m_stage == Stage::Updating) {
            if (text == QCoreApplication::translate("Widget", "更新成功！"))
                m_successNotice = true;
            // A failure notice gives its reason after these words.
            else if (text.startsWith(QCoreApplication::translate("Widget", "更新失败！")))
                m_failureNotice = true;
        }
    }
    // The event is never consumed; the window still handles every show.
    return QObject::eventFilter(watched, event);
}

void DemoAutopilot::step()
{
    // A modal box takes priority and ends the tick, so the next tick sees the state after the
    // answer; a box without a Yes button is reported again on every tick.
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        report(QStringLiteral("question"), box->text());
        if (QAbstractButton *yes = box->button(QMessageBox::Yes))
            yes->click();
        return;
    }

    QWidget *w = window();
    if (!w)
        return;
    const QString page = currentPage(w);
    // Only changes are reported, so each visit to a page gives one line.
    if (page != m_page) {
        m_page = page;
        report(QStringLiteral("page"), page);
    }

    switch (m_stage) {
    case Stage::WaitingForLens: {
        // The server has answered for a lens: the latest version is shown
        // behind its prefix (the form's own text has none).
        const QString prefix = QCoreApplication::translate("Widget", "最新版本 ： ");
        // Moves on only when the label has the prefix followed by some version text and the link
        // page is current; the press counter is then set to its limit, so in Ready it reaches 11,
        // which is at least 10, and update is pressed on the first matching tick.
        auto *latest = find<QLabel>(w, "label_newVer");
        auto *link = find<QAbstractButton>(w, "button_link");
        if (latest && link && !latest->isHidden() && latest->text().startsWith(prefix)
            && latest->text().size() > prefix.size() && page == QLatin1String("page_link")) {
            report(QStringLiteral("pressed"), QStringLiteral("button_link"));
            link->click();
            m_stage = Stage::Ready;
            m_ticksSincePress = kPressEveryTicks;
        }
        break;
    }
    case Stage::Ready: {
        // The window may reach the updating page without a press from here.
        if (page == QLatin1String("page_updating")) {
            m_stage = Stage::Updating;
            break;
        }
        auto *update = find<QAbstractButton>(w, "button_update");
        // The counter advances only on ticks that show the ready page with an enabled button;
        // after a press it is reset to 0, so the tenth such tick, one second later, presses again.
        if (page == QLatin1String("page_updateReady") && update && update->isEnabled()
            && ++m_ticksSincePress >= kPressEveryTicks) {
            m_ticksSincePress = 0;
            report(QStringLiteral("pressed"), QStringLiteral("button_update"));
            update->click();
            // If the press has already switched the page, Updating starts now rather than on the
            // next tick.
            if (currentPage(w) == QLatin1String("page_updating"))
                m_stage = Stage::Updating;
        }
        break;
    }
    case Stage::Updating: {
        if (auto *progress = find<QLabel>(w, "label_progress")) {
            // Takes the whole part of the first number with a decimal, e.g. "47.3" gives 47 and
            // decade 4; a line is written each time a higher tens band is reached, while text
            // without such a number gives -1.
            static const QRegularExpression number(QStringLiteral("(\\d+)\\.\\d"));
            const QRegularExpressionMatch m = number.match(progress->text());
            const int decade = m.hasMatch() ? m.captured(1).toInt() / 10 : -1;
            if (decade > m_progressDecade) {
                m_progressDecade = decade;
                report(QStringLiteral("progress"), progress->text());
            }
        }
        // Success needs both the notice and the finished page; a failure notice alone ends the
        // run.
        if (m_successNotice && page == QLatin1String("page_updatefinished"))
            finish(true);
        else if (m_failureNotice)
            finish(false);
        break;
    }
    case Stage::Done:
        break;
    }
}

void DemoAutopilot::finish(bool success)
{
    // Set at once so later ticks do nothing during the delay.
    m_stage = Stage::Done;
    QTimer::singleShot(kSettleMs, this, [this, success] {
        // The window is looked up again after the wait; if it is gone, the labels are skipped and
        // the screenshot line carries an empty path.
        QWidget *w = window();
        if (success) {
            for (const char *name : { "label_model_F", "label_SN_F", "label_newVer_F" }) {
                if (auto *label = find<QLabel>(w, name))
                    report(QStringLiteral("label"),
                        QString::fromLatin1(name) + QLatin1Char('\t') + label->text());
            }
        }
        report(QStringLiteral("result"), success ? QStringLiteral("success") : QStringLiteral("failure"));
        // The screenshot goes to the path in LENS_DEMO_AUTOPILOT_SCREENSHOT, else to
        // lens-updater-demo.png in the temp folder; an empty value in the screenshot line means
        // nothing was saved.
        QString path = qEnvironmentVariable("LENS_DEMO_AUTOPILOT_SCREENSHOT");
        if (path.isEmpty())
            path = QDir::temp().filePath(QStringLiteral("lens-updater-demo.png"));
        if (w && w->grab().save(path, "PNG"))
            report(QStringLiteral("screenshot"), path);
        else
            report(QStringLiteral("screenshot"), QString());
        QTimer::singleShot(300, qApp, &QCoreApplication::quit);
    });
}
