#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The program's own time per packet: from the return of the hidapi read
// that brought a data acknowledgement to the start of the hidapi write of
// the next data packet. Fed at the hidapi boundary (the calls are wrapped
// or interposed around the unchanged program), so the figure holds every
// step in between (the reader thread, the protocol, the frame's CRC, the
// locks) and nothing of the node's or the lens's own time.
//
// Both calls may come from any thread; the samples are kept in a fixed
// buffer, so recording allocates nothing and takes no lock.
class AckTiming
{
public:
    struct Summary
    {
        int count = 0;
        double p50Us = 0;
        double p99Us = 0;
        double maxUs = 0;
    };

    static AckTiming &instance();

    // After a read returned `size` bytes (hidapi has dropped the report id:
    // the frame starts at data[0]).
    void readReturned(const unsigned char *data, int size);
    // Before a write of `size` bytes (report id 0, then the frame).
    void writeStarting(const unsigned char *data, size_t size);

    // The samples so far, in nanoseconds, and a fresh start.
    std::vector<std::int64_t> take();
    static Summary summarize(std::vector<std::int64_t> samples);

private:
    AckTiming();
};
