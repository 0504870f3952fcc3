// The devices the user chose to ignore: their keys in ignored-devices.json in
// the application-data folder, one JSON array of texts, sorted by byte value,
// indented by two spaces, with no newline after the closing bracket. The file
// is the only copy; every use reads it again.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "util/result.h"

namespace ambertide::app {

inline constexpr char ignored_devices_file_name[] = "ignored-devices.json";

// The file's content for these keys ("[]" for none).
std::string ignored_devices_text(const std::set<std::string>& keys);
// The keys of a JSON array of texts; anything else is no keys.
std::set<std::string> parse_ignored_devices(std::string_view text);

// Never fails: a missing folder or file, or a damaged file, is the empty set.
std::set<std::string> load_ignored_devices();
// Replaces the file whole; the folder's error as it is, or "could not save your choices: {}".
util::Status save_ignored_devices(const std::set<std::string>& keys);

// Adds or removes one key (any text, the empty one included). Changes within
// this process run one at a time (with every read and write of the file), so
// two calls never lose each other's key.
util::Status set_ignored(std::string key, bool ignored);

}  // namespace ambertide::app
