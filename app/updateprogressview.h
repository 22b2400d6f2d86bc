#pragma once

class QLabel;
class QProgressBar;
class QWidget;
class SpotFoldCircle;

// The updating page's painting: the progress bar with its growing chunk
// radius, the percentage text, the busy indicator once the lens writes, and
// the "do not unplug" hint. The window decides when; this only paints.
class UpdateProgressView
{
public:
    UpdateProgressView(QWidget *page, QProgressBar *bar, QLabel *text, QLabel *busyLabel);

    // The transfer reached `percent`; at 100 the bar gives way to the busy
    // indicator.
    void showProgress(float percent);
    // A U-disk write: no percentage, only the busy indicator.
    void showWriting();
    // Bar back to 0, text cleared.
    void reset();
    void stopBusy();
    void setKeepPluggedHint(bool shown);
    // The lens no longer writes, or is gone: neither indicator nor hint.
    void settle();

private:
    // The bar's value, told to screen readers as it changes.
    void setBarValue(int value);
    void startBusy();
    void setChunkRadius(int radius);

    QProgressBar *m_bar;
    QLabel *m_text;
    QLabel *m_busyLabel;
    SpotFoldCircle *m_busy;
    QLabel *m_keepPlugged;
    // The chunk radius of the bar's style sheet now in force; re-parsing the
    // same sheet on every packet would slow the transfer.
    int m_chunkRadius = -1;
};
