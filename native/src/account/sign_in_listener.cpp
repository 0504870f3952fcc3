/*
 * Runs the browser sign-in on a loopback socket. bind_loopback_listener opens the port and draws
 * the random state, and sign_in_url builds the address that carries both. await_browser_callback
 * then serves every client in one non-blocking loop. When a connection has read its request, serve
 * picks the answer by method and, for a POST, checks the payload, state, access token and cancel
 * flag in that order. The first delivery that settles the attempt keeps only its own connection
 * open until it closes.
 */
#include "account/sign_in_listener.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "account/access_token.h"
#include "account/raw_json.h"
#include "account/sign_in_codes.h"
#include "account/sign_in_page.h"
#include "account/strict_record.h"

namespace ambertide::account {

// Maps each CallbackPayload member to its JSON key for read_strict_record.
template <>
struct RecordSchema<CallbackPayload> {
  static constexpr std::string_view name = "CallbackPayload";
  static constexpr std::array fields = {
      field<&CallbackPayload::state>("state"),
      field<&CallbackPayload::access_token>("access_token"),
      field<&CallbackPayload::refresh_token>("refresh_token"),
      field<&CallbackPayload::email>("email"),
  };
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view text_plain = "text/plain; charset=utf-8";
constexpr std::string_view text_html = "text/html; charset=utf-8";
// One read per client and step, so a client that sends much cannot starve the others.
constexpr std::size_t read_buffer_bytes = 8192;

std::string listener_failed(std::string_view detail) {
  return std::string(sign_in_code::listener_failed) + ": " + std::string(detail);
}

// Each byte becomes two lower-case hex digits, high nibble first: 0xA5 becomes "a5", so the 32
// state bytes give 64 characters.
std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

// Answers a request read whole (or one whose head is too large); an outcome
// when the request ends the attempt.
std::optional<util::Result<SessionTokens>> serve(SignInConnection& connection,
                                                 std::string_view state, std::string_view origin,
                                                 const std::atomic<bool>& cancel) {
  // Every answer, error or not, carries the same allowed origin, and sending it starts the
  // connection's closing.
  auto answer = [&](std::string_view status, std::string_view type, std::string_view body) {
    write_http_response(connection, status, origin, type, body);
  };
  const RequestReader& request = connection.request();
  // A head over its cap gets 431 but does not end the attempt, so a later delivery can still
  // arrive.
  if (request.stage() == RequestReader::Stage::too_large) {
    answer("431 Request Header Fields Too Large", text_plain, "request header too large");
    return std::nullopt;
  }
  const std::string_view line = request.head().request_line;
  // Requests are told apart only by the start of the request line, and the path is never read.
  // OPTIONS is the browser's preflight, answered with the CORS headers and an empty body.
  if (line.starts_with("OPTIONS")) {
    answer("204 No Content", text_plain, "");
    return std::nullopt;
  }
  if (line.starts_with("GET")) {
    answer("200 OK", text_html, sign_in_page());
    return std::nullopt;
  }
  if (!line.starts_with("POST")) {
    answer("405 Method Not Allowed", text_plain, "");
    return std::nullopt;
  }
  if (request.head().content_length > max_delivery_bytes) {
    answer("413 Payload Too Large", text_plain, "payload too large");
    return std::nullopt;
  }
  auto payload = parse_callback_payload(request.body());
  // An unreadable payload is refused but leaves the attempt open.
  if (!payload) {
    answer("400 Bad Request", text_plain, "unreadable payload");
    return std::nullopt;
  }
  // Judged before answering, so the browser reports success only for a
  // session the program takes.
  if (!same_state(state, payload->state)) {
    answer("403 Forbidden", text_plain, "state mismatch");
    return util::fail(std::string(sign_in_code::state_mismatch));
  }
  // The user id is read from the access token itself; a token it cannot be read from ends the
  // attempt as a bad session.
  auto user_id = user_id_from_access_token(payload->access_token);
  if (!user_id) {
    answer("400 Bad Request", text_plain, "unusable session");
    return util::fail(std::string(sign_in_code::bad_session));
  }
  // Cancel is checked last, so a cancel that came in during the wait is shown to the browser as
  // 409 rather than success.
  if (cancel.load()) {
    answer("409 Conflict", text_plain, "cancelled");
    return util::fail(std::string(sign_in_code::cancelled));
  }
  // This is the only path where the browser sees success; a missing e-mail becomes an empty text.
  answer("200 OK", text_plain, "connected");
  return SessionTokens{std::move(payload->access_token), std::move(payload->refresh_token),
                       std::move(*user_id), payload->email.value_or("")};
}

}  // namespace

util::Result<SignInListener> bind_loopback_listener(const platform::RandomBytes& random) {
  auto listener = platform::listen_on_loopback();
  if (!listener) {
    using Step = platform::ListenFailure::Step;
    const auto& failure = listener.error();
    const char* what = failure.step == Step::bind        ? "could not bind a loopback port: "
                       : failure.step == Step::read_port ? "could not read the local port: "
                                                         : "could not configure the listener: ";
    return util::fail(listener_failed(what + failure.cause));
  }
  // The state is drawn after the port is bound, and a failed draw fails the whole bind.
  std::array<std::uint8_t, sign_in_state_bytes> bytes{};
  if (auto drawn = random(bytes); !drawn)
    return util::fail(listener_failed("system randomness unavailable: " + drawn.error()));
  SignInListener result;
  result.port = (*listener)->port();
  result.listener = std::move(*listener);
  result.state = hex_of(bytes);
  return result;
}

std::string sign_in_url(std::string_view site_url, std::uint16_t port, std::string_view state,
                        std::int64_t now_ms) {
  // Milliseconds are cut to whole seconds: 5,999 gives t=5, and any time at or before zero gives
  // t=0.
  const std::int64_t seconds = now_ms > 0 ? now_ms / 1000 : 0;
  return std::string(site_url) + "/connect?port=" + std::to_string(port) +
         "&state=" + std::string(state) + "&t=" + std::to_string(seconds);
}

bool same_state(std::string_view expected, std::string_view delivered) {
  if (expected.size() != delivered.size()) return false;
  // Every byte pair is XORed into one accumulator with no early exit, so the time taken depends on
  // the length alone.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ delivered[i]);
  }
  // Read through a volatile so the loop is not cut short at the first difference.
  volatile unsigned char result = difference;
  return result == 0;
}

