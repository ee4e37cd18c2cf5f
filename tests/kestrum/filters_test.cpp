/*
 * Tests for the stream decoders, both alone and chained by decode() from a stream dictionary's
 * /Filter and /DecodeParms. Inputs come from test encoders or the local png_encode, applied to
 * deterministic generated text. Each decoder is checked for exact round trips, for keeping the
 * decoded prefix of damaged input, for stopping at an output cap, and for surviving hostile
 * parameters. Pipeline cases go through run(), which parses a dictionary literal and decodes a
 * shared copy of the data with DirectResolver.
 */
#include "kestrum/filters.h"

#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kestrum/lexer.h"
#include "support/encoders.h"
#include "support/pdf_builder.h"

namespace kestrum {
namespace {

using testing_support::deflate;
using testing_support::lzw_encode;
using testing_support::raw_deflate;
using namespace std::literals;

// Two overloads turn decoder output, whether a byte span or a Bytes vector, into a string for
// comparison.
std::string text(std::span<const uint8_t> b) {
  return {b.begin(), b.end()};
}
std::string text(const Bytes& b) {
  return {b.begin(), b.end()};
}

// Text that compresses, but not to nearly nothing.
// Runs of one letter, each after its number: compresses fast, and shows any run out of place.
std::string numbered_runs(size_t size) {
  std::string out;
  // Each piece is a "run k " label followed by 40,000 copies of letter k mod 26, so a piece out of
  // place shows as a wrong label or letter; the last piece is cut to the requested size.
  for (size_t k = 0; out.size() < size; ++k) {
    out += fmt::format("run {} ", k);
    out.append(40'000, static_cast<char>('a' + k % 26));
  }
  out.resize(size);
  return out;
}

std::string sample_text(size_t size, unsigned seed = 7) {
  static constexpr std::string_view kWords[] = {"BT ",     "/F1 ", "12 ",  "Tf ", "0.5 ", "Td ",
                                                "(word) ", "Tj ",  "ET\n", "q ",  "Q "};
  // A fixed seed makes the text the same on every run. Words are drawn from a small content-stream
  // vocabulary, so the text repeats enough to compress well but not trivially.
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) out += kWords[rng() % std::size(kWords)];
  out.resize(size);
  return out;
}

Dict parse_dict(std::string_view pdf_text) {
  Cursor c(as_bytes(pdf_text));
  std::optional<Object> o = c.read_object_at(0);
  // Text that does not parse, or that parses to something other than a dictionary, gives an empty
  // Dict, which the pipeline treats as having no filter.
  return o && o->is_dict() ? *o->as_dict() : Dict();
}

SharedBytes shared(std::string_view s) {
  return std::make_shared<const Bytes>(s.begin(), s.end());
}

Result<Decoded> run(std::string_view dict, std::string_view data) {
  // Decodes without an explicit output cap.
  return decode(parse_dict(dict), shared(data), DirectResolver());
}

// Rows of raw bytes encoded with one PNG filter type each.
std::string png_encode(const std::vector<std::string>& rows, const std::vector<int>& types,
                       size_t bpp) {
  // prev starts as a zero row as long as the first row, since PNG filters treat the row above the
  // first as zeros; all rows are assumed to be that length.
  std::string out, prev(rows[0].size(), '\0');
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string& row = rows[r];
    // Each encoded row begins with its filter type byte, followed by each byte minus its
    // prediction, wrapped modulo 256 by the char cast.
    out += static_cast<char>(types[r]);
    for (size_t i = 0; i < row.size(); ++i) {
      // a, b and c are the left, above and upper-left neighbours, one pixel (bpp bytes) back;
      // neighbours before the start of the row count as 0.
      int a = i >= bpp ? static_cast<uint8_t>(row[i - bpp]) : 0;
      int b = static_cast<uint8_t>(prev[i]);
      int c = i >= bpp ? static_cast<uint8_t>(prev[i - bpp]) : 0;
      int predicted = 0;
      switch (types[r]) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          // Paeth picks the neighbour closest to a + b - c, preferring a and then b on ties; type
          // 0 leaves the prediction at 0.
          predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
      }
      out += static_cast<char>(static_cast<uint8_t>(row[i]) - predicted);
    }
    prev = row;
  }
  return out;
}

