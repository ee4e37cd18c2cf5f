/*
 * Checks the metadata readers alone and through a whole document. decode_text_string turns PDF
 * text-string bytes into UTF-8, choosing how to read them by the leading mark. parse_xmp pulls
 * fields from an XMP packet given as text. read_metadata fetches both the Info dictionary named by
 * the trailer and the stream under the catalog's /Metadata. Damaged or absent inputs must leave
 * fields unset rather than fail.
 */
#include "kestrum/metadata.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kestrum/document.h"
#include "support/pdf_builder.h"

namespace kestrum {
namespace {

using testing_support::PdfBuilder;
using testing_support::to_bytes;

// Copies the characters of a string literal into a byte vector, so plain ASCII cases need no brace
// lists.
std::vector<uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(Metadata, TextStringsDecodeByTheirMark) {
  struct Case {
    std::vector<uint8_t> input;
    std::string want;
    const char* why;
  };
  // Each case gives raw bytes, the UTF-8 wanted back and the reason printed on failure. Cases
  // without a FE FF or EF BB BF mark are read as single-byte codes.
  const Case kCases[] = {
      {bytes("Plain  title\n"), "Plain title", "whitespace runs collapse, ends trimmed"},
      {{'a', 0x84, 'b', 0x93, 'x', 0x8D, 'q', 0x8E}, "a—bfix“q”", "PDFDocEncoding's own codes"},
      {{0xE9, 't', 0xE9}, "été", "Latin-1 range"},
      {{0xFE, 0xFF, 0x00, 'O', 0x00, 0xDF, 0xD8, 0x3D, 0xDE, 0x00}, "Oß😀", "UTF-16BE with a pair"},
      {{0xFE, 0xFF, 0xD8, 0x00, 0x00, 'x'}, "\xEF\xBF\xBDx", "an unpaired surrogate"},
      {{0xEF, 0xBB, 0xBF, 'n', 0xC3, 0xA9}, "né", "UTF-8 behind its mark"},
      {{'a', 0x01, 'b', 0x9F, 'c'}, "a b c", "controls and undefined codes are spaces"},
  };
  for (const Case& c : kCases) EXPECT_EQ(decode_text_string(c.input), c.want) << c.why;
  // Four times the bound of plain 'x' bytes must come back cut to exactly kMaxMetadataText bytes,
  // so an oversized string is truncated, not rejected.
  std::vector<uint8_t> huge(4 * kMaxMetadataText, 'x');
  EXPECT_EQ(decode_text_string(huge).size(), kMaxMetadataText);
}

// One packet covers the ways a field can be written: values as attributes (keywords, DOI, cover
// date) and as elements, entity and numeric references, and a CDATA section. It also has a
// language alternative whose x-default entry must win over an earlier de entry, plus ordered and
// unordered lists.
constexpr std::string_view kPacket = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:pdf="http://ns.adobe.com/pdf/1.3/"
      xmlns:pr="http://prismstandard.org/namespaces/basic/2.1/"
      pdf:Keywords="lakes; oxygen" pr:doi="10.1000/xyz&amp;123" pr:coverDate="2021-05-04">
   <d:title xmlns:d="http://purl.org/dc/elements/1.1/"><rdf:Alt>
     <rdf:li xml:lang="de">Sauerstoff</rdf:li>
     <rdf:li xml:lang="x-default">Oxygen in &lt;Small&gt; Lakes</rdf:li></rdf:Alt></d:title>
   <d:creator xmlns:d="http://purl.org/dc/elements/1.1/"><rdf:Seq>
     <rdf:li>Ada Berg</rdf:li><rdf:li>Bo &#xD6;berg</rdf:li></rdf:Seq></d:creator>
   <d:subject xmlns:d="http://purl.org/dc/elements/1.1/"><rdf:Bag>
     <rdf:li>lakes</rdf:li><rdf:li>oxygen</rdf:li></rdf:Bag></d:subject>
   <d:description xmlns:d="http://purl.org/dc/elements/1.1/"><rdf:Alt>
     <rdf:li xml:lang="x-default"><![CDATA[Dissolved <oxygen>]]> matters.</rdf:li></rdf:Alt></d:description>
   <pr:publicationName>Journal of Lakes</pr:publicationName>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta><?xpacket end="w"?>)";

TEST(Metadata, XmpFieldsByNamespaceInElementsAndAttributes) {
  XmpFields xmp = parse_xmp(kPacket);
  EXPECT_EQ(xmp.title, "Oxygen in <Small> Lakes");
  EXPECT_EQ(xmp.creators, (std::vector<std::string>{"Ada Berg", "Bo Öberg"}));
  EXPECT_EQ(xmp.subjects, (std::vector<std::string>{"lakes", "oxygen"}));
  EXPECT_EQ(xmp.description, "Dissolved <oxygen> matters.");
  EXPECT_EQ(xmp.keywords, "lakes; oxygen");
  EXPECT_EQ(xmp.doi, "10.1000/xyz&123");
  EXPECT_EQ(xmp.publication, "Journal of Lakes");
  EXPECT_EQ(xmp.date, "2021-05-04");
}

TEST(Metadata, DamagedPacketsGiveWhatTheyHold) {
  struct Case {
    std::string_view packet;
    std::optional<std::string> title, doi;
    const char* why;
  };
  // Each damaged packet names the title and DOI it should still give. The last case binds the
  // usual prefix to another namespace URI, so matching must go by the bound namespace and not the
  // prefix text.
  const Case kCases[] = {
      {"", std::nullopt, std::nullopt, "empty"},
      {R"(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Cut)",
       std::nullopt, std::nullopt, "an element never closed"},
      {R"(<a xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>T</dc:title>
          <dc:identifier>https://doi.org/10.5/abc</dc:identifier></a>)",
       "T", "10.5/abc", "a bare title; the DOI from a resolver address"},
      {R"(<a xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:titles>No</dc:titles>
          <dc:identifier>isbn:10.5/abc</dc:identifier><dc:title/></a>)",
       std::nullopt, std::nullopt, "a longer name, an identifier that is no DOI, an empty element"},
      {R"(<a xmlns:dc="http://other/"><dc:title>No</dc:title></a>)", std::nullopt, std::nullopt,
       "the prefix bound to another namespace"},
  };
  for (const Case& c : kCases) {
    XmpFields xmp = parse_xmp(c.packet);
    EXPECT_EQ(xmp.title, c.title) << c.why;
    EXPECT_EQ(xmp.doi, c.doi) << c.why;
  }
}

