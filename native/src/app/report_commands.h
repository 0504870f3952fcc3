// Exporting the signal report into the profile's Documents folder and showing
// an exported report in the file manager.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/records.h"
#include "platform/opener.h"
#include "util/result.h"

namespace ambertide::app {

inline constexpr char app_version[] = "0.5.0";
inline constexpr std::uint64_t report_signal_limit = 20'000;

// The newest 20 000 signals since the given hours (or of the whole history)
// as "json" or "csv" (any letter case, one leading dot). "unknown report
// format" before anything is opened or written.
util::Result<ExportResult> export_signal_report(std::string_view format,
                                                std::optional<std::uint32_t> since_hours);

// True when `path` lies below `folder`, compared component by component; both
// must be resolved already. The folder itself is not below itself.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Shows a report written into the report folder, selected in the file manager.
// The path is resolved (links followed, "." and ".." removed) and must still
// lie inside the resolved report folder, so neither a sibling folder whose
// name starts the same nor a link leading out passes; the resolved path is
// what the file manager receives, as one argument. Paths holding a quote or a
// control character are refused. "that is not a Ambertide report" for any of
// these, including a file that no longer exists.
util::Status reveal_report(platform::Opener& opener, std::string_view path);

}  // namespace ambertide::app
