// Reading one request on a sign-in connection: the request line, the header
// lines up to the blank one, and the body length. Only two spellings of the
// length header count ("Content-Length:" and "content-length:"); every other
// header is skipped. Lines are capped so a client cannot make the listener
// hold an endless header in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/loopback_socket.h"
#include "util/result.h"

namespace ambertide::account {

inline constexpr std::size_t request_read_buffer_bytes = 8192;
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
  std::string request_line;
  std::uint64_t content_length = 0;  // the last length header; 0 without one
};

enum class HeadOutcome {
  read,      // a whole head
  dropped,   // nothing arrived, the read failed or timed out, or not UTF-8
  too_large  // a line or the whole head passed its cap
};

class RequestReader {
 public:
  explicit RequestReader(platform::LoopbackConnection& connection) : connection_(connection) {}

  HeadOutcome read_head(RequestHead& head);
  // Exactly `length` bytes after the head; an error when the stream ends first.
  util::Result<std::string> read_body(std::size_t length);

 private:
  // One line with its terminator (or up to the end of the stream); none at
  // the end of the stream before any byte.
  enum class LineOutcome { line, end, failed, too_long };
  LineOutcome read_line(std::string& line, std::size_t limit);
  bool fill();

  platform::LoopbackConnection& connection_;
  std::array<char, request_read_buffer_bytes> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
};

}  // namespace ambertide::account