TEST(Metadata, ReadFromInfoAndTheCatalogsStream) {
  // Object 3 is the Info dictionary: a literal title with an octal escape, an author as a hex
  // string with a FE FF mark, and /Keywords as a number, which must leave that field unset. Object
  // 4 holds the packet above, Flate-compressed.
  std::string pdf = PdfBuilder()
                        .object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>")
                        .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                        .object(3,
                                "<< /Title (Oxygen \\227 lakes) /Author <FEFF00C5006B0065> "
                                "/Keywords 7 >>")
                        .flate_stream(4, "/Type /Metadata /Subtype /XML", kPacket)
                        .trailer("/Root 1 0 R /Info 3 0 R")
                        .build();
  Result<Document> document = Document::from_bytes(to_bytes(pdf));
  ASSERT_TRUE(document);
  Metadata metadata = read_metadata(*document);
  EXPECT_EQ(metadata.info.title, "Oxygen Š lakes");
  EXPECT_EQ(metadata.info.author, "Åke");
  EXPECT_EQ(metadata.info.keywords, std::nullopt);  // not a string
  EXPECT_EQ(metadata.xmp.doi, "10.1000/xyz&123");

  // In this second file /Info points at an object that is never written and /Metadata is a string
  // rather than a stream. The document must still open, and every field stays empty.
  std::string bare = PdfBuilder()
                         .object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>")
                         .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                         .object(3, "(not a stream)")
                         .trailer("/Root 1 0 R /Info 9 0 R")
                         .build();
  document = Document::from_bytes(to_bytes(bare));
  ASSERT_TRUE(document);
  metadata = read_metadata(*document);
  EXPECT_FALSE(metadata.info.title || metadata.xmp.title || metadata.xmp.doi);
}

}  // namespace
}  // namespace kestrum