TEST(Flate, DecodesZlibAndRawDeflate) {
  const std::string original = sample_text(300'000);  // several 64 KiB steps
  // Output far beyond four times the input: decoding outgrows the room reserved up front, at
  // sizes either side of a step.
  const std::string repetitive = std::string(70'001, 'a') + sample_text(1'000);
  // Output gathered in several pieces, the last ones at their largest size.
  const std::string large = numbered_runs(9'000'000);
  struct Case {
    std::string input;
    std::string original;
    const char* why;
  };
  const Case kCases[] = {
      {deflate(original), original, "zlib header"},
      {raw_deflate(original), original, "raw deflate without header"},
      {" \r\n\t" + deflate(original), original, "whitespace before the zlib header"},
      {deflate(repetitive), repetitive, "output outgrowing its reserve"},
      {deflate(repetitive.substr(0, 65'537)), repetitive.substr(0, 65'537), "one byte past a step"},
      {deflate(large), large, "many pieces, kept in order"},
  };
  for (const Case& c : kCases) {
    // The default output cap is used here, so it must allow at least the 9,000,000 bytes of the
    // largest case.
    Result<Bytes> out = flate_decode(as_bytes(c.input));
    ASSERT_TRUE(out.has_value()) << c.why;
    EXPECT_EQ(text(*out), c.original) << c.why;
  }
}

TEST(Flate, DamagedTailKeepsTheIntactPrefix) {
  const std::string original = sample_text(200'000);
  const std::string packed = deflate(original);
  // Cuts near the end, at half and at a tenth. Each must give a non-empty strict prefix of the
  // original, so a truncated stream is not rejected outright.
  for (size_t keep : {packed.size() - 10, packed.size() / 2, packed.size() / 10}) {
    Result<Bytes> out = flate_decode(as_bytes(std::string_view(packed).substr(0, keep)));
    ASSERT_TRUE(out.has_value()) << keep;
    EXPECT_GT(out->size(), 0u) << keep;
    EXPECT_LT(out->size(), original.size()) << keep;
    EXPECT_EQ(text(*out), original.substr(0, out->size())) << keep;
  }
  // A damaged checksum after intact data costs nothing of it.
  std::string bad_sum = packed;
  // Flipping bits in the last byte damages the zlib stream's trailing Adler-32 checksum and leaves
  // the compressed data intact.
  bad_sum.back() ^= 0x5A;
  Result<Bytes> summed = flate_decode(as_bytes(bad_sum));
  ASSERT_TRUE(summed.has_value());
  EXPECT_EQ(text(*summed), original);
  // Garbage after a complete stream is ignored.
  Result<Bytes> trailing = flate_decode(as_bytes(packed + "garbage"));
  ASSERT_TRUE(trailing.has_value());
  EXPECT_EQ(text(*trailing), original);
}

TEST(Flate, NothingDecodedIsAnError) {
  // The last one asks for a preset dictionary, which no PDF filter can give.
  const std::string needs_dictionary = std::string("\x78\xbb\0\0\0\1", 6) + raw_deflate("abc");
  for (std::string_view input : {"this is not deflate data"sv, "\x78\x9c"sv, "\x78\x00\xff"sv,
                                 std::string_view(needs_dictionary)}) {
    // Each of these inputs yields no output at all and must fail with the same message.
    Result<Bytes> out = flate_decode(as_bytes(input));
    ASSERT_FALSE(out.has_value()) << input;
    EXPECT_EQ(out.error().message(), "malformed pdf: flate stream decoded to nothing");
  }
  // Empty input, by contrast, succeeds with empty output, so only non-empty input that decodes to
  // nothing is an error.
  Result<Bytes> empty = flate_decode({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(Flate, OutputIsCapped) {
  const std::string packed = deflate(std::string(1'000'000, 'a'));
  // One million 'a's capped at 100,000 must stop at exactly the cap and still count as success.
  Result<Bytes> out = flate_decode(as_bytes(packed), 100'000);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->size(), 100'000u);
  // A cap that falls inside a later piece of the output keeps exactly the prefix.
  const std::string original = numbered_runs(3'000'000);
  // 2,500,001 falls inside one of the 40,000-letter runs, so the cut lands mid-piece and must keep
  // every byte before it.
  Result<Bytes> cut = flate_decode(as_bytes(deflate(original)), 2'500'001);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(text(*cut), original.substr(0, 2'500'001));
}

TEST(Lzw, DecodesTheReferenceExample) {
  const std::string_view encoded = "\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01"sv;
  // The one-argument form is expected to use early change, which the truncated-input check below
  // also relies on.
  EXPECT_EQ(text(lzw_decode(as_bytes(encoded))), "-----A---B");
}

TEST(Lzw, EarlyChangeDecidesWhenCodesWiden) {
  const std::string original = sample_text(6'000, 3);  // grows the table past 511 and 1023
  const std::string late = lzw_encode(original, false);
  const std::string early = lzw_encode(original, true);
  // Each stream decodes fully only with the setting it was encoded with.
  EXPECT_EQ(text(lzw_decode(as_bytes(late), false)), original);
  EXPECT_EQ(text(lzw_decode(as_bytes(early), true)), original);
  // Read with the other setting, the streams go wrong once the first wider code arrives.
  Bytes mixed = lzw_decode(as_bytes(late), true);
  EXPECT_NE(text(mixed), original);
  EXPECT_EQ(text(mixed).substr(0, 200), original.substr(0, 200));

  // Through the pipeline, /EarlyChange 0 in the parameters selects the late switch.
  Result<Decoded> piped = run("<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>", late);
  // The pipeline takes /EarlyChange from /DecodeParms; the late-encoded stream round-trips only
  // because 0 is given.
  ASSERT_TRUE(piped.has_value());
  EXPECT_EQ(text(piped->view()), original);
}

TEST(Lzw, DamagedInputKeepsWhatDecoded) {
  const std::string original = sample_text(3'000, 5);
  const std::string encoded = lzw_encode(original, true);
  // Half of an early-change stream must still give a non-empty exact prefix.
  Bytes truncated = lzw_decode(as_bytes(std::string_view(encoded).substr(0, encoded.size() / 2)));
  EXPECT_GT(truncated.size(), 0u);
  EXPECT_EQ(text(truncated), original.substr(0, truncated.size()));

  // 9-bit codes: clear, 'A', then 511 which is far beyond the table: decoding stops after 'A'.
  EXPECT_EQ(text(lzw_decode(as_bytes("\x80\x10\x7F\xE0"sv))), "A");
  // The third argument caps output at 100 bytes, far short of the 3,000-byte original.
  EXPECT_EQ(lzw_decode(as_bytes(encoded), true, 100).size(), 100u);
}

TEST(SimpleFilters, Decode) {
  struct Case {
    std::string_view dict;
    std::string_view input;
    std::string_view want;
    const char* why;
  };
  // Run-length: length byte 2 copies the three bytes abc, 0xFD repeats z 257 - 253 = 4 times, and
  // 0x80 ends the data, so junk is never read. Hex: the odd 4 in "41 42 4>" pads to 0x40, giving
  // @. ASCII85: in "uuuuu" each digit is 84, so the group is 85^5 - 1 = 4,437,053,124; past 2^32
  // it wraps to 142,085,828, which is 08 78 0E C4.
  const Case kCases[] = {
      {"<< /Filter /AHx >>", "41 42 4>", "AB@", "odd final digit padded with 0"},
      {"<< /Filter /ASCIIHexDecode >>", "6a6B>ff", "jk", "either case; > ends"},
      {"<< /Filter /AHx >>", "zz4\n1", "A", "other bytes ignored"},
      {"<< /Filter /A85 >>", "<~z~>", "\0\0\0\0"sv, "z is four zero bytes"},
      {"<< /Filter /A85 >>", "<~!~>", "", "a lone final digit yields nothing"},
      {"<< /Filter /ASCII85Decode >>", "9jqo^BlbD-BleB1DJ+*+F(f,q~>", "Man is distinguished",
       "full groups"},
      {"<< /Filter /A85 >>", "87cUR D]i,\"E\nbo7~>", "Hello World", "partial group, whitespace"},
      {"<< /Filter /A85 >>", "9jqzo^~>", "Man ", "z inside a group is ignored"},
      {"<< /Filter /A85 >>", "uuuuu~>", "\x08\x78\x0E\xC4", "32-bit wrap-around"},
      {"<< /Filter /A85 >>", "  <~9jqo^~>", "Man ", "start marker after whitespace"},
      {"<< /Filter /RL >>",
       "\x02"
       "abc\xFDz\x80junk",
       "abczzzz", "copy, repeat, end"},
      {"<< /Filter /RunLengthDecode >>",
       "\x05"
       "ab",
       "ab", "copy cut short by the data"},
      {"<< /Filter /RL >>",
       "\x00"
       "a\xFE"sv,
       "a", "repeat without its byte"},
      {"<< /Filter /Crypt >>", "as is", "as is", "Crypt passes the bytes through"},
      {"<< /F /AHx >>", "41>", "A", "/F names the filter when /Filter is absent"},
      {"<< /F (file.dat) >>", "41>", "41>", "an external file named by /F is not a filter"},
      {"<< /Filter [/AHx 5 /AHx] >>", "3431>", "A", "non-names in the array are skipped"},
      {"<< >>", "raw", "raw", "no filter"},
  };
  for (const Case& c : kCases) {
    Result<Decoded> out = run(c.dict, c.input);
    ASSERT_TRUE(out.has_value()) << c.why << ": " << out.error().message();
    EXPECT_EQ(text(out->view()), c.want) << c.why;
    // None of these filters is an image filter, so none may be reported.
    EXPECT_FALSE(out->image_filter.has_value()) << c.why;
  }
}

// Each decoder is called directly with a limit and must stop exactly at it, even in mid-group.
// Three z's would give 12 zero bytes but the cap keeps 6, and run-length 0x81 repeats x 257 - 129
// = 128 times, of which 100 are kept.
TEST(SimpleFilters, OutputIsCapped) {
  struct Case {
    Bytes (*decoder)(std::span<const uint8_t>, size_t);
    std::string_view input;
    size_t limit;
    std::string want;
    const char* why;
  };
  const Case kCases[] = {
      {ascii85_decode, "<~zzz~>", 6, std::string(6, '\0'), "z expands four times"},
      {ascii85_decode, "<~9jqo^BlbD-BleB1DJ+*+F(f,q~>", 5, "Man i", "inside a group"},
      {ascii85_decode, "<~9jqo^Bl~>", 5, "Man i", "inside the final partial group"},
      {ascii_hex_decode, "414243>", 2, "AB", "full pairs"},
      {ascii_hex_decode, "41424>", 2, "AB", "no room for the odd final digit"},
      {run_length_decode, "\x81x", 100, std::string(100, 'x'), "repeat"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(text(c.decoder(as_bytes(c.input), c.limit)), c.want) << c.why;
  }
}

TEST(Pipeline, FiltersShareOneOutputCap) {
  // The hex stage yields 81 78 81 78, which run-length decodes to 256 x's; the four bytes the
  // first filter produced count against the cap too.
  Result<Decoded> out =
      decode(parse_dict("<< /Filter [/AHx /RL] >>"), shared("81788178>"), DirectResolver(), 100);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(text(out->view()), std::string(96, 'x'));

  // A chain that inflates at every step: the second stage gets what the first one left.
  const std::string twice = deflate(deflate(std::string(5'000, 'y')));
  out = decode(parse_dict("<< /Filter [/Fl /Fl] >>"), shared(twice), DirectResolver(), 1'000);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The expected size follows from the shared budget: 1,000 minus the length of the once-deflated
  // data that the first stage produced.
  EXPECT_EQ(out->view().size(), 1'000u - deflate(std::string(5'000, 'y')).size());
}

// Flate runs, then DCTDecode is recognised as an image filter and the pipeline stops. It returns
// the still-encoded bytes and the filter's name; /Bogus after it is never checked, so it raises no
// unknown-filter error.
TEST(Pipeline, StopsAtTheFirstImageFilter) {
  const std::string jpeg = "\xFF\xD8 pretend jpeg";
  Result<Decoded> out = run("<< /Filter [/FlateDecode /DCTDecode /Bogus] >>", deflate(jpeg));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(text(out->view()), jpeg);
  EXPECT_EQ(out->image_filter, "DCTDecode");

  // An image filter first hands on the raw buffer itself, abbreviated name and all.
  SharedBytes raw = shared("ccitt bits");
  Result<Decoded> first = decode(parse_dict("<< /Filter /CCF >>"), raw, DirectResolver());
  ASSERT_TRUE(first.has_value());
  // Comparing shared pointers checks identity, so the input buffer is passed on with no copy when
  // an image filter comes first.
  EXPECT_EQ(first->bytes, raw);
  EXPECT_EQ(first->image_filter, "CCF");
}

TEST(Pipeline, UnknownFilterFails) {
  // Even after a stage that succeeds, an unknown filter name fails the whole decode, and the
  // message carries that name.
  Result<Decoded> out = run("<< /Filter [/AHx /Foo] >>", "41>");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "malformed pdf: unknown filter Foo");
}

TEST(Pipeline, ParametersPairWithFiltersByPosition) {
  // Columns 2 of 8-bit gray: rows of 1 + 2 bytes, type 1 (Sub).
  const std::string rows = "\x01\x05\x01\x01\x07\x02"s;
  // The null entry pairs with /AHx and the dictionary with /FlateDecode, so the predictor applies
  // only to the inflated data. Each row's own type byte selects Sub here under /Predictor 12. Rows
  // 05 01 and 07 02 decode to 05 06 and 07 09.
  Result<Decoded> out = run(
      "<< /Filter [/AHx /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 2 >>] >>", [&] {
        // The deflated rows are hex-encoded, so the /AHx stage must run before /FlateDecode sees
        // them.
        std::string hex;
        for (char ch : deflate(rows)) hex += fmt::format("{:02x}", static_cast<uint8_t>(ch));
        return hex;
      }());
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(text(out->view()), "\x05\x06\x07\x09"s);
}

TEST(Predictor, PngRowTypes) {
  const std::vector<std::string> rows = {"\x10\x20\x30\x11\x22\x33"s, "\x90\x80\x70\x01\x02\x03"s,
                                         "\xFF\x00\x7F\x80\x81\x82"s};
  const std::string want = rows[0] + rows[1] + rows[2];
  // Three 8-bit colours over 2 columns make 6-byte rows and a 3-byte pixel, matching the bpp of 3
  // given to png_encode.
  Dict params = parse_dict("<< /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 2 >>");
  // Every row type from 0 to 4 is tried on all rows; afterwards a mix gives each row a different
  // type.
  for (int type = 0; type <= 4; ++type) {
    std::string encoded = png_encode(rows, {type, type, type}, 3);
    Result<Bytes> out =
        apply_predictor(params, DirectResolver(), Bytes(encoded.begin(), encoded.end()));
    ASSERT_TRUE(out.has_value()) << type;
    EXPECT_EQ(text(*out), want) << "row type " << type;
  }
  // The two trailing bytes are shorter than a full 1 + 6-byte row and must be dropped, not
  // decoded.
  std::string mixed = png_encode(rows, {4, 2, 3}, 3) + "\x01\x02";  // plus a partial row
  Result<Bytes> out = apply_predictor(params, DirectResolver(), Bytes(mixed.begin(), mixed.end()));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(text(*out), want) << "mixed types, partial row dropped";
}

TEST(Predictor, PngSubBytePixels) {
  // 1 bit per pixel, 10 columns: rows of 2 bytes, one byte per pixel for the neighbours.
  Dict params = parse_dict("<< /Predictor 10 /BitsPerComponent 1 /Columns 10 >>");
  // png_encode gets a bpp of 1, the whole-byte neighbour distance the decoder must use for pixels
  // smaller than a byte.
  std::string encoded = png_encode({"\xF0\x40"s, "\x0F\xC0"s}, {1, 2}, 1);
  Result<Bytes> out =
      apply_predictor(params, DirectResolver(), Bytes(encoded.begin(), encoded.end()));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(text(*out), "\xF0\x40\x0F\xC0"s);
}

TEST(Predictor, PngBadRowTypeFails) {
  Dict params = parse_dict("<< /Predictor 10 /Columns 2 >>");
  // Two rows of 1 + 2 bytes: the first has type 0 and the second type 5, which is outside 0 to 4,
  // so the whole decode fails and names the type.
  std::string data = "\x00\x01\x02\x05\x01\x02"s;
  Result<Bytes> out = apply_predictor(params, DirectResolver(), Bytes(data.begin(), data.end()));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "malformed pdf: png predictor row type 5");
}

TEST(Predictor, HostileGeometryYieldsNothing) {
  // Sizes whose products overflow must neither crash nor allocate.
  for (std::string_view p : {"<< /Predictor 12 /Columns 9223372036854775807 /Colors 4 >>"sv,
                             "<< /Predictor 12 /BitsPerComponent 4611686018427387904 >>"sv,
                             "<< /Predictor 12 /Columns 1000 >>"sv}) {
    // The first two overflow when columns, colours and bits are multiplied. The third is sane but
    // needs 1,001-byte rows, more than the 64 bytes given. Each is expected to return an empty
    // success.
    Result<Bytes> out = apply_predictor(parse_dict(p), DirectResolver(), Bytes(64, 0));
    ASSERT_TRUE(out.has_value()) << p;
    EXPECT_TRUE(out->empty()) << p;
  }
  // For the TIFF predictor, an impossible colour count leaves the data unchanged rather than
  // empty.
  Result<Bytes> tiff =
      apply_predictor(parse_dict("<< /Predictor 2 /Colors 9223372036854775807 /Columns 3 >>"),
                      DirectResolver(), Bytes{1, 2, 3});
  ASSERT_TRUE(tiff.has_value());
  EXPECT_EQ(*tiff, (Bytes{1, 2, 3}));
}

TEST(Predictor, Tiff) {
  struct Case {
    std::string_view params;
    Bytes input;
    Bytes want;
    const char* why;
  };
  // Each byte after the first pixel of a row adds the byte one pixel earlier. With 2 colours and 3
  // columns, 1 2 1 1 1 1 becomes 1 2 2 3 3 4, and the short row 5 5 0 0 becomes 5 5 5 5. In the
  // next case 100 + 200 = 300 wraps to 44 and 8 + 7 gives 15. 4-bit components and predictor 1
  // return the input as it is.
  const Case kCases[] = {
      {"<< /Predictor 2 /Colors 2 /Columns 3 >>",
       {1, 2, 1, 1, 1, 1, 5, 5, 0, 0},
       {1, 2, 2, 3, 3, 4, 5, 5, 5, 5},
       "two colours, short last row"},
      {"<< /Predictor 2 /Columns 2 >>", {200, 100, 7, 8}, {200, 44, 7, 15}, "wraps modulo 256"},
      {"<< /Predictor 2 /BitsPerComponent 4 /Columns 2 >>", {1, 2}, {1, 2}, "only 8 bits"},
      {"<< /Predictor 1 /Columns 2 >>", {1, 2}, {1, 2}, "predictor 1"},
  };
  for (const Case& c : kCases) {
    Result<Bytes> out = apply_predictor(parse_dict(c.params), DirectResolver(), c.input);
    ASSERT_TRUE(out.has_value()) << c.why;
    EXPECT_EQ(*out, c.want) << c.why;
  }
}

}  // namespace
}  // namespace kestrum
