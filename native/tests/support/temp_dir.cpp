/*
 * TempDir creates a new folder under the system temporary directory and deletes it with its
 * contents on destruction. folder_entries lists the names of a folder's entries in sorted order.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <string>

namespace ambertide::test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("ambertide-test-" + std::to_string(seed()) + "-" + std::to_string(counter++));
    // create_directory returns false if the folder already exists, so a name clash retries with a
    // new random number and the next counter value.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The directory iterator yields entries in no set order, so the names are sorted to make
  // comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ambertide::test
