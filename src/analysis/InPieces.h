#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Runs fn(piece, pieceBegin, pieceEnd) for `pieces` pieces of [begin, end) (equal, the last one
// with the rest), each piece after the first on a thread of its own (or on the calling thread
// where no thread can be had), and returns when all have ended. The pieces depend only on begin, end and their number, so that
// results merged in piece order are the same on every run.
template <typename Fn>
void in_pieces(std::size_t begin, std::size_t end, std::size_t pieces, Fn fn)
{
    if (pieces <= 1) {
        fn(std::size_t(0), begin, end);
        return;
    }
    const std::size_t length = end - begin;
    // The last piece takes what the division leaves over.
    const auto edge = [&](std::size_t p) { return p == pieces ? end : begin + length / pieces * p; };
    std::vector<std::thread> others;
    others.reserve(pieces - 1);
    for (std::size_t p = 1; p < pieces; ++p) {
        try {
            others.emplace_back([&fn, p, from = edge(p), to = edge(p + 1)] { fn(p, from, to); });
        } catch (const std::system_error &) {
            fn(p, edge(p), edge(p + 1));
        }
    }
    fn(std::size_t(0), begin, edge(1));
    for (std::thread &t : others)
        t.join();
}
