/*
 * Judges monitor text: whether a serial can identify one unit, whether a name is only generic, and
 * which maker a 3-letter manufacturer code belongs to. Serials are trimmed and tested for length,
 * for a single repeated character and against a placeholder list. Names are white-space-collapsed,
 * lower-cased and tested against a generic-name list, and display names are also rejected by a few
 * prefixes.
 */
#include "discovery/monitor_names.h"

#include <algorithm>
#include <array>

#include "discovery/name_table.h"
#include "util/utf.h"

namespace ambertide::discovery {
namespace {

// Compared with the trimmed, ASCII-lower-cased serial, so entries must be lower case.
constexpr std::array<std::string_view, 10> serial_placeholders = {"0",
                                                                  "1",
                                                                  "123456789",
                                                                  "0000000000000",
                                                                  "1234567890",
                                                                  "serialnumber",
                                                                  "serial number",
                                                                  "unknown",
                                                                  "n/a",
                                                                  "default string"};

// Compared with the lower-cased, white-space-collapsed name, so "Generic  PnP\tMonitor" matches
// "generic pnp monitor".
constexpr std::array<std::string_view, 17> generic_monitor_names = {"generic pnp monitor",
                                                                    "generic monitor",
                                                                    "generic display",
                                                                    "generic",
                                                                    "monitor",
                                                                    "pnp monitor",
                                                                    "plug and play monitor",
                                                                    "default monitor",
                                                                    "lcd",
                                                                    "lcd monitor",
                                                                    "led",
                                                                    "display",
                                                                    "digital display",
                                                                    "analog display",
                                                                    "unknown",
                                                                    "none",
                                                                    "n/a"};

constexpr std::array<NameEntry, 41> monitor_makers = {{
    {"DEL", "Dell"},         {"SAM", "Samsung"},   {"SEC", "Samsung"},   {"GSM", "LG"},
    {"LGD", "LG"},           {"AUS", "ASUS"},      {"ACR", "Acer"},      {"BNQ", "BenQ"},
    {"AOC", "AOC"},          {"HWP", "HP"},        {"HPN", "HP"},        {"LEN", "Lenovo"},
    {"MSI", "MSI"},          {"VSC", "ViewSonic"}, {"PHL", "Philips"},   {"GBT", "Gigabyte"},
    {"GIG", "Gigabyte"},     {"SNY", "Sony"},      {"APP", "Apple"},     {"IVM", "iiyama"},
    {"NEC", "NEC"},          {"EIZ", "EIZO"},      {"ENC", "EIZO"},      {"SHP", "Sharp"},
    {"AUO", "AU Optronics"}, {"BOE", "BOE"},       {"CMN", "Innolux"},   {"XMI", "Xiaomi"},
    {"HKC", "HKC"},          {"KTC", "KTC"},       {"ALI", "Alienware"}, {"CSO", "CSOT"},
    {"SPT", "Sceptre"},      {"ONK", "Onkyo"},     {"DON", "Denon"},     {"YMH", "Yamaha"},
    {"TCL", "TCL"},          {"HSN", "Hisense"},   {"VIZ", "Vizio"},     {"TSB", "Toshiba"},
    {"PNR", "Pioneer"},
}};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view text) {
  // Exact equality only; no prefix or substring match.
  return std::find(table.begin(), table.end(), text) != table.end();
}

// The code points of a text without any White_Space ones.
std::u32string non_white_code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = util::decode_utf8(text, pos);
    if (!util::is_unicode_white_space(c)) out += c;
  }
  return out;
}

// Pieces between runs of white space, joined with one space.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = util::decode_utf8(text, pos);
    if (util::is_unicode_white_space(c)) {
      // Leading white space never produces a space because out is still empty. Trailing white
      // space is dropped because a space is only written before the next piece, so "  a \t b "
      // becomes "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    // Copies the original bytes of the decoded code point instead of re-encoding it.
    out.append(text.substr(start, pos - start));
  }
  return out;
}

bool is_capital_letters(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

bool is_usable_serial(std::string_view serial) {
  const std::string_view trimmed = util::trim_unicode(serial);
  // Counted in code points, not bytes, after trimming.
  if (util::count_code_points(trimmed) < 4) return false;
  const std::u32string letters = non_white_code_points(trimmed);
  // White space is ignored here, so "00 00 00" counts as one repeated character and is rejected.
  const bool one_repeated =
      std::all_of(letters.begin(), letters.end(), [&](char32_t c) { return c == letters.front(); });
  if (one_repeated) return false;
  return !listed(serial_placeholders, util::ascii_lower(trimmed));
}

std::optional<std::string> display_serial_text(const EdidInfo& edid) {
  // A usable serial descriptor is preferred and returned trimmed; otherwise the numeric serial is
  // tried.
  if (edid.serial_text && is_usable_serial(*edid.serial_text)) {
    return std::string(util::trim_unicode(*edid.serial_text));
  }
  const std::uint32_t number = edid.serial_number;
  // Numbers below 1000 and these two values are rejected outright. The rest go through the same
  // text checks, so 1111111 fails as one repeated digit and 123456789 as a placeholder.
  if (number < 1000 || number == 16843009u || number == 4294967295u) return std::nullopt;
  std::string text = std::to_string(number);
  if (!is_usable_serial(text)) return std::nullopt;
  return text;
}

bool is_generic_monitor_name(std::string_view name) {
  const std::string collapsed = util::ascii_lower(collapse_white_space(name));
  if (collapsed.empty()) return true;
  // A three-character name all in capitals counts as a bare manufacturer code, so "DEL" is generic
  // while "Dell" is not.
  if (collapsed.size() == 3 && is_capital_letters(util::trim_unicode(name))) return true;
  return listed(generic_monitor_names, collapsed);
}

bool is_generic_display_name(std::string_view name) {
  if (is_generic_monitor_name(name)) return true;
  // Unlike is_generic_monitor_name, this matches prefixes on the trimmed text without collapsing
  // inner white space, so "Generic Non-PnP Monitor" is generic here.
  const std::string lower = util::ascii_lower(util::trim_unicode(name));
  return lower.starts_with("generic") || lower.starts_with("pnp monitor") ||
         lower.starts_with("plug and play");
}

std::optional<std::string_view> monitor_maker_name(std::string_view code) {
  return name_for_code(monitor_makers, code, 3);
}

}  // namespace ambertide::discovery
