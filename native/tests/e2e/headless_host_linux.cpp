/*
 * Runs the headless host as a child process whose environment points every data and config folder
 * into a temporary directory, and speaks its JSON-lines protocol. `send` writes one `{id, cmd,
 * args}` line. `read_one` reads one line and files it either as an event or as an answer keyed by
 * id. `answer` and `next_event` call `read_one` until what they wait for has arrived or one
 * deadline passes, so answers and events that come in while the test waits for something else are
 * kept for later. `parse_connect_link` and `deliver_tokens` play the browser's part of the sign-in
 * over loopback.
 */
#include <charconv>

#include "account/url_query.h"
#include "headless_host.h"
#include "support/loopback_client.h"
#include "util/files.h"

namespace ambertide::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Both the Windows-style variables and HOME/XDG ones are set, so whichever the host reads stays
// inside `home`; the backend and site URLs are passed through as given.
std::map<std::string, std::string> host_environment(const test::TempDir& home,
                                                    const std::string& backend_url,
                                                    const std::string& site_url) {
  return {{"AMBERTIDE_BACKEND_URL", backend_url},
          {"AMBERTIDE_SITE_URL", site_url},
          {"APPDATA", util::path_text(home / "appdata")},
          {"USERPROFILE", util::path_text(home / "profile")},
          {"HOME", util::path_text(home.path())},
          {"XDG_CONFIG_HOME", util::path_text(home / "config")},
          {"XDG_RUNTIME_DIR", util::path_text(home.path())}};
}

// An `err` that is not a string becomes its JSON text, so a structured error still gives a
// readable failure message.
std::string error_text(const util::Json& value) {
  return value.is_string() ? value.get<std::string>() : util::dump_json(value);
}

// The value of `key` in a query text, decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  // Walks the '&'-separated pairs, skips those without '=', and returns the first whose decoded
  // key matches; e.g. "port=5&state=a%20b" with key "state" gives "a b".
  while (!query.empty()) {
    const auto end = query.find('&');
    const auto pair = query.substr(0, end);
    const auto equals = pair.find('=');
    if (equals != std::string_view::npos &&
        account::form_urldecode(pair.substr(0, equals)) == key) {
      return account::form_urldecode(pair.substr(equals + 1));
    }
    // Without this break the last pair would give end == npos, `end + 1` would wrap to 0, and the
    // loop would never end.
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

// The host gets no arguments; the executable path is a compile-time definition.
HeadlessHost::HeadlessHost(const test::TempDir& home, const std::string& backend_url,
                           const std::string& site_url)
    : process_(AMBERTIDE_HEADLESS_EXE, {}, host_environment(home, backend_url, site_url)) {}

// Ends the host even when a test stops early on a failed ASSERT.
HeadlessHost::~HeadlessHost() {
  (void)finish();
}

// `exit_` caches the result, so a test's own `finish` and the destructor's close and wait only
// once; the outer optional means "already finished", the inner one the exit code.
std::optional<int> HeadlessHost::finish() {
  if (!exit_) {
    process_.close_input();
    exit_ = process_.wait(generous);
  }
  return *exit_;
}

std::int64_t HeadlessHost::send(std::string_view cmd, const util::Json& args) {
  // Ids start at 1 and only grow. A failed write is ignored: `answer` then times out and reports
  // no answer for this id.
  const std::int64_t id = next_id_++;
  (void)process_.write_line(
      util::dump_json(util::Json{{"id", id}, {"cmd", std::string(cmd)}, {"args", args}}));
  return id;
}

bool HeadlessHost::read_one(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A deadline already passed returns false without reading, which ends the callers' loops.
  if (left.count() <= 0) return false;
  const auto line = process_.read_line(left);
  if (!line) return false;
  const auto message = util::parse_json(*line);
  // A line that is not a JSON object is skipped but still returns true, so callers go on reading
  // until their deadline.
  if (!message || !message->is_object()) return true;  // not a protocol line
  if (message->contains("event") && (*message)["event"].is_string()) {
    events_.push_back(
        {(*message)["event"].get<std::string>(), message->value("payload", util::Json(nullptr))});
    return true;
  }
  // A line with neither a string `event` nor an integer `id` is dropped.
  if (!message->contains("id") || !(*message)["id"].is_number_integer()) return true;
  const auto id = (*message)["id"].get<std::int64_t>();
  // `err` wins over `ok`; an answer with neither stores null. A repeated id replaces the earlier
  // answer.
  if (message->contains("err")) {
    answers_.insert_or_assign(id, util::fail(error_text((*message)["err"])));
  } else {
    answers_.insert_or_assign(id, message->value("ok", util::Json(nullptr)));
  }
  return true;
}

util::Result<util::Json> HeadlessHost::answer(std::int64_t id, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // An answer already read is returned without reading; one deadline covers every read in the
  // loop.
  while (!answers_.contains(id)) {
    if (!read_one(deadline))
      return util::fail("the host gave no answer to request " + std::to_string(id));
  }
  // `extract` removes the answer, so asking again for the same id waits and then fails.
  auto found = answers_.extract(id);
  return std::move(found.mapped());
}

std::optional<util::Json> HeadlessHost::next_event(const std::string& name,
                                                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // `handed_out_[name]` counts the events of that name already returned; the scan returns the
    // match at that index. E.g. with two "opened" events and a count of 1, the second is returned
    // and the count becomes 2. `operator[]` starts a new name at 0.
    std::size_t seen = 0;
    for (const auto& event : events_) {
      if (event.name != name) continue;
      if (seen++ == handed_out_[name]) {
        ++handed_out_[name];
        return event.payload;
      }
    }
    // Any line read, even an answer, leads to a fresh scan of the events.
    if (!read_one(deadline)) return std::nullopt;
  }
}

