// Which answered hardware-evidence row, if any, becomes a device's suggestion.
#include "account/product_match.h"

#include <gtest/gtest.h>

namespace ambertide::account {
namespace {

using discovery::DeviceAddState;
using discovery::LocalDevice;
using discovery::ProductMatch;
using discovery::ScannedDevice;

// Sets only the key, the kind and the hardware key; everything else stays default.
LocalDevice device(std::string key, std::string kind, std::string hardware_key) {
  LocalDevice d;
  d.key = std::move(key);
  d.identity_kind = std::move(kind);
  d.hardware_key = std::move(hardware_key);
  return d;
}

// Name and maker are built from the product id, so the checks on the match can tell which row
// supplied them.
HardwareMatch row(std::string kind, std::string value, std::string product, std::string authority) {
  return {std::move(kind),      std::move(value),  product,
          std::move(authority), "name " + product, "maker " + product};
}

TEST(ProductMatch, OnlyAnUnambiguousAnswerSuggests) {
  const LocalDevice mouse = device("046D:C52B", "usb_vid_pid", "046D:C52B");
  struct Case {
    const char* name;
    std::vector<HardwareMatch> rows;
    std::optional<std::string> product;
  };
  // One row suggests whatever its authority, an authoritative row beats community rows, and two
  // rows of equal rank suggest nothing, even when they name the same product. The value is matched
  // regardless of letter case, while kind and authority must match exactly. So "Authoritative"
  // ranks as a community row, and the lowercase authoritative row wins alone.
  const Case cases[] = {
      {"no rows", {}, std::nullopt},
      {"one authoritative", {row("usb_vid_pid", "046D:C52B", "p-1", "authoritative")}, "p-1"},
      {"one community row alone", {row("usb_vid_pid", "046D:C52B", "p-1", "community")}, "p-1"},
      {"authoritative beats community",
       {row("usb_vid_pid", "046D:C52B", "p-2", "community"),
        row("usb_vid_pid", "046D:C52B", "p-1", "authoritative")},
       "p-1"},
      {"two authoritative, even the same product",
       {row("usb_vid_pid", "046D:C52B", "p-1", "authoritative"),
        row("usb_vid_pid", "046D:C52B", "p-1", "authoritative")},
       std::nullopt},
      {"two community rows",
       {row("usb_vid_pid", "046D:C52B", "p-1", "community"),
        row("usb_vid_pid", "046D:C52B", "p-2", "community")},
       std::nullopt},
      {"value differs only in letter case", {row("usb_vid_pid", "046d:c52b", "p-1", "x")}, "p-1"},
      {"kind differs in letter case", {row("USB_VID_PID", "046D:C52B", "p-1", "x")}, std::nullopt},
      {"authority compared exactly",
       {row("usb_vid_pid", "046D:C52B", "p-1", "Authoritative"),
        row("usb_vid_pid", "046D:C52B", "p-2", "authoritative")},
       "p-2"},
      {"another device's rows do not count",
       {row("usb_vid_pid", "046D:C52B", "p-1", "community"),
        row("usb_vid_pid", "046D:085E", "p-2", "community"),
        row("pnp_hardware_id", "046D:C52B", "p-3", "authoritative")},
       "p-1"},
  };
  for (const auto& c : cases) {
    const auto match = match_product(mouse, c.rows);
    // Compares only the product id, or std::nullopt when there is no match.
    EXPECT_EQ(match ? std::optional(match->product_id) : std::nullopt, c.product) << c.name;
    if (match) {
      EXPECT_EQ(match->name, "name " + match->product_id) << c.name;
      EXPECT_EQ(match->manufacturer_name, "maker " + match->product_id) << c.name;
    }
  }
}

TEST(ProductMatch, FlatteningKeepsOrderAndEmptiesMissingNames) {
  const std::vector<HardwareMatchRow> rows = {
      {"usb_vid_pid", "A", "p-1", "authoritative",
       HardwareMatchProduct{"MX", HardwareMatchManufacturer{"Logi"}}},
      {"usb_vid_pid", "B", "p-2", "community", HardwareMatchProduct{"Cam", std::nullopt}},
      {"pnp_hardware_id", "C", "p-3", "community", std::nullopt},
  };
  // Rows keep their order. A missing product or a missing manufacturer becomes an empty string.
  EXPECT_EQ(flatten_hardware_matches(rows),
            (std::vector<HardwareMatch>{
                {"usb_vid_pid", "A", "p-1", "authoritative", "MX", "Logi"},
                {"usb_vid_pid", "B", "p-2", "community", "Cam", ""},
                {"pnp_hardware_id", "C", "p-3", "community", "", ""},
            }));
}

TEST(ProductMatch, PairsComeFromDevicesNotYetOnTheAccount) {
  const std::vector<LocalDevice> devices = {
      device("a", "usb_vid_pid", "046D:C52B"),
      device("MONITOR\\DEL41A8#1", "pnp_hardware_id", "MONITOR\\DEL41A8"),
      device("MONITOR\\DEL41A8#2", "pnp_hardware_id", "MONITOR\\DEL41A8"),
      device("c", "usb_vid_pid", "0781:5581"),
      device("d", "usb_vid_pid", "1038:12AD"),
  };
  auto entry = [](std::string key, DeviceAddState state) {
    ScannedDevice e;
    e.key = std::move(key);
    e.state = state;
    return e;
  };
  const std::vector<ScannedDevice> entries = {
      entry("a", DeviceAddState::added_matched),
      entry("MONITOR\\DEL41A8#1", DeviceAddState::not_added),
      entry("MONITOR\\DEL41A8#2", DeviceAddState::added_needs_product),
      entry("c", DeviceAddState::possible_duplicate),
      entry("d", DeviceAddState::ignored),
      entry("gone", DeviceAddState::not_added),
  };
  // Pairs come from the not_added and possible_duplicate entries. "gone" has no scanned device, so
  // it adds nothing. Both monitors share one hardware key, and the set keeps that pair once.
  EXPECT_EQ(evidence_pairs(entries, devices),
            (std::set<EvidencePair>{{"pnp_hardware_id", "MONITOR\\DEL41A8"},
                                    {"usb_vid_pid", "0781:5581"}}));

  // Both identical monitors get the suggestion, the added one included.
  auto with_suggestions = entries;
  // Suggestions are attached by hardware key, so the row for MONITOR\DEL41A8 reaches both monitor
  // entries.
  attach_suggestions(with_suggestions, devices,
                     std::vector<HardwareMatch>{
                         row("pnp_hardware_id", "MONITOR\\DEL41A8", "p-9", "authoritative")});
  // The row's authority is carried into the ProductMatch as its fourth member.
  const ProductMatch monitor{"p-9", "name p-9", "maker p-9", "authoritative"};
  EXPECT_EQ(with_suggestions[1].suggestion, monitor);
  EXPECT_EQ(with_suggestions[2].suggestion, monitor);
  // No row names 046D:C52B, and "gone" has no device, so neither entry gets a suggestion.
  EXPECT_EQ(with_suggestions[0].suggestion, std::nullopt);
  EXPECT_EQ(with_suggestions[5].suggestion, std::nullopt);
}

}  // namespace
}  // namespace ambertide::account
