// One HTTP(S) exchange at a time: a request goes out whole, the answer comes
// back with its status and body. The backend client builds on this; libcurl
// serves it on Linux and WinHTTP on Windows.
//
// Every request carries a connect time-out and a total time-out, so a backend
// that never answers cannot hold a command forever, and a client may be given a
// stop token that ends its request in flight at once (the program quitting
// does not wait for the network). Certificates and host names
// are always checked for https; there is no switch to turn that off.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ambertide::platform {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
  std::string method;               // GET, POST, PATCH
  std::string url;                  // http:// or https://, query already encoded
  std::vector<HttpHeader> headers;  // sent in this order, after the client's own
  std::optional<std::string> body;  // none: no body at all
};

struct HttpTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{60'000};
};

// The answer once its status line arrived. A body that broke off after the
// status (a closed connection, a short read, a time-out) keeps what arrived in
// `body` and the client's description in `body_error`.
struct HttpResponse {
  int status = 0;
  std::string body;
  std::optional<std::string> body_error;
};

// Why no status arrived.
enum class TransportFailure {
  invalid_url,  // not an http(s) URL the client can use
  resolve,      // the host name did not resolve
  connect,      // no connection (refused, unreachable)
  tls,          // the TLS handshake or the certificate check failed
  timeout,      // the connect or total time-out ran out before the status
  broken,       // the connection closed or failed before the status
  cancelled,    // the client's stop token was stopped
  other,
};

struct TransportError {
  TransportFailure kind = TransportFailure::other;
  std::string message;  // the client's description, for error texts
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual std::expected<HttpResponse, TransportError> send(const HttpRequest& request) = 0;
};

// The system's client: libcurl on Linux, WinHTTP on Windows. Redirects are not
// followed; the system's proxy settings apply, except to 127.0.0.1. Once `cancel`
// is stopped, a request in flight ends and later ones fail before they start,
// both as `cancelled`, whatever had arrived of the answer.
std::unique_ptr<HttpClient> make_http_client(HttpTimeouts timeouts = {},
                                             std::stop_token cancel = {});

inline constexpr char request_cancelled_message[] = "the request was cancelled";

}  // namespace ambertide::platform
