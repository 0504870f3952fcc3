// The client of one backend operation: the project URL, the publishable key,
// the access token of the session it acts for, and an HTTP client of its own.
// A client is built by the operation that needs it and dropped when it ends,
// so nothing is shared between tasks.
//
// Every answer goes through one check that turns it into a body or into the
// error texts the UI shows; a 401 becomes "SESSION_EXPIRED". The caller that
// forgets the session on that code compares `access_token()` with the live
// session, so a request that failed with an old token never signs out a newer
// session.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/backend_records.h"
#include "account/service_config.h"
#include "platform/http_client.h"
#include "util/result.h"

namespace ambertide::account {

inline constexpr std::string_view session_expired_code = "SESSION_EXPIRED";

// Action texts naming each request in the error texts.
namespace action {
inline constexpr std::string_view loading_devices = "loading your devices";
inline constexpr std::string_view loading_identities = "loading device identities";
inline constexpr std::string_view checking_evidence = "checking hardware evidence";
inline constexpr std::string_view searching_catalog = "searching the product catalog";
inline constexpr std::string_view adding_device = "adding the device";
inline constexpr std::string_view checking_events = "checking existing events";
inline constexpr std::string_view saving_event = "saving the troubleshooting event";
}  // namespace action

bool is_unauthorized(int status);
// Exactly the code, byte for byte: a text that merely contains it is another error.
bool is_session_expired(std::string_view error);

// The first 200 code points of a body read as UTF-8 (invalid bytes as U+FFFD).
std::string error_body_excerpt(std::string_view body);

class BackendClient {
 public:
  // Uses the system's HTTP client with the default time-outs, cancelled with the config's token.
  BackendClient(const ServiceConfig& config, std::optional<std::string> access_token);
  BackendClient(const ServiceConfig& config, std::optional<std::string> access_token,
                std::unique_ptr<platform::HttpClient> http);

  const std::string& base_url() const { return base_url_; }
  const std::string& api_key() const { return api_key_; }
  // The token every authorized request of this client carries.
  const std::optional<std::string>& access_token() const { return access_token_; }

  // "{base}/rest/v1/{path}"; the path may carry query text already.
  std::string rest_url(std::string_view path) const;
  // Headers in this order: apikey, Authorization, content-type.
  platform::HttpRequest authorized_request(std::string_view method, std::string url) const;

  // The shared check: the body of a 2xx answer, or "could not reach Ambertide
  // while {}: {}", "SESSION_EXPIRED", "Ambertide rejected the request while {}
  // ({}): {}" or "could not read the response while {}: {}".
  util::Result<std::string> fetch_body(const platform::HttpRequest& request,
                                       std::string_view action);

  // The shared check, then `read` (body text -> Result<std::vector<Row>>) on the
  // body; a reading failure is "could not read the response while {}: {}".
  template <typename Reader>
  auto fetch_rows(const platform::HttpRequest& request, std::string_view action, Reader&& read)
      -> decltype(read(std::string_view{})) {
    auto body = fetch_body(request, action);
    if (!body) return util::fail(std::move(body.error()));
    auto rows = read(std::string_view(*body));
    if (!rows) return util::fail(unreadable_text(action, rows.error()));
    return rows;
  }
  // The same with the strict reader of a backend row record.
  template <typename Row>
  util::Result<std::vector<Row>> fetch_rows(const platform::HttpRequest& request,
                                            std::string_view action) {
    return fetch_rows(request, action, [](std::string_view body) { return read_rows<Row>(body); });
  }

  // The writes whose answer is only a status, with their own texts.
  util::Status post_identity_rows(const platform::HttpRequest& request);
  util::Status patch_product_match(const platform::HttpRequest& request);

  // The token refresh: the body of a 2xx answer, "SESSION_EXPIRED" for 400 and
  // 401, or the session texts.
  util::Result<std::string> refresh_answer(const platform::HttpRequest& request);

  static std::string unreadable_text(std::string_view action, std::string_view cause);

 private:
  std::string base_url_;
  std::string api_key_;
  std::optional<std::string> access_token_;
  std::unique_ptr<platform::HttpClient> http_;
};

}  // namespace ambertide::account
