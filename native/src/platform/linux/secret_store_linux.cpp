// The Linux stand-in for DPAPI: AES-256-GCM with a fresh 96-bit nonce per
// sealing, under a 256-bit key in a key file of the user's data folder. The key file is created
// with mode 0600 in one step (written under a temporary name, then linked into place), so it is
// never briefly readable by others nor seen half written.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/linux/fd.h"
#include "platform/secret_store.h"

namespace ambertide::platform {
namespace {

constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
// Names the format and is authenticated with the data, so another format or
// a later version is refused instead of misread.
constexpr std::string_view magic = "ATS1";

using Key = std::array<unsigned char, key_size>;

std::string errno_text(int error) {
  return std::strerror(error);
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

util::Status fill_random(unsigned char* out, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return util::fail("system randomness unavailable: " + errno_text(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

enum class KeyState { usable, missing, unusable };

struct LoadedKey {
  KeyState state = KeyState::unusable;
  Key key{};
  std::string error;
};

// A key is used only from a regular file of ours that no one else can read.
LoadedKey load_key(const std::filesystem::path& file) {
  LoadedKey loaded;
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    loaded.state = error == ENOENT ? KeyState::missing : KeyState::unusable;
    loaded.error = "could not open the key file: " + errno_text(error);
    return loaded;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    loaded.error = "could not inspect the key file: " + errno_text(errno);
    return loaded;
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0 ||
      info.st_size != static_cast<off_t>(key_size)) {
    loaded.error = "the key file is not a private key of this user";
    return loaded;
  }
  std::size_t got = 0;
  while (got < key_size) {
    const ssize_t n = ::read(fd.get(), loaded.key.data() + got, key_size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      loaded.error = "could not read the key file";
      return loaded;
    }
    got += static_cast<std::size_t>(n);
  }
  loaded.state = KeyState::usable;
  return loaded;
}

// Writes a new key under a temporary name with mode 0600, then links it into
// place only when no key exists, so two sealers creating a key together agree
// on the first one.
util::Result<Key> create_key(const std::filesystem::path& file) {
  Key key{};
  if (auto random = fill_random(key.data(), key.size()); !random) return util::fail(random.error());
  std::string temp = file.string() + ".XXXXXX";
  Fd fd(::mkstemp(temp.data()));
  if (!fd) return util::fail("could not create the key file: " + errno_text(errno));
  auto remove_temp = [&] { ::unlink(temp.c_str()); };
  if (::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), key.data(), key.size()) ||
      ::fsync(fd.get()) != 0) {
    const int error = errno;
    remove_temp();
    return util::fail("could not write the key file: " + errno_text(error));
  }
  const int linked = ::link(temp.c_str(), file.c_str());
  const int error = errno;
  remove_temp();
  if (linked == 0) {
    sync_folder_of(file);
    return key;
  }
  if (error == EEXIST) {
    // Another sealer made the key first: use that one.
    LoadedKey other = load_key(file);
    if (other.state == KeyState::usable) return other.key;
    return util::fail(other.error);
  }
  return util::fail("could not store the key file: " + errno_text(error));
}

// Held while an unusable key is replaced, so one sealer removes it and the
// others, once they hold the lock in turn, find the new key in its place. The
// lock is on the key's folder (threads of one process each open their own
// handle, so they exclude each other too) and ends with the handle.
util::Result<Fd> lock_key_folder(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return util::fail("could not lock the key folder: " + errno_text(errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return util::fail("could not lock the key folder: " + errno_text(errno));
  }
  return fd;
}

// The key to seal with, made when there is none. Whatever was sealed under an
// unusable key cannot be opened anyway, so that key is replaced.
util::Result<Key> sealing_key(const std::filesystem::path& file) {
  LoadedKey loaded = load_key(file);
  if (loaded.state == KeyState::usable) return loaded.key;
  if (loaded.state == KeyState::missing) return create_key(file);
  auto lock = lock_key_folder(file);
  if (!lock) return util::fail(lock.error());
  loaded = load_key(file);
  if (loaded.state == KeyState::usable) return loaded.key;
  if (loaded.state == KeyState::unusable && ::unlink(file.c_str()) != 0 && errno != ENOENT)
    return util::fail("could not replace the key file: " + errno_text(errno));
  return create_key(file);
}

class AesGcmSecretStore final : public SecretStore {
 public:
  explicit AesGcmSecretStore(KeyFileLocator locate) : locate_(std::move(locate)) {}

  util::Result<std::string> protect(std::string_view plain) override {
    auto key_file = locate_();
    if (!key_file) return util::fail(key_file.error());
    auto key = sealing_key(*key_file);
    if (!key) return util::fail(key.error());
    std::string sealed(magic);
    sealed.resize(magic.size() + nonce_size + plain.size() + tag_size);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    unsigned char* nonce = out + magic.size();
    if (auto random = fill_random(nonce, nonce_size); !random) return util::fail(random.error());
    unsigned char* body = nonce + nonce_size;

    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(magic.data()),
                          static_cast<int>(magic.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), body, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), body + len, &final_len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size),
                            body + plain.size()) != 1) {
      return util::fail("the encryption failed");
    }
    return sealed;
  }

  util::Result<std::string> unprotect(std::string_view sealed) override {
    if (sealed.size() < magic.size() + nonce_size + tag_size ||
        sealed.substr(0, magic.size()) != magic) {
      return util::fail("the data is not sealed by this program");
    }
    auto key_file = locate_();
    if (!key_file) return util::fail(key_file.error());
    LoadedKey loaded = load_key(*key_file);
    if (loaded.state != KeyState::usable) return util::fail(loaded.error);
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* nonce = in + magic.size();
    const unsigned char* body = nonce + nonce_size;
    const std::size_t body_size = sealed.size() - magic.size() - nonce_size - tag_size;
    std::array<unsigned char, tag_size> tag{};
    std::memcpy(tag.data(), body + body_size, tag_size);

    std::string plain(body_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, loaded.key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(magic.data()),
                          static_cast<int>(magic.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &len, body, static_cast<int>(body_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + len, &final_len) != 1) {
      return util::fail("the data was sealed under another key or was altered");
    }
    return plain;
  }

 private:
  KeyFileLocator locate_;
};

}  // namespace

std::unique_ptr<SecretStore> make_user_secret_store(KeyFileLocator locate_key_file) {
  return std::make_unique<AesGcmSecretStore>(std::move(locate_key_file));
}

}  // namespace ambertide::platform
