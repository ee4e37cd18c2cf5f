/*
 * Reads what a document says about itself from two places: the trailer's Info dictionary, whose
 * text strings decode_text_string turns into UTF-8, and the catalog's /Metadata XMP packet, which
 * parse_xmp scans as plain text rather than parsing as XML. For XMP, prefixes_of first finds the
 * prefixes the packet binds to each namespace URI. field then looks for a property under those
 * prefixes in element form or attribute form, and items_of, inner_text and unescape reduce element
 * content to strings. Every text path ends in tidy, which collapses whitespace and caps the
 * length, and a failure at any step just leaves the field absent.
 */
#include "kestrum/metadata.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "kestrum/document.h"
#include "kestrum/object.h"
#include "kestrum/utf8.h"

namespace kestrum {

namespace {

// PDFDocEncoding where it differs from Latin-1: 0x18-0x1F (spacing accents) and 0x80-0xA0.
// Zero marks a code the encoding leaves undefined.
constexpr std::array<char16_t, 8> kAccents = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                              0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char16_t, 33> kHigh = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};

// Maps one PDFDocEncoding byte to a code point: the two table ranges replace their Latin-1 values,
// 0xAD gives 0, and every other byte stands for itself. A zero result, from 0xAD or a zero table
// entry, later becomes a space in append_text.
char32_t pdfdoc_char(uint8_t byte) {
  if (byte >= 0x18 && byte <= 0x1F) return kAccents[byte - 0x18];
  if (byte >= 0x80 && byte <= 0xA0) return kHigh[byte - 0x80];
  if (byte == 0xAD) return 0;
  return byte;
}

// Appends `c` as the text a reader expects: ligatures spelt out, controls and undefined codes as
// spaces, nothing past the cap.
void append_text(std::string& out, char32_t c) {
  // Indexed by c - 0xFB00, so the seven entries must stay in code order for U+FB00 through U+FB06.
  static constexpr const char* kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  if (c >= 0xFB00 && c <= 0xFB06) {
    out += kLigatures[c - 0xFB00];
  } else if (c == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFEFF) {
    out.push_back(' ');
  } else {
    append_utf8(out, c);
  }
}

// Whitespace runs become one space; both ends trimmed; cut at the cap on a character boundary.
std::string tidy(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kMaxMetadataText));
  // `space` marks a pending separator. It is set only once some text is out, so leading blanks
  // vanish, and it is written only before the next non-blank, so trailing blanks vanish too.
  // Example: "  a \t b  " becomes "a b".
  bool space = false;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    if (blank) {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
    // Checked after each byte, so the loop stops with the string exactly at the cap, possibly
    // inside a multi-byte character.
    if (out.size() >= kMaxMetadataText) break;
  }
  if (out.size() >= kMaxMetadataText) {
    // The cut may have split the last character: drop its lead bytes.
    size_t lead = out.size();
    while (lead > 0 && (static_cast<uint8_t>(out[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      uint8_t first = static_cast<uint8_t>(out[lead - 1]);
      // lead - 1 is the index of the last byte that is not a continuation byte, and `length` is
      // the sequence length it announces. Example: a cut after two bytes of a three-byte character
      // gives lead - 1 + 3 = size + 1, so both bytes are dropped.
      size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
      if (lead - 1 + length > out.size()) out.resize(lead - 1);
    }
  }
  return out;
}

std::optional<std::string> text_of(const Document& document, const Dict& dict,
                                   std::string_view key) {
  // Entries that are not strings, and strings that decode to nothing after tidying, both count as
  // absent.
  std::optional<Object> value = document.dict_get(dict, key);
  const Bytes* bytes = value ? value->as_string() : nullptr;
  if (!bytes) return std::nullopt;
  std::string text = decode_text_string(*bytes);
  if (text.empty()) return std::nullopt;
  return text;
}

// ---------------------------------------------------------------- XMP

constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kPrism = "http://prismstandard.org/namespaces/";
constexpr std::string_view kPdfSchema = "http://ns.adobe.com/pdf/1.3/";

// The prefixes the packet binds to a namespace whose URI starts with `uri`.
std::vector<std::string_view> prefixes_of(std::string_view packet, std::string_view uri) {
  std::vector<std::string_view> out;
  // Scans each "xmlns:" occurrence as text; the prefix is whatever lies between it and the next
  // '='. A value without a quote right after '=' is skipped, while a missing '=' or a missing
  // closing quote ends the scan.
  for (size_t at = packet.find("xmlns:"); at != std::string_view::npos;
       at = packet.find("xmlns:", at + 6)) {
    size_t name = at + 6;
    size_t equals = packet.find('=', name);
    if (equals == std::string_view::npos) break;
    std::string_view prefix = packet.substr(name, equals - name);
    size_t open = equals + 1;
    if (open >= packet.size() || (packet[open] != '"' && packet[open] != '\'')) continue;
    size_t close = packet.find(packet[open], open + 1);
    if (close == std::string_view::npos) break;
    std::string_view value = packet.substr(open + 1, close - open - 1);
    // A prefix match on the URI lets a longer URI that begins with `uri` count too. Prefixes
    // holding whitespace or angle brackets are refused, and so are duplicates.
    if (value.starts_with(uri) && prefix.find_first_of(" \t\r\n<>") == std::string_view::npos &&
        std::find(out.begin(), out.end(), prefix) == out.end()) {
      out.push_back(prefix);
    }
  }
  return out;
}

// XML character data with its entities replaced (unknown ones kept as written).
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
      continue;
    }
    // An entity longer than ten bytes, or one without a ';', leaves the '&' as literal text, and
    // the scan resumes at the next byte.
    size_t end = text.find(';', i);
    if (end == std::string_view::npos || end - i > 10) {
      out.push_back('&');
      continue;
    }
    std::string_view entity = text.substr(i + 1, end - i - 1);
    char32_t c = 0;
    if (entity == "amp")
      c = '&';
    else if (entity == "lt")
      c = '<';
    else if (entity == "gt")
      c = '>';
    else if (entity == "quot")
      c = '"';
    else if (entity == "apos")
      c = '\'';
    else if (entity.size() > 1 && entity[0] == '#') {
      bool hex = entity[1] == 'x' || entity[1] == 'X';
      for (char d : entity.substr(hex ? 2 : 1)) {
        int digit = d >= '0' && d <= '9'          ? d - '0'
                    : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                    : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                  : -1;
        // Any non-digit, or a value already past the Unicode range, drops `c` to 0, which keeps
        // the entity as written. Example: "&#x41;" gives 0x41, while "&#xZZ;" is copied through.
        if (digit < 0 || c > 0x10FFFF) {
          c = 0;
          break;
        }
        c = c * (hex ? 16 : 10) + static_cast<char32_t>(digit);
      }
    }
    // Zero also covers unknown names and "&#0;": the '&' is kept, and the rest of the entity
    // follows as ordinary text.
    if (c == 0) {
      out.push_back('&');
      continue;
    }
    // Goes through append_text, so a numeric reference to a control character yields a space, and
    // one to a ligature yields its letters.
    append_text(out, c);
    i = end;
  }
  return out;
}

