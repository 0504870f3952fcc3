// The per-user start-up entry: named values of the current user's Run key,
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run. Values travel
// as the raw bytes the registry holds (UTF-16LE text); building and decoding
// them is portable code in app/autostart.h. On Linux a small file in the data
// folder stands for the key.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace ambertide::platform {

// Every failure reads "<the failing Windows function> on HKCU\...\Run failed:
// <the system's text>"; the Linux stand-in names the function whose work failed.
class RunKey {
 public:
  virtual ~RunKey() = default;
  // The value's data whatever its type; none when the value or the whole key is missing.
  virtual util::Result<std::optional<std::vector<std::uint8_t>>> read_run_value(
      std::string_view name) = 0;
  // Stores the data as REG_SZ, creating the key when it is missing.
  virtual util::Status write_run_value(std::string_view name,
                                       std::span<const std::uint8_t> data) = 0;
  // A missing value or key is success.
  virtual util::Status delete_run_value(std::string_view name) = 0;
};

// The shared text of every failure.
std::string run_key_error(std::string_view function, std::string_view cause);

// Windows: the registry. Linux: "run-key.json" in the folder Ambertide of the
// application-data folder, looked up at each call.
std::unique_ptr<RunKey> make_user_run_key();

// The name of the file in that folder that stands for the key; empty where the
// registry holds it.
std::string_view run_key_file_name();

// The same key under value names of its own: `suffix` is appended to every
// name. Test tools use it so that they never switch the real entry of the
// user they run as.
std::unique_ptr<RunKey> make_suffixed_run_key(std::unique_ptr<RunKey> key, std::string suffix);

}  // namespace ambertide::platform
