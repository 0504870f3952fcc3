// The raw counterparts: the same work on the same schema and pragmas through
// the SQLite C API alone, the floor each benchmark is compared with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "store/signal.h"

namespace ambertide::bench {

// A signal as a raw program would bind it: every column as text or number.
struct RawRow {
  std::int64_t observed_at = 0;
  std::string kind;
  std::string source;
  std::optional<std::string> device_key;
  std::optional<std::string> device_name;
  std::optional<std::string> category;
  std::string association;
  std::optional<nlohmann::json> detail;
};

std::vector<RawRow> raw_rows(const std::vector<store::Signal>& signals);

// Opens with the store's pragmas, inserts in transactions of `batch` rows with
// the insert prepared once per transaction, and serialises each detail.
void raw_record(const std::filesystem::path& file, const std::vector<RawRow>& rows,
                std::size_t batch);

// Reads every column of `limit` rows into records, newest first when
// `newest_first`, in id order otherwise; the detail stays unparsed text.
// Returns a sum over the rows so nothing is optimised away.
std::uint64_t raw_read(const std::filesystem::path& file, bool newest_first, std::int64_t limit);

}  // namespace ambertide::bench
