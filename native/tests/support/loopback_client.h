// A plain HTTP client for tests of the sign-in listener: one connection to
// 127.0.0.1, the request bytes exactly as given, then everything the listener
// answers until it closes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ambertide::test {

struct RawAnswer {
  std::string text;  // everything received; empty when nothing came back
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
};

// Sends `request` whole and reads until the listener closes the connection.
RawAnswer round_trip(std::uint16_t port, std::string_view request);

// The same, without looking at the answer; false when no connection was made.
bool send_and_wait_for_close(std::uint16_t port, std::string_view request);

}  // namespace ambertide::test
