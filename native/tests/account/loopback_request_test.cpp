// The sign-in request reader: what it reads from a stream, fed whole, in
// small pieces and byte by byte, open or closed by the client.
#include "account/loopback_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ambertide::account {
namespace {

using Stage = RequestReader::Stage;

// One stream, whether the client closed it, and the stage the reader must reach. The remaining
// fields are checked only when the reader has read a whole head.
struct ReadCase {
  const char* name;
  std::string stream;
  bool closed;  // the client closed after the last byte
  Stage stage;
  std::string request_line = {};
  std::uint64_t content_length = 0;
  std::string body = {};
};

TEST(LoopbackRequest, ReadsTheSameWhateverThePieces) {
  const std::string post_head = "POST /deliver HTTP/1.1\r\nContent-Length: 3\r\n\r\n";
  // Content-Length 65537 is one above the 65536 body cap given to the reader, so the head
  // completes with the length recorded but no body is kept.
  const std::vector<ReadCase> cases = {
      {"a whole GET", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false, Stage::complete,
       "GET / HTTP/1.1\r\n"},
      {"a POST and bytes after it", post_head + "abcdef", false, Stage::complete,
       "POST /deliver HTTP/1.1\r\n", 3, "abc"},
      {"a POST waiting for its body", post_head + "ab", false, Stage::body,
       "POST /deliver HTTP/1.1\r\n", 3, "ab"},
      {"a POST whose body was cut", post_head + "ab", true, Stage::dropped},
      {"a POST above the body cap has no body",
       "POST / HTTP/1.1\r\ncontent-length: 65537\r\n\r\nabc", false, Stage::complete,
       "POST / HTTP/1.1\r\n", 65537},
      {"a head still coming", "GET / HTTP/1.1\r\nHost", false, Stage::head},
      {"a head cut by the close ends there", "PUT / HTTP/1.1\r\nX: y", true, Stage::complete,
       "PUT / HTTP/1.1\r\n"},
      {"a request line cut by the close counts", "GET /", true, Stage::complete, "GET /"},
      {"nothing before the close", "", true, Stage::dropped},
      {"a header line that is not UTF-8", "GET / HTTP/1.1\r\nX: \xff\r\n\r\n", false,
       Stage::dropped},
      {"a line above its cap, still coming", "GET /" + std::string(max_request_line_bytes, 'a'),
       false, Stage::too_large},
  };
  for (const ReadCase& c : cases) {
    // Each stream is fed in 1-byte and 7-byte pieces and then in one call of its full length, and
    // every split must reach the same stage. An empty stream gets no feed call at all.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.stream.size() + 1}) {
      RequestReader reader(65536);
      for (std::size_t at = 0; at < c.stream.size(); at += piece) {
        reader.feed(std::string_view(c.stream).substr(at, piece));
      }
      // After a close, a cut body gives dropped, while a cut head or a cut request line counts as
      // a complete request.
      if (c.closed) reader.end_of_stream();
      const std::string where = std::string(c.name) + ", pieces of " + std::to_string(piece);
      EXPECT_EQ(reader.stage(), c.stage) << where;
      // Cases that end in head, dropped or too_large may have no head, so their field checks are
      // skipped.
      if (!reader.head_read()) continue;
      EXPECT_EQ(reader.head().request_line, c.request_line) << where;
      EXPECT_EQ(reader.head().content_length, c.content_length) << where;
      EXPECT_EQ(reader.body(), c.body) << where;
    }
  }
}

}  // namespace
}  // namespace ambertide::account
