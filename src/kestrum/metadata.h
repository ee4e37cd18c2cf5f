// What a document says about itself: the trailer's Info dictionary and the XMP packet of the
// catalog's /Metadata stream (its Dublin Core, PRISM and PDF-schema fields). Everything is
// optional and read leniently: a damaged or missing entry is simply absent, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

class Document;

// A decoded XMP packet larger than this is not read: a real packet is a few kilobytes, padding
// included; the cap bounds what a hostile stream can make the parser walk.
inline constexpr size_t kMaxXmpBytes = 1 << 20;
// Text longer than this is cut (at a character boundary): a title or an abstract is far shorter.
inline constexpr size_t kMaxMetadataText = 16 * 1024;
// At most this many items are kept of one list (authors, keywords).
inline constexpr size_t kMaxMetadataItems = 256;

// The Info dictionary's text strings, as UTF-8.
struct InfoFields {
  std::optional<std::string> title, author, subject, keywords, creator, producer, creation_date;
};

// The XMP fields that describe a paper.
struct XmpFields {
  std::optional<std::string> title;        // dc:title (the default language)
  std::vector<std::string> creators;       // dc:creator, in order
  std::optional<std::string> description;  // dc:description
  std::vector<std::string> subjects;       // dc:subject
  std::optional<std::string> keywords;     // pdf:Keywords
  std::optional<std::string> doi;          // prism:doi, or a dc:identifier that is one
  std::optional<std::string> publication;  // prism:publicationName
  std::optional<std::string> date;         // prism:coverDate, prism:publicationDate or dc:date
};

struct Metadata {
  InfoFields info;
  XmpFields xmp;
};

// Reads both sources; never fails.
Metadata read_metadata(const Document& document);

// A PDF text string as UTF-8: UTF-16BE or UTF-8 behind their byte-order marks, else
// PDFDocEncoding. Control characters become spaces; the result is trimmed and capped at
// kMaxMetadataText.
std::string decode_text_string(std::span<const uint8_t> bytes);

// The fields of an XMP packet (UTF-8 XML). Namespaces are told by their URIs, so any prefix
// works; elements and the attribute shorthand are both read.
XmpFields parse_xmp(std::string_view packet);

}  // namespace kestrum
