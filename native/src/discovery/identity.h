// Hardware identifiers and their salted hashes. Unit identifiers (instance ids,
// monitor serials) leave the computer only as hash_identifier values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ambertide::discovery {

// The identity kinds (`id_type`) shared with the backend.
namespace id_kind {
inline constexpr std::string_view usb_vid_pid = "usb_vid_pid";
inline constexpr std::string_view pnp_hardware_id = "pnp_hardware_id";
inline constexpr std::string_view windows_instance_id = "windows_instance_id";
inline constexpr std::string_view serial = "serial";
inline constexpr std::string_view reported_strings = "reported_strings";
}  // namespace id_kind

// The user key while no account is signed in: the build's fixed 10-character text.
std::string_view signed_out_user_key();

// The 4 ASCII bytes after the first `marker` in the ASCII-upper-cased text.
std::optional<std::string> find_id_field(std::string_view text, std::string_view marker);

// (vid, pid) of an instance id; "PID_" is tried before "PID&".
std::optional<std::pair<std::string, std::string>> parse_vid_pid(std::string_view instance_id);

// Lower-case hex SHA-256 of salt, 0x1F and the trimmed, ASCII-upper-cased value.
std::string hash_identifier(std::string_view salt, std::string_view value);
std::string hash_instance_id(std::string_view instance_id, std::string_view salt);

// The first 12 characters of a hash (the whole text when shorter).
std::string short_hash(std::string_view hash);

// "kind:VALUE", the key of every model-identity map; the value is not trimmed.
std::string identity_key(std::string_view kind, std::string_view value);

}  // namespace ambertide::discovery
