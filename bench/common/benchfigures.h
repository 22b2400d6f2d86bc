#pragma once

#include <functional>
#include <vector>

// What every benchmark does around its measurement: wait for a state with
// the event loop running, let a moment pass, and take the middle figure.
class BenchFigures
{
public:
    // Runs the event loop until done() holds; false once timeoutMs passed.
    static bool waitFor(const std::function<bool()> &done, int timeoutMs);
    static void settle(int ms);
    static double median(std::vector<double> values);
};
