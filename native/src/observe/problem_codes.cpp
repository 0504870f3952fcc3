/*
 * Maps configuration-manager problem codes to a short text and to the kind of signal they become,
 * all from one fixed table. Both lookups scan the table linearly, and a code absent from it has no
 * text and becomes device_error.
 */
#include "observe/problem_codes.h"

#include <array>

namespace ambertide::observe {
namespace {

// One table row: the code, its text, and whether the code points at the driver.
struct ProblemText {
  std::uint32_t code;
  std::string_view text;
  bool driver;
};

// Codes missing here (2, 4 to 9, 21, 22, 45 to 47, ...) describe states that are
// not faults of the device, or that Windows no longer reports.
constexpr std::array<ProblemText, 29> problem_texts = {{
    {1, "not configured", true},
    {3, "driver may be corrupted", true},
    {10, "cannot start", false},
    {12, "not enough resources", false},
    {14, "needs a restart", false},
    {18, "drivers need reinstalling", true},
    {19, "registry information is corrupt", false},
    {24, "not present or not working", false},
    {28, "drivers not installed", true},
    {31, "driver failed to load", true},
    {32, "driver service disabled", true},
    {33, "resources could not be determined", false},
    {34, "needs manual configuration", false},
    {37, "driver failed to start", true},
    {38, "previous driver instance still loaded", true},
    {39, "driver corrupt or missing", true},
    {40, "driver service key invalid", true},
    {41, "driver loaded but device not found", false},
    {42, "duplicate device", false},
    {43, "reported a problem", false},
    {44, "stopped by an application or service", false},
    {48, "driver blocked", true},
    {49, "system hive too large", false},
    {50, "property failed", false},
    {51, "waiting on another device", false},
    {52, "driver signature problem", true},
    {54, "reset failed", false},
    {55, "not started", false},
    {56, "driver failed to install", true},
}};

// A linear search over the 29 rows; an unknown code, 0 included, gives null.
const ProblemText* find_problem(std::uint32_t code) {
  for (const ProblemText& entry : problem_texts) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace

// For example, 31 gives "driver failed to load", while 2 or 57 give nothing.
std::optional<std::string_view> problem_code_text(std::uint32_t code) {
  const ProblemText* entry = find_problem(code);
  if (entry == nullptr) return std::nullopt;
  return entry->text;
}

// Unknown codes fall to device_error, so a code without a text still gets a kind: 31 gives
// driver_error, while 10 and 57 give device_error.
store::SignalKind problem_signal_kind(std::uint32_t code) {
  const ProblemText* entry = find_problem(code);
  return entry != nullptr && entry->driver ? store::SignalKind::driver_error
                                           : store::SignalKind::device_error;
}

}  // namespace ambertide::observe
