// Hands a URL to the user's browser or shows a file in the file manager.
// The headless host records instead of opening; tests record too.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace ambertide::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Error: "BROWSER_OPEN_FAILED".
  virtual util::Status open_url(std::string_view url) = 0;
  // Opens the file manager with the file selected; the path is passed as one argument.
  virtual util::Status reveal_file(const std::filesystem::path& file) = 0;
};

}  // namespace ambertide::platform
