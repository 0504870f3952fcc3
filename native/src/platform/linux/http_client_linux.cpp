// The HTTP client over libcurl: one easy handle per request, nothing shared.
// The transfer runs on a multi handle of its own, so that a stop from another
// thread can wake its wait (curl_multi_wakeup) and end it at once.
#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <stop_token>
#include <string_view>

#include "platform/http_client.h"

namespace ambertide::platform {
namespace {

// An answer larger than this is refused rather than held in memory.
constexpr std::size_t max_body_bytes = 32u << 20;

// These deleters let unique_ptr free curl's handles and the header list on every return path.
struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// How long one wait for the socket may last; a stop wakes it sooner.
constexpr int poll_ms = 1000;

// curl_easy_perform that a stop of `cancel` ends early with CURLE_ABORTED_BY_CALLBACK.
CURLcode perform(CURL* easy, const std::stop_token& cancel) {
  // Only this one easy handle is ever added to the multi handle, so any finished message read
  // below belongs to it.
  MultiHandle multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  {
    // Declared after the multi handle, so it is gone before the handle is;
    // its destructor waits for a wake-up that is running on another thread.
    const std::stop_callback wake(cancel, [m = multi.get()] { curl_multi_wakeup(m); });
    // Each round checks the stop, lets curl advance, collects a finished transfer, then waits
    // until the socket is ready, a wake-up comes or poll_ms passes.
    for (bool done = false; !done;) {
      if (cancel.stop_requested()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int left = 0;
      while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) {
          result = message->data.result;
          done = true;
        }
      }
      // No running transfer and no finished message also ends the loop with result still CURLE_OK;
      // send then judges by whether a status arrived.
      if (done || running == 0) break;
      if (curl_multi_poll(multi.get(), nullptr, 0, poll_ms, nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
  }
  // The easy handle leaves the multi handle before that is cleaned up, and stays with the caller
  // for curl_easy_getinfo.
  curl_multi_remove_handle(multi.get(), easy);
  return result;
}

struct BodySink {
  std::string body;
  bool too_large = false;
};

// curl's write callback: returning anything but the chunk's size makes curl end the transfer with
// a write error.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  // With the limit at 33,554,432 bytes, a body of 33,554,000 getting a 1,000-byte chunk is over;
  // too_large lets send report the size instead of curl's write error.
  if (sink->body.size() + bytes > max_body_bytes) {
    sink->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, bytes);
  return bytes;
}

// Codes not listed become other; CURLE_ABORTED_BY_CALLBACK never gets here, since send turns it
// into cancelled first.
TransportFailure failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TransportFailure::invalid_url;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportFailure::resolve;
    case CURLE_COULDNT_CONNECT:
      return TransportFailure::connect;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TransportFailure::tls;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return TransportFailure::broken;
    default:
      return TransportFailure::other;
  }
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

std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  // The error buffer starts zeroed, so an empty detail means curl wrote none and the text is the
  // code's own message alone.
  if (detail[0] != '\0') text.append(": ").append(detail);
  return text;
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(HttpTimeouts timeouts, std::stop_token cancel)
      : timeouts_(timeouts), cancel_(std::move(cancel)) {}

  std::expected<HttpResponse, TransportError> send(const HttpRequest& request) override {
    if (cancel_.stop_requested()) return cancelled();
    if (!has_http_scheme(request.url)) {
      return std::unexpected(
          TransportError{TransportFailure::invalid_url, "not an http or https URL"});
    }
    EasyHandle easy(curl_easy_init());
    if (!easy)
      return std::unexpected(TransportError{TransportFailure::other, "could not start a request"});
    CURL* h = easy.get();

    HeaderList headers;
    const auto add_header = [&](const std::string& line) -> bool {
      curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
      if (grown == nullptr) return false;
      (void)headers.release();
      headers.reset(grown);
      return true;
    };
    // "Expect:" keeps curl from waiting for a 100 Continue on larger bodies.
    bool headers_ok = add_header("Expect:");
    for (const auto& header : request.headers)
      headers_ok = headers_ok && add_header(header.name + ": " + header.value);
    if (!headers_ok)
      return std::unexpected(
          TransportError{TransportFailure::other, "could not build the headers"});

    // curl writes a detail text here when a transfer fails; describe adds it to the code's
    // message.
    char error_detail[CURL_ERROR_SIZE] = {};
    BodySink sink;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_detail);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy from the environment may serve the backend, never this computer itself.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    // The certificate chain is verified and, with 2, the host name must match the certificate.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.total.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    if (request.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      // POST needs only CURLOPT_POST; PATCH or any other method keeps POST's body handling under
      // its own name.
      if (request.method != "POST")
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      // curl reads the body through this pointer during perform, so it must outlive the transfer;
      // empty_ gives a lasting empty string when the request has none.
      const std::string& body = request.body ? *request.body : empty_;
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    }

    const CURLcode code = perform(h, cancel_);
    // A stop wins over whatever arrived, even a complete status and body.
    if (code == CURLE_ABORTED_BY_CALLBACK) return cancelled();
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A status of 0 means no status line arrived, so the failure is a transport error, not a
    // response.
    if (status <= 0) {
      if (code == CURLE_OK)
        return std::unexpected(TransportError{TransportFailure::broken, "no status in the answer"});
      return std::unexpected(TransportError{failure_kind(code), describe(code, error_detail)});
    }
    // From here a status exists: a body cut short still comes back with what arrived, and the
    // reason goes into body_error.
    HttpResponse response{static_cast<int>(status), std::move(sink.body), std::nullopt};
    if (sink.too_large) {
      response.body_error =
          "the answer is larger than " + std::to_string(max_body_bytes) + " bytes";
    } else if (code != CURLE_OK) {
      response.body_error = describe(code, error_detail);
    }
    return response;
  }

 private:
  static std::unexpected<TransportError> cancelled() {
    return std::unexpected(TransportError{TransportFailure::cancelled, request_cancelled_message});
  }

  HttpTimeouts timeouts_;
  std::stop_token cancel_;
  const std::string empty_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpTimeouts timeouts, std::stop_token cancel) {
  return std::make_unique<CurlHttpClient>(timeouts, std::move(cancel));
}

}  // namespace ambertide::platform
