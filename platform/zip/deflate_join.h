#pragma once
// A finished raw deflate stream made one that goes on: the last-block bit of its final
// block is cleared and an empty stored block brings it to a byte boundary, as zlib's sync
// flush ends a piece. Pieces made so and joined in order, the last left finished, read as
// one ordinary deflate stream. For a deflater that only writes finished streams.
#include <vector>

namespace platform::zip::detail {

// False when `stream` is not one whole raw deflate stream (it is then left as it was).
bool continue_stream(std::vector<unsigned char>& stream);

}  // namespace platform::zip::detail
