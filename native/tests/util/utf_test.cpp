/*
 * Checks the UTF helpers: trimming removes only Unicode White_Space, cutting and counting work by
 * code point, lossy decoding replaces bad sequences, UTF-16 conversion replaces unpaired
 * surrogates, and case changes touch only ASCII letters.
 */
#include "util/utf.h"

#include <gtest/gtest.h>

namespace ambertide::util {
namespace {

TEST(Utf, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode("  abc \t\n"), "abc");
  EXPECT_EQ(trim_unicode("\u3000\u00A0x y\u2028"), "x y");
  EXPECT_EQ(trim_unicode("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim_unicode(" \t "), "");
}

TEST(Utf, CutCountsCodePointsNotBytes) {
  // é takes two bytes, so cutting to 2 code points keeps 3 bytes.
  EXPECT_EQ(cut_code_points("h\u00E9llo", 2), "h\u00E9");
  EXPECT_EQ(cut_code_points("abc", 10), "abc");
  EXPECT_EQ(count_code_points("\U0001F600a"), 2u);
}

TEST(Utf, LossyDecodeReplacesEachInvalidSequence) {
  EXPECT_EQ(utf8_lossy("ok"), "ok");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\uFFFD" "b");
  // The truncated sequence gives a single U+FFFD, while the encoded surrogate gives one U+FFFD for
  // each of its three bytes.
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\uFFFD");        // truncated sequence
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  // C0 80 is an overlong form of NUL, so it counts as invalid.
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));
  EXPECT_TRUE(is_valid_utf8("\uFFFD"));
}

TEST(Utf, Utf16RoundTripAndUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"Dell \U0001F5A5"), "Dell \U0001F5A5");
  EXPECT_EQ(utf8_to_utf16("\u00E9\U0001F600"), u"\u00E9\U0001F600");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
  // 0xD800 is a high surrogate followed by 'b' instead of a low one, and 0xDC00 is a low surrogate
  // with no high one before it. Each becomes U+FFFD.
  EXPECT_EQ(utf16_to_utf8(std::u16string_view(lone, 4)), "a\uFFFD" "b\uFFFD");
}

TEST(Utf, AsciiCaseLeavesOtherBytes) {
  EXPECT_EQ(ascii_upper("abc\u00E9"), "ABC\u00E9");
  EXPECT_EQ(ascii_lower("N/A \u00C9"), "n/a \u00C9");
}

}  // namespace
}  // namespace ambertide::util
