// bench_benchwatch [LENSES]: `lens-update watch --json` on a bench of
// simulated lenses (default 10, two models alternating) on emulated hidraw
// nodes, the local HTTPS server behind it. The first lens is there at the
// start; each next one is plugged in the moment the one before it is
// reported, as a person at the bench would. Prints "<key> <value> ..." lines:
//
//   next_lens_p50_ms / next_lens_max_ms  a lens reported successful to the
//       next lens's first data packet (300 ms of it is the pause between the
//       connect command and the information request);
//   downloads_per_model                  firmware downloads of each model;
//   longest_idle_ms                      the longest stretch a lens on the
//       bench waited with nothing happening to it: plugged in to its first
//       packet, or its last packet to its line (flash, restart, version).

#include "tools/fwserver/firmwareserver.h"
#include "tools/hidrawlens/hidrawlensbench.h"
#include "tools/hidrawlens/hidrawlenstestbed.h"
#include "tools/lenssim/lenssimulator.h"
#include "tools/testca/testca.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

// A monotonic clock in nanoseconds, so the intervals measured here are not affected by changes to
// the wall clock.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A firmware image of a fixed size, filled with a pattern that depends on the seed, so the two
// models get different bytes; the model name is written into bytes 32 to 63, padded with zero
// bytes.
QByteArray image(const QString &model, int seed)
{
    QByteArray bytes(56 * 2000 + 17, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 13 + seed) & 0xFF);
    QByteArray name = model.toUtf8();
    name.append(QByteArray(32 - name.size(), '\0'));
    bytes.replace(32, 32, name);
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // At least two lenses, so there is always at least one next-lens interval to report: an
    // argument of 1 or 0 still runs two.
    const int count = argc > 1 ? qMax(2, QByteArray(argv[1]).toInt()) : 10;
    QString why;
    if (!HidrawLensTestbed::isAvailable(&why)) {
        std::printf("skipped %s\n", qPrintable(why));
        return 0;
    }

    const QStringList codes { QStringLiteral("85T01"), QStringLiteral("35T02") };
    const QStringList names { QStringLiteral("AF 85mm F1.8 Test"), QStringLiteral("AF 35mm F1.4 Test") };
    FirmwareServer server;
    if (!TestCa::startServer(server)) {
        std::fprintf(stderr, "cannot start the firmware server\n");
        return 1;
    }
    // Each model is offered as V1.1.0 while every simulated lens starts at V1.0.0, so each lens is
    // offered an update.
    for (int m = 0; m < codes.size(); ++m)
        server.addModel(codes.at(m), QStringLiteral("V1.1.0"), QStringLiteral("<p>Faster.</p>"), codes.at(m),
            names.at(m), QByteArray("png"), image(names.at(m), m));

    HidrawLensBench bench;
    for (int i = 0; i < count; ++i) {
        // Only the first lens is plugged in at the start; the others wait until the program
        // reports the lens before them.
        LensSimulator *lens = bench.addLens(i == 0);
        lens->setModelName(names.at(i % 2));
        lens->setModelCode(codes.at(i % 2));
        const QString serial = QStringLiteral("SN%1").arg(i, 4, 10, QLatin1Char('0'));
        lens->setSerialNumber(serial);
        lens->setUsbString(LensSimulator::UsbSerialNumber, serial);
        lens->setFirmwareVersion(QStringLiteral("V1.0.0"));
        lens->setVersionAfterUpdate(QStringLiteral("V1.1.0"));
        lens->setRestartTime(300);
    }
    if (!bench.start(&why)) {
        std::printf("skipped %s\n", qPrintable(why));
        return 0;
    }

    QTemporaryDir state;
    QProcessEnvironment environment = bench.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    // BENCH_LOG=FILE keeps the program's --verbose output, with times.
    const QString log = qEnvironmentVariable("BENCH_LOG");
    program.setStandardErrorFile(log.isEmpty() ? QProcess::nullDevice() : log);
    if (!log.isEmpty())
        environment.insert(
            QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{category}: %{message}"));
    // The environment is set a second time so that the message pattern, added after the log file
    // was chosen, reaches the program.
    program.setProcessEnvironment(environment);

    // Per lens, in nanoseconds: when it was plugged in and when its outcome line arrived.
    std::vector<qint64> plugged(size_t(count), 0), reported(size_t(count), 0);
    plugged[0] = nowNs();
    int lines = 0;
    int failures = 0;
    QByteArray out;
    QObject::connect(&program, &QProcess::readyReadStandardOutput, [&] {
        out += program.readAllStandardOutput();
        int end;
        // Output can arrive in pieces, so only complete lines are parsed; a partial line stays in
        // out until its newline comes.
        while ((end = out.indexOf('\n')) >= 0) {
            const qint64 at = nowNs();
            const QJsonObject line = QJsonDocument::fromJson(out.left(end)).object();
            out.remove(0, end + 1);
            if (!line.contains(QStringLiteral("outcome")))
                continue;
            if (line.value(QStringLiteral("outcome")).toString() != QLatin1String("succeeded"))
                ++failures;
            // The serial number gives the lens's index: "SN0003" becomes "0003" and then 3; an
            // index outside the bench is not recorded.
            const int index = line.value(QStringLiteral("serialNumber")).toString().mid(2).toInt();
            if (index >= 0 && index < count)
                reported[size_t(index)] = at;
            ++lines;
            // lines counts the outcome lines so far, which is also the index of the next lens to
            // plug in; after the last one the program is sent SIGINT to end the watch.
            if (lines < count) {
                plugged[size_t(lines)] = nowNs();
                bench.lens(lines)->plug();
            } else {
                ::kill(pid_t(program.processId()), SIGINT);
            }
        }
    });
    QObject::connect(&program, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &app,
        [&](int code, QProcess::ExitStatus) { app.exit(code); });
    // The deadline grows with the bench: for 10 lenses it is 60000 + 10 × 10000 = 160000 ms.
    QTimer::singleShot(60000 + count * 10000, &app, [&] {
        std::fprintf(stderr, "timed out after %d lenses\n", lines);
        program.kill();
    });
    program.start(QStringLiteral(LENS_UPDATE),
        QStringList { QStringLiteral("watch"), QStringLiteral("--json"), QStringLiteral("--server"),
            server.origin(), QStringLiteral("--ca-file"), TestCa::directory() + QStringLiteral("/ca.pem"),
            QStringLiteral("--volumes-under"), state.path() }
            + (log.isEmpty() ? QStringList() : QStringList { QStringLiteral("--verbose") }));
    const int code = app.exec();
    // A run that was cut short or had any lens not updated prints no timings and exits with 1.
    if (lines < count || failures > 0) {
        std::fprintf(
            stderr, "%d of %d lenses reported, %d not updated (exit %d)\n", lines, count, failures, code);
        return 1;
    }

    std::vector<double> next;
    double longestIdle = 0;
    for (int i = 0; i < count; ++i) {
        const qint64 first = bench.testbed(i)->firstPacketTime();
        const qint64 last = bench.testbed(i)->lastPacketTime();
        // Both idle gaps are converted from nanoseconds to milliseconds: waiting for the first
        // packet after being plugged in, and waiting for the outcome line after the last packet.
        longestIdle = std::max(longestIdle, double(first - plugged[size_t(i)]) / 1e6);
        longestIdle = std::max(longestIdle, double(reported[size_t(i)] - last) / 1e6);
        if (i > 0)
            next.push_back(double(first - reported[size_t(i - 1)]) / 1e6);
    }
    std::sort(next.begin(), next.end());
    std::printf("lenses %d\n", count);
    // The median is the middle of the sorted intervals: with 10 lenses there are 9 of them, and
    // index 4 is the fifth smallest.
    std::printf("next_lens_p50_ms %.0f\n", next[next.size() / 2]);
    std::printf("next_lens_max_ms %.0f\n", next.back());
    QStringList downloads;
    for (const QString &modelCode : codes) {
        int n = 0;
        // The server's firmware requests are counted per model code, to show how many downloads
        // each model took.
        for (const FirmwareServer::Request &request : server.requests(FirmwareServer::Route::Firmware))
            n += request.modelCode == modelCode ? 1 : 0;
        downloads << QStringLiteral("%1=%2").arg(modelCode).arg(n);
    }
    std::printf("downloads_per_model %s\n", qPrintable(downloads.join(QLatin1Char(' '))));
    std::printf("longest_idle_ms %.0f\n", longestIdle);
    return 0;
}
