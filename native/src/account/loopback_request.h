// Reading one request on a sign-in connection: the request line, the header
// lines up to the blank one, the body length, and a POST's body. Bytes are
// pushed in as they arrive, in pieces of any size, so the listener can serve
// many clients at once without waiting on any one of them; how the stream is
// cut never changes what is read.
//
// Only two spellings of the length header count ("Content-Length:" and
// "content-length:"); every other header is skipped. Lines are capped so a
// client cannot make the listener hold an endless header in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ambertide::account {

// The request line and each header line, terminator included.
inline constexpr std::size_t max_request_line_bytes = 8192;
// The request line and every header line together.
inline constexpr std::size_t max_request_head_bytes = 32768;

// The value of a length header line, or 0 when it is empty, not an unsigned
// decimal (one leading '+' allowed) or too large.
std::uint64_t parse_content_length(std::string_view value);
// The body length a header line sets, none when the line sets none.
std::optional<std::uint64_t> content_length_of_header(std::string_view line);

struct RequestHead {
  std::string request_line;          // with its line end, when it had one
  std::uint64_t content_length = 0;  // the last length header; 0 without one

  bool operator==(const RequestHead&) const = default;
};

class RequestReader {
 public:
  enum class Stage {
    head,       // more of the head is needed
    body,       // the head is read; more of the body is needed
    complete,   // the whole request is read
    dropped,    // the stream ended early, or a line is not UTF-8
    too_large,  // a line or the whole head passed its cap
  };

  // A POST carries a body of its Content-Length when that is at most
  // `max_body`; every other request ends with its head.
  explicit RequestReader(std::size_t max_body) : max_body_(max_body) {}

  // The next bytes of the stream. Bytes after the request are ignored.
  void feed(std::string_view bytes);
  // The client closed its side. The last line counts without its line end;
  // a head cut short ends there, a body cut short drops the request.
  void end_of_stream();

  Stage stage() const { return stage_; }
  bool head_read() const { return stage_ == Stage::body || stage_ == Stage::complete; }
  const RequestHead& head() const { return head_; }
  const std::string& body() const { return body_; }

 private:
  void end_line();
  void end_head();

  std::size_t max_body_;
  Stage stage_ = Stage::head;
  RequestHead head_;
  bool have_request_line_ = false;
  std::string line_;  // the line being read, never above its cap plus one byte
  std::size_t head_bytes_ = 0;
  std::size_t body_length_ = 0;
  std::string body_;
};

}  // namespace ambertide::account
