#pragma once

#include "common/Sse2.h"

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

// Two doubles worked on together, by one instruction each where the processor has them (SSE2 on
// x86-64), else one after the other: the walks over millions of samples take two at a time.
#ifdef ZEPHLIN_SSE2
struct DoublePair
{
    __m128d v;

    // How many of a comparison's two bits are set.
    static int count(int bits) { return (bits + 1) >> 1; }

    DoublePair(double first, double second)
        : v(_mm_set_pd(second, first))
    {}
    explicit DoublePair(__m128d value)
        : v(value)
    {}
    static DoublePair both(double value) { return DoublePair(_mm_set1_pd(value)); }
    static DoublePair load(const double *values) { return DoublePair(_mm_loadu_pd(values)); }
    // The first of each, the second of each, and (a.second, b.first).
    static DoublePair firsts(DoublePair a, DoublePair b) { return DoublePair(_mm_unpacklo_pd(a.v, b.v)); }
    static DoublePair seconds(DoublePair a, DoublePair b) { return DoublePair(_mm_unpackhi_pd(a.v, b.v)); }
    static DoublePair straddle(DoublePair a, DoublePair b) { return DoublePair(_mm_shuffle_pd(a.v, b.v, 1)); }
    double first() const { return _mm_cvtsd_f64(v); }
    double second() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    void store_first(double *to) const { _mm_storel_pd(to, v); }
    void store_second(double *to) const { _mm_storeh_pd(to, v); }
    DoublePair operator+(DoublePair o) const { return DoublePair(_mm_add_pd(v, o.v)); }
    DoublePair operator-(DoublePair o) const { return DoublePair(_mm_sub_pd(v, o.v)); }
    DoublePair operator*(DoublePair o) const { return DoublePair(_mm_mul_pd(v, o.v)); }
    DoublePair abs() const { return DoublePair(_mm_andnot_pd(_mm_set1_pd(-0.0), v)); }
    // Each the smaller (larger) of the two, `o`'s where this one is not a number.
    DoublePair min(DoublePair o) const { return DoublePair(_mm_min_pd(v, o.v)); }
    DoublePair max(DoublePair o) const { return DoublePair(_mm_max_pd(v, o.v)); }

    // Comparisons of each: bit 0 for the first, bit 1 for the second.
    int less(DoublePair o) const { return _mm_movemask_pd(_mm_cmplt_pd(v, o.v)); }
    int at_most(DoublePair o) const { return _mm_movemask_pd(_mm_cmple_pd(v, o.v)); }
    int numbers() const { return _mm_movemask_pd(_mm_cmpord_pd(v, v)); }
    // Zero where `of` is not a number.
    DoublePair where_number(DoublePair of) const { return DoublePair(_mm_and_pd(v, _mm_cmpord_pd(of.v, of.v))); }
};
#else
struct DoublePair
{
    double a;
    double b;

    static int count(int bits) { return (bits + 1) >> 1; }

    DoublePair(double first, double second)
        : a(first)
        , b(second)
    {}
    static DoublePair both(double value) { return {value, value}; }
    static DoublePair load(const double *values) { return {values[0], values[1]}; }
    static DoublePair firsts(DoublePair x, DoublePair y) { return {x.a, y.a}; }
    static DoublePair seconds(DoublePair x, DoublePair y) { return {x.b, y.b}; }
    static DoublePair straddle(DoublePair x, DoublePair y) { return {x.b, y.a}; }
    double first() const { return a; }
    double second() const { return b; }
    void store_first(double *to) const { *to = a; }
    void store_second(double *to) const { *to = b; }
    DoublePair operator+(DoublePair o) const { return {a + o.a, b + o.b}; }
    DoublePair operator-(DoublePair o) const { return {a - o.a, b - o.b}; }
    DoublePair operator*(DoublePair o) const { return {a * o.a, b * o.b}; }
    DoublePair abs() const { return {std::fabs(a), std::fabs(b)}; }
    DoublePair min(DoublePair o) const { return {a < o.a ? a : o.a, b < o.b ? b : o.b}; }
    DoublePair max(DoublePair o) const { return {a > o.a ? a : o.a, b > o.b ? b : o.b}; }
    int less(DoublePair o) const { return (a < o.a ? 1 : 0) | (b < o.b ? 2 : 0); }
    int at_most(DoublePair o) const { return (a <= o.a ? 1 : 0) | (b <= o.b ? 2 : 0); }
    int numbers() const { return (a == a ? 1 : 0) | (b == b ? 2 : 0); }
    DoublePair where_number(DoublePair of) const { return {of.a == of.a ? a : 0.0, of.b == of.b ? b : 0.0}; }
};
#endif
