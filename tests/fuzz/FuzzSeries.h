#pragma once

// Sample times (in seconds, as the log reader gives them) made from a fuzzer's input, in the shapes
// that real logs and broken ones have.

#include "FuzzSupport.h"

#include <cmath>
#include <limits>
#include <vector>

// One byte picks the shape, then:
//  0: the times as raw doubles, eight bytes each (any bit pattern);
//  1: steps: each byte picks the next interval from a table (even, a coarse clock's 2/3, repeats,
//     steps back, gaps, tiny and huge ones, infinity, NaN);
//  2: an even clock (a rate from a table, up to 8191 samples, a start time, whole milliseconds or
//     not) with up to seven faults, each at a place given by the input: the time 4294967295 ms, the
//     clock restarting from 0 there, a NaN, an infinity, a repeated time, a jitter, a gap.
inline std::vector<double> fuzz_times(FuzzInput &input)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double Inf = std::numeric_limits<double>::infinity();
    std::vector<double> t;
    switch (input.byte() % 3) {
    case 0: {
        const std::size_t n = input.below(4096);
        for (std::size_t i = 0; i < n && !input.empty(); ++i)
            t.push_back(input.bits());
        break;
    }
    case 1: {
        static constexpr double STEPS[] = {0.001, 0.001, 0.001, 0.001, 0.002, 0.003, 0.0025, 0.0,    -0.001,
                                           0.01,  1.0,   100.0, 1e-9,  1e-300, 1e300, Inf,    -Inf,  NaN,
                                           0.001 + 1e-12, 0.004, 1e6, 4294967.295, -4294967.295, 5e-324};
        double now = double(std::int32_t(input.u32())) / 1000.0;
        const std::size_t n = 1 + input.below(4096);
        t.push_back(now);
        for (std::size_t i = 1; i < n && !input.empty(); ++i) {
            now += STEPS[input.below(std::size(STEPS))];
            t.push_back(now);
        }
        break;
    }
    default: {
        static constexpr double RATES[] = {1.0, 10.0, 25.0, 100.0, 400.0, 1000.0, 1600.0, 3200.0, 0.5, 6664.0};
        const double rate = RATES[input.below(std::size(RATES))];
        const std::size_t n = input.u16() % 8192;
        const double start = double(input.u32()) / 1000.0;
        const bool whole_ms = input.byte() & 1; // stamped in whole milliseconds, as the device does
        t.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double ms = double(i) * 1000.0 / rate;
            t[i] = start + (whole_ms ? std::floor(ms) : ms) / 1000.0;
        }
        const std::size_t faults = input.byte() % 8;
        for (std::size_t f = 0; f < faults && n > 0; ++f) {
            const std::size_t at = input.below(n);
            switch (input.byte() % 7) {
            case 0:
                t[at] = 4294967295.0 / 1000.0;
                break;
            case 1: {
                const double restart = t[at];
                for (std::size_t i = at; i < n; ++i)
                    t[i] -= restart;
                break;
            }
            case 2:
                t[at] = NaN;
                break;
            case 3:
                t[at] = input.byte() & 1 ? Inf : -Inf;
                break;
            case 4:
                if (at > 0)
                    t[at] = t[at - 1];
                break;
            case 5:
                t[at] += double(std::int8_t(input.byte())) / rate / 256.0;
                break;
            default: {
                const double gap = double(input.u16()) / rate;
                for (std::size_t i = at; i < n; ++i)
                    t[i] += gap;
                break;
            }
            }
        }
        break;
    }
    }
    return t;
}
