// Encoders for building filter test data: the inverses of the reader's decoders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// PDF LZW: a clear code first, no further clears, the decoder's code-width rule (one code
// earlier with `early_change`), the table frozen once full, then the end-of-data code.
std::string lzw_encode(std::string_view data, bool early_change);

// A baseline JPEG of `width` × `height` pixels all of one colour (quality 95), made with the
// JPEG library's encoder. The colour's size picks the kind: 1 grey, 3 RGB (stored as YCbCr),
// 4 CMYK with an Adobe marker, whose bytes are written as given (Adobe's writers store inverted
// inks, so {255, 255, 255, 255} is no ink at all).
std::string solid_jpeg(int width, int height, std::vector<uint8_t> color);

}  // namespace testing_support
