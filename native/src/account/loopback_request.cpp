/*
 * Parses one HTTP request incrementally. feed cuts the incoming bytes into head lines up to the
 * blank line, then copies exactly the announced body length. end_line judges each finished line,
 * end_head decides whether a body follows, and end_of_stream settles a stream that stops mid-head
 * or mid-body. The stage only moves forward. Once it is complete, dropped or too_large, later
 * bytes are ignored.
 */
#include "account/loopback_request.h"

#include <algorithm>
#include <limits>

#include "util/utf.h"

namespace ambertide::account {
namespace {

// Removes trailing white space, as the blank line that ends the head may be
// "\r\n" or carry stray blanks.
std::string_view trim_end(std::string_view text) {
  // Finds where the trimmed text ends and cuts the original there, so leading blanks stay. A line
  // of only white space gives empty, which end_line reads as the end of the head.
  const std::string_view trimmed = util::trim_unicode(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

// Any failure yields 0 instead of an error, so a bad length reads as no body. The overflow test
// runs before each step. For 18446744073709551616, the last digit 6 finds 1844674407370955161
// above (max - 6) / 10 and returns 0, while 18446744073709551615 still passes.
std::uint64_t parse_content_length(std::string_view value) {
  value = util::trim_unicode(value);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return 0;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    number = number * 10 + digit;
  }
  return number;
}

// Matching is case-sensitive, so "CONTENT-LENGTH:" or "Content-length:" leaves the current length
// untouched.
std::optional<std::uint64_t> content_length_of_header(std::string_view line) {
  for (std::string_view name :
       {std::string_view("Content-Length:"), std::string_view("content-length:")}) {
    if (line.starts_with(name)) return parse_content_length(line.substr(name.size()));
  }
  return std::nullopt;
}

void RequestReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stage_ == Stage::body) {
      // The difference is what the body still lacks. Bytes past it are ignored on the next turn,
      // because the stage is then complete.
      const std::size_t take = std::min(body_length_ - body_.size(), bytes.size());
      body_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (body_.size() == body_length_) stage_ = Stage::complete;
      continue;
    }
    if (stage_ != Stage::head) return;
    const std::size_t newline = bytes.find('\n');
    const std::size_t line_part = newline == std::string_view::npos ? bytes.size() : newline + 1;
    // Never hold more than one byte past the cap: that byte is enough to know.
    const std::size_t room = max_request_line_bytes + 1 - line_.size();
    line_.append(bytes.substr(0, std::min(line_part, room)));
    // The whole line part is consumed even when only part was kept, so an oversized line is not
    // re-read before the cap check ends the reader.
    bytes.remove_prefix(line_part);
    if (line_.size() > max_request_line_bytes) {
      stage_ = Stage::too_large;
      line_.clear();
      return;
    }
    if (newline != std::string_view::npos) end_line();
  }
}

void RequestReader::end_of_stream() {
  if (stage_ == Stage::head && !line_.empty()) end_line();
  if (stage_ == Stage::head) {
    if (have_request_line_) {
      end_head();
    } else {
      stage_ = Stage::dropped;
    }
  }
  if (stage_ == Stage::body) stage_ = Stage::dropped;
}

void RequestReader::end_line() {
  // Moving from line_ leaves it in an unspecified state; clearing it makes the next line start
  // empty.
  const std::string line = std::move(line_);
  line_.clear();
  head_bytes_ += line.size();
  if (!have_request_line_) {
    if (!util::is_valid_utf8(line)) {
      stage_ = Stage::dropped;
      return;
    }
    head_.request_line = line;
    have_request_line_ = true;
    return;
  }
  // The request line adds to head_bytes_ but returns before this check. Each later line is checked
  // after its own bytes are added, so the cap covers the head so far.
  if (head_bytes_ > max_request_head_bytes) {
    stage_ = Stage::too_large;
    return;
  }
  if (!util::is_valid_utf8(line)) {
    stage_ = Stage::dropped;
    return;
  }
  const std::string_view trimmed = trim_end(line);
  if (trimmed.empty()) {
    end_head();
    return;
  }
  if (auto length = content_length_of_header(trimmed)) head_.content_length = *length;
}

void RequestReader::end_head() {
  // A POST whose length exceeds max_body_ is not rejected: its body is not read and the request
  // completes at the head. Any other method ignores its length entirely.
  const bool has_body = head_.request_line.starts_with("POST") && head_.content_length <= max_body_;
  body_length_ = has_body ? static_cast<std::size_t>(head_.content_length) : 0;
  body_.reserve(body_length_);
  stage_ = body_length_ > 0 ? Stage::body : Stage::complete;
}

}  // namespace ambertide::account
