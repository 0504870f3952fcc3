/*
 * Builds the failure text shared by every Run key implementation, and wraps a key so that each
 * value name gets a fixed suffix.
 */
#include "platform/run_key.h"

#include <string>
#include <utility>

namespace ambertide::platform {

std::string run_key_error(std::string_view function, std::string_view cause) {
  std::string text(function);
  // A function "F" and a cause "C" give "F on HKCU\...\Run failed: C".
  text.append(" on HKCU\\...\\Run failed: ").append(cause);
  return text;
}

namespace {

class SuffixedRunKey final : public RunKey {
 public:
  SuffixedRunKey(std::unique_ptr<RunKey> key, std::string suffix)
      : key_(std::move(key)), suffix_(std::move(suffix)) {}

  util::Result<std::optional<std::vector<std::uint8_t>>> read_run_value(
      std::string_view name) override {
    return key_->read_run_value(own_name(name));
  }
  util::Status write_run_value(std::string_view name, std::span<const std::uint8_t> data) override {
    return key_->write_run_value(own_name(name), data);
  }
  util::Status delete_run_value(std::string_view name) override {
    return key_->delete_run_value(own_name(name));
  }

 private:
  // The suffix is appended to the name in all three operations, so with ".test" the value "App" is
  // read, written and deleted as "App.test"; the wrapped key does the work and supplies the
  // errors.
  std::string own_name(std::string_view name) const { return std::string(name) + suffix_; }

  std::unique_ptr<RunKey> key_;
  std::string suffix_;
};

}  // namespace

std::unique_ptr<RunKey> make_suffixed_run_key(std::unique_ptr<RunKey> key, std::string suffix) {
  return std::make_unique<SuffixedRunKey>(std::move(key), std::move(suffix));
}

}  // namespace ambertide::platform
