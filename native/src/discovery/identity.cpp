/*
 * Extracts USB vendor and product ids from instance ids and hashes unit identifiers with a salt so
 * raw values need not leave as text. It also builds the upper-cased "kind:VALUE" keys that model
 * identities are matched by.
 */
#include "discovery/identity.h"

#include "build_settings.h"
#include "util/sha256.h"
#include "util/utf.h"

namespace ambertide::discovery {

std::string_view signed_out_user_key() {
  return build::signed_out_salt;
}

// The search runs on the upper-cased text, so markers must be given in upper case;
// "usb\vid_046d&pid_c52b" yields "046D" for "VID_". Fewer than four bytes after the marker gives
// no field.
std::optional<std::string> find_id_field(std::string_view text, std::string_view marker) {
  const std::string upper = util::ascii_upper(text);
  const std::size_t at = upper.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + marker.size();
  if (upper.size() - start < 4) return std::nullopt;
  const std::string field = upper.substr(start, 4);
  for (const char c : field) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;  // part of a wider character
  }
  return field;
}

std::optional<std::pair<std::string, std::string>> parse_vid_pid(std::string_view instance_id) {
  auto vid = find_id_field(instance_id, "VID_");
  if (!vid) return std::nullopt;
  auto pid = find_id_field(instance_id, "PID_");
  if (!pid) pid = find_id_field(instance_id, "PID&");
  if (!pid) return std::nullopt;
  return std::pair{std::move(*vid), std::move(*pid)};
}

std::string hash_identifier(std::string_view salt, std::string_view value) {
  // Trimming and upper-casing first make " abc" and "ABC" hash alike.
  const std::string normalised = util::ascii_upper(util::trim_unicode(value));
  util::Sha256 hasher;
  hasher.update(salt);
  // The separator keeps salt "ab" with value "c" apart from salt "a" with value "bc".
  hasher.update("\x1F");
  hasher.update(normalised);
  const auto digest = hasher.finish();
  return util::to_hex_lower(digest.data(), digest.size());
}

std::string hash_instance_id(std::string_view instance_id, std::string_view salt) {
  return hash_identifier(salt, instance_id);
}

std::string short_hash(std::string_view hash) {
  return std::string(hash.substr(0, 12));
}

std::string identity_key(std::string_view kind, std::string_view value) {
  std::string key(kind);
  key += ':';
  key += util::ascii_upper(value);
  return key;
}

}  // namespace ambertide::discovery
