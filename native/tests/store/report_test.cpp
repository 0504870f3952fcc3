/*
 * Checks the path a stored signal takes into a report. sanitize_detail_text filters single texts,
 * redact_signal_row turns a Signal into a ReportRow, and build_signal_report orders the rows and
 * tallies the summary. write_report_csv and write_report_json render the result, and
 * write_signal_report puts it in a folder under a name of the form report_file_name builds.
 * sample_report is the shared input for the golden renderings and the file tests. ReportFileTest
 * gives each file test a fresh TempDir whose folder does not exist yet, so writing must create it.
 */
#include "store/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include "support/temp_dir.h"

namespace ambertide::store {
namespace {

using nlohmann::json;
using test::folder_entries;

// 2024-12-31T23:59:59.999Z
constexpr std::int64_t new_year_eve = 1'735'689'599'999;

// Sets only id, time, kind and source; every other field keeps its default, so each test adds just
// the fields it checks.
Signal make_signal(std::int64_t id, std::int64_t at, SignalKind kind, std::string source) {
  Signal s;
  s.id = id;
  s.observed_at = at;
  s.kind = kind;
  s.source = std::move(source);
  return s;
}

std::string read_file(const std::filesystem::path& path) {
  // Read in binary mode so no line endings are translated and the comparison with a rendered
  // string is byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SanitizeDetailText, KeepsTrimmedTextsAndRejectsIdentifierShapes) {
  // hex31 is one short of a 32-character run; the hex20 runs are used in pairs to show that a
  // blank breaks a run.
  const std::string hex31(31, 'a');
  const std::string hex20(20, 'F');
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // A run of 32 hex characters is rejected while 31 passes, and two runs of 20 split by a blank
  // pass. dev_ with 12 hex digits is rejected in any case and inside other text, while 11 digits
  // pass. A braced GUID is rejected, while an unbraced form one digit short passes. Six pairs
  // joined by colons or hyphens, even mixed, are rejected, while five pairs or a blank break pass.
  // Backslashes, # followed by {, an address with @ and markup are all rejected.
  const std::vector<Case> cases = {
      {"  Office screen\t\n", "Office screen"},
      {"\u00a0Wi-Fi\u2003", "Wi-Fi"},  // Unicode blanks trim too
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {std::string(120, 'x'), std::string(120, 'x')},
      {std::string(121, 'x'), std::nullopt},
      {"  " + std::string(120, 'x') + "  ", std::string(120, 'x')},  // counted after trimming
      {"C:\\Users\\someone", std::nullopt},
      {"USB#{abc}", std::nullopt},
      {"lone # and { stay", "lone # and { stay"},
      {"someone@example.com", std::nullopt},
      {"<Event xmlns='x'>", std::nullopt},
      {"a</b", std::nullopt},
      {"key " + hex31 + " end", "key " + hex31 + " end"},
      {"key " + hex31 + "b end", std::nullopt},
      {hex20 + " " + hex20, hex20 + " " + hex20},
      {"dev_0123456789ab", std::nullopt},
      {"xDeV_0123456789ABx", std::nullopt},
      {"DEV_0123456789a", "DEV_0123456789a"},
      {"{12345678-9abc-def0-1234-56789abcdef0}", std::nullopt},
      {"x12345678-9abc-def0-1234-56789abcdef", "x12345678-9abc-def0-1234-56789abcdef"},
      {"aa:bb:cc:dd:ee:ff", std::nullopt},
      {"AA-BB-CC-DD-EE-FF", std::nullopt},
      {"mac 00:1a-2b:3C-4d:5e!", std::nullopt},
      {"aa:bb:cc:dd:ee", "aa:bb:cc:dd:ee"},
      {"aa:bb cc:dd:ee:ff", "aa:bb cc:dd:ee:ff"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(sanitize_detail_text(cases[i].text), cases[i].expected) << "case " << i;
  }
  // Characters, not bytes: 120 two-byte characters pass, 121 do not.
  std::string accents;
  for (int i = 0; i < 120; ++i) accents += "\u00e9";
  EXPECT_EQ(sanitize_detail_text(accents), accents);
  EXPECT_EQ(sanitize_detail_text(accents + "\u00e9"), std::nullopt);
}

// The monitor key's single backslash becomes a slash and the name is trimmed. The address-shaped
// category is dropped. Count moves out of detail into its own field and serial is not kept,
// leaving connector and width. A time of 0 renders as the epoch.
TEST(RedactSignalRow, FiltersEveryFreeText) {
  auto s = make_signal(7, 0, SignalKind::display_connected, "display");
  s.device_key = "MONITOR\\DEL41A9#0123456789ab";
  s.device_name = "  Office screen ";
  s.category = "someone@example.com";
  s.association = Association::model;
  s.detail = json{
      {"connector", "HDMI"}, {"count", 3}, {"reason", "a\\b"}, {"width", 2560}, {"serial", "ABC"}};

  const ReportRow row = redact_signal_row(s);
  EXPECT_EQ(row.observed_at_utc, "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(row.source, "display");
  EXPECT_EQ(row.device_key, "MONITOR/DEL41A9#0123456789ab");
  EXPECT_EQ(row.device_name, "Office screen");
  EXPECT_EQ(row.category, std::nullopt);
  EXPECT_EQ(row.association, Association::model);
  EXPECT_EQ(row.count, 3u);
  // "reason" held a backslash and was dropped by the store's own rules already.
  EXPECT_EQ(row.detail, (json{{"connector", "HDMI"}, {"width", 2560}}));

  // A source that fails sanitizing becomes the literal "redacted" rather than null, while a
  // failing key becomes nullopt. With count taken out and the GUID-shaped problem dropped, nothing
  // is left, so detail is nullopt rather than an empty object, and count still reads 2.
  s.source = "dev_0123456789ab";
  s.device_key = "USB\\VID_046D";  // not a monitor key: the backslash stays and fails
  s.detail = json{{"count", 2}, {"problem", "{12345678-9abc-def0-1234-56789abcdef0}"}};
  const ReportRow redacted = redact_signal_row(s);
  EXPECT_EQ(redacted.source, "redacted");
  EXPECT_EQ(redacted.device_key, std::nullopt);
  EXPECT_EQ(redacted.detail, std::nullopt);
  EXPECT_EQ(redacted.count, 2u);

  s.device_key = "MONITOR\\DEL\\41A9";  // a second backslash keeps the key a path
  EXPECT_EQ(redact_signal_row(s).device_key, std::nullopt);
}

// Count defaults to 1 when the detail is missing, lacks count, or holds zero, a negative, a
// fraction or a string. Values past the 32-bit unsigned maximum clamp to it, so 9000000000 gives
// 4294967295.
TEST(RedactSignalRow, CountComesFromTheDetail) {
  const std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();
  const std::vector<std::pair<std::optional<json>, std::uint32_t>> cases = {
      {std::nullopt, 1},
      {json{{"up", true}}, 1},
      {json{{"count", 3}}, 3},
      {json{{"count", 0}}, 1},
      {json{{"count", -2}}, 1},
      {json{{"count", 2.5}}, 1},
      {json{{"count", "3"}}, 1},
      {json{{"count", 4'294'967'295ULL}}, max32},
      {json{{"count", 9'000'000'000LL}}, max32},
  };
  for (const auto& [detail, count] : cases) {
    auto s = make_signal(1, 0, SignalKind::device_connected, "pnp");
    s.detail = detail;
    const ReportRow row = redact_signal_row(s);
    EXPECT_EQ(row.count, count) << (detail ? detail->dump() : "none");
    // However count was read, it never stays in the detail.
    EXPECT_TRUE(!row.detail || !row.detail->contains("count"));
  }
}

TEST(ParseExportFormat, AcceptsDotsBlanksAndAnyCase) {
  // As the cases show, outer blanks go first and then leading dots, with no second trim: " ..CSV "
  // becomes CSV and matches, while ". csv" leaves " csv" and fails.
  EXPECT_EQ(parse_export_format("json"), ReportFormat::json);
  EXPECT_EQ(parse_export_format(" ..CSV "), ReportFormat::csv);
  EXPECT_EQ(parse_export_format(".Json"), ReportFormat::json);
  EXPECT_EQ(parse_export_format(""), std::nullopt);
  EXPECT_EQ(parse_export_format(". csv"), std::nullopt);
  EXPECT_EQ(parse_export_format("xlsx"), std::nullopt);
  EXPECT_EQ(report_format_name(ReportFormat::csv), "csv");
}

TEST(ReportFileName, UsesUtcDateAndSecond) {
  // new_year_eve is one millisecond before 2025 in UTC; the name keeps the second 235959 and drops
  // the .999 milliseconds.
  EXPECT_EQ(report_file_name(ReportFormat::csv, new_year_eve),
            "ambertide-signal-report-20241231-235959.csv");
  EXPECT_EQ(report_file_name(ReportFormat::json, 0),
            "ambertide-signal-report-19700101-000000.json");
  // report_folder appends Documents and the program's own folder to the home path it is given.
  EXPECT_EQ(report_folder("/home/someone"),
            std::filesystem::path("/home/someone/Documents/Ambertide"));
}

TEST(ReportFileName, IsRecognisedInEitherFormatAndNothingElseIs) {
  for (const std::int64_t at : {std::int64_t{0}, new_year_eve}) {
    EXPECT_TRUE(is_report_file_name(report_file_name(ReportFormat::csv, at)));
    EXPECT_TRUE(is_report_file_name(report_file_name(ReportFormat::json, at)));
  }
  // Only the exact shape passes: the prefix, eight digits, a hyphen, six digits and a lowercase
  // csv or json extension. A missing, empty, other or uppercase extension fails, as do a trailing
  // suffix, wrong digit counts, other separators, a letter among the digits and anything before
  // the prefix.
  for (const std::string_view other : {
           "ambertide-signal-report-20241231-235959",
           "ambertide-signal-report-20241231-235959.",
           "ambertide-signal-report-20241231-235959.xlsx",
           "ambertide-signal-report-20241231-235959.CSV",
           "ambertide-signal-report-20241231-235959.csv.bak",
           "ambertide-signal-report-2024123-235959.csv",
           "ambertide-signal-report-20241231-2359590.csv",
           "ambertide-signal-report-2024-12-31.csv",
           "ambertide-signal-report-20241231_235959.csv",
           "ambertide-signal-report-2024123a-235959.csv",
           "my-ambertide-signal-report-20241231-235959.csv",
           "notes.csv",
           "",
       }) {
    EXPECT_FALSE(is_report_file_name(other)) << other;
  }
}

// Three signals given newest first; the report lists them oldest first.
SignalReport sample_report() {
  // The monitor and network signals share new_year_eve, so their ids decide the order. The mouse
  // at -1 lands one millisecond before the epoch to exercise negative times.
  auto monitor = make_signal(3, new_year_eve, SignalKind::display_connected, "display");
  monitor.device_key = "MONITOR\\DEL41A9#0123456789ab";
  monitor.device_name = " Office screen ";
  monitor.category = "monitor";
  monitor.association = Association::exact;
  monitor.detail = json{{"connector", "HDMI"}, {"count", 2}, {"refresh_hz", 60}};

  auto network = make_signal(2, new_year_eve, SignalKind::network_adapter_state_changed, "network");
  // The comma in the adapter name forces the CSV detail field into quotes.
  network.detail = json{{"adapter", "Wi-Fi, Office"}, {"up", true}};

  auto mouse = make_signal(1, -1, SignalKind::device_error, "device_status");
  mouse.device_key = "046D:C52B";
  // Name, category and problem start with =, - and + to show which CSV fields get guarded against
  // being read as formulas.
  mouse.device_name = "=HYPERLINK(\"x\")";
  mouse.category = "-mouse";
  mouse.association = Association::model;
  mouse.detail = json{{"problem", "+driver"}, {"problem_code", 43}};

  // since is left unset, so the JSON range shows it as null.
  ReportMeta meta;
  meta.until = new_year_eve;
  meta.app_version = "0.5.0";
  meta.generated_at = new_year_eve;
  meta.retention_days = 14;
  return build_signal_report({monitor, network, mouse}, meta);
}

TEST(SignalReport, BuildsRowsOldestFirstWithSummary) {
  const SignalReport report = sample_report();
  ASSERT_EQ(report.rows.size(), 3u);
  EXPECT_EQ(report.rows[0].kind, SignalKind::device_error);
  EXPECT_EQ(report.rows[1].kind,
            SignalKind::network_adapter_state_changed);  // equal time, lower id
  EXPECT_EQ(report.rows[2].kind, SignalKind::display_connected);
  EXPECT_EQ(report.summary.signals, 3u);
  EXPECT_EQ(report.summary.device_errors, 1u);
  EXPECT_EQ(report.summary.adapter_changes, 1u);
  EXPECT_EQ(report.summary.display_changes, 1u);

  std::vector<Signal> started;
  for (int i = 1; i <= 3; ++i)
    started.push_back(make_signal(i, i, SignalKind::ruveriduz_started, "ruveriduz"));
  // Three signals of a kind that no summary counter covers still raise signals to 3, while every
  // other counter stays 0.
  const SignalReport lifecycle = build_signal_report(started, {});
  const json summary = json::parse(write_report_json(lifecycle))["summary"];
  EXPECT_EQ(summary, (json{{"signals", 3},
                           {"device_disconnects", 0},
                           {"device_connects", 0},
                           {"display_changes", 0},
                           {"device_errors", 0},
                           {"unexpected_restarts", 0},
                           {"restarts", 0},
                           {"adapter_changes", 0},
                           {"sleep_wake", 0}}));
}

TEST(SignalReport, OrderIsTheSameWhateverOrderTheSignalsCameIn) {
  // Newest first as the store hands them over, in id order, and shuffled with
  // equal times: always oldest first, ties by id.
  std::vector<Signal> newest_first;
  // Times are (i + 1) / 2, so ids 1 and 2 share time 1, 3 and 4 share time 2, and 5 and 6 share
  // time 3. Only the id tie-break keeps each pair in order, and source-1 to source-6 must come out
  // in sequence for all three inputs.
  for (int i = 6; i >= 1; --i) {
    newest_first.push_back(
        make_signal(i, (i + 1) / 2, SignalKind::device_connected, "source-" + std::to_string(i)));
  }
  std::vector<Signal> by_id(newest_first.rbegin(), newest_first.rend());
  std::vector<Signal> shuffled = {by_id[3], by_id[0], by_id[5], by_id[2], by_id[1], by_id[4]};
  for (const auto& input : {newest_first, by_id, shuffled}) {
    const SignalReport report = build_signal_report(input, {});
    ASSERT_EQ(report.rows.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(report.rows[i].source, "source-" + std::to_string(i + 1));
    }
  }
}

TEST(SignalReport, GoldenCsv) {
  // Two # lines carry the label and meta, then comes the header. Fields starting with - or = get a
  // leading apostrophe, and a field holding quotes or a comma is quoted with inner quotes doubled.
  // +driver is left alone because it is not at the field's start. Detail flattens to key=value
  // pairs joined by "; ", absent fields are empty, and association prints none.
  EXPECT_EQ(write_report_csv(sample_report()),
            "# Local Ambertide Signal Report \u2014 contains device diagnostics, not "
            "troubleshooting conclusions.\n"
            "# generated_at_utc=2024-12-31T23:59:59.999Z,format_version=1,app_version=0.5.0,"
            "retention_days=14\n"
            "observed_at,observed_at_utc,kind,source,category,device_name,device_key,association,"
            "count,detail\n"
            "-1,1969-12-31T23:59:59.999Z,device_error,device_status,'-mouse,"
            "\"'=HYPERLINK(\"\"x\"\")\",046D:C52B,model,1,problem=+driver; problem_code=43\n"
            "1735689599999,2024-12-31T23:59:59.999Z,network_adapter_state_changed,network,,,,"
            "none,1,\"adapter=Wi-Fi, Office; up=true\"\n"
            "1735689599999,2024-12-31T23:59:59.999Z,display_connected,display,monitor,"
            "Office screen,MONITOR/DEL41A9#0123456789ab,exact,2,connector=HDMI; refresh_hz=60\n");
}

TEST(SignalReport, EmptyCsvHasOnlyTheHeadLines) {
  ReportMeta meta;
  meta.app_version = "0.5.0";
  meta.retention_days = 14;
  const std::string csv = write_report_csv(build_signal_report({}, meta));
  // The last line is found by searching back from just before the final newline. With three
  // newlines in all, only the two # lines and the header are written.
  EXPECT_EQ(csv.substr(csv.rfind('\n', csv.size() - 2) + 1),
            "observed_at,observed_at_utc,kind,source,category,device_name,device_key,association,"
            "count,detail\n");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
}

TEST(SignalReport, GoldenJson) {
  // Keys follow a fixed, unsorted order, and absent values are written as null instead of being
  // left out. The raw texts -mouse and =HYPERLINK keep no apostrophe, because the guard applies to
  // CSV only.
  const std::string expected =
      R"json({
  "label": "Local Ambertide Signal Report )json"
      "\u2014"
      R"json( contains device diagnostics, not troubleshooting conclusions.",
  "format_version": 1,
  "generated_at": 1735689599999,
  "generated_at_utc": "2024-12-31T23:59:59.999Z",
  "retention_days": 14,
  "app_version": "0.5.0",
  "range": {
    "since": null,
    "until": 1735689599999,
    "since_utc": null,
    "until_utc": "2024-12-31T23:59:59.999Z"
  },
  "summary": {
    "signals": 3,
    "device_disconnects": 0,
    "device_connects": 0,
    "display_changes": 1,
    "device_errors": 1,
    "unexpected_restarts": 0,
    "restarts": 0,
    "adapter_changes": 1,
    "sleep_wake": 0
  },
  "signals": [
    {
      "observed_at": -1,
      "observed_at_utc": "1969-12-31T23:59:59.999Z",
      "kind": "device_error",
      "source": "device_status",
      "category": "-mouse",
      "device_name": "=HYPERLINK(\"x\")",
      "device_key": "046D:C52B",
      "association": "model",
      "count": 1,
      "detail": {
        "problem": "+driver",
        "problem_code": 43
      }
    },
    {
      "observed_at": 1735689599999,
      "observed_at_utc": "2024-12-31T23:59:59.999Z",
      "kind": "network_adapter_state_changed",
      "source": "network",
      "category": null,
      "device_name": null,
      "device_key": null,
      "association": "none",
      "count": 1,
      "detail": {
        "adapter": "Wi-Fi, Office",
        "up": true
      }
    },
    {
      "observed_at": 1735689599999,
      "observed_at_utc": "2024-12-31T23:59:59.999Z",
      "kind": "display_connected",
      "source": "display",
      "category": "monitor",
      "device_name": "Office screen",
      "device_key": "MONITOR/DEL41A9#0123456789ab",
      "association": "exact",
      "count": 2,
      "detail": {
        "connector": "HDMI",
        "refresh_hz": 60
      }
    }
  ]
})json";
  EXPECT_EQ(write_report_json(sample_report()), expected);
  // An empty report ends with the signals array written as [] on its own line.
  EXPECT_TRUE(write_report_json(build_signal_report({}, {})).ends_with("\n  \"signals\": []\n}"));
}

// Rows with texts that need escaping, other scripts, broken UTF-8, fractions,
// nested or empty details: the JSON report is exactly what the library's own
// indented dump writes for the same document.
TEST(SignalReport, JsonIsTheLibrarysDumpOfItsOwnDocument) {
  // Rows are filled in directly, bypassing redaction, so only the writer is tested. Count
  // 4000000000 fits in 32 unsigned bits but not in a signed int32.
  const auto row = [](std::optional<std::string> name, std::optional<json> detail) {
    ReportRow r;
    r.observed_at = -62'135'596'800'001;
    r.observed_at_utc = "0000-12-31T23:59:59.999Z";
    r.source = "pnp";
    r.device_name = std::move(name);
    r.count = 4'000'000'000u;
    r.detail = std::move(detail);
    return r;
  };
  SignalReport report;
  report.meta.app_version = "0.5.0";
  report.rows = {
      row("quote \" back\\slash", json{{"a", "tab\tand\nline"}, {"b", -7}}),
      row("caf\u00e9 \u2014 \U0001F5B1", json{{"refresh_hz", 59.94}, {"x", 1e300}}),
      row("bad \xC3\x28 bytes \x7F\x01", json{{"k\"ey", nullptr}, {"up", false}}),
      row(std::nullopt, json{{"nested", {{"list", {1, 2.5, "three"}}}}, {"z", "ok"}}),
      row("", json::object()),
      row("plain", json("not an object")),
      row("plain", std::nullopt),
  };
  const std::string text = write_report_json(report);
  // Reparsing as ordered_json keeps the written key order, so dumping with a two-space indent and
  // the replace handler must give back the exact text. The broken byte pair comes back as U+FFFD
  // followed by the parenthesis.
  const auto reparsed = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(reparsed.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace), text);
  ASSERT_EQ(reparsed["signals"].size(), report.rows.size());
  EXPECT_EQ(reparsed["signals"][0]["device_name"], "quote \" back\\slash");
  EXPECT_EQ(reparsed["signals"][1]["device_name"], "caf\u00e9 \u2014 \U0001F5B1");
  EXPECT_EQ(reparsed["signals"][2]["device_name"], "bad \uFFFD( bytes \x7F\x01");
  EXPECT_EQ(reparsed["signals"][0]["count"], 4'000'000'000u);
  EXPECT_EQ(reparsed["signals"][1]["detail"]["refresh_hz"], 59.94);
}

class ReportFileTest : public ::testing::Test {
 protected:
  // Mirrors a home folder layout inside the temporary directory; nothing here creates it.
  std::filesystem::path folder() const { return dir_ / "Documents" / "Ambertide"; }
  test::TempDir dir_;
};

TEST_F(ReportFileTest, WritesIntoANewFolderAndReplacesWithinTheSameSecond) {
  const SignalReport report = sample_report();
  auto first = write_signal_report(folder(), report, ReportFormat::json);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, folder() / "ambertide-signal-report-20241231-235959.json");
  EXPECT_EQ(read_file(*first), write_report_json(report));

  SignalReport later = build_signal_report({}, report.meta);
  // 999 minus 500 leaves 499 milliseconds in the same 23:59:59 second, so the name repeats and the
  // file is replaced rather than a second one added.
  later.meta.generated_at -= 500;  // the same UTC second
  auto second = write_signal_report(folder(), later, ReportFormat::json);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(read_file(*second), write_report_json(later));
  // Only the report remains, so no temporary file is left behind after the replace.
  EXPECT_EQ(folder_entries(folder()),
            std::vector<std::string>{"ambertide-signal-report-20241231-235959.json"});
}

TEST_F(ReportFileTest, JsonFileIsTheRenderedReport) {
  const SignalReport report = sample_report();
  const auto path = write_signal_report(folder(), report, ReportFormat::json);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(read_file(*path), write_report_json(report));
}

TEST_F(ReportFileTest, FolderThatCannotBeCreatedIsAnError) {
  // A regular file at Documents blocks making the folder, and the error names the folder it tried
  // to create.
  std::ofstream(dir_ / "Documents") << "a file where the folder belongs";
  auto written = write_signal_report(folder(), sample_report(), ReportFormat::csv);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("could not create " + folder().string() + ": "))
      << written.error();
}

TEST_F(ReportFileTest, SomethingAtAFixedTemporaryNameNeitherBlocksNorIsTouched) {
  const SignalReport report = sample_report();
  auto first = write_signal_report(folder(), report, ReportFormat::csv);
  ASSERT_TRUE(first) << first.error();
  // A folder where a fixed temporary name would have been.
  const auto planted = first->string() + ".tmp";
  // The planted directory stays untouched and the write still succeeds, so the temporary file does
  // not use the bare .tmp name.
  std::filesystem::create_directories(std::filesystem::path(planted) / "inside");
  const SignalReport empty = build_signal_report({}, report.meta);
  auto second = write_signal_report(folder(), empty, ReportFormat::csv);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_file(*second), write_report_csv(empty));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(planted) / "inside"));
  EXPECT_EQ(folder_entries(folder()),
            (std::vector<std::string>{"ambertide-signal-report-20241231-235959.csv",
                                      "ambertide-signal-report-20241231-235959.csv.tmp"}));
}

// What writes killed mid-way left: removed with the next report, whatever its
// format; look-alikes and other programs' files stay.
TEST_F(ReportFileTest, WritingAReportRemovesTheLeftoversOfEarlierReportsOnly) {
  // Leftovers match the report name with csv or json, a dot, sixteen lowercase hex digits and
  // .tmp. Each of the others differs in one of these parts or is a finished report.
  const std::vector<std::string> leftovers = {
      "ambertide-signal-report-20241231-235959.csv.0123456789abcdef.tmp",
      "ambertide-signal-report-20240101-000000.json.fedcba9876543210.tmp",
  };
  const std::vector<std::string> others = {
      "ambertide-signal-report-20240101-000000.json",
      "ambertide-signal-report-20240101-000000.json.0123456789ABCDEF.tmp",
      "ambertide-signal-report-20240101-000000.json.0123456789abcde.tmp",
      "ambertide-signal-report-20240101-000000.pdf.0123456789abcdef.tmp",
      "ambertide-signal-report-2024-01-01.csv.0123456789abcdef.tmp",
      "notes.txt.0123456789abcdef.tmp",
      "session.bin.0123456789abcdef.tmp",
      "draft.tmp",
  };
  std::filesystem::create_directories(folder());
  for (const auto& name : leftovers) std::ofstream(folder() / name) << "half a report";
  for (const auto& name : others) std::ofstream(folder() / name) << "keep";
  // A directory with a leftover's name is kept, so only files are removed.
  std::filesystem::create_directories(
      folder() / "ambertide-signal-report-20240102-000000.csv.1111111111111111.tmp");

  auto written = write_signal_report(folder(), sample_report(), ReportFormat::json);
  ASSERT_TRUE(written) << written.error();

  std::vector<std::string> expected = others;
  expected.push_back("ambertide-signal-report-20240102-000000.csv.1111111111111111.tmp");
  expected.push_back("ambertide-signal-report-20241231-235959.json");
  // Sorted to match the order folder_entries lists names in.
  std::ranges::sort(expected);
  EXPECT_EQ(folder_entries(folder()), expected);
  for (const auto& name : others) EXPECT_EQ(read_file(folder() / name), "keep") << name;
}

TEST_F(ReportFileTest, FailedRenameLeavesNoTemporaryFile) {
  // A folder with the report's own name cannot be replaced by the file.
  const auto target = folder() / "ambertide-signal-report-20241231-235959.csv";
  // A non-empty directory at the report's own path makes the final rename fail. The error names
  // the target, and the temporary file written before the rename is gone.
  std::filesystem::create_directories(target / "inside");
  auto failed = write_signal_report(folder(), sample_report(), ReportFormat::csv);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("could not write " + target.string() + ": "));
  EXPECT_EQ(folder_entries(folder()),
            std::vector<std::string>{"ambertide-signal-report-20241231-235959.csv"});
}

}  // namespace
}  // namespace ambertide::store
