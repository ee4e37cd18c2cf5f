// A whole conversion: the bytes opened as a file through the backend and converted by the
// driver, without images or caveman, then rendered by every writer. Inputs are held small
// (kMaxInput): single pages of a few kilobytes, which the fuzzer runs hundreds of times a second
// where whole papers run a few times. Each output must be valid UTF-8, and each writer's must end
// in exactly one newline.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "kestrum/utf8.h"
#include "scrivane/backend/kestrum_backend.h"
#include "scrivane/doc.h"
#include "scrivane/emit/markdown.h"
#include "scrivane/emit/text.h"
#include "scrivane/emit/typst.h"
#include "scrivane/error.h"
#include "scrivane/pipeline.h"

namespace {

// Longer inputs are passed over: the seeds are pages of the corpus with their fonts left out
// and their streams uncompressed, at most some 40 KB.
constexpr size_t kMaxInput = 64 * 1024;

// The memory file that holds the current input, created on first use.
const std::filesystem::path& input_file(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz-input", 0);
  static const std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) __builtin_trap();
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) __builtin_trap();
    done += static_cast<size_t>(n);
  }
  return path;
}

void check_utf8(std::string_view text) {
  if (!kestrum::is_valid_utf8(text)) __builtin_trap();
}

// A writer's output: valid UTF-8 ending in exactly one newline.
void check_written(std::string_view text) {
  check_utf8(text);
  if (text.empty() || text.back() != '\n' || (text.size() > 1 && text[text.size() - 2] == '\n'))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  auto doc = scrivane::convert_with(input_file(data, size), scrivane::Options{});
  if (!doc) {
    (void)scrivane::long_form(*doc.error().as_cause());
    return 0;
  }
  check_utf8(scrivane::to_json(*doc, scrivane::JsonLayout::Pretty));
  check_written(scrivane::emit::markdown::render(*doc));
  check_written(scrivane::emit::typst::render(*doc));
  check_written(scrivane::emit::text::render(*doc));
  return 0;
}
