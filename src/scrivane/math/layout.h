// The layout of a displayed formula as a typesetter set it: rows (baselines further apart than a
// line gap) aligned at a shared relation, brackets whose height spans rows with the grid of
// cells between them (a matrix, or cases after a lone brace), and big delimiters around a
// single row. Each row and cell is read by region(); what cannot be placed lowers the
// confidence.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "scrivane/ir.h"
#include "scrivane/math/build.h"

namespace scrivane::math {

// The formula tree of a display's items (sorted by x0). `tags` are the numbers of its rows:
// with two or more rows numbered, the tree writes them (\tag per row in an align* or gather*),
// otherwise it writes none. `confidence` is multiplied by every penalty met.
Node layout(std::span<const Item> items, std::span<const Rect> rules, std::span<const Tag> tags,
            float& confidence);

// The formula tree of a display whose rows are known (each row's items, top to bottom): each
// row laid out by itself, the rows aligned at a relation they share; `tags` as for layout().
Node layout_rows(std::vector<std::vector<Item>> rows, std::span<const Rect> rules,
                 std::span<const Tag> tags, float& confidence);

// Relations that rows of a display align at (=, ≤, →, ∈ …).
bool is_relation(char32_t ch);

// The penalty factor for LaTeX whose brackets do not pair up: 0.75 for each kind of bracket
// ((), [], \{\}, \left\right) that is unbalanced, 1 when all are.
float balance_factor(std::string_view latex);

}  // namespace scrivane::math
