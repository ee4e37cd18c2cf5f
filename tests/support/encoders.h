// Encoders for building filter test data: the inverses of the reader's decoders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// PDF LZW: a clear code first, no further clears, the decoder's code-width rule (one code
// earlier with `early_change`), the table frozen once full, then the end-of-data code.
std::string lzw_encode(std::string_view data, bool early_change);

// A baseline JPEG of `width` × `height` pixels all of one RGB colour (quality 95), made with the
// JPEG library's encoder.
std::string solid_jpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b);

}  // namespace testing_support
