/*
 * Holds the platform-independent part of ChildProcess: cutting buffer_, which the platform
 * read_line fills, into lines and draining everything the program still sends.
 */
#include "support/child_process.h"

#include <algorithm>

namespace ambertide::test {

std::optional<std::string> ChildProcess::take_buffered_line() {
  // A line is taken only once its '\n' has arrived; a partial last line stays in buffer_ until
  // more bytes come.
  const auto end = buffer_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = buffer_.substr(0, end);
  buffer_.erase(0, end + 1);
  // Programs on Windows end their lines with CR LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// One deadline covers the whole drain, and each read_line gets only the time left.
std::string ChildProcess::read_rest(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  std::string rest;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The time left is clamped at zero, so after the deadline lines already buffered still come
    // out. Each line gets its '\n' back without the stripped '\r'.
    const auto line = read_line(std::max(left, std::chrono::milliseconds(0)));
    if (!line) break;
    rest += *line + "\n";
  }
  // Whatever has no line end, for example a final line the program never ended, is appended as it
  // is.
  rest += buffer_;
  buffer_.clear();
  return rest;
}

}  // namespace ambertide::test
