// The text of one word in 16 bytes: up to 15 bytes kept inline, a longer text on the heap at its
// exact size. A long document holds every page's words at once, hundreds of thousands of them,
// nearly all short; a std::string takes twice the room. Reads as a std::string_view; owns its
// bytes, which are not terminated by a zero byte.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace scrivane {

class WordText {
 public:
  // Texts this long or shorter are kept inline.
  static constexpr size_t kInline = 15;

  WordText() noexcept { set_empty(); }
  // Made from and read as a string without a cast, so that stages use a word's text as they
  // would a string.
  WordText(std::string_view text) { set_new(text); }
  WordText(const std::string& text) : WordText(std::string_view(text)) {}
  WordText(const char* text) : WordText(std::string_view(text)) {}
  WordText(const WordText& other) { set_new(other.view()); }
  WordText(WordText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_empty();
  }
  ~WordText() { free_heap(); }

  WordText& operator=(const WordText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  WordText& operator=(WordText&& other) noexcept {
    if (this != &other) {
      free_heap();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.set_empty();
    }
    return *this;
  }
  WordText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  WordText& operator=(const std::string& text) { return *this = std::string_view(text); }
  WordText& operator=(const char* text) { return *this = std::string_view(text); }

  std::string_view view() const noexcept {
    return on_heap() ? std::string_view(heap_data(), heap_size())
                     : std::string_view(bytes_, inline_size());
  }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }

  const char* data() const noexcept { return on_heap() ? heap_data() : bytes_; }
  size_t size() const noexcept { return on_heap() ? heap_size() : inline_size(); }
  bool empty() const noexcept { return size() == 0; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  char operator[](size_t i) const noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }

  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  bool contains(std::string_view s) const noexcept { return view().contains(s); }
  bool contains(char c) const noexcept { return view().contains(c); }
  size_t find(std::string_view s, size_t pos = 0) const noexcept { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
  std::string_view substr(size_t pos, size_t count = std::string_view::npos) const {
    return view().substr(pos, count);
  }

  WordText& operator+=(std::string_view more);
  WordText& operator+=(char c) { return *this += std::string_view(&c, 1); }
  // Keeps the first `count` bytes, or pads with `fill` up to them.
  void resize(size_t count, char fill = '\0');
  void clear() noexcept {
    free_heap();
    set_empty();
  }

  friend bool operator==(const WordText& a, const WordText& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const WordText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const WordText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const WordText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend auto operator<=>(const WordText& a, const WordText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::string operator+(std::string a, const WordText& b) { return a.append(b.view()); }

 private:
  // Byte 15 holds the size of an inline text (0 to 15), or kHeap; a heap text keeps its pointer
  // in bytes 0 to 7 and its size in bytes 8 to 14, low byte first.
  static constexpr uint8_t kHeap = 0xFF;
  static constexpr size_t kSizeBytes = 7;

  bool on_heap() const noexcept { return static_cast<uint8_t>(bytes_[15]) == kHeap; }
  size_t inline_size() const noexcept { return static_cast<uint8_t>(bytes_[15]); }
  char* heap_data() const noexcept {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  size_t heap_size() const noexcept {
    size_t n = 0;
    for (size_t k = kSizeBytes; k-- > 0;) n = (n << 8) | static_cast<uint8_t>(bytes_[8 + k]);
    return n;
  }
  void set_empty() noexcept { bytes_[15] = 0; }
  void free_heap() noexcept {
    if (on_heap()) delete[] heap_data();
  }
  // Sets the text, this object holding none yet.
  void set_new(std::string_view text);
  void assign(std::string_view text);

  char bytes_[16];
};
static_assert(sizeof(WordText) == 16);

}  // namespace scrivane
