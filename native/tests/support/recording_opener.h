// An opener for tests: records the URLs and files instead of opening them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/opener.h"

namespace ambertide::test {

class RecordingOpener final : public platform::Opener {
 public:
  util::Status open_url(std::string_view url) override {
    urls.emplace_back(url);
    if (failing) return util::fail("BROWSER_OPEN_FAILED");
    return {};
  }
  util::Status reveal_file(const std::filesystem::path& file) override {
    revealed.push_back(file);
    if (failing) return util::fail("could not start the file manager");
    return {};
  }

  bool failing = false;
  std::vector<std::string> urls;
  std::vector<std::filesystem::path> revealed;
};

}  // namespace ambertide::test
