// Linux has no registry: the file "run-key.json" in the data folder stands for
// the Run key, one member per value, its data as hexadecimal bytes, so that
// the settings view and its tests behave as on Windows. Errors name the
// Windows function whose work failed, so the page sees the same texts.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/atomic_write.h"
#include "platform/folders.h"
#include "platform/private_folder.h"
#include "platform/run_key.h"
#include "util/json.h"

namespace ambertide::platform {

namespace {

constexpr char file_name[] = "run-key.json";

// The file lives at the data folder, then "Ambertide", then run-key.json; the error text names
// APPDATA to match the Windows message.
util::Result<std::filesystem::path> key_file() {
  auto folder = app_data_folder();
  if (!folder) return util::fail("APPDATA is not set; cannot locate application data");
  return *folder / "Ambertide" / file_name;
}

// Two lowercase digits per byte, high half first: {0x0A, 0xFF} becomes "0aff", and empty data
// gives "".
std::string hex_of(std::span<const std::uint8_t> data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(data.size() * 2);
  for (std::uint8_t byte : data) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

// Accepts only the lowercase digits hex_of writes: "0aff" gives {10, 255}, while an odd length or
// an uppercase or other character gives nullopt.
std::optional<std::vector<std::uint8_t>> bytes_of(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

// The whole key; a missing file is a missing key (none).
util::Result<std::optional<util::Json>> load(const std::filesystem::path& path) {
  // errno is cleared so a stale value is not misread, and a failure that leaves it at zero is
  // reported as EIO.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file becomes nullopt, which the callers treat as a key with no values.
    if (errno == ENOENT) return std::nullopt;
    return util::fail(std::strerror(errno != 0 ? errno : EIO));
  }
  std::ostringstream content;
  content << in.rdbuf();
  auto parsed = util::parse_json(content.str());
  if (!parsed) return util::fail(path.string() + " is damaged: " + parsed.error());
  // Valid JSON that is not an object, such as an array, is also treated as damage.
  if (!parsed->is_object()) return util::fail(path.string() + " is damaged: not an object");
  return *parsed;
}

// The folder is made private before writing, and the atomic write means a reader sees either the
// old file or the whole new one, written with two-space indentation and a final newline.
util::Status save(const std::filesystem::path& path, const util::Json& values) {
  const auto folder = path.parent_path();
  if (auto created = create_private_folder(folder); !created) {
    return util::fail("could not create " + folder.string() + ": " + created.error());
  }
  return write_file_atomically(path, util::dump_json(values, 2) + "\n");
}

class FileRunKey final : public RunKey {
 public:
  // A missing file or name gives nullopt; locating or loading failures carry RegOpenKeyExW, while
  // a member that is not a string or not valid hex carries RegQueryValueExW.
  util::Result<std::optional<std::vector<std::uint8_t>>> read_run_value(
      std::string_view name) override {
    auto path = key_file();
    if (!path) return util::fail(run_key_error("RegOpenKeyExW", path.error()));
    auto values = load(*path);
    if (!values) return util::fail(run_key_error("RegOpenKeyExW", values.error()));
    if (!*values) return std::nullopt;
    const auto it = (*values)->find(name);
    if (it == (*values)->end()) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> data;
    if (it->is_string()) data = bytes_of(it->get_ref<const std::string&>());
    if (!data) {
      return util::fail(
          run_key_error("RegQueryValueExW", path->string() + " is damaged: not hexadecimal data"));
    }
    return data;
  }

  util::Status write_run_value(std::string_view name, std::span<const std::uint8_t> data) override {
    auto path = key_file();
    if (!path) return util::fail(run_key_error("RegCreateKeyExW", path.error()));
    auto values = load(*path);
    if (!values) return util::fail(run_key_error("RegCreateKeyExW", values.error()));
    // A missing file starts an empty object; other members are kept and this name's value is
    // replaced.
    util::Json key = values->value_or(util::Json::object());
    key[std::string(name)] = hex_of(data);
    if (auto saved = save(*path, key); !saved) {
      return util::fail(run_key_error("RegSetValueExW", saved.error()));
    }
    return {};
  }

  util::Status delete_run_value(std::string_view name) override {
    auto path = key_file();
    if (!path) return util::fail(run_key_error("RegOpenKeyExW", path.error()));
    auto values = load(*path);
    if (!values) return util::fail(run_key_error("RegOpenKeyExW", values.error()));
    // Deleting a name that is absent, or from a missing file, succeeds without writing anything.
    if (!*values || !(*values)->contains(name)) return {};
    (*values)->erase(std::string(name));
    if (auto saved = save(*path, **values); !saved) {
      return util::fail(run_key_error("RegDeleteValueW", saved.error()));
    }
    return {};
  }
};

}  // namespace

std::string_view run_key_file_name() {
  return file_name;
}

std::unique_ptr<RunKey> make_user_run_key() {
  return std::make_unique<FileRunKey>();
}

}  // namespace ambertide::platform
