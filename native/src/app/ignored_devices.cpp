/*
 * Keeps the ignored-device keys only in a JSON file in the data folder. Each public call takes one
 * process-wide mutex, then reads or writes through unlocked helpers in the anonymous namespace.
 * Reading turns every failure into an empty set. Writing goes through an atomic replace and
 * reports its error. set_ignored holds the lock across its whole read, change and write.
 */
#include "app/ignored_devices.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "app/paths.h"
#include "platform/atomic_write.h"
#include "util/json.h"

namespace ambertide::app {
namespace {

// Spaces per nesting level in the saved array.
constexpr int indent = 2;

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    // A missing or unopenable file yields nullopt, which the caller treats as no keys.
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

// Every read and write of the file in this process takes this lock, so a
// read-change-write is one step and a reader never meets a file being
// replaced (which Windows refuses while it is open).
std::mutex& ignored_file_lock() {
  static std::mutex lock;
  return lock;
}

std::set<std::string> read_ignored_file() {
  auto path = app_data_file_path(ignored_devices_file_name);
  // Without a data-folder path there is nothing to read, so the answer is the empty set.
  if (!path) return {};
  auto text = read_whole_file(*path);
  return text ? parse_ignored_devices(*text) : std::set<std::string>{};
}

util::Status write_ignored_file(const std::set<std::string>& keys) {
  auto path = app_data_file_path(ignored_devices_file_name);
  if (!path) return util::fail(std::move(path.error()));
  auto written = platform::write_file_atomically(*path, ignored_devices_text(keys));
  if (!written) return util::fail_with("could not save your choices: ", written.error());
  return {};
}

}  // namespace

std::string ignored_devices_text(const std::set<std::string>& keys) {
  util::Json array = util::Json::array();
  // std::set iterates in byte order and holds no duplicates, so the saved array is sorted and
  // unique.
  for (const std::string& key : keys) array.push_back(key);
  return util::dump_json(array, indent);
}

std::set<std::string> parse_ignored_devices(std::string_view text) {
  auto json = util::parse_json(text);
  if (!json || !json->is_array()) return {};
  std::set<std::string> keys;
  for (const auto& item : *json) {
    // One non-text item discards the whole file, e.g. ["a", 1] gives the empty set, not {"a"}.
    if (!item.is_string()) return {};
    // Duplicate texts in the file collapse into one key.
    keys.insert(item.get<std::string>());
  }
  return keys;
}

std::set<std::string> load_ignored_devices() {
  std::lock_guard lock(ignored_file_lock());
  // The helpers never lock, and std::mutex is not recursive: a public function called while this
  // lock is held would block forever.
  return read_ignored_file();
}

util::Status save_ignored_devices(const std::set<std::string>& keys) {
  std::lock_guard lock(ignored_file_lock());
  return write_ignored_file(keys);
}

util::Status set_ignored(std::string key, bool ignored) {
  std::lock_guard lock(ignored_file_lock());
  // The read happens under the same lock as the write, so a concurrent call cannot slip its change
  // in between and be overwritten.
  auto keys = read_ignored_file();
  if (ignored) {
    keys.insert(std::move(key));
  } else {
    // Removing a key that is not present changes nothing, but the file is still rewritten.
    keys.erase(key);
  }
  return write_ignored_file(keys);
}

}  // namespace ambertide::app
