// Start with Windows against the user's real Run key: the registry on Windows
// (and under Wine), the stand-in file in a temporary data folder on Linux.
#include "app/autostart.h"

#include <gtest/gtest.h>

#include <optional>

#include "app_data_env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace ambertide::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes each UTF-16 unit as two bytes, low byte first, adding no terminator; a u16string built
// with an explicit length keeps its embedded NULs, which the cases below rely on.
Bytes utf16le(std::u16string_view text) {
  Bytes bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// A program path containing blanks, so the command line must quote it to keep it one argument.
std::filesystem::path program_path_with_blanks() {
#ifdef _WIN32
  return std::filesystem::path(L"C:\\Program Files\\Ambertide Ruveriduz\\ambertide-ruveriduz.exe");
#else
  return "/opt/Ambertide Ruveriduz/ambertide-ruveriduz";
#endif
}

// Built by appending: GCC 12 warns falsely on `"literal" + std::string&&`.
std::string command_line(const std::filesystem::path& path) {
  // For the Linux path this gives "/opt/Ambertide Ruveriduz/ambertide-ruveriduz" in quotes,
  // followed by a space and --minimized.
  std::string text = "\"";
  text += util::path_text(path);
  text += "\" --minimized";
  return text;
}

TEST(RunValueData, QuotesThePathAndEndsWithOneNul) {
  const auto path = program_path_with_blanks();
  const Bytes data = run_value_data(path);
  const std::string expected = command_line(path);
  // At least the two-byte terminator must exist before the last bytes are indexed.
  ASSERT_GE(data.size(), 2u);
  EXPECT_EQ(data.size(), (expected.size() + 1) * 2);  // ASCII: one unit per byte, plus the NUL
  EXPECT_EQ(data[data.size() - 2], 0);
  EXPECT_EQ(data[data.size() - 1], 0);
  EXPECT_NE(data[data.size() - 4], 0);  // exactly one terminator
  EXPECT_EQ(decode_run_value(data), expected);
}

TEST(RunValueData, KeepsTextBeyondAscii) {
  // Non-ASCII characters, two-byte and three-byte in UTF-8, must survive the round trip through
  // UTF-16.
  const std::filesystem::path path(u8"/home/Zo\u00eb/\u30a2\u30f3\u30d0\u30fc/app");
  EXPECT_EQ(decode_run_value(run_value_data(path)),
            "\"/home/Zo\u00eb/\u30a2\u30f3\u30d0\u30fc/app\" --minimized");
}

// Decoding drops trailing NUL units and an odd last byte, keeps a NUL inside the text, joins a
// surrogate pair, and turns an unpaired surrogate into U+FFFD.
TEST(DecodeRunValue, TerminatorsOddBytesAndBadUnits) {
  struct Case {
    Bytes data;
    std::string text;
  };
  // 'a', then a high surrogate 0xD800 with no low surrogate after it, then 'b'.
  const Bytes lone_surrogate = {'a', 0, 0x00, 0xD8, 'b', 0};
  const std::vector<Case> cases = {
      {{}, ""},
      {utf16le(u"x"), "x"},                                             // no terminator
      {utf16le(std::u16string(u"x\0\0\0", 4)), "x"},                    // several
      {utf16le(std::u16string(u"a\0b\0", 4)), std::string("a\0b", 3)},  // inner NUL stays
      {{'a', 0, 'b'}, "a"},                                             // odd last byte ignored
      {{0, 0}, ""},
      {lone_surrogate,
       "a\uFFFD"
       "b"},
      {utf16le(u"\U0001F600"), "\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_run_value(c.data), c.text);
}

// The user's Run key with our value set aside before each test and put back
// afterwards, so a developer's own setting survives the suite.
class AutostartTest : public ::testing::Test {
 protected:
  // Saves whatever our value holds and deletes it, so each test starts with autostart off.
  void SetUp() override {
#ifndef _WIN32
    test::use_app_data(env_, data_);  // the stand-in file goes there
#endif
    auto saved = key_->read_run_value(run_value_name);
    ASSERT_TRUE(saved) << saved.error();
    saved_ = *saved;
    ASSERT_TRUE(key_->delete_run_value(run_value_name));
  }

  void TearDown() override {
    // Results are discarded, so cleanup adds no failure of its own.
    if (saved_) {
      (void)key_->write_run_value(run_value_name, *saved_);
    } else {
      (void)key_->delete_run_value(run_value_name);
    }
  }

  // Reads the on/off state, counting a failed read both as a test failure and as off.
  bool query() {
    auto on = autostart_query(*key_);
    EXPECT_TRUE(on) << on.error();
    return on.value_or(false);
  }

  ambertide::test::ScopedEnv env_;
  ambertide::test::TempDir data_;
  std::unique_ptr<platform::RunKey> key_ = platform::make_user_run_key();
  std::optional<Bytes> saved_;
};

// Setting on twice must leave a single correct value, and deleting a value that is already gone
// still succeeds.
TEST_F(AutostartTest, EnableTwiceThenDisableTwice) {
  const auto path = program_path_with_blanks();
  EXPECT_FALSE(query());
  ASSERT_TRUE(autostart_set(*key_, true, path));
  ASSERT_TRUE(autostart_set(*key_, true, path));
  EXPECT_TRUE(query());
  auto text = read_run_value_text(*key_, run_value_name);
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, command_line(path));

  ASSERT_TRUE(autostart_set(*key_, false, path));
  EXPECT_FALSE(query());
  EXPECT_TRUE(autostart_set(*key_, false, path));  // already gone: still success
}

// A value written by anything else counts as on, even with empty data, and enabling overwrites it
// with our own bytes.
TEST_F(AutostartTest, AForeignValueCountsAsOnAndIsReplaced) {
  ASSERT_TRUE(key_->write_run_value(run_value_name, utf16le(u"C:\\other\\tool.exe")));
  EXPECT_TRUE(query());
  ASSERT_TRUE(key_->write_run_value(run_value_name, Bytes{}));  // empty data: still on
  EXPECT_TRUE(query());
  auto empty = read_run_value_text(*key_, run_value_name);
  ASSERT_TRUE(empty && *empty);
  EXPECT_EQ(**empty, "");

  const auto path = program_path_with_blanks();
  ASSERT_TRUE(autostart_set(*key_, true, path));
  auto data = key_->read_run_value(run_value_name);
  ASSERT_TRUE(data && *data);
  EXPECT_EQ(**data, run_value_data(path));
}

// With and without terminators the text reads the same; the length 29 covers the 26-unit command
// plus three NUL units, the literal's own terminator included.
TEST_F(AutostartTest, DataWithoutOrWithSeveralTerminatorsReadsTheSame) {
  for (const auto& stored : {utf16le(u"\"C:\\a b\\x.exe\" --minimized"),
                             utf16le(std::u16string(u"\"C:\\a b\\x.exe\" --minimized\0\0", 29))}) {
    ASSERT_TRUE(key_->write_run_value(run_value_name, stored));
    auto text = read_run_value_text(*key_, run_value_name);
    ASSERT_TRUE(text && *text) << (text ? "missing" : text.error());
    EXPECT_EQ(**text, "\"C:\\a b\\x.exe\" --minimized");
  }
}

// Switching our value on and off must leave another value in the same key intact; the neighbour is
// deleted at the end so it does not stay behind in the real key.
TEST_F(AutostartTest, OtherValuesOfTheKeyAreLeftAlone) {
  constexpr std::string_view other = "Ambertide test neighbour";
  ASSERT_TRUE(key_->write_run_value(other, utf16le(u"neighbour")));
  ASSERT_TRUE(autostart_set(*key_, true, program_path_with_blanks()));
  ASSERT_TRUE(autostart_set(*key_, false, program_path_with_blanks()));
  auto kept = read_run_value_text(*key_, other);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(**kept, "neighbour");
  ASSERT_TRUE(key_->delete_run_value(other));
}

}  // namespace
}  // namespace ambertide::app
