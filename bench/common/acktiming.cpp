/*
 * Records, per data packet, the time from a read that returned an acknowledgement frame to the
 * next write that starts a data frame, in one process-wide store. readReturned stamps the
 * monotonic time of the latest acknowledgement. writeStarting takes that stamp with an exchange,
 * so each acknowledgement yields at most one sample, and puts the elapsed nanoseconds into a fixed
 * array at a slot claimed from an atomic counter. take copies out the samples and resets the
 * counter and the stamp. summarize sorts its copy and reports quantiles in microseconds.
 */
#include "acktiming.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>

namespace {

constexpr unsigned char kHead = 0x24;
constexpr unsigned char kDataAck = 0x40;
constexpr unsigned char kUpdateData = 0x81;
// More than the packets of the largest image.
constexpr int kCapacity = 1 << 17;

std::int64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Store
{
    std::atomic<std::int64_t> ackAt { 0 };
    std::atomic<int> count { 0 };
    // Allocated once, when the store is first built, so recording itself never allocates.
    std::unique_ptr<std::int64_t[]> samples { new std::int64_t[kCapacity] };
};

Store &store()
{
    static Store s;
    return s;
}

} // namespace

AckTiming::AckTiming()
{
    // Builds the store here, so its buffer exists before the first wrapped call records a sample.
    store();
}

AckTiming &AckTiming::instance()
{
    static AckTiming timing;
    return timing;
}

void AckTiming::readReturned(const unsigned char *data, int size)
{
    if (size >= 4 && data[0] == kHead && data[3] == kDataAck)
        store().ackAt.store(nowNs(), std::memory_order_relaxed);
}

void AckTiming::writeStarting(const unsigned char *data, size_t size)
{
    // Offsets are one more than in readReturned because the write buffer starts with the report
    // id.
    if (size < 5 || data[1] != kHead || data[4] != kUpdateData)
        return;
    const std::int64_t ackAt = store().ackAt.exchange(0, std::memory_order_relaxed);
    if (ackAt == 0)
        return; // the first packet follows the lens's ready status, not an acknowledgement
    const std::int64_t elapsed = nowNs() - ackAt;
    // Slots past kCapacity are still counted but not stored; take clamps its count to kCapacity.
    const int slot = store().count.fetch_add(1, std::memory_order_relaxed);
    if (slot < kCapacity)
        store().samples[slot] = elapsed;
}

std::vector<std::int64_t> AckTiming::take()
{
    Store &s = store();
    const int n = std::min(s.count.exchange(0), kCapacity);
    s.ackAt = 0;
    return std::vector<std::int64_t>(s.samples.get(), s.samples.get() + n);
}

AckTiming::Summary AckTiming::summarize(std::vector<std::int64_t> samples)
{
    Summary summary;
    summary.count = int(samples.size());
    if (samples.empty())
        return summary;
    std::sort(samples.begin(), samples.end());
    auto at = [&](double quantile) {
        // With 10 samples, p50 takes index 5 and p99 takes index int(9.9) = 9; the min keeps the
        // index below the size.
        const size_t index = std::min(samples.size() - 1, size_t(quantile * double(samples.size())));
        return double(samples[index]) / 1000.0;
    };
    summary.p50Us = at(0.50);
    summary.p99Us = at(0.99);
    summary.maxUs = double(samples.back()) / 1000.0;
    return summary;
}
