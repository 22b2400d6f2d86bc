/*
 * Records every notice a watched window shows, with a colour set by its kind, and answers how
 * often and in what colour a text appeared, or waits until it does. Lookups go through matches(),
 * so asking for the failed-update text also finds the notices that add a reason, as
 * UpdateSession::failureNotice builds them for each Fault key.
 */
#include "noticerecorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaEnum>
#include <QSignalSpy>

#include <algorithm>

namespace {

// A notice stands for `text` when it is that text, or, for the failed
// update's "更新失败！", that text followed by the reason the session gives.
bool matches(const QString &notice, const QString &text)
{
    // Besides plain equality, only the failure text is widened, and only to the exact notices
    // failureNotice returns.
    if (notice == text)
        return true;
    if (text != QCoreApplication::translate("Widget", "更新失败！") || !notice.startsWith(text))
        return false;
    const QMetaEnum faults = QMetaEnum::fromType<UpdateSession::Fault>();
    for (int i = 0; i < faults.keyCount(); ++i) {
        if (notice == UpdateSession::failureNotice(UpdateSession::Fault(faults.value(i))))
            return true;
    }
    return false;
}

} // namespace

NoticeRecorder::NoticeRecorder(QObject *parent)
    : QObject(parent)
{
}

void NoticeRecorder::watch(Widget *window)
{
    connect(window, &Widget::noticeShown, this, &NoticeRecorder::record);
}

void NoticeRecorder::record(const QString &text, Widget::NoticeKind kind)
{
    const bool success = kind == Widget::NoticeKind::Success;
    // The success kind gets one colour and every other kind the other.
    m_notices.append({ text, success ? QColor(0x22, 0xF5, 0x17) : QColor(0xEC, 0x45, 0x45) });
    emit recorded(text);
}

QStringList NoticeRecorder::texts() const
{
    QStringList result;
    for (const Notice &notice : m_notices)
        result << notice.text;
    return result;
}

int NoticeRecorder::count(const QString &text) const
{
    return int(std::count_if(m_notices.begin(), m_notices.end(),
        [&text](const Notice &notice) { return matches(notice.text, text); }));
}

QColor NoticeRecorder::colourOf(const QString &text) const
{
    // Searches newest first, so the latest matching notice's colour wins; an invalid QColor means
    // nothing matched.
    for (auto it = m_notices.rbegin(); it != m_notices.rend(); ++it) {
        if (matches(it->text, text))
            return it->colour;
    }
    return QColor();
}

bool NoticeRecorder::waitFor(const QString &text, int timeoutMs)
{
    // Waits on the recorded signal, at least 1 ms at a time, until the text appears or the
    // deadline passes; the final count catches a notice recorded just as time ran out.
    const QDeadlineTimer deadline(timeoutMs);
    QSignalSpy spy(this, &NoticeRecorder::recorded);
    while (count(text) == 0) {
        if (deadline.hasExpired() || !spy.wait(int(qMax<qint64>(1, deadline.remainingTime()))))
            return count(text) > 0;
    }
    return true;
}
