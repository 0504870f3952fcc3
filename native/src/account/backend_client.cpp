/*
 * Turns backend answers into bodies or into the error texts the UI shows. A client trims its base
 * URL once, builds /rest/v1/ URLs and requests that carry the publishable key and bearer token,
 * then sends them through its own HTTP client. fetch_body is the shared check behind the row
 * reads. The identity post, the product match and the token refresh repeat the same order with
 * their own texts: a transport failure first, then 401 as the session code, then any non-2xx
 * status, then an unreadable body.
 */
#include "account/backend_client.h"

#include "account/http_status.h"
#include "util/template_text.h"
#include "util/utf.h"

namespace ambertide::account {
namespace {

// The excerpt limit is counted in code points of the lossy UTF-8 text, not in bytes.
constexpr std::size_t error_body_code_points = 200;

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

// A body that could not be read whole counts as empty in error texts.
std::string_view readable_body(const platform::HttpResponse& response) {
  // Used only for rejected answers, so a failed body read still yields the status-based error
  // rather than a reading error.
  return response.body_error ? std::string_view() : std::string_view(response.body);
}

}  // namespace

bool is_unauthorized(int status) {
  return status == 401;
}

bool is_session_expired(std::string_view error) {
  return error == session_expired_code;
}

std::string error_body_excerpt(std::string_view body) {
  const std::string text = util::utf8_lossy(body);
  return std::string(util::cut_code_points(text, error_body_code_points));
}

BackendClient::BackendClient(const ServiceConfig& config, std::optional<std::string> access_token)
    : BackendClient(config, std::move(access_token),
                    platform::make_http_client({}, config.cancel)) {}

// Trailing slashes are stripped in the body. A base of "host/" then gives "host/rest/v1/devices"
// rather than a doubled slash.
BackendClient::BackendClient(const ServiceConfig& config, std::optional<std::string> access_token,
                             std::unique_ptr<platform::HttpClient> http)
    : base_url_(config.backend_url),
      api_key_(config.publishable_key),
      access_token_(std::move(access_token)),
      http_(std::move(http)) {
  // Paths are joined with a slash of their own.
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

std::string BackendClient::rest_url(std::string_view path) const {
  // The path is inserted as given. For example, base "h" with "user_devices?select=id" gives
  // "h/rest/v1/user_devices?select=id".
  return util::fill_template("{}/rest/v1/{}", {base_url_, path});
}

platform::HttpRequest BackendClient::authorized_request(std::string_view method,
                                                        std::string url) const {
  platform::HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  // Without a token, the header carries only the "Bearer " prefix. The request is still sent, and
  // a resulting 401 comes back as the session code.
  request.headers = {
      {"apikey", api_key_},
      {"Authorization", util::fill_template("Bearer {}", {access_token_.value_or("")})},
      {"content-type", "application/json"},
  };
  return request;
}

std::string BackendClient::unreadable_text(std::string_view action, std::string_view cause) {
  return util::fill_template("could not read the response while {}: {}", {action, cause});
}

util::Result<std::string> BackendClient::fetch_body(const platform::HttpRequest& request,
                                                    std::string_view action) {
  auto answer = http_->send(request);
  // The 401 test comes before the generic rejection so that callers comparing the exact session
  // code byte for byte receive it.
  if (!answer)
    return util::fail(util::fill_template("could not reach Ambertide while {}: {}",
                                          {action, answer.error().message}));
  if (is_unauthorized(answer->status)) return util::fail(std::string(session_expired_code));
  if (!is_success(answer->status)) {
    return util::fail(util::fill_template(
        "Ambertide rejected the request while {} ({}): {}",
        {action, status_text(answer->status), error_body_excerpt(readable_body(*answer))}));
  }
  // A body read error fails only a 2xx answer, because every other status has already returned
  // above.
  if (answer->body_error) return util::fail(unreadable_text(action, *answer->body_error));
  return std::move(answer->body);
}

util::Status BackendClient::post_identity_rows(const platform::HttpRequest& request) {
  auto answer = http_->send(request);
  if (!answer) {
    return util::fail(util::fill_template(
        "could not reach Ambertide while saving device details: {}", {answer.error().message}));
  }
  if (is_unauthorized(answer->status)) return util::fail(std::string(session_expired_code));
  if (!is_success(answer->status)) {
    return util::fail(util::fill_template(
        "Ambertide rejected the device details ({}): {}",
        {status_text(answer->status), error_body_excerpt(readable_body(*answer))}));
  }
  return {};
}

util::Status BackendClient::patch_product_match(const platform::HttpRequest& request) {
  auto answer = http_->send(request);
  if (!answer) {
    return util::fail(util::fill_template(
        "could not reach Ambertide while matching the product: {}", {answer.error().message}));
  }
  if (is_unauthorized(answer->status)) return util::fail(std::string(session_expired_code));
  if (!is_success(answer->status)) {
    // Unlike the other rejections, this text carries only the status and no body excerpt.
    return util::fail(util::fill_template("Ambertide rejected the product match ({})",
                                          {status_text(answer->status)}));
  }
  return {};
}

util::Result<std::string> BackendClient::refresh_answer(const platform::HttpRequest& request) {
  auto answer = http_->send(request);
  if (!answer)
    return util::fail(
        util::fill_template("could not reach Ambertide: {}", {answer.error().message}));
  // A 400 counts as an expired session here too, so callers treat a refused refresh the same way
  // as a 401.
  if (answer->status == 400 || is_unauthorized(answer->status)) {
    return util::fail(std::string(session_expired_code));
  }
  if (!is_success(answer->status)) {
    return util::fail(
        util::fill_template("Ambertide rejected the session ({})", {status_text(answer->status)}));
  }
  // This is checked only after the status, so a rejected answer with an unreadable body reports
  // its status instead.
  if (answer->body_error) {
    return util::fail(
        util::fill_template("could not read the session response: {}", {*answer->body_error}));
  }
  return std::move(answer->body);
}

}  // namespace ambertide::account
