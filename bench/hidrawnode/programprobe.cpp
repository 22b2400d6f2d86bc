// Preloaded into the unchanged lens-updater by bench_hidrawnode. Reports on
// stderr, one line each:
//   "probe\tpackets\t<count>\t<p50 us>\t<p99 us>\t<max us>"
//       after each update's end command: the program's own time from the
//       read of each acknowledgement to the write of the next packet
//       (hid_read_timeout and hid_write of the system hidapi interposed);
//   "probe\tshown"                      the main window is up;
//   "probe\tpainted\t<ns>\t<text>"      with LENS_PROBE_PAINT set: the lens's
//       version label was painted with a new text, at CLOCK_MONOTONIC <ns>;
//       the ready page is kept up, so that it is painted the moment the
//       information arrives.
// With LENS_PROBE_BUSY="<busy ms>/<period ms>" the GUI thread is kept busy
// (a spinning timer slot) for that long in every period.

#include "bench/common/acktiming.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <hidapi.h>

#include <cstdio>
#include <ctime>
#include <dlfcn.h>

namespace {

using WriteCall = int (*)(hid_device *, const unsigned char *, size_t);
using ReadCall = int (*)(hid_device *, unsigned char *, size_t, int);

template <typename Call> Call next(const char *name)
{
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

void reportPackets()
{
    const AckTiming::Summary s = AckTiming::summarize(AckTiming::instance().take());
    std::fprintf(stderr, "probe\tpackets\t%d\t%.2f\t%.2f\t%.2f\n", s.count, s.p50Us, s.p99Us, s.maxUs);
    std::fflush(stderr);
}

class WindowProbe : public QObject
{
public:
    WindowProbe()
        : QObject(qApp)
    {
        qApp->installEventFilter(this);
        const QByteArray busy = qgetenv("LENS_PROBE_BUSY");
        if (!busy.isEmpty()) {
            busyMs = busy.split('/').value(0).toInt();
            const int period = busy.split('/').value(1).toInt();
            auto *timer = new QTimer(this);
            timer->setTimerType(Qt::PreciseTimer);
            connect(timer, &QTimer::timeout, this, [this] {
                QElapsedTimer spin;
                spin.start();
                while (spin.elapsed() < busyMs) { }
            });
            timer->start(period > 0 ? period : 100);
        }
        watchPaint = qEnvironmentVariableIsSet("LENS_PROBE_PAINT");
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !window && watched->objectName() == QLatin1String("Widget")
            && watched->isWidgetType()) {
            window = static_cast<QWidget *>(watched);
            std::fputs("probe\tshown\n", stderr);
            std::fflush(stderr);
            if (watchPaint)
                keepReadyPage();
        }
        if (watchPaint && event->type() == QEvent::Paint
            && watched->objectName() == QLatin1String("label_nowVer")) {
            auto *label = qobject_cast<QLabel *>(watched);
            if (label && label->isVisible() && label->text() != lastPainted) {
                lastPainted = label->text();
                timespec ts;
                clock_gettime(CLOCK_MONOTONIC, &ts);
                std::fprintf(stderr, "probe\tpainted\t%lld\t%s\n",
                    static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec,
                    lastPainted.toUtf8().constData());
                std::fflush(stderr);
            }
        }
        return false;
    }

private:
    void keepReadyPage()
    {
        auto *center = window->findChild<QStackedWidget *>(QStringLiteral("centerStackedWidget"));
        QWidget *ready = window->findChild<QWidget *>(QStringLiteral("page_update"));
        auto *child = window->findChild<QStackedWidget *>(QStringLiteral("childstackedWidget"));
        QWidget *readyChild = window->findChild<QWidget *>(QStringLiteral("page_updateReady"));
        if (!center || !ready || !child || !readyChild)
            return;
        auto show = [center, ready, child, readyChild] {
            if (center->currentWidget() != ready)
                center->setCurrentWidget(ready);
            if (child->currentWidget() != readyChild)
                child->setCurrentWidget(readyChild);
        };
        connect(center, &QStackedWidget::currentChanged, this, show, Qt::QueuedConnection);
        show();
    }

    QWidget *window = nullptr;
    int busyMs = 0;
    bool watchPaint = false;
    QString lastPainted;
};

void startProbe()
{
    new WindowProbe;
}

} // namespace

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    static const WriteCall real = next<WriteCall>("hid_write");
    AckTiming::instance().writeStarting(data, length);
    const int result = real(dev, data, length);
    // The end command follows the final packet: nothing more to time.
    if (length > 4 && data[1] == 0x24 && data[4] == 0x82)
        reportPackets();
    return result;
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(
    hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    static const ReadCall real = next<ReadCall>("hid_read_timeout");
    const int result = real(dev, data, length, milliseconds);
    if (result > 0)
        AckTiming::instance().readReturned(data, result);
    return result;
}

} // extern "C"

Q_COREAPP_STARTUP_FUNCTION(startProbe)
