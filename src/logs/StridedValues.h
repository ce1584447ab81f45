#pragma once

#include <cmath>
#include <cstddef>
#include <span>

// Values read in place with a stride: value i is data[i * stride].
struct StridedValues
{
    const double *data = nullptr;
    std::size_t size = 0;
    std::size_t stride = 1;

    StridedValues() = default;
    StridedValues(const double *values, std::size_t count, std::size_t step = 1)
        : data(values)
        , size(count)
        , stride(step)
    {}
    StridedValues(std::span<const double> values)
        : data(values.data())
        , size(values.size())
    {}
    double operator[](std::size_t i) const { return data[i * stride]; }
};

// In ascending order with no not-a-number value (which every comparison would let through), so
// that a binary search over the values finds what it looks for.
inline bool ascending(const StridedValues &x)
{
    for (std::size_t i = 0; i + 1 < x.size; ++i) {
        if (!(x[i] <= x[i + 1]))
            return false;
    }
    return x.size == 0 || !std::isnan(x[0]);
}
