/*
 * Builds test inputs for the reader's decoders: a PDF-style LZW bit stream from raw bytes, and a
 * one-colour JPEG compressed by libjpeg into memory. The LZW encoder keeps a string-to-code table
 * seeded with the 256 single bytes and writes codes most significant bit first. It widens codes as
 * the decoder's table grows.
 */
#include "support/encoders.h"

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace testing_support {

std::string lzw_encode(std::string_view data, bool early_change) {
  std::map<std::string, unsigned> table;
  for (unsigned i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
  // Codes 256 and 257 are clear and end-of-data, so new entries start at 258 and codes start 9
  // bits wide.
  unsigned next = 258, width = 9;
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  auto put = [&](unsigned code) {
    // At most 7 bits are pending before a put and at most 19 after, so a 32-bit buffer holds them.
    // Bits shifted out of the top were already emitted.
    buffer = buffer << width | code;
    bits += static_cast<int>(width);
    while (bits >= 8) {
      // Emits the oldest 8 pending bits; the char cast keeps only the low 8 bits of the shifted
      // value.
      out += static_cast<char>(buffer >> (bits - 8));
      bits -= 8;
    }
  };
  put(256);
  std::string current;
  for (char ch : data) {
    std::string extended = current + ch;
    if (table.count(extended) != 0) {
      current = extended;
      continue;
    }
    put(table[current]);
    // Once 4096 entries exist the table stops growing. No clear code is sent, so encoding
    // continues with the full table.
    if (next < 4096) table[extended] = next++;
    // The decoder adds this entry one code later, so its table is one smaller than ours.
    while (width < 12 && (next - 1) + (early_change ? 1 : 0) >= (1u << width)) ++width;
    current = std::string(1, ch);
  }
  // Flushes the pending match; empty input produces only the clear and end-of-data codes.
  if (!current.empty()) put(table[current]);
  put(257);
  // Pads the last partial byte with zero bits on the right.
  if (bits > 0) out += static_cast<char>(buffer << (8 - bits));
  return out;
}

std::string solid_jpeg(int width, int height, std::vector<uint8_t> color) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = static_cast<int>(color.size());
  // The component count picks the colour space: 1 is grey, 4 is CMYK, and any other count is RGB.
  cinfo.in_color_space = color.size() == 1 ? JCS_GRAYSCALE : color.size() == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);  // CMYK input is stored as CMYK with an Adobe marker
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row;
  // One row of the repeated colour serves for every scanline.
  for (int x = 0; x < width; ++x) row.insert(row.end(), color.begin(), color.end());
  while (cinfo.next_scanline < cinfo.image_height) {
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // jpeg_mem_dest allocated the output with malloc, and the caller owns it, so the bytes are
  // copied before the buffer is freed.
  std::string jpeg(reinterpret_cast<char*>(out), size);
  std::free(out);
  return jpeg;
}

}  // namespace testing_support
