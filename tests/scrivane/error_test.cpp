/*
 * Checks the user-facing texts of Error values, and how chained causes are rendered and searched.
 * as_cause turns an Error into a cause that with_context wraps under a context line. long_form
 * prints that context, then "Caused by:" with its causes. The causes are numbered only when there
 * is more than one. is_broken_pipe finds a broken pipe at any depth of the chain.
 */
#include "scrivane/error.h"

#include <gtest/gtest.h>

namespace scrivane {
namespace {

TEST(Error, Texts) {
  EXPECT_EQ(Error::pdf_open("a.pdf: bad", PdfErrorKind::Parse).text(),
            "could not open the document: a.pdf: bad");
  EXPECT_EQ(Error::pdf_page(3, "page 3: broken", PdfErrorKind::Page).text(),
            "failed while reading page 3: page 3: broken");
  EXPECT_EQ(Error::scanned("s.pdf", 2, 3).text(),
            "s.pdf looks like a scanned document (2/3 pages have no extractable text); scrivane "
            "handles born-digital PDFs only");
  EXPECT_EQ(Error::page_out_of_range(5).text(), "page 5 is out of range");
  auto io = Error::io("figs/figure-001.png", std::make_error_code(std::errc::permission_denied));
  // The rest of the io text is the platform's message for the error code, which can vary, so only
  // the prefix is checked: rfind at position 0 equals 0 only when the text starts with it.
  EXPECT_EQ(io.text().rfind("failed to read figs/figure-001.png: ", 0), 0u) << io.text();
}

TEST(Error, LongFormNumbersCausesOnlyWhenSeveral) {
  auto one =
      with_context("converting a.pdf", Error::pdf_open("a.pdf: gone", PdfErrorKind::Io).as_cause());
  EXPECT_EQ(long_form(*one),
            "converting a.pdf\n\nCaused by:\n    could not open the document: a.pdf: gone");

  auto two = with_context("converting b.pdf",
                          Error::pdf_page(1, "page 1: x", PdfErrorKind::Page).as_cause());
  // A page error counts as two causes, its own text and the reader's message inside it, so both
  // are numbered, from 0.
  EXPECT_EQ(long_form(*two),
            "converting b.pdf\n\nCaused by:\n    0: failed while reading page 1: page 1: x\n"
            "    1: page 1: x");
  EXPECT_EQ(long_form(*text_cause("plain")), "plain");
}

TEST(Error, BrokenPipeAnywhereInTheChain) {
  auto pipe = os_cause(std::make_error_code(std::errc::broken_pipe));
  EXPECT_TRUE(is_broken_pipe(*pipe));
  EXPECT_TRUE(is_broken_pipe(*with_context("writing", pipe)));
  // Only a broken pipe matches; other OS errors, such as a full disk, do not.
  EXPECT_FALSE(is_broken_pipe(*os_cause(std::make_error_code(std::errc::no_space_on_device))));
}

}  // namespace
}  // namespace scrivane
