#include "scrivane/refs/names.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "scrivane/text/unicode.h"

namespace scrivane::refs {
namespace {

// A surname longer than this is not a name.
constexpr size_t kMaxSurnameChars = 30;
// "van der", "de la", "van den": particles before a surname, at most this many.
constexpr int kMaxParticles = 3;
// An initial is a capital and at most this many lowercase letters before its full stop ("Th.").
constexpr size_t kMaxInitialTail = 1;

bool starts_with(std::u32string_view t, size_t at, std::u32string_view s) {
  return t.substr(std::min(at, t.size()), s.size()) == s;
}

// One initial at `at` ("M.", "Th."): the position just past its full stop.
std::optional<size_t> initial_end(std::u32string_view t, size_t at) {
  size_t n = t.size();
  if (at >= n || !is_uppercase(t[at])) return std::nullopt;
  size_t q = at + 1;
  while (q < n && q - at - 1 < kMaxInitialTail && is_alphabetic(t[q]) && !is_uppercase(t[q])) ++q;
  if (q >= n || t[q] != '.') return std::nullopt;
  return q + 1;
}

// Initials from `at` ("M. T. L.", "J.-P."): the position just past the last full stop.
std::optional<size_t> initials_end(std::u32string_view t, size_t at) {
  std::optional<size_t> end = initial_end(t, at);
  while (end && *end + 1 < t.size() && (t[*end] == ' ' || t[*end] == '-')) {
    std::optional<size_t> next = initial_end(t, *end + 1);
    if (!next) break;
    end = next;
  }
  return end;
}

// One name of the given order from `at`: the position just past it.
std::optional<size_t> name_end(std::u32string_view t, size_t at, NameOrder order) {
  if (order == NameOrder::InitialsFirst) {
    std::optional<size_t> initials = initials_end(t, at);
    if (!initials || *initials >= t.size() || t[*initials] != ' ') return std::nullopt;
    return surname_end(t, *initials + 1);
  }
  std::optional<size_t> surname = surname_end(t, at);
  if (!surname || !starts_with(t, *surname, U", ")) return std::nullopt;
  return initials_end(t, *surname + 2);
}

}  // namespace

char32_t simple_lower(char32_t c) {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool is_particle(std::u32string_view word) {
  static constexpr std::u32string_view kParticles[] = {
      U"de", U"di", U"da", U"du", U"la", U"le", U"van", U"von", U"den", U"der", U"del", U"ten"};
  if (word.size() > 3) return false;
  std::u32string low(word);
  for (char32_t& c : low) c = simple_lower(c);
  return std::find(std::begin(kParticles), std::end(kParticles), low) != std::end(kParticles);
}

bool is_surname_char(char32_t c) {
  switch (c) {
    case '\'':
    case '-':
    case '^':
    case '`':
    case '~':
    case 0x00A8:
    case 0x00B4:
    case 0x2019:
      return true;
    default:
      return is_alphabetic(c);
  }
}

std::optional<size_t> surname_end(std::u32string_view t, size_t at) {
  size_t n = t.size();
  size_t s = at;
  for (int particles = 0; particles < kMaxParticles; ++particles) {
    size_t r = s;
    while (r < n && r - s <= 3 && is_alphabetic(t[r])) ++r;
    if (r >= n || t[r] != ' ' || !is_particle(t.substr(s, r - s))) break;
    s = r + 1;
  }
  if (s >= n || !is_uppercase(t[s])) return std::nullopt;
  size_t e = s + 1;
  while (e < n && e - s <= kMaxSurnameChars && is_surname_char(t[e])) ++e;
  if (e - s > kMaxSurnameChars || e - s < 2) return std::nullopt;
  return e;
}

std::optional<AuthorList> read_authors(std::u32string_view t) {
  AuthorList list;
  std::optional<size_t> first = name_end(t, 0, NameOrder::InitialsFirst);
  if (!first) {
    list.order = NameOrder::SurnameFirst;
    first = name_end(t, 0, NameOrder::SurnameFirst);
  }
  if (!first) return std::nullopt;
  list.names = 1;
  list.end = *first;
  static constexpr std::u32string_view kSeparators[] = {U", and ", U", & ", U" and ", U" & ",
                                                        U", "};
  while (true) {
    std::optional<size_t> next;
    for (std::u32string_view sep : kSeparators) {
      if (!starts_with(t, list.end, sep)) continue;
      next = name_end(t, list.end + sep.size(), list.order);
      if (next) break;
    }
    if (!next) break;
    ++list.names;
    list.end = *next;
  }
  return list;
}

}  // namespace scrivane::refs
