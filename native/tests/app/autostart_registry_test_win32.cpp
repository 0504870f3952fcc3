// Start with Windows as Windows itself sees it: the value read back with the
// registry's own functions, not through our reader.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "app/autostart.h"

namespace ambertide::app {
namespace {

// The per-user Run key and our value name, used directly with the registry functions by the
// helpers below.
constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t value_name[] = L"Ambertide Ruveriduz";

// The value's registry type and its bytes exactly as stored, terminating NUL included.
struct RawValue {
  DWORD type = 0;
  std::vector<std::uint8_t> data;
};

// Reads in two calls: the first, with no buffer, only learns the size, and the second fills a
// buffer of that size. RRF_NOEXPAND keeps a REG_EXPAND_SZ value unexpanded. Returns nullopt when
// the value is missing or either call fails.
std::optional<RawValue> raw_value() {
  DWORD type = 0;
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, run_key, value_name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                   nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RawValue value{type, std::vector<std::uint8_t>(size)};
  if (RegGetValueW(HKEY_CURRENT_USER, run_key, value_name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                   value.data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Trims the buffer to the byte count the second call reports.
  value.data.resize(size);
  return value;
}

// Writes raw bytes under any registry type, creating the key when absent; a failed create ends
// this helper early and marks the test failed.
void set_raw_value(DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, value_name, 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Saves the user's value before each test and restores it afterwards, or deletes ours when there
// was none, so the real Run key ends as it started.
class RunKeyRegistry : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = raw_value(); }
  void TearDown() override {
    if (saved_) {
      // The original type is written back too, so a value of another type returns unchanged.
      set_raw_value(saved_->type, saved_->data.data(), static_cast<DWORD>(saved_->data.size()));
    } else {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, value_name);
        RegCloseKey(key);
      }
    }
  }

  std::unique_ptr<platform::RunKey> key_ = platform::make_user_run_key();
  std::optional<RawValue> saved_;
};

TEST_F(RunKeyRegistry, APathWithBlanksIsStoredQuotedAsOneString) {
  // The blanks in this path are what force the quoting checked below.
  const std::filesystem::path program(L"C:\\Program Files\\Ambertide Ruveriduz\\ambertide.exe");
  ASSERT_TRUE(autostart_set(*key_, true, program));

  const auto stored = raw_value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
  const std::wstring expected =
      L"\"C:\\Program Files\\Ambertide Ruveriduz\\ambertide.exe\" --minimized";
  // The size includes the terminating NUL, and nothing follows it.
  ASSERT_EQ(stored->data.size(), (expected.size() + 1) * sizeof(wchar_t));
  // The data is a NUL-terminated UTF-16 string, so it is read in place as wide text.
  const auto* text = reinterpret_cast<const wchar_t*>(stored->data.data());
  EXPECT_EQ(std::wstring(text), expected);

  // Windows splits the command line as it will at sign-in: two arguments.
  int count = 0;
  // CommandLineToArgvW allocates the array with LocalAlloc, which is why it is released with
  // LocalFree below.
  LPWSTR* arguments = CommandLineToArgvW(text, &count);
  ASSERT_NE(arguments, nullptr);
  ASSERT_EQ(count, 2);
  // After splitting, the quotes are gone and the first argument is the whole path, blanks
  // included.
  EXPECT_EQ(std::wstring(arguments[0]), program.native());
  EXPECT_EQ(std::wstring(arguments[1]), L"--minimized");
  LocalFree(arguments);

  // Turning autostart off removes the value rather than emptying it.
  ASSERT_TRUE(autostart_set(*key_, false, program));
  EXPECT_FALSE(raw_value());
}

// Any value under our name counts as on, whatever its type; setting it on again rewrites it as
// plain REG_SZ.
TEST_F(RunKeyRegistry, AValueOfAnotherTypeCountsAsOnAndIsReplacedBySz) {
  const wchar_t expandable[] = L"%ProgramFiles%\\Other\\other.exe";
  // sizeof counts the wide literal's terminating NUL as well.
  set_raw_value(REG_EXPAND_SZ, expandable, sizeof(expandable));
  auto on = autostart_query(*key_);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(*on);
  const DWORD number = 7;
  set_raw_value(REG_DWORD, &number, sizeof(number));
  on = autostart_query(*key_);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(*on);

  ASSERT_TRUE(autostart_set(*key_, true, L"C:\\x.exe"));
  const auto stored = raw_value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
}

}  // namespace
}  // namespace ambertide::app
