// The local database: one SQLite connection, configured and migrated on open.
// A store belongs to one thread; every other user opens its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/sqlite.h"

namespace ambertide::store {

inline constexpr std::uint32_t current_schema_version = 2;
inline constexpr int busy_timeout_ms = 5000;

class ObservationStore {
 public:
  ObservationStore(std::filesystem::path path, util::sqlite::Database connection)
      : path_(std::move(path)), connection_(std::move(connection)) {}

  const std::filesystem::path& path() const { return path_; }
  util::sqlite::Database& connection() { return connection_; }

 private:
  std::filesystem::path path_;
  util::sqlite::Database connection_;
};

util::Result<ObservationStore> open_store(const std::filesystem::path& path);

util::Result<std::optional<std::string>> read_meta(ObservationStore& store, std::string_view key);
util::Status write_meta(ObservationStore& store, std::string_view key, std::string_view value);

// A meta value read as a signed 64-bit decimal ("+" or "-", then digits only).
std::optional<std::int64_t> parse_meta_number(std::string_view text);

// Bytes of the database file plus its "-wal" file; a missing file counts 0.
std::uint64_t store_size_bytes(const ObservationStore& store);

// PRAGMA wal_checkpoint(TRUNCATE); its row and any error are ignored.
void checkpoint_wal(ObservationStore& store);

}  // namespace ambertide::store
