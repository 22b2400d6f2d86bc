#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

class ProgressMeter;
class TerminationWatcher;

// Where lens-update talks to the person (or script) at the other end:
// results on stdout, failures on stderr, questions read from stdin, and a
// progress bar that redraws itself on a terminal and prints plain lines
// when the output goes to a file or a pipe.
class Terminal
{
public:
    Terminal();

    bool isInteractive() const { return m_interactive; }
    // Forces plain progress lines (tests, --json).
    void setInteractive(bool interactive) { m_interactive = interactive; }

    // While a question waits for its answer, a termination signal ends the
    // wait at once and is delivered through the watcher.
    void setTerminationWatcher(TerminationWatcher *watcher) { m_watcher = watcher; }
    // Whether standard output has gone (the reader closed its pipe); what
    // is printed after that is dropped, and the program carries on quietly.
    bool isOutputClosed() const { return m_outputClosed; }
    // The exit code once a command ended: a write to standard output that
    // failed other than by its reader going away is said on stderr, and
    // turns success into 1 (other codes say more and stay).
    int finish(int exitCode);

    void print(const QString &text);
    // With `update --json` stdout holds only the final object: everything
    // else goes to stderr, and printResult() writes that object.
    void setTextToStderr(bool on) { m_textToStderr = on; }
    void printResult(const QString &text);
    void printError(const QString &text);

    // Whether standard input is a terminal, someone who can answer.
    static bool inputIsTerminal();

    // Asks a yes/no question; anything but yes (also end of input) is no,
    // but an empty answer is yes when `defaultYes`. With `assumeYes` the
    // question is shown with its answer and not asked. A termination signal
    // while waiting is delivered at once and gives no.
    bool ask(const QString &question, bool assumeYes, bool defaultYes = false);

    // A transfer or download: `label` once, then the meter's line.
    void startProgress(const QString &label);
    void progress(const ProgressMeter &meter, double percent);
    void endProgress();

private:
    void write(FILE *stream, const QString &text);
    bool readAnswer(QByteArray *line);

    bool m_interactive;
    TerminationWatcher *m_watcher = nullptr;
    bool m_outputClosed = false;
    QString m_outputError; // why a write to stdout failed; empty: none did, or its reader left
    bool m_textToStderr = false;
    bool m_progressShown = false;
    int m_lastPlainStep = -1;
    QString m_label;
    QElapsedTimer m_clock;
    qint64 m_lastDrawMs = -1;
};
