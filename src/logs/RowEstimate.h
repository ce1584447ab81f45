#pragma once

#include "logs/DataHandler.h"

#include <cstddef>

// How much room the rows of one channel need while a log is being walked: an estimate of the final
// count from the share of the text walked so far (record lines of a channel are spread evenly
// through a log), so that storage is allocated about once and is never much larger than needed.
// Past the size the text had when the walk began (a pipe, or a file still being written) there is
// nothing to estimate from, and the room grows geometrically.
class RowEstimate
{
public:
    // `text_size` is the size of the walked text as far as it is known when the walk begins (0 for a
    // pipe).
    RowEstimate(ChannelTag tag, std::size_t text_size);

    // The room to make when `rows` rows are full and the walk is at `offset`: the estimate with a
    // margin and at least half as many again as `rows`, so that growth stays amortised, but never
    // beyond what the rest of the text can hold; once `offset` is past `text_size`, half as many
    // again as `rows` (at least 4096).
    std::size_t next_capacity(std::size_t rows, std::size_t offset) const;

private:
    std::size_t m_textSize;
    std::size_t m_minLineBytes;
};
