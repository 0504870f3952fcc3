// The HTTP client over WinHTTP: one session per request, nothing shared.
// WinHTTP checks certificates and host names for https by default; no flag
// that relaxes them is ever set. It has no total time-out of its own, so each
// phase gets what is left of the total, and a watchdog closes the request
// handle when the total runs out or the client's stop token is stopped (closing
// is how WinHTTP cancels a blocked call). A stopped request's caller does not
// wait for that: see send().
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/http_client.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {
namespace {

using Clock = std::chrono::steady_clock;

// 32 << 20 bytes is 33,554,432, the largest body read_body accepts.
constexpr std::size_t max_body_bytes = 32u << 20;

struct InternetDeleter {
  void operator()(void* handle) const { WinHttpCloseHandle(static_cast<HINTERNET>(handle)); }
};
using InternetHandle = std::unique_ptr<void, InternetDeleter>;

// Sorts WinHTTP error codes into portable failure kinds. Every certificate and secure-channel code
// counts as tls. Codes not listed count as other.
TransportFailure failure_kind(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return TransportFailure::invalid_url;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return TransportFailure::resolve;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return TransportFailure::connect;
    case ERROR_WINHTTP_TIMEOUT:
      return TransportFailure::timeout;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return TransportFailure::tls;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return TransportFailure::broken;
    default:
      return TransportFailure::other;
  }
}

// Gives a short text for the common WinHTTP codes. Codes without a text here, such as the
// revoked-certificate ones, fall back to win32_error_message.
std::string describe(DWORD code) {
  const char* text = nullptr;
  switch (code) {
    case ERROR_WINHTTP_INVALID_URL:
      text = "the URL is invalid";
      break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      text = "the URL scheme is not http or https";
      break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      text = "the server name could not be resolved";
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      text = "the connection to the server could not be made";
      break;
    case ERROR_WINHTTP_TIMEOUT:
      text = "the operation timed out";
      break;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      text = "the connection to the server was reset or ended";
      break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      text = "the server answered with something that is not HTTP";
      break;
    case ERROR_WINHTTP_SECURE_FAILURE:
      text = "the secure connection failed (certificate or TLS)";
      break;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      text = "the certificate does not name this server";
      break;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      text = "the certificate has expired or is not yet valid";
      break;
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      text = "the certificate is not from a trusted authority";
      break;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      text = "the secure channel failed";
      break;
    default:
      break;
  }
  if (text == nullptr) return win32_error_message(code);
  return std::string(text) + " (WinHTTP error " + std::to_string(code) + ")";
}

// Reads GetLastError at once. It must therefore be called directly after the failing WinHTTP call,
// before anything else can change the thread's last error.
std::unexpected<TransportError> last_failure() {
  const DWORD code = GetLastError();
  return std::unexpected(TransportError{failure_kind(code), describe(code)});
}

bool has_http_scheme(const std::string& url) {
  const auto starts = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

// Never returns 0: a spent or negative budget becomes 1 ms. The upper cap keeps the value in range
// for the int casts in WinHttpSetTimeouts.
DWORD clamp_ms(std::chrono::milliseconds ms) {
  if (ms.count() <= 0) return 1;
  if (ms.count() > 0x7FFFFFFF) return 0x7FFFFFFF;
  return static_cast<DWORD>(ms.count());
}

// Closes the request handle at the deadline, or at once when `cancel` is
// stopped, unless the exchange finished first.
class Watchdog {
 public:
  enum class Fired { no, deadline, cancelled };

  // The thread starts before the constructor body runs. It relies on mutex_, wake_, done_ and
  // fired_ being declared, and so initialised, before thread_.
  Watchdog(HINTERNET handle, Clock::time_point deadline, std::stop_token cancel)
      : thread_([this, handle, deadline, cancel] {
          std::unique_lock lock(mutex_);
          // wait_until returns the predicate's result. False means the deadline passed. True
          // without done_ means the stop token was stopped. True with done_ means finish() came
          // first and nothing is closed.
          const bool finished = wake_.wait_until(
              lock, deadline, [this, &cancel] { return done_ || cancel.stop_requested(); });
          if (!finished || !done_) {
            fired_ = finished ? Fired::cancelled : Fired::deadline;
            WinHttpCloseHandle(handle);
          }
        }) {
    // A stop wakes the wait; registered after the thread exists, and when the
    // token was stopped already this runs here and the wait sees it anyway.
    stop_.emplace(std::move(cancel), [this] {
      std::lock_guard lock(mutex_);
      wake_.notify_all();
    });
  }
  ~Watchdog() { finish(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Stops the watch; says whether (and why) it already closed the handle.
  Fired finish() {
    // Removing the stop callback first guarantees it is no longer running. Then it cannot touch
    // mutex_ or wake_ after the thread is joined.
    stop_.reset();
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    // Joining makes the thread's write to fired_ visible here. A second call, such as the one in
    // the destructor, finds the thread already joined and returns the same value.
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  Fired fired_ = Fired::no;
  std::thread thread_;
  // This is emplaced only after thread_ exists, and reset first in finish().
  std::optional<std::stop_callback<std::function<void()>>> stop_;
};

class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient(HttpTimeouts timeouts, std::stop_token cancel)
      : timeouts_(timeouts), cancel_(std::move(cancel)) {}

  std::expected<HttpResponse, TransportError> send(const HttpRequest& request) override {
    if (cancel_.stop_requested()) return std::unexpected(cancelled_error());
    // When no stop can ever come, the exchange runs on the caller's thread and only the total
    // time-out limits it.
    if (!cancel_.stop_possible()) return exchange_whole(request);
    // WinHTTP promises to end only asynchronous calls when their handle is
    // closed, so a stop does not wait for the blocked call: the exchange runs
    // on a thread of its own that owns what it uses, ends by itself (the
    // closed handle, or at the latest its time-outs), and is left behind.
    struct Outcome {
      std::mutex mutex;
      std::condition_variable done;
      std::optional<std::expected<HttpResponse, TransportError>> result;
    };
    // Shared between the caller and the detached thread, so the result slot outlives whichever
    // side returns first.
    auto outcome = std::make_shared<Outcome>();
    try {
      // The thread captures copies of the request and of the client, which has the same time-outs
      // and token. It therefore keeps everything it uses alive after send() returns, and its own
      // watchdog still reacts to the stop.
      std::thread([outcome, request, client = WinHttpClient(timeouts_, cancel_)]() mutable {
        auto result = client.exchange_whole(request);
        std::lock_guard lock(outcome->mutex);
        outcome->result = std::move(result);
        outcome->done.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      // If no thread can be started, the exchange runs on the caller's thread instead, where a
      // stop is handled only by the watchdog.
      return exchange_whole(request);
    }
    // If the token is already stopped, this callback runs during construction. The wait predicate
    // checks stop_requested as well, so the wake-up is not lost.
    const std::stop_callback wake(cancel_, [outcome] {
      std::lock_guard lock(outcome->mutex);
      outcome->done.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    outcome->done.wait(lock, [&] { return outcome->result || cancel_.stop_requested(); });
    // A stop that comes before the result returns cancelled at once. The detached thread finishes
    // later on its own and stores into the shared outcome that nobody reads.
    if (!outcome->result) return std::unexpected(cancelled_error());
    return std::move(*outcome->result);
  }

 private:
  static TransportError cancelled_error() {
    return {TransportFailure::cancelled, request_cancelled_message};
  }

  // One whole exchange on the calling thread; the watchdog ends it at the
  // total time-out or on a stop.
  std::expected<HttpResponse, TransportError> exchange_whole(const HttpRequest& request) {
    // Built up front so the cancelled branch below needs no further allocation.
    const TransportError cancelled = cancelled_error();
    // A URL with any other scheme is rejected as invalid_url before any WinHTTP handle is opened.
    if (!has_http_scheme(request.url)) {
      return std::unexpected(
          TransportError{TransportFailure::invalid_url, "not an http or https URL"});
    }
    const auto deadline = Clock::now() + timeouts_.total;
    const auto remaining = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    };

    std::wstring url = to_wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with null pointers makes WinHttpCrackUrl point into url rather than copy.
    // host and target are copied out of url before it goes away.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
      return last_failure();
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    // The system's proxy may serve the backend, never this computer itself.
    const bool loopback = host == L"127.0.0.1" || host == L"localhost" || host == L"[::1]";
    InternetHandle session(
        WinHttpOpen(L"Ambertide Ruveriduz",
                    loopback ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return last_failure();
    // The connect time-out never exceeds the total. Example: connect 10 s and total 5 s gives 5000
    // ms for name resolution and for connecting, and 5000 ms for sending and receiving.
    const DWORD connect_ms = clamp_ms(std::min(timeouts_.connect, timeouts_.total));
    const DWORD total_ms = clamp_ms(timeouts_.total);
    if (!WinHttpSetTimeouts(session.get(), static_cast<int>(connect_ms),
                            static_cast<int>(connect_ms), static_cast<int>(total_ms),
                            static_cast<int>(total_ms))) {
      return last_failure();
    }
    InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return last_failure();
    const std::wstring method = to_wide(request.method);
    // The URL is already encoded as the backend needs it: WinHTTP must not touch it.
    InternetHandle handle(
        WinHttpOpenRequest(connection.get(), method.c_str(), target.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                           WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                               (secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!handle) return last_failure();
    // With redirects turned off, a 3xx answer comes back as the response itself.
    DWORD no_redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &no_redirects,
                     sizeof no_redirects);
    // The watchdog covers everything from sending through the last body read.
    Watchdog watchdog(handle.get(), deadline, cancel_);
    auto result = exchange(handle.get(), request, remaining);
    const auto fired = watchdog.finish();
    // The watchdog has already closed the handle, so ownership is dropped instead of closing it a
    // second time.
    if (fired != Watchdog::Fired::no) (void)handle.release();  // the watchdog closed it
    if (fired == Watchdog::Fired::cancelled) return std::unexpected(cancelled);
    // A deadline that fired just as the exchange completed keeps the response, but marks its body
    // with the time-out text.
    if (fired == Watchdog::Fired::deadline) {
      const TransportError late{TransportFailure::timeout,
                                "the request did not finish within the time-out"};
      if (!result) return std::unexpected(late);
      result->body_error = late.message;
    }
    return result;
  }

  template <typename Remaining>
  std::expected<HttpResponse, TransportError> exchange(HINTERNET handle, const HttpRequest& request,
                                                       const Remaining& remaining) {
    std::wstring headers;
    for (const auto& header : request.headers)
      headers += to_wide(header.name + ": " + header.value + "\r\n");
    const std::string body = request.body.value_or("");
    if (!WinHttpSendRequest(handle,
                            headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(headers.size()),
                            body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0)) {
      return last_failure();
    }
    DWORD wait_ms = clamp_ms(remaining());
    // The wait for the response headers is limited to what is left of the total.
    WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait_ms, sizeof wait_ms);
    if (!WinHttpReceiveResponse(handle, nullptr)) return last_failure();

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return last_failure();
    }
    HttpResponse response{static_cast<int>(status), {}, std::nullopt};
    // The status is fixed before the body is read. Body problems are recorded in body_error and
    // never turn the result into a transport failure.
    read_body(handle, remaining, response);
    return response;
  }

  template <typename Remaining>
  void read_body(HINTERNET handle, const Remaining& remaining, HttpResponse& response) {
    char buffer[16384];
    for (;;) {
      const auto left = remaining();
      // A spent budget stops reading and keeps the bytes received so far.
      if (left.count() <= 0) {
        response.body_error = "the answer did not arrive within the time-out";
        return;
      }
      DWORD wait_ms = clamp_ms(left);
      // Each read may wait only as long as is left of the total.
      WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait_ms, sizeof wait_ms);
      DWORD got = 0;
      if (!WinHttpReadData(handle, buffer, sizeof buffer, &got)) {
        response.body_error = describe(GetLastError());
        return;
      }
      if (got == 0) break;
      // The check comes before appending, so the stored body never exceeds 33,554,432 bytes. The
      // chunk that would cross the limit is dropped.
      if (response.body.size() + got > max_body_bytes) {
        response.body_error =
            "the answer is larger than " + std::to_string(max_body_bytes) + " bytes";
        return;
      }
      response.body.append(buffer, got);
    }
    // WinHTTP ends quietly when the connection closes early: hold it to the promised length.
    DWORD declared = 0;
    DWORD size = sizeof declared;
    // This check runs only when a numeric Content-Length is present. A response without one, such
    // as a chunked one, skips it.
    if (WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &declared, &size,
                            WINHTTP_NO_HEADER_INDEX) &&
        response.body.size() < declared) {
      response.body_error = "the connection closed after " + std::to_string(response.body.size()) +
                            " of " + std::to_string(declared) + " bytes";
    }
  }

  HttpTimeouts timeouts_;
  std::stop_token cancel_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpTimeouts timeouts, std::stop_token cancel) {
  return std::make_unique<WinHttpClient>(timeouts, std::move(cancel));
}

}  // namespace ambertide::platform
