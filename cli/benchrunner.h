#pragma once

#include "clioptions.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

class BenchLane;
class LensFinder;
class ModelOfferCache;
class OfferSource;
class Terminal;

// A service bench: `update --all` updates every lens connected at the
// start, `watch` every lens plugged in until it is stopped. Each lens gets a
// lane of its own (its link opened by device path, or its volume, and its
// own update session); one lane at a time has its turn, in the order the
// lenses were found. Firmware comes through one cache per model and run.
class BenchRunner : public QObject
{
    Q_OBJECT

public:
    BenchRunner(const CliOptions &options, Terminal *terminal, QObject *parent = nullptr);
    ~BenchRunner() override;

    void start();
    void interrupt();

signals:
    void finished(int exitCode);

private:
    bool watching() const { return m_options.command == CliOptions::Command::Watch; }
    void scan();
    void onUdiskChanged();
    void addLane(BenchLane *lane);
    void schedule();
    void onLaneFinished(BenchLane *lane);
    void onLaneLeft(BenchLane *lane);
    void endFinding();
    void maybeEnd();
    void end();

    CliOptions m_options;
    Terminal *m_terminal;
    OfferSource *m_source = nullptr;
    ModelOfferCache *m_cache = nullptr;
    LensFinder *m_finder = nullptr; // lens volumes only
    QList<BenchLane *> m_lanes; // in the order the lenses were found
    BenchLane *m_active = nullptr;
    QTimer m_scanTimer;
    QTimer m_findTimer;
    QElapsedTimer m_sinceStart;
    bool m_finding = true; // new lenses are taken in
    bool m_stopping = false;
    bool m_ended = false;
    int m_updated = 0;
    int m_upToDate = 0;
    int m_failed = 0;
    int m_notConfirmed = 0;
};
