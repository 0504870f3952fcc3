#include "account/loopback_request.h"

#include <algorithm>
#include <limits>

#include "util/utf.h"

namespace ambertide::account {
namespace {

// Removes trailing white space, as the blank line that ends the head may be
// "\r\n" or carry stray blanks.
std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = util::trim_unicode(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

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

std::optional<std::uint64_t> content_length_of_header(std::string_view line) {
  for (std::string_view name :
       {std::string_view("Content-Length:"), std::string_view("content-length:")}) {
    if (line.starts_with(name)) return parse_content_length(line.substr(name.size()));
  }
  return std::nullopt;
}

bool RequestReader::fill() {
  if (failed_) return false;
  begin_ = 0;
  end_ = 0;
  auto got = connection_.read_some(buffer_);
  if (!got) {
    failed_ = true;
    return false;
  }
  end_ = *got;
  return end_ > 0;
}

RequestReader::LineOutcome RequestReader::read_line(std::string& line, std::size_t limit) {
  line.clear();
  for (;;) {
    if (begin_ == end_ && !fill()) {
      if (failed_) return LineOutcome::failed;
      return line.empty() ? LineOutcome::end : LineOutcome::line;
    }
    const char* start = buffer_.data() + begin_;
    const char* stop = buffer_.data() + end_;
    const char* newline = std::find(start, stop, '\n');
    const char* take_to = newline == stop ? stop : newline + 1;
    line.append(start, take_to);
    begin_ += static_cast<std::size_t>(take_to - start);
    if (line.size() > limit) return LineOutcome::too_long;
    if (newline != stop) return LineOutcome::line;
  }
}

HeadOutcome RequestReader::read_head(RequestHead& head) {
  std::string line;
  std::size_t total = 0;
  switch (read_line(line, max_request_line_bytes)) {
    case LineOutcome::line:
      break;
    case LineOutcome::too_long:
      return HeadOutcome::too_large;
    case LineOutcome::end:
    case LineOutcome::failed:
      return HeadOutcome::dropped;
  }
  if (!util::is_valid_utf8(line)) return HeadOutcome::dropped;
  total += line.size();
  head.request_line = line;
  head.content_length = 0;
  for (;;) {
    const LineOutcome outcome = read_line(line, max_request_line_bytes);
    if (outcome == LineOutcome::end) return HeadOutcome::read;
    if (outcome == LineOutcome::failed) return HeadOutcome::dropped;
    if (outcome == LineOutcome::too_long) return HeadOutcome::too_large;
    total += line.size();
    if (total > max_request_head_bytes) return HeadOutcome::too_large;
    if (!util::is_valid_utf8(line)) return HeadOutcome::dropped;
    const std::string_view trimmed = trim_end(line);
    if (trimmed.empty()) return HeadOutcome::read;
    if (auto length = content_length_of_header(trimmed)) head.content_length = *length;
  }
}

util::Result<std::string> RequestReader::read_body(std::size_t length) {
  std::string body;
  body.reserve(length);
  while (body.size() < length) {
    if (begin_ == end_ && !fill()) return util::fail("the body ended early");
    const std::size_t take = std::min(length - body.size(), end_ - begin_);
    body.append(buffer_.data() + begin_, take);
    begin_ += take;
  }
  return body;
}

}  // namespace ambertide::account