// Character data with the markup inside it left out (CDATA kept).
std::string inner_text(std::string_view xml) {
  std::string out;
  size_t i = 0;
  while (i < xml.size()) {
    // CDATA is copied without unescaping; an unterminated section takes the rest of the input.
    if (xml.substr(i).starts_with("<![CDATA[")) {
      size_t end = xml.find("]]>", i + 9);
      if (end == std::string_view::npos) end = xml.size();
      out.append(xml.substr(i + 9, end - i - 9));
      i = end + 3;
    } else if (xml[i] == '<') {
      size_t end = xml.find('>', i);
      if (end == std::string_view::npos) break;
      // Each tag becomes a space so that words on either side of markup stay apart; tidy later
      // merges the spaces.
      out.push_back(' ');
      i = end + 1;
    } else {
      size_t end = xml.find('<', i);
      if (end == std::string_view::npos) end = xml.size();
      out += unescape(xml.substr(i, end - i));
      i = end;
    }
  }
  return tidy(out);
}

// True when position `at` ends an element name; the end of the packet does not count as ending it.
bool name_ends(std::string_view packet, size_t at) {
  return at < packet.size() && (packet[at] == ' ' || packet[at] == '>' || packet[at] == '/' ||
                                packet[at] == '\t' || packet[at] == '\r' || packet[at] == '\n');
}

