// The program as a user's session meets it, for end-to-end tests: the
// headless host started as a process with its own data folders in a temporary
// directory, spoken to in JSON lines. Events that arrive while the test waits
// for an answer are kept, so it can look for them afterwards. Linux only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "util/json.h"
#include "util/result.h"

namespace ambertide::e2e {

inline constexpr std::chrono::seconds generous{60};  // a loaded machine is slow, never stuck

struct HostEvent {
  std::string name;
  util::Json payload;
};

class HeadlessHost {
 public:
  // The host's APPDATA is `home`/appdata, its profile `home`/profile.
  HeadlessHost(const test::TempDir& home, const std::string& backend_url,
               const std::string& site_url);
  ~HeadlessHost();  // ends the host through the end of its input
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  bool started() const { return process_.started(); }
  // Closes the host's input and waits: its exit code, none when it hung or died of a signal.
  std::optional<int> finish();

  // Sends a command; returns its id for `answer`.
  std::int64_t send(std::string_view cmd, const util::Json& args = util::Json::object());
  // The answer of that command: its value, or its error text (also for a host
  // that stopped answering).
  util::Result<util::Json> answer(std::int64_t id, std::chrono::milliseconds timeout = generous);
  util::Result<util::Json> call(std::string_view cmd,
                                const util::Json& args = util::Json::object()) {
    return answer(send(cmd, args));
  }

  // The next event of that name not yet handed out by this function, reading
  // on when none has arrived yet; none on time-out.
  std::optional<util::Json> next_event(const std::string& name,
                                       std::chrono::milliseconds timeout = generous);
  // Every event so far, in arrival order.
  const std::vector<HostEvent>& events() const { return events_; }

 private:
  // Reads one protocol line; false on time-out or end of output.
  bool read_one(std::chrono::steady_clock::time_point deadline);

  test::ChildProcess process_;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, util::Result<util::Json>> answers_;
  std::vector<HostEvent> events_;
  std::map<std::string, std::size_t> handed_out_;  // per event name: how many
  std::optional<std::optional<int>> exit_;
};

// The fields of the connect URL that the browser opens.
struct ConnectLink {
  std::uint16_t port = 0;
  std::string state;
};
std::optional<ConnectLink> parse_connect_link(std::string_view url);

// Plays the browser on the listener's page: loads it, then posts what its
// script would post for a fragment with these tokens. Returns the status
// line of the delivery, or why the page could not be loaded.
util::Result<std::string> deliver_tokens(const ConnectLink& link, const std::string& access_token,
                                         const std::string& refresh_token,
                                         const std::string& email);

}  // namespace ambertide::e2e
