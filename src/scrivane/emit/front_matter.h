// The front matter as the writers put it before the text: a YAML header for Markdown (the
// metadata block static-site generators and document converters read) and the document's own
// metadata for Typst.
#pragma once

#include <string>

#include "scrivane/doc.h"

namespace scrivane::emit {

// "---\n…---\n" with the title, authors (name, affiliations, email, orcid), abstract, keywords
// and identifiers that are known; every string double-quoted with escapes, so any text is safe.
std::string yaml_front_matter(const Front& front);

// "#set document(title: …, author: (…), keywords: (…))\n", or nothing when none is known.
std::string typst_document(const Front& front);

}  // namespace scrivane::emit
