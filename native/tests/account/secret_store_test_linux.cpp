// The Linux stand-in of the user's secret store: its key file and what data
// under another key does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "account/stored_session.h"
#include "platform/secret_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace ambertide::platform {
namespace {

using test::TempDir;

std::unique_ptr<SecretStore> store_in(const TempDir& dir) {
  return make_user_secret_store(
      [&dir] { return util::Result<std::filesystem::path>(dir / "session.key"); });
}

// Keeps only the permission bits (st_mode & 07777), dropping the file-type bits, so a regular file
// with owner read and write compares equal to 0600. If stat fails, the EXPECT records it and the
// zeroed struct makes the result 0.
unsigned mode_of(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(SecretStoreLinux, KeyFileIsMadeOnFirstUseWithMode0600) {
  TempDir dir;
  auto store = store_in(dir);
  // Making the store writes nothing; the key appears only when the first protect needs it.
  EXPECT_FALSE(std::filesystem::exists(dir / "session.key"));
  ASSERT_TRUE(store->protect("secret"));
  EXPECT_EQ(mode_of(dir / "session.key"), 0600u);
  // The key file holds 32 raw bytes.
  EXPECT_EQ(std::filesystem::file_size(dir / "session.key"), 32u);
  // Nothing but the key is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SecretStoreLinux, SessionFileIsReadableByItsOwnerOnly) {
  TempDir dir;
  auto store = store_in(dir);
  // The session file is written through the same store under its own path; only its mode is
  // checked here.
  ASSERT_TRUE(account::save_stored_session(*store, {"a", "r", "u", "e"}, [&] {
    return util::Result<std::filesystem::path>(dir / "session.bin");
  }));
  EXPECT_EQ(mode_of(dir / "session.bin"), 0600u);
}

TEST(SecretStoreLinux, DataUnderAnotherKeyDoesNotOpen) {
  TempDir first_dir;
  TempDir second_dir;
  auto first = store_in(first_dir);
  auto second = store_in(second_dir);
  auto sealed = first->protect("refresh-token");
  ASSERT_TRUE(sealed);
  // The second store seals once first, so it has a key file of its own. Its failure below then
  // comes from a different key, not from a missing one, which NoKeyFileOpensNothing shows fails
  // too.
  ASSERT_TRUE(second->protect("other"));
  EXPECT_FALSE(second->unprotect(*sealed));
  EXPECT_EQ(first->unprotect(*sealed), "refresh-token");
}

TEST(SecretStoreLinux, EachSealingUsesAFreshNonce) {
  TempDir dir;
  auto store = store_in(dir);
  auto a = store->protect("same");
  auto b = store->protect("same");
  ASSERT_TRUE(a && b);
  // The same text sealed twice must differ, so each sealing brings its own randomness.
  EXPECT_NE(*a, *b);
}

TEST(SecretStoreLinux, AKeyFileOthersCanReadIsNotUsedAndIsReplaced) {
  TempDir dir;
  auto store = store_in(dir);
  auto sealed = store->protect("secret");
  ASSERT_TRUE(sealed);
  // Widening the key to 0644 makes the store refuse it: the old text no longer opens, and the next
  // protect writes a new 0600 key that the resealed text opens under.
  ASSERT_EQ(::chmod((dir / "session.key").c_str(), 0644), 0);
  EXPECT_FALSE(store->unprotect(*sealed));
  auto resealed = store->protect("secret");
  ASSERT_TRUE(resealed);
  EXPECT_EQ(mode_of(dir / "session.key"), 0600u);
  EXPECT_EQ(store->unprotect(*resealed), "secret");
}

TEST(SecretStoreLinux, NoKeyFileOpensNothing) {
  TempDir dir;
  auto store = store_in(dir);
  auto sealed = store->protect("secret");
  ASSERT_TRUE(sealed);
  std::filesystem::remove(dir / "session.key");
  // Only protect makes a key; a failed unprotect leaves the directory without one.
  EXPECT_FALSE(store->unprotect(*sealed));
  EXPECT_FALSE(std::filesystem::exists(dir / "session.key"));
}

// Turns the helper's lowercase hex lines back into raw bytes, two characters per byte: "0aff"
// gives 0x0a, 0xff. An odd trailing character is skipped by the i + 1 < size bound.
std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // chmod.
  std::ofstream(file, std::ios::binary) << bytes;
  ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

// Every sealer meets the same unusable key at once: they must all end up
// sealing under the one key that replaced it.
TEST(SecretStoreLinux, SealersRacingOverAnUnusableKeyAgreeOnItsReplacement) {
  // 3 processes of 4 threads plus 4 local threads make 16 sealers, each sealing 3 times, so 48
  // sealed texts are expected.
  constexpr int processes = 3;
  constexpr int threads_per_process = 4;
  constexpr int local_threads = 4;
  constexpr int seals = 3;
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> spoil;
  };
  // Three unusable keys: the right 32 bytes but readable by others, mode 0600 but only 5 bytes,
  // and a link to another 0600 file.
  const Case cases[] = {
      {"readable by others",
       [](const TempDir& dir) { write_bytes(dir / "session.key", std::string(32, 'k'), 0644); }},
      {"cut short", [](const TempDir& dir) { write_bytes(dir / "session.key", "short", 0600); }},
      {"a link to another file",
       [](const TempDir& dir) {
         // The link's target must come through unchanged (checked at the end), so replacing the
         // key must not write through the link.
         write_bytes(dir / "victim", std::string(32, 'v'), 0600);
         std::filesystem::create_symlink(dir / "victim", dir / "session.key");
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.spoil(dir);
    const std::string key_file = (dir / "session.key").string();

    std::vector<std::unique_ptr<test::ChildProcess>> children;
    for (int p = 0; p < processes; ++p) {
      children.push_back(std::make_unique<test::ChildProcess>(
          AMBERTIDE_SEAL_HELPER,
          std::vector<std::string>{key_file, std::to_string(threads_per_process),
                                   std::to_string(seals)}));
    }
    // Every child has made its store and started its threads before anyone is released.
    for (auto& child : children) ASSERT_EQ(child->read_line(), "ready") << c.name;
    auto store = store_in(dir);
    std::atomic<bool> go{false};
    std::mutex lock;
    std::vector<std::string> sealed;
    std::vector<std::thread> workers;
    for (int t = 0; t < local_threads; ++t) {
      workers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < seals; ++i) {
          auto text = store->protect("race");
          std::lock_guard guard(lock);
          // Local failures are dropped here and show up as a short count below.
          if (text) sealed.push_back(*text);
        }
      });
    }
    for (auto& child : children) child->write_line("go");
    go = true;
    for (auto& worker : workers) worker.join();
    for (auto& child : children) {
      // The child's remaining output is its hex lines; once decoded they join the local texts, and
      // exit code 0 means no child sealing failed.
      std::istringstream lines(child->read_rest());
      for (std::string line; std::getline(lines, line);) sealed.push_back(from_hex(line));
      EXPECT_EQ(child->wait(), 0) << c.name;
    }

    ASSERT_EQ(sealed.size(),
              static_cast<std::size_t>((processes * threads_per_process + local_threads) * seals))
        << c.name;
    // A fresh store reads whatever key is left. If every text opens, all 16 sealers sealed under
    // that one key.
    auto reader = store_in(dir);
    int unopened = 0;
    for (const auto& text : sealed) unopened += reader->unprotect(text) != "race";
    EXPECT_EQ(unopened, 0) << c.name;
    // stat follows links. In the link case this reads the target's mode, so the contents check
    // below is what shows the target was left alone.
    EXPECT_EQ(mode_of(dir / "session.key"), 0600u) << c.name;
    if (std::filesystem::exists(dir / "victim")) {
      std::ifstream victim(dir / "victim", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), std::string(32, 'v'));
    }
  }
}

}  // namespace
}  // namespace ambertide::platform
