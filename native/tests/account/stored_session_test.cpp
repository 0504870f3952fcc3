/*
 * Checks the sealed session file end to end: saving through the user secret store writes a sealed
 * blob holding the refresh token, user id and email but never the access token, and loading turns
 * damaged, unsealable or wrongly shaped content into no session rather than an error. The fixture
 * gives the secret store its key file in the same temporary folder as the session file, so each
 * test starts with a fresh key and no session. Saving asks a locator callback for the path, which
 * lets tests hand it a failing locator or a path in a folder that does not exist.
 */
#include "account/stored_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace ambertide::account {
namespace {

using test::TempDir;

// Binary mode keeps the sealed bytes exactly as written, so the checks below can search and unseal
// them.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating first makes each case replace the whole previous content, even when the new content
// is shorter, as with the empty case.
void write_file(const std::filesystem::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A complete signed-in session; only the last three fields are expected back from a load.
const SessionTokens signed_in{"access.token.value", "refresh-7f3a", "user-1", "ada@example.com"};

class StoredSessionTest : public ::testing::Test {
 protected:
  // The store finds its key through this locator, which puts the key file next to the session file
  // in the test's folder.
  std::unique_ptr<platform::SecretStore> secrets = platform::make_user_secret_store(
      [this] { return util::Result<std::filesystem::path>(dir / "session.key"); });
  TempDir dir;
  // Loads and removes use this path directly, while saves reach the same path through the locator
  // in save().
  std::filesystem::path file = dir / session_file_name;

  // The locator always succeeds with the fixture's file, so a failure here comes from sealing or
  // writing.
  util::Status save(const SessionTokens& session) {
    return save_stored_session(*secrets, session,
                               [&] { return util::Result<std::filesystem::path>(file); });
  }
};

TEST_F(StoredSessionTest, RoundTripKeepsEverythingButTheAccessToken) {
  ASSERT_TRUE(save(signed_in));
  auto loaded = load_stored_session(*secrets, file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (StoredSession{"refresh-7f3a", "user-1", "ada@example.com"}));

  // The raw bytes must hold neither token in readable form, yet unsealing them gives this exact
  // compact JSON with the keys in this order.
  const std::string sealed = read_file(file);
  EXPECT_EQ(sealed.find("refresh-7f3a"), std::string::npos);
  EXPECT_EQ(sealed.find("access.token.value"), std::string::npos);
  auto plain = unprotect_text(*secrets, sealed);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain,
            R"({"refresh_token":"refresh-7f3a","user_id":"user-1","email":"ada@example.com"})");
}

// The second save has a new refresh token and an empty email; loading must show only the new
// values, so nothing from the first save survives, and an empty email stays empty rather than
// missing.
TEST_F(StoredSessionTest, SavingReplacesTheFileWhole) {
  ASSERT_TRUE(save(signed_in));
  SessionTokens next = signed_in;
  next.refresh_token = "refresh-8b21";
  next.email = "";
  ASSERT_TRUE(save(next));
  EXPECT_EQ(load_stored_session(*secrets, file), (StoredSession{"refresh-8b21", "user-1", ""}));
  // Nothing but the session (and, on Linux, the key it is sealed under).
  for (const auto& name : test::folder_entries(dir.path()))
    EXPECT_TRUE(name == "session.bin" || name == "session.key") << name;
}

// The locator's own message comes back without any prefix added.
TEST_F(StoredSessionTest, LocatorErrorIsReturnedUnchanged) {
  auto saved = save_stored_session(*secrets, signed_in, [] {
    return util::Result<std::filesystem::path>(
        util::fail("APPDATA is not set; cannot locate application data"));
  });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "APPDATA is not set; cannot locate application data");
}

// The parent folder does not exist, so the write fails and the error starts with the session
// prefix.
TEST_F(StoredSessionTest, WriteFailureNamesTheSession) {
  auto saved = save_stored_session(*secrets, signed_in, [&] {
    return util::Result<std::filesystem::path>(dir / "missing-folder" / session_file_name);
  });
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("could not save the session: ")) << saved.error();
}

TEST_F(StoredSessionTest, DamagedFilesReadAsNoSession) {
  ASSERT_TRUE(save(signed_in));
  const std::string sealed = read_file(file);
  std::string flipped = sealed;
  // XOR with 1 flips the lowest bit of the middle byte; for an 80-byte blob that is byte 40.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);

  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"truncated by one byte", sealed.substr(0, sealed.size() - 1)},
      {"truncated to half", sealed.substr(0, sealed.size() / 2)},
      {"one bit flipped", flipped},
      {"plain JSON", R"({"refresh_token":"r","user_id":"u","email":""})"},
  };
  // Every case overwrites the same file and must load as no session, not as an error.
  for (const auto& [name, content] : cases) {
    write_file(file, content);
    EXPECT_EQ(load_stored_session(*secrets, file), std::nullopt) << name;
  }
}

// Each text below is sealed properly, so only its shape is at fault: a missing, null, non-string
// or repeated field, an array, or bytes that are not UTF-8 all load as no session.
TEST_F(StoredSessionTest, SealedTextThatIsNotAStoredSessionReadsAsNoSession) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no email", R"({"refresh_token":"r","user_id":"u"})"},
      {"email null", R"({"refresh_token":"r","user_id":"u","email":null})"},
      {"user id a number", R"({"refresh_token":"r","user_id":7,"email":""})"},
      {"repeated key", R"({"refresh_token":"r","refresh_token":"s","user_id":"u","email":""})"},
      {"array by position", R"(["r","u",""])"},
      {"not UTF-8", "{\"refresh_token\":\"\xff\",\"user_id\":\"u\",\"email\":\"\"}"},
  };
  for (const auto& [name, text] : cases) {
    auto sealed = protect_bytes(*secrets, text);
    ASSERT_TRUE(sealed) << name;
    write_file(file, *sealed);
    EXPECT_EQ(load_stored_session(*secrets, file), std::nullopt) << name;
  }
  // unprotect_text itself rejects a lone 0xFF byte with this named error, before any JSON is read.
  auto sealed = protect_bytes(*secrets, "\xff");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(unprotect_text(*secrets, *sealed).error(), "stored session was not valid UTF-8");
}

// An unknown key is ignored and the three known keys may appear in any order.
TEST_F(StoredSessionTest, OtherKeysAreSkipped) {
  auto sealed =
      protect_bytes(*secrets, R"({"version":2,"email":"e","user_id":"u","refresh_token":"r"})");
  ASSERT_TRUE(sealed);
  write_file(file, *sealed);
  EXPECT_EQ(load_stored_session(*secrets, file), (StoredSession{"r", "u", "e"}));
}

// A missing file loads as no session and removing it still succeeds; removing a saved file deletes
// it.
TEST_F(StoredSessionTest, NoFileReadsAsNoSessionAndRemovesAsNothing) {
  EXPECT_EQ(load_stored_session(*secrets, file), std::nullopt);
  EXPECT_TRUE(remove_stored_session(file));
  ASSERT_TRUE(save(signed_in));
  EXPECT_TRUE(remove_stored_session(file));
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace ambertide::account
