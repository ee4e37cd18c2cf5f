// Caveman compression: prose rewritten into fewer tokens by dropping grammatical scaffolding
// (articles, copulas, stock phrases; at the hard level also prepositions, pronouns and filler).
// Mathematics and citations (bracketed, linked, or author-year in parentheses) pass through
// untouched. Pure text-to-text functions over UTF-8; nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scrivane {

// Off leaves text alone; Light drops articles, copulas and stock phrases; Hard also drops
// prepositions, pronouns and filler.
enum class Caveman : uint8_t { Off, Light, Hard };

// `text` compressed at `level`; Off returns it unchanged.
std::string compress_text_at(std::string_view text, Caveman level);

// `text` with its first character replaced by its full uppercase mapping.
std::string capitalise(std::string_view text);

// The byte length of the start of `text` that equals the lower-case `prefix` once each of its
// characters is lower-cased (full mapping); nullopt when no start of `text` does.
std::optional<size_t> lowercase_prefix_len(std::string_view text, std::string_view prefix);

}  // namespace scrivane
