/*
 * Exports stored signals as a report file in the report folder, and shows such a file in the file
 * manager. Export parses the format before anything else. It then opens the store, queries the
 * newest signals up to the limit, optionally since a number of hours, builds the report with
 * matching metadata and writes it. Reveal refuses empty or unsafe text, then resolves both the
 * file and the folder. It requires the file to lie inside the folder by component comparison and
 * to pass the platform check before the opener receives the resolved path.
 */
#include "app/report_commands.h"

#include <string>
#include <system_error>
#include <utility>

#include "app/history_commands.h"
#include "app/paths.h"
#include "app/store_access.h"
#include "platform/system_opener.h"
#include "store/report.h"
#include "store/signal.h"
#include "util/files.h"

namespace ambertide::app {

namespace {

constexpr char not_a_report[] = "that is not a Ambertide report";

// Refuses a double quote, C0 control bytes and DEL; bytes of 0x80 and above pass, so UTF-8 names
// are accepted.
bool unsafe_text(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// The text is read as UTF-8 rather than in the narrow code page.
std::filesystem::path path_of_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  std::error_code ec;
  // canonical fails for a path that does not exist, so a deleted report is refused like a foreign
  // path.
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

}  // namespace

util::Result<ExportResult> export_signal_report(std::string_view format,
                                                std::optional<std::uint32_t> since_hours) {
  const auto report_format = store::parse_export_format(format);
  if (!report_format) return util::fail("unknown report format");

  auto store = open_observation_store();
  if (!store) return util::fail(store.error());
  const std::int64_t now = store::now_ms();

  store::SignalQuery query;
  // When no hours are given, since stays unset and the query covers the whole history.
  if (since_hours) query.since = hours_before(now, *since_hours);
  query.limit = report_signal_limit;
  auto signals = store::query_signals(*store, query);
  if (!signals) return util::fail(signals.error());

  // The query window and the report metadata share the same now, so until and generated_at match
  // the queried range.
  const store::SignalReport report = store::build_signal_report(
      std::move(*signals), store::ReportMeta{
                               .since = query.since,
                               .until = now,
                               .app_version = app_version,
                               .generated_at = now,
                               .retention_days = observation_retention_days,
                           });

  auto folder = report_folder();
  if (!folder) return util::fail(folder.error());
  auto written = store::write_signal_report(*folder, report, *report_format);
  if (!written) return util::fail(written.error());

  return ExportResult{
      .path = util::path_text(*written),
      .signals = report.rows.size(),
      .format = std::string(store::report_format_name(*report_format)),
  };
}

bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto part = path.begin();
  // Walks the path alongside the folder's components. With folder C:\A\R, the path C:\A\R\x.json
  // matches all three and has x.json left over, so it is inside. C:\A\Rx\y fails at Rx, and C:\A\R
  // itself has nothing left over, so neither is inside.
  for (const auto& folder_part : folder) {
    // A trailing separator leaves an empty last component: it names no folder.
    if (folder_part.empty()) continue;
    if (part == path.end() || *part != folder_part) return false;
    ++part;
  }
  for (; part != path.end(); ++part) {
    if (!part->empty()) return true;
  }
  return false;
}

util::Status reveal_report(platform::Opener& opener, std::string_view path) {
  try {
    auto folder = report_folder();
    if (!folder) return util::fail(folder.error());
    // These text checks run before anything touches the disk.
    if (path.empty() || unsafe_text(path)) return util::fail(not_a_report);

    const auto file = resolved(path_of_text(path));
    const auto reports = resolved(*folder);
    // The folder is resolved as well, so links in its own path do not make a genuine report
    // compare as outside.
    if (!file || !reports || !lies_inside(*file, *reports) || platform::unsafe_reveal_path(*file))
      return util::fail(not_a_report);

    if (auto shown = opener.reveal_file(*file); !shown)
      return util::fail("could not open the folder: " + shown.error());
    return {};
  } catch (const std::exception& e) {
    return util::fail(std::string("could not open the folder: ") + e.what());
  }
}

}  // namespace ambertide::app
