// The vocabulary of the translation of LaTeX formulas into Typst math (typst_math.h): LaTeX's
// symbol, operator, accent and alphabet commands with what Typst writes for them, and the
// characters Typst reads as syntax of its own.
#pragma once

#include <cstdint>
#include <string_view>

namespace scrivane::emit::typst {

// What Typst writes for the LaTeX symbol command `name` (without its backslash): a symbol name
// where it has been stable across releases, else the character itself. Empty when `name` is no
// symbol command.
std::string_view symbol(std::string_view name);

// Whether Typst defines the operator `name` (sin, lim, max ...), upright and with limits where
// LaTeX sets them.
bool typst_operator(std::string_view name);
// Whether `name` is one of LaTeX's own operator commands (\sin, \lim ...).
bool latex_operator(std::string_view name);

// The Typst function of a LaTeX accent or alphabet command taking one argument (\hat: hat,
// \mathbb: bb); empty when `name` is none.
std::string_view accent(std::string_view name);

// Commands that change nothing Typst shows, or only steer LaTeX's layout.
bool ignored(std::string_view name);
// Commands that are dropped with their one argument (\label{...}).
bool ignored_with_argument(std::string_view name);

// The negation of the Typst relation `typst`, as \not makes it; empty when it has none.
std::string_view negated(std::string_view typst);

// The character of a delimiter command (\langle: ⟨) or control symbol ("{": {); empty when
// `name` is none.
std::string_view delimiter_text(std::string_view name);

// 1 for a character that opens a pair of delimiters (⌊ ⟨ ...), -1 for one that closes one, 0
// for any other.
int delimiter_side(char32_t c);

// Whether Typst reads the character as a root (√ ∛ ∜): written bare it would take an argument.
bool root_sign(char32_t c);

}  // namespace scrivane::emit::typst
