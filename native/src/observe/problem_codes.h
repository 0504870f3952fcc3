// Configuration-manager problem codes (CM_PROB_*) that the program reports,
// each with a short text of its own and the kind of signal it becomes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/signal.h"

namespace ambertide::observe {

// None for 0, for codes above 56 and for the codes that are never reported.
std::optional<std::string_view> problem_code_text(std::uint32_t code);

// driver_error for the codes that point at the driver, else device_error.
store::SignalKind problem_signal_kind(std::uint32_t code);

}  // namespace ambertide::observe
