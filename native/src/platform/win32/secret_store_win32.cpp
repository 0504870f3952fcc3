// DPAPI for the current user: no description, no extra entropy, never a
// prompt. Without CRYPTPROTECT_LOCAL_MACHINE the data opens only for the same
// Windows user.
#include <windows.h>
// After windows.h.
#include <dpapi.h>

#include <cstring>

#include "platform/secret_store.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {
namespace {

// Owns the buffer that DPAPI allocates for its output. The buffer is zeroed with SecureZeroMemory
// before LocalFree, so plaintext from unprotect does not stay in freed memory.
struct LocalBlob {
  DATA_BLOB blob{};
  ~LocalBlob() {
    if (blob.pbData != nullptr) {
      SecureZeroMemory(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
};

// Wraps the caller's bytes without copying them. The const_cast only satisfies DATA_BLOB's
// non-const pointer, and the blob is valid only while the view's data lives.
DATA_BLOB input_blob(std::string_view bytes) {
  DATA_BLOB in{};
  in.cbData = static_cast<DWORD>(bytes.size());
  in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return in;
}

class DpapiSecretStore final : public SecretStore {
 public:
  util::Result<std::string> protect(std::string_view plain) override {
    // Keeps the size within a DWORD before it goes into cbData, so the count cannot be truncated.
    // Larger input fails before DPAPI is called.
    if (plain.size() > 0x7fffffffu) return util::fail("the data is too large");
    DATA_BLOB in = input_blob(plain);
    LocalBlob out;
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
      return util::fail(last_error_message());
    }
    // The bytes are copied into the returned string before out is destroyed. The wipe and free
    // then happen only after the copy.
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
  }

  util::Result<std::string> unprotect(std::string_view sealed) override {
    if (sealed.size() > 0x7fffffffu) return util::fail("the data is too large");
    DATA_BLOB in = input_blob(sealed);
    LocalBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
      return util::fail(last_error_message());
    }
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
  }
};

}  // namespace

std::unique_ptr<SecretStore> make_user_secret_store(KeyFileLocator) {
  return std::make_unique<DpapiSecretStore>();
}

}  // namespace ambertide::platform
