// Status codes as people read them in error texts: "404 Not Found". The table
// is our own so the texts do not depend on which HTTP library sent the request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ambertide::account {

// The standard reason phrase of a code, none for a code without one.
std::optional<std::string_view> status_reason_phrase(int status);

// Three digits, a blank and the phrase; "<unknown status code>" in place of a
// phrase the code lacks.
std::string status_text(int status);

}  // namespace ambertide::account
