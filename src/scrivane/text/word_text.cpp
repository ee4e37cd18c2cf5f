#include "scrivane/text/word_text.h"

namespace scrivane {

static_assert(sizeof(char*) <= 8, "a heap text's pointer fits bytes 0 to 7");

void WordText::set_new(std::string_view text) {
  const size_t n = text.size();
  if (n <= kInline) {
    if (n > 0) std::memcpy(bytes_, text.data(), n);
    bytes_[15] = static_cast<char>(n);
    return;
  }
  char* p = new char[n];
  std::memcpy(p, text.data(), n);
  std::memcpy(bytes_, &p, sizeof p);
  size_t left = n;
  for (size_t k = 0; k < kSizeBytes; ++k, left >>= 8)
    bytes_[8 + k] = static_cast<char>(left & 0xFF);
  bytes_[15] = static_cast<char>(kHeap);
}

void WordText::assign(std::string_view text) {
  // `text` may lie in this object's own bytes: the new text is made before the old is let go.
  WordText made(text);
  *this = std::move(made);
}

WordText& WordText::operator+=(std::string_view more) {
  if (more.empty()) return *this;
  const std::string_view now = view();
  if (now.size() + more.size() <= kInline) {
    // `more` may be this text itself: memmove, and the size set after.
    std::memmove(bytes_ + now.size(), more.data(), more.size());
    bytes_[15] = static_cast<char>(now.size() + more.size());
    return *this;
  }
  std::string joined;
  joined.reserve(now.size() + more.size());
  joined.append(now).append(more);
  assign(joined);
  return *this;
}

void WordText::resize(size_t count, char fill) {
  const std::string_view now = view();
  if (count == now.size()) return;
  if (count < now.size()) {
    assign(now.substr(0, count));
    return;
  }
  std::string grown(now);
  grown.resize(count, fill);
  assign(grown);
}

}  // namespace scrivane