// Needs a '?', a `port` and a `state`; the port must be all digits, fit 16 bits and be nonzero, so
// "port=70000" fails on range and "port=80x" on `at != end`.
std::optional<ConnectLink> parse_connect_link(std::string_view url) {
  const auto mark = url.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  const auto query = url.substr(mark + 1);
  const auto port_text = query_value(query, "port");
  const auto state = query_value(query, "state");
  if (!port_text || !state) return std::nullopt;
  ConnectLink link;
  const auto* end = port_text->data() + port_text->size();
  const auto [at, error] = std::from_chars(port_text->data(), end, link.port);
  if (error != std::errc() || at != end || link.port == 0) return std::nullopt;
  link.state = *state;
  return link;
}

util::Result<std::string> deliver_tokens(const ConnectLink& link, const std::string& access_token,
                                         const std::string& refresh_token,
                                         const std::string& email) {
  const std::string host = "127.0.0.1:" + std::to_string(link.port);
  // The site sends the browser to the listener with the tokens in the fragment,
  // which never leaves the browser: the page is loaded without it.
  const auto page = test::round_trip(
      link.port, "GET /?from=site HTTP/1.1\r\nHost: " + host + "\r\nAccept: text/html\r\n\r\n");
  // Only this exact status line counts as a loaded page.
  if (page.status_line != "HTTP/1.1 200 OK") {
    return util::fail("the listener's page did not load: " + page.status_line);
  }
  // Checks that the page's script posts to /deliver before imitating it, so a page that delivers
  // elsewhere fails here rather than at the POST.
  if (page.body.find("fetch(\"/deliver\"") == std::string::npos) {
    return util::fail("the listener's page does not deliver to /deliver");
  }
  // What the page's script posts: one text member per fragment parameter.
  const std::string body = util::dump_json(util::Json{{"access_token", access_token},
                                                      {"refresh_token", refresh_token},
                                                      {"email", email},
                                                      {"state", link.state}});
  // The Origin is the listener's own, as a same-origin fetch from its page would send;
  // Content-Length is the body's byte count.
  const auto delivered = test::round_trip(
      link.port, "POST /deliver HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                     "\r\nContent-Type: application/json\r\n" +
                     "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  // The status line and the body joined by a space, e.g. "HTTP/1.1 200 OK connected"; the caller
  // judges the result.
  return delivered.status_line + " " + delivered.body;
}

}  // namespace ambertide::e2e
