// The sign-in listener's request reader fed the way a socket feeds it: in
// pieces of any size. Whatever the pieces, it must read what it reads from the
// stream in one piece and byte by byte, and that must be what a plain reading
// of the whole stream gives, within the caps on lines, head and body.
//
// Input: a flags byte (bit 0: the client closes after the last byte), a body
// cap byte (times 16), a count byte n, n piece lengths (each plus one), then
// the stream; the pieces cycle through the lengths.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/loopback_request.h"
#include "fuzz_check.h"
#include "util/utf.h"

using namespace ambertide::account;
using Stage = RequestReader::Stage;

namespace {

struct Read {
  Stage stage = Stage::head;
  RequestHead head;
  std::string body;
  bool operator==(const Read&) const = default;
};

Read read_in_pieces(std::string_view stream, const std::vector<std::size_t>& pieces, bool closed,
                    std::size_t max_body) {
  RequestReader reader(max_body);
  for (std::size_t i = 0; !stream.empty(); ++i) {
    const std::size_t take = std::min(pieces[i % pieces.size()], stream.size());
    reader.feed(stream.substr(0, take));
    stream.remove_prefix(take);
  }
  if (closed) reader.end_of_stream();
  Read read{reader.stage(), {}, {}};
  if (reader.head_read()) {
    read.head = reader.head();
    read.body = reader.body();
  }
  return read;
}

// The same contract read off the whole stream at once, line by line.
Read read_plainly(std::string_view stream, bool closed, std::size_t max_body) {
  Read read;
  std::size_t head_bytes = 0;
  bool first = true;
  bool head_done = false;
  while (!head_done) {
    const std::size_t newline = stream.find('\n');
    const std::string_view line =
        stream.substr(0, newline == std::string_view::npos ? stream.size() : newline + 1);
    if (line.size() > max_request_line_bytes) return {Stage::too_large, {}, {}};
    if (newline == std::string_view::npos && !closed) return {Stage::head, {}, {}};
    stream.remove_prefix(line.size());
    if (line.empty()) {  // the stream ended between lines
      if (first) return {Stage::dropped, {}, {}};
      break;
    }
    head_bytes += line.size();
    if (first) {
      if (!ambertide::util::is_valid_utf8(line)) return {Stage::dropped, {}, {}};
      read.head.request_line = std::string(line);
      first = false;
    } else {
      if (head_bytes > max_request_head_bytes) return {Stage::too_large, {}, {}};
      if (!ambertide::util::is_valid_utf8(line)) return {Stage::dropped, {}, {}};
      if (ambertide::util::trim_unicode(line).empty()) break;
      if (auto length = content_length_of_header(line)) read.head.content_length = *length;
    }
    head_done = newline == std::string_view::npos;
  }
  const std::uint64_t length = read.head.content_length;
  if (!read.head.request_line.starts_with("POST") || length > max_body || length == 0) {
    read.stage = Stage::complete;
    return read;
  }
  if (stream.size() >= length) {
    read.stage = Stage::complete;
    read.body = std::string(stream.substr(0, static_cast<std::size_t>(length)));
  } else if (closed) {
    return {Stage::dropped, {}, {}};
  } else {
    read.stage = Stage::body;
    read.body = std::string(stream);
  }
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool closed = (data[0] & 1) != 0;
  const std::size_t max_body = std::size_t{data[1]} * 16;
  const std::size_t count = std::size_t{data[2]} % 8 + 1;
  if (size < 3 + count) return 0;
  std::vector<std::size_t> pieces;
  for (std::size_t i = 0; i < count; ++i) pieces.push_back(std::size_t{data[3 + i]} + 1);
  const std::string_view stream(reinterpret_cast<const char*>(data + 3 + count), size - 3 - count);

  const Read whole = read_in_pieces(stream, {stream.size() + 1}, closed, max_body);
  FUZZ_CHECK(read_in_pieces(stream, pieces, closed, max_body) == whole);
  FUZZ_CHECK(read_in_pieces(stream, {1}, closed, max_body) == whole);
  FUZZ_CHECK(read_plainly(stream, closed, max_body) == whole);

  // The caps, and a closed stream always settles the request.
  FUZZ_CHECK(whole.head.request_line.size() <= max_request_line_bytes);
  FUZZ_CHECK(whole.body.size() <= max_body);
  if (closed) FUZZ_CHECK(whole.stage != Stage::head && whole.stage != Stage::body);
  if (whole.stage == Stage::complete && !whole.body.empty()) {
    FUZZ_CHECK(whole.body.size() == whole.head.content_length);
  }
  return 0;
}