// The items of an element's value: the rdf:li of a Seq, Bag or Alt (the default language first
// for an Alt), or its text.
std::vector<std::string> items_of(std::string_view content) {
  std::vector<std::string> out;
  size_t at = 0;
  size_t default_item = std::string::npos;
  while (out.size() < kMaxMetadataItems) {
    // Finds items by any "prefix:li". A match is skipped when the text back to the previous '<'
    // holds a space, a slash or a '>', since it then was not part of a tag name.
    size_t li = content.find(":li", at);
    if (li == std::string_view::npos) break;
    size_t open = content.rfind('<', li);
    if (open == std::string_view::npos ||
        content.substr(open, li - open).find_first_of(" />") != std::string_view::npos) {
      at = li + 3;
      continue;
    }
    size_t tag_end = content.find('>', li);
    if (tag_end == std::string_view::npos) break;
    std::string_view tag = content.substr(open, tag_end - open);
    // The closing tag is rebuilt from the exact prefixed name, for example "</rdf:li>"; when it is
    // missing, the item runs to the end of the content.
    std::string closing = "</" + std::string(content.substr(open + 1, li + 3 - open - 1)) + ">";
    size_t end = tag.ends_with("/") ? tag_end + 1 : content.find(closing, tag_end);
    if (end == std::string_view::npos) end = content.size();
    std::string item =
        tag.ends_with("/") ? "" : inner_text(content.substr(tag_end + 1, end - tag_end - 1));
    if (!item.empty()) {
      // Only the first non-empty item whose tag mentions x-default is remembered, by its index in
      // `out`.
      if (default_item == std::string::npos && tag.find("x-default") != std::string_view::npos) {
        default_item = out.size();
      }
      out.push_back(std::move(item));
    }
    at = end;
  }
  // Moves the default item to the front and keeps the others in order. Example: items A, B
  // (x-default), C become B, A, C.
  if (default_item != std::string::npos && default_item > 0) {
    std::rotate(out.begin(), out.begin() + static_cast<ptrdiff_t>(default_item),
                out.begin() + static_cast<ptrdiff_t>(default_item) + 1);
  }
  // Content with no li items, such as a plain dc:title, gives its whole text as one item.
  if (out.empty()) {
    std::string text = inner_text(content);
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

// Every value given to `local` in the namespace with these prefixes: element form first, then
// the attribute shorthand of rdf:Description.
std::vector<std::string> field(std::string_view packet,
                               const std::vector<std::string_view>& prefixes,
                               std::string_view local) {
  for (std::string_view prefix : prefixes) {
    std::string name = std::string(prefix) + ":" + std::string(local);
    std::string open = "<" + name;
    for (size_t at = packet.find(open); at != std::string_view::npos;
         at = packet.find(open, at + 1)) {
      size_t after = at + open.size();
      // A match on "<dc:title" must end the name there, so "<dc:titleX" is not taken for it.
      if (!name_ends(packet, after)) continue;
      size_t tag_end = packet.find('>', after);
      if (tag_end == std::string_view::npos) break;
      if (packet[tag_end - 1] == '/') continue;  // an empty element, or one with rdf:resource
      // The first closing tag after the start ends the element, and items_of reads what lies
      // between.
      size_t end = packet.find("</" + name, tag_end);
      if (end == std::string_view::npos) break;
      std::vector<std::string> items = items_of(packet.substr(tag_end + 1, end - tag_end - 1));
      // The first element form that yields any items wins; only when none does is the attribute
      // form tried for this prefix.
      if (!items.empty()) return items;
    }
    std::string attribute = name + "=";
    for (size_t at = packet.find(attribute); at != std::string_view::npos;
         at = packet.find(attribute, at + 1)) {
      // The attribute must follow whitespace, which keeps a name such as "xdc:title=" from
      // matching "dc:title=".
      if (at == 0 || !(packet[at - 1] == ' ' || packet[at - 1] == '\t' || packet[at - 1] == '\n' ||
                       packet[at - 1] == '\r')) {
        continue;
      }
      size_t quote = at + attribute.size();
      if (quote >= packet.size() || (packet[quote] != '"' && packet[quote] != '\'')) continue;
      size_t close = packet.find(packet[quote], quote + 1);
      if (close == std::string_view::npos) break;
      std::string value = tidy(unescape(packet.substr(quote + 1, close - quote - 1)));
      if (!value.empty()) return {std::move(value)};
    }
  }
  return {};
}

// Takes the first of a field's values; the rest are dropped.
std::optional<std::string> first(std::vector<std::string> items) {
  if (items.empty()) return std::nullopt;
  return std::move(items.front());
}

// A DOI as "10.prefix/suffix", from a bare DOI, "doi:…" or a resolver address.
std::optional<std::string> as_doi(std::string_view value) {
  size_t at = value.find("10.");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view before = value.substr(0, at);
  bool plain =
      before.empty() || before == "doi:" || before == "DOI:" || before.ends_with("doi.org/");
  size_t slash = value.find('/', at);
  if (!plain || slash == std::string_view::npos || slash + 1 >= value.size()) return std::nullopt;
  return std::string(value.substr(at));
}

}  // namespace

std::string decode_text_string(std::span<const uint8_t> bytes) {
  std::string out;
  // UTF-16BE: pairs are read big-endian after the byte-order mark, at most kMaxMetadataText units,
  // and an odd final byte is dropped.
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    std::vector<uint16_t> units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size() && units.size() < kMaxMetadataText; i += 2) {
      units.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    }
    std::string utf8 = utf16_to_utf8(units);
    // Walked again code point by code point so that append_text can turn controls into spaces and
    // spell out ligatures.
    for (size_t pos = 0; pos < utf8.size();) append_text(out, next_utf8(utf8, pos));
  } else if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    // The UTF-8 path reads at most four bytes per character of the cap. The PDFDocEncoding path
    // stops once its output reaches that size, and tidy then cuts to the cap itself.
    std::string utf8 =
        utf8_lossy(bytes.subspan(3, std::min(bytes.size() - 3, 4 * kMaxMetadataText)));
    for (size_t pos = 0; pos < utf8.size();) append_text(out, next_utf8(utf8, pos));
  } else {
    for (size_t i = 0; i < bytes.size() && out.size() < 4 * kMaxMetadataText; ++i) {
      append_text(out, pdfdoc_char(bytes[i]));
    }
  }
  return tidy(out);
}

