// Protection of secrets at rest, bound to the current user. On Windows DPAPI
// ties the data to the user's logon credentials. The Linux stand-in seals it
// with AES-256-GCM under a random key of its own, kept in a key file that only
// the user can read; data sealed under another key, altered or cut short does
// not open.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace ambertide::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The sealed bytes; the error is the system's text.
  virtual util::Result<std::string> protect(std::string_view plain) = 0;
  // The original bytes; the error is the system's text.
  virtual util::Result<std::string> unprotect(std::string_view sealed) = 0;
};

// Where the Linux stand-in keeps its key: a file in the user's private data
// folder, located (and the folder created) only when a key is needed.
using KeyFileLocator = std::function<util::Result<std::filesystem::path>()>;

// The Windows store needs no key file and ignores the locator.
std::unique_ptr<SecretStore> make_user_secret_store(KeyFileLocator locate_key_file);

}  // namespace ambertide::platform
