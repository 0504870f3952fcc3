// The "add_device" command: one device present now is put into the account,
// either linked to a device row the account already has (by the id the page
// gives, or by one of its hashed unit identities) or as a new row, with its
// identities and, when both are given, its catalog product. The device is
// scanned afresh so that one unplugged since the last scan is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/service_config.h"
#include "app/app_state.h"
#include "app/device_sources.h"
#include "util/result.h"

namespace ambertide::app {

inline constexpr char device_gone_error[] = "That device is no longer connected.";
inline constexpr char new_device_missing_error[] = "Ambertide did not return the new device.";

// The backend id of the account device the local one now belongs to. Steps
// already sent are not undone when a later one fails.
util::Result<std::string> add_device_to_account(
    AppState& state, const account::ServiceConfig& config, const DeviceSources& sources,
    std::string_view key, const std::optional<std::string>& canonical_product_id,
    const std::optional<std::string>& matched_via,
    const std::optional<std::string>& link_to_device_id);

}  // namespace ambertide::app