XmpFields parse_xmp(std::string_view packet) {
  XmpFields out;
  // An oversized packet leaves every field empty.
  if (packet.size() > kMaxXmpBytes) return out;
  std::vector<std::string_view> dc = prefixes_of(packet, kDublinCore);
  std::vector<std::string_view> prism = prefixes_of(packet, kPrism);
  std::vector<std::string_view> pdf = prefixes_of(packet, kPdfSchema);
  out.title = first(field(packet, dc, "title"));
  out.creators = field(packet, dc, "creator");
  out.description = first(field(packet, dc, "description"));
  out.subjects = field(packet, dc, "subject");
  out.keywords = first(field(packet, pdf, "Keywords"));
  out.publication = first(field(packet, prism, "publicationName"));
  out.doi = first(field(packet, prism, "doi"));
  // A prism:doi that is not shaped like a DOI is dropped, and then the dc:identifier values are
  // tried in order.
  if (out.doi) out.doi = as_doi(*out.doi);
  if (!out.doi) {
    for (const std::string& id : field(packet, dc, "identifier")) {
      if ((out.doi = as_doi(id))) break;
    }
  }
  out.date = first(field(packet, prism, "coverDate"));
  // Dates are tried in order of preference. The first field with a value is kept as written,
  // without any date parsing.
  if (!out.date) out.date = first(field(packet, prism, "publicationDate"));
  if (!out.date) out.date = first(field(packet, dc, "date"));
  return out;
}

Metadata read_metadata(const Document& document) {
  Metadata out;
  // A trailer without a usable /Info dictionary leaves every Info field absent; XMP is still read.
  std::optional<Object> info = document.dict_get(document.trailer(), "Info");
  if (const Dict* dict = info ? info->as_dict() : nullptr) {
    out.info.title = text_of(document, *dict, "Title");
    out.info.author = text_of(document, *dict, "Author");
    out.info.subject = text_of(document, *dict, "Subject");
    out.info.keywords = text_of(document, *dict, "Keywords");
    out.info.creator = text_of(document, *dict, "Creator");
    out.info.producer = text_of(document, *dict, "Producer");
    out.info.creation_date = text_of(document, *dict, "CreationDate");
  }
  std::optional<Object> metadata = document.dict_get(document.catalog(), "Metadata");
  const Stream* stream = metadata ? metadata->as_stream() : nullptr;
  if (!stream) return out;
  Result<Decoded> decoded = document.file().decode(*stream);
  // A stream that failed to decode, was decoded through an image filter, or exceeds kMaxXmpBytes
  // leaves the XMP fields empty but keeps the Info fields already read.
  if (!decoded || decoded->image_filter || decoded->bytes->size() > kMaxXmpBytes) return out;
  std::span<const uint8_t> bytes = decoded->view();
  // XMP is UTF-8 (a UTF-16 packet is allowed but not met in practice); damage reads as U+FFFD.
  std::string packet = utf8_lossy(bytes);
  out.xmp = parse_xmp(packet);
  return out;
}

}  // namespace kestrum