util::Result<CallbackPayload> parse_callback_payload(std::string_view body) {
  auto raw = parse_raw_json(body);
  if (!raw) return util::fail(std::move(raw.error()));
  // A valid JSON text that is not an object, such as an array, is refused here, with its type
  // described in the message.
  if (!raw->is_object())
    return util::fail("invalid type: " + describe_raw_json(*raw) +
                      ", expected struct CallbackPayload");
  return read_strict_record<CallbackPayload>(*raw);
}

std::string http_response_text(std::string_view status, std::string_view allowed_origin,
                               std::string_view content_type, std::string_view body) {
  std::string text;
  text.reserve(400 + body.size());
  text.append("HTTP/1.1 ").append(status).append("\r\n");
  text.append("Access-Control-Allow-Origin: ").append(allowed_origin).append("\r\n");
  text.append("Access-Control-Allow-Methods: POST, OPTIONS\r\n");
  text.append("Access-Control-Allow-Headers: content-type\r\n");
  text.append("Access-Control-Allow-Private-Network: true\r\n");
  text.append("Access-Control-Max-Age: 600\r\n");
  text.append("Cache-Control: no-store\r\n");
  text.append("Referrer-Policy: no-referrer\r\n");
  text.append("X-Content-Type-Options: nosniff\r\n");
  text.append("Content-Type: ").append(content_type).append("\r\n");
  text.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  text.append("\r\n");
  text.append(body);
  return text;
}

void write_http_response(SignInConnection& connection, std::string_view status,
                         std::string_view allowed_origin, std::string_view content_type,
                         std::string_view body) {
  connection.answer(http_response_text(status, allowed_origin, content_type, body), Clock::now());
}

util::Result<SessionTokens> await_browser_callback(SignInListener listener,
                                                   std::string_view allowed_origin,
                                                   const ListenerTimings& timings,
                                                   const std::atomic<bool>& cancel) {
  const auto deadline = Clock::now() + timings.time_limit;
  std::vector<SignInConnection> open;
  std::vector<platform::WatchedConnection> watched;
  std::array<char, read_buffer_bytes> buffer{};
  // Once a delivery decides the attempt, only its connection stays open, until
  // its answer is out.
  std::optional<util::Result<SessionTokens>> outcome;
  for (;;) {
    // Cancel is checked before the outcome, so a cancel that arrives while the deciding answer is
    // still going out returns CONNECT_CANCELLED.
    if (cancel.load()) return util::fail(std::string(sign_in_code::cancelled));
    // An outcome is returned only once its connection has closed, meaning its answer has been
    // written or the connection dropped.
    if (outcome && open.empty()) return std::move(*outcome);
    auto now = Clock::now();
    // After a decision the deadline no longer applies; the deciding connection's own limits end
    // the wait.
    if (!outcome && now >= deadline) return util::fail(std::string(sign_in_code::timeout));

    watched.clear();
    for (const SignInConnection& connection : open) {
      watched.push_back({connection.socket(), connection.wants_write(), false});
    }
    // Once the attempt is decided, or 64 clients are open, no new client is accepted; they wait in
    // the system's queue.
    const bool accepting = !outcome && open.size() < max_open_connections;
    // The nap is rounded up to whole milliseconds and never passes the deadline: with a 250 ms
    // wake_interval and 90.2 ms left, it is 91 ms.
    const auto nap = outcome ? timings.wake_interval
                             : std::min<std::chrono::milliseconds>(
                                   timings.wake_interval,
                                   std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    auto waiting = listener.listener->wait(watched, accepting, nap);
    if (!waiting) return util::fail(listener_failed(waiting.error()));
    now = Clock::now();

    while (*waiting && open.size() < max_open_connections) {
      auto accepted = listener.listener->accept();
      if (!accepted) return util::fail(listener_failed(accepted.error()));
      if (!*accepted) break;
      open.emplace_back(std::move(*accepted), max_delivery_bytes, timings, now);
    }

    std::optional<std::size_t> deciding;
    for (std::size_t i = 0; i < open.size(); ++i) {
      // A client accepted just now is tried at once.
      const bool readable = i >= watched.size() || watched[i].ready;
      open[i].advance(readable, buffer, now);
      // After a decision the other clients are still advanced but never served.
      if (outcome || !open[i].needs_answer()) continue;
      if (auto served = serve(open[i], listener.state, allowed_origin, cancel)) {
        outcome = std::move(*served);
        deciding = i;
      }
    }
    // Every other connection is dropped unanswered, leaving only the deciding one to finish
    // sending.
    if (deciding) {
      SignInConnection last = std::move(open[*deciding]);
      open.clear();
      open.push_back(std::move(last));
    }
    // Closed connections are removed on each step, which frees room under the cap for new clients.
    std::erase_if(open, [](const SignInConnection& c) { return c.closed(); });
  }
}

}  // namespace ambertide::account
