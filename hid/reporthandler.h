#pragma once

#include <QByteArray>

// Takes the lens's reports on the HID reader thread itself, as they are
// read, so that an answer can go out without waiting for another thread.
class ReportHandler
{
public:
    virtual ~ReportHandler() = default;
    // Called on the reader thread with each full report read. True when the
    // handler has taken it: receiveData then does not carry it to the other
    // threads (a transfer would wake the GUI thread for every packet).
    virtual bool handleReport(const QByteArray &frame) = 0;
    // Called on the reader thread when a read failed (the lens is gone),
    // before receiveData and deviceRemoved say so to the other threads.
    virtual void reportsEnded() { }
};

// A link that can hand its reports to a ReportHandler.
class ReportSource
{
public:
    virtual ~ReportSource() = default;
    // Null detaches. Once this returns, the previous handler is no longer
    // running and is not called again.
    virtual void setReportHandler(ReportHandler *handler) = 0;
};
