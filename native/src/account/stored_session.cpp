/*
 * Converts a session to and from its sealed file form. Saving runs stored_session_json, then
 * protect_bytes through the SecretStore, then write_stored_session, which replaces the file.
 * Loading runs the same steps backwards: it reads the raw bytes, unseals them, checks UTF-8 and
 * parses strictly with the RecordSchema below. Loading folds each failure, thrown exceptions
 * included, into an empty optional, while saving and removing return error texts.
 */
#include "account/stored_session.h"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "account/raw_json.h"
#include "account/strict_record.h"
#include "platform/atomic_write.h"
#include "util/json.h"
#include "util/utf.h"

namespace ambertide::account {

// Registers the three keys for read_strict_record. Each member is a plain std::string, so field
// marks all three as required, and a missing one fails with "missing field `...`".
template <>
struct RecordSchema<StoredSession> {
  static constexpr std::string_view name = "StoredSession";
  static constexpr std::array fields = {
      field<&StoredSession::refresh_token>("refresh_token"),
      field<&StoredSession::user_id>("user_id"),
      field<&StoredSession::email>("email"),
  };
};

StoredSession stored_session_of(const SessionTokens& session) {
  return {session.refresh_token, session.user_id, session.email};
}

std::string stored_session_json(const StoredSession& session) {
  util::OrderedJson json = util::OrderedJson::object();
  json["refresh_token"] = session.refresh_token;
  json["user_id"] = session.user_id;
  json["email"] = session.email;
  return util::dump_json(json);
}

// The object check comes before read_strict_record because that reader would also take an array by
// position. With this check, "[1,2,3]" is refused here instead of filling the three fields.
util::Result<StoredSession> parse_stored_session(std::string_view text) {
  auto raw = parse_raw_json(text);
  if (!raw) return util::fail(std::move(raw.error()));
  if (!raw->is_object())
    return util::fail("invalid type: " + describe_raw_json(*raw) +
                      ", expected struct StoredSession");
  return read_strict_record<StoredSession>(*raw);
}

util::Result<std::string> protect_bytes(platform::SecretStore& secrets, std::string_view bytes) {
  return secrets.protect(bytes);
}

util::Result<std::string> unprotect_text(platform::SecretStore& secrets, std::string_view sealed) {
  auto plain = secrets.unprotect(sealed);
  if (!plain) return util::fail("could not read the stored session: " + plain.error());
  // Unsealed bytes that are not UTF-8 get their own message here, so they never reach the JSON
  // reader.
  if (!util::is_valid_utf8(*plain)) return util::fail("stored session was not valid UTF-8");
  return plain;
}

std::optional<StoredSession> load_stored_session(platform::SecretStore& secrets,
                                                 const std::filesystem::path& file) {
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Binary mode keeps the sealed bytes exactly as written, with no newline translation. The
    // whole file is read into memory.
    std::string sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() flags a real read error; reaching end of file alone does not count as a failure.
    if (in.bad()) return std::nullopt;
    auto text = unprotect_text(secrets, sealed);
    if (!text) return std::nullopt;
    auto session = parse_stored_session(*text);
    if (!session) return std::nullopt;
    return std::move(*session);
  } catch (...) {
    return std::nullopt;
  }
}

util::Status write_stored_session(const std::filesystem::path& file, std::string_view sealed) {
  // Replaced through a new file, so a crash never leaves half a session; sealed
  // already, and readable by its owner only all the same.
  auto written = platform::write_file_atomically(file, sealed, platform::FileAccess::owner_only);
  if (!written) return util::fail("could not save the session: " + written.error());
  return {};
}

util::Status remove_stored_session(const std::filesystem::path& file) {
  std::error_code ec;
  // symlink_status looks at a link itself, not its target. The error_code form reports failures
  // through ec instead of throwing.
  const auto status = std::filesystem::symlink_status(file, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found)
    return {};  // no file (or its metadata unreadable): nothing to remove
  // remove returns false with no error when the file is already gone. That case counts as done, so
  // a second sign-out does not fail.
  if (!std::filesystem::remove(file, ec) && ec)
    return util::fail("could not remove the stored session: " + ec.message());
  return {};
}

}  // namespace ambertide::account
