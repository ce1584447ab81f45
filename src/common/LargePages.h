#pragma once

#include <cstddef>

// Asks the system to back the fresh memory [data, data + bytes) with large pages where it can (Linux;
// elsewhere nothing happens). For large arrays that are written front to back once, such as the
// columns of a log channel or the points of a plot: large pages spare most of the page faults that
// first touching the memory costs. Small ranges (below 8 MiB) are left alone.
void advise_large_pages(void *data, std::size_t bytes);
