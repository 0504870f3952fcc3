/*
 * Runs a loopback HTTP/1.1 server for tests. One background thread accepts connections one at a
 * time; from each it reads one request, records it, sends one answer and hangs up. The answer for
 * request number i is the one given to answer_request for i, else the next one queued by script,
 * else a stateful emulation once tables exist, else a 404. The emulation covers a token-refresh
 * endpoint and a PostgREST-style REST API over BackendTables. The state shared with the test
 * thread is guarded by mutex_ while the serving thread runs.
 */
#include "support/fake_backend.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>

#include "account/http_status.h"
#include "account/rfc3339.h"
#include "account/url_query.h"
#include "util/template_text.h"

namespace ambertide::test {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket no_socket = INVALID_SOCKET;
void close_socket(Socket s) {
  closesocket(s);
}
constexpr int send_flags = 0;
constexpr int shut_write = SD_SEND;
#else
using Socket = int;
constexpr Socket no_socket = -1;
void close_socket(Socket s) {
  ::close(s);
}
// MSG_NOSIGNAL makes a send to a client that has hung up return an error instead of raising
// SIGPIPE.
constexpr int send_flags = MSG_NOSIGNAL;
constexpr int shut_write = SHUT_WR;
#endif

// The listener and connections are stored as intptr_t fields; this turns them back into the
// platform socket type.
Socket as_socket(std::intptr_t value) {
  return static_cast<Socket>(value);
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Bytes are cast to unsigned char because tolower has undefined behaviour for negative
           // values other than EOF.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Trailing CR is trimmed as well as blanks and tabs, for a header line that still holds its
  // '\r'.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

void send_all(Socket s, std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = ::send(s, bytes.data(), static_cast<int>(bytes.size()), send_flags);
    // A failed send just stops, and the client sees a short answer.
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads one request: request line, headers, and a body of Content-Length bytes.
std::optional<RecordedRequest> read_request(Socket s) {
  std::string data;
  char buffer[4096];
  std::size_t header_end = std::string::npos;
  // Reads until the blank line that ends the headers. Bytes of the body that came in the same
  // reads stay in `data`.
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    const int got = ::recv(s, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
    // Not a request line (a TLS handshake, say): hang up at once.
    if (data[0] < 'A' || data[0] > 'Z') return std::nullopt;
    // Gives up on headers that pass 1 MiB without an end.
    if (data.size() > (1u << 20)) return std::nullopt;
  }
  RecordedRequest request;
  std::string_view head(data.data(), header_end);
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto first_blank = line.find(' ');
  // The request line must have two blanks: method, then target. The HTTP version after them is
  // ignored.
  const auto second_blank = line.find(' ', first_blank + 1);
  if (first_blank == std::string_view::npos || second_blank == std::string_view::npos)
    return std::nullopt;
  request.method = std::string(line.substr(0, first_blank));
  request.target = std::string(line.substr(first_blank + 1, second_blank - first_blank - 1));
  std::size_t content_length = 0;
  std::string_view rest =
      line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = header.find(':');
    // A header line without a colon is skipped.
    if (colon == std::string_view::npos) continue;
    platform::HttpHeader parsed{std::string(header.substr(0, colon)),
                                std::string(trim(header.substr(colon + 1)))};
    if (iequals(parsed.name, "Content-Length")) {
      const auto [end, error] = std::from_chars(
          parsed.value.data(), parsed.value.data() + parsed.value.size(), content_length);
      // A Content-Length that is not wholly an unsigned decimal rejects the request. If the header
      // appears twice, the last value wins.
      if (error != std::errc() || end != parsed.value.data() + parsed.value.size())
        return std::nullopt;
    }
    request.headers.push_back(std::move(parsed));
  }
  // With no Content-Length the body is whatever arrived with the headers. Otherwise reading goes
  // on until at least that many bytes are there, and extra bytes are kept.
  request.body = data.substr(header_end + 4);
  while (request.body.size() < content_length) {
    const int got = ::recv(s, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    request.body.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

std::string status_line(int status) {
  const auto phrase = account::status_reason_phrase(status);
  // A status with no known reason phrase still gets a well-formed status line.
  return util::fill_template(
      "HTTP/1.1 {} {}\r\n",
      {std::to_string(status), phrase ? *phrase : std::string_view("Whatever")});
}

// --- stateful answers ------------------------------------------------------

// A text member, or the empty text when it is missing or not a text.
std::string text_of(const util::Json& row, const char* key) {
  if (!row.is_object()) return {};
  const auto found = row.find(key);
  return found != row.end() && found->is_string() ? found->get<std::string>() : std::string();
}

CannedAnswer error_answer(int status, std::string_view message) {
  util::Json body = {{"message", std::string(message)}};
  return CannedAnswer::json(status, util::dump_json(body));
}

// Keeps empty parts: "a,,b" gives a, "" and b, and an empty text gives one empty part.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find(separator, start);
    parts.emplace_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The plain columns of a select list; embedded resources are written by their callers.
util::Json project(const util::Json& row, std::string_view select) {
  util::Json out = util::Json::object();
  for (const auto& column : split(select, ',')) {
    // The first column holding '(' (an embedded resource) ends the list, so it and every column
    // after it are left to the caller. Columns the row lacks come out as null.
    if (column.find('(') != std::string::npos) break;
    out[column] = row.contains(column) ? row[column] : util::Json(nullptr);
  }
  return out;
}

util::Json project_all(const util::Json& rows, std::string_view user_id, std::string_view select) {
  util::Json out = util::Json::array();
  for (const auto& row : rows) {
    // Only rows whose user_id matches are returned, like a row-level security policy.
    if (text_of(row, "user_id") == user_id) out.push_back(project(row, select));
  }
  return out;
}

// The items of a PostgREST list "in.(a,"b",...)"; quoted items may hold escapes.
std::vector<std::string> in_list_items(std::string_view value) {
  std::vector<std::string> items;
  // Any other form yields no items, so a filter on it matches nothing.
  if (!value.starts_with("in.(") || !value.ends_with(")")) return items;
  value = value.substr(4, value.size() - 5);
  std::size_t i = 0;
  while (i < value.size()) {
    std::string item;
    if (value[i] == '"') {
      ++i;
      while (i < value.size() && value[i] != '"') {
        // A backslash inside quotes takes the next character literally. For in.(a,"b,c") the items
        // are a and b,c.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        item.push_back(value[i++]);
      }
      ++i;  // closing quote
    } else {
      while (i < value.size() && value[i] != ',') item.push_back(value[i++]);
    }
    items.push_back(std::move(item));
    if (i < value.size() && value[i] == ',') ++i;
  }
  return items;
}

std::string eq_value(const std::optional<std::string>& filter) {
  // "eq.abc" gives "abc"; a missing filter or any other operator gives the empty text.
  return filter && filter->starts_with("eq.") ? filter->substr(3) : std::string();
}

std::string generated_id(BackendTables& tables, std::string_view prefix) {
  // All kinds share one counter in the tables, so ids such as "access-4" and "device-5" are unique
  // across kinds.
  return util::fill_template("{}-{}", {prefix, std::to_string(tables.next_id++)});
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

CannedAnswer refresh_answer(BackendTables& tables, const RecordedRequest& request) {
  // Checks in this order: API key, grant type in the query, then a text refresh_token in the JSON
  // body.
  if (request.header("apikey") != tables.api_key) return error_answer(401, "Invalid API key");
  if (request.query_value("grant_type") != "refresh_token")
    return error_answer(400, "unsupported grant type");
  const auto body = util::parse_json(request.body);
  if (!body || !body->is_object() || !body->contains("refresh_token") ||
      !(*body)["refresh_token"].is_string()) {
    return error_answer(400, "missing refresh token");
  }
  const auto found = tables.refresh_tokens.find((*body)["refresh_token"].get<std::string>());
  if (found == tables.refresh_tokens.end()) {
    return CannedAnswer::json(
        400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})");
  }
  const BackendTables::User user = found->second;
  // The refresh token is used up. A new access and refresh pair maps to the same user, and earlier
  // access tokens stay valid.
  tables.refresh_tokens.erase(found);
  const std::string access = generated_id(tables, "access");
  const std::string refresh = generated_id(tables, "refresh");
  tables.access_tokens[access] = user;
  tables.refresh_tokens[refresh] = user;
  util::Json answer = {{"access_token", access},
                       {"refresh_token", refresh},
                       {"token_type", "bearer"},
                       {"expires_in", 3600},
                       {"user", {{"id", user.id}, {"email", user.email}}}};
  return CannedAnswer::json(200, util::dump_json(answer));
}

CannedAnswer rest_answer(BackendTables& tables, const RecordedRequest& request,
                         std::string_view table) {
  if (request.header("apikey") != tables.api_key) return error_answer(401, "Invalid API key");
  const auto authorization = request.header("Authorization").value_or("");
  // A missing or non-Bearer Authorization yields the empty token, which fails the lookup like an
  // unknown one and gets the same 401.
  const auto token = authorization.starts_with("Bearer ") ? authorization.substr(7) : std::string();
  const auto found = tables.access_tokens.find(token);
  if (found == tables.access_tokens.end()) return error_answer(401, "JWT expired");
  const std::string user_id = found->second.id;
  const std::string select = request.query_value("select").value_or("");
  // An empty body reads as JSON null. Only a non-empty body that fails to parse is rejected.
  const auto body = request.body.empty() ? util::Result<util::Json>(util::Json())
                                         : util::parse_json(request.body);
  if (!body) return error_answer(400, body.error());
  // A row belongs to the caller when it is an object whose user_id is the user of the access
  // token.
  const auto owned = [&](const util::Json& row) {
    return row.is_object() && text_of(row, "user_id") == user_id;
  };

  if (table == "user_devices" && request.method == "GET") {
    return CannedAnswer::json(200,
                              util::dump_json(project_all(tables.user_devices, user_id, select)));
  }
  if (table == "user_devices" && request.method == "POST") {
    if (!owned(*body)) return error_answer(403, "new row violates row-level security policy");
    util::Json row = *body;
    // The id and status are always set here, replacing any the client sent. The answer is a
    // one-row array, as PostgREST returns for a return=representation insert.
    row["id"] = generated_id(tables, "device");
    row["status"] = "active";
    tables.user_devices.push_back(row);
    return CannedAnswer::json(201, util::dump_json(util::Json::array({project(row, select)})));
  }
  if (table == "user_devices" && request.method == "PATCH") {
    // Changes every owned row with the matching id by merging the body's members into it. The
    // answer is 204 even when no row matched.
    const std::string id = eq_value(request.query_value("id"));
    for (auto& row : tables.user_devices) {
      if (row["id"] == id && owned(row)) {
        for (const auto& [key, value] : body->items()) row[key] = value;
      }
    }
    return CannedAnswer::json(204, "");
  }
  if (table == "device_identities" && request.method == "GET") {
    return CannedAnswer::json(
        200, util::dump_json(project_all(tables.device_identities, user_id, select)));
  }
  if (table == "device_identities" && request.method == "POST") {
    // The whole batch is refused if any row belongs to someone else, so nothing is stored.
    if (!body->is_array() || !std::ranges::all_of(*body, owned)) {
      return error_answer(403, "new row violates row-level security policy");
    }
    for (auto row : *body) {
      row["id"] = generated_id(tables, "identity");
      tables.device_identities.push_back(std::move(row));
    }
    return CannedAnswer::json(201, "");
  }
  if (table == "product_hardware_ids" && request.method == "GET") {
    const auto kinds = in_list_items(request.query_value("id_type").value_or(""));
    const auto values = in_list_items(request.query_value("value").value_or(""));
    util::Json rows = util::Json::array();
    for (const auto& hardware : tables.product_hardware_ids) {
      // A row is kept when its id_type is in one list and its value in the other; the two lists
      // are not matched pairwise.
      if (std::ranges::find(kinds, text_of(hardware, "id_type")) == kinds.end() ||
          std::ranges::find(values, text_of(hardware, "value")) == values.end()) {
        continue;
      }
      util::Json row = project(hardware, select);
      row["canonical_products"] = nullptr;
      // canonical_products stays null without a matching product. If several products match, the
      // last one wins.
      for (const auto& product : tables.products) {
        if (text_of(product, "id") == text_of(hardware, "product_id")) {
          row["canonical_products"] = {
              {"name", text_of(product, "name")},
              {"manufacturers", {{"name", text_of(product, "manufacturer_name")}}}};
        }
      }
      rows.push_back(std::move(row));
    }
    return CannedAnswer::json(200, util::dump_json(rows));
  }
  if (table == "rpc/search_catalog" && request.method == "POST") {
    // The query is trimmed and lower-cased and then matched as a substring of "manufacturer name
    // model", so an empty query matches every product.
    const std::string query = lower(std::string(trim(text_of(*body, "q"))));
    const auto category =
        body->contains("category_filter") ? (*body)["category_filter"] : util::Json(nullptr);
    util::Json rows = util::Json::array();
    for (const auto& product : tables.products) {
      const std::string haystack =
          lower(text_of(product, "manufacturer_name") + " " + text_of(product, "name") + " " +
                text_of(product, "model_number"));
      if (haystack.find(query) == std::string::npos) continue;
      // A category filter applies only when it is a text; null or absent lets every category
      // through.
      if (category.is_string() && text_of(product, "category") != category.get<std::string>())
        continue;
      rows.push_back(project(product, "id,name,model_number,manufacturer_name,status"));
    }
    return CannedAnswer::json(200, util::dump_json(rows));
  }
  if (table == "ambertide_events" && request.method == "GET") {
    const std::string device = eq_value(request.query_value("user_device_id"));
    const std::string filter = request.query_value("or").value_or("");
    // Reads the text after a marker in the "or" filter, up to the next ',' or ')' or the end.
    const auto text_after = [&](std::string_view marker) {
      const auto at = filter.find(marker);
      if (at == std::string::npos) return std::string();
      const auto from = at + marker.size();
      return filter.substr(from, filter.find_first_of(",)", from) - from);
    };
    // Bounds that are missing or do not parse leave only running and paused events in the answer.
    const auto window_end = account::parse_rfc3339_ms(text_after("started_at.lte."));
    const auto window_start = account::parse_rfc3339_ms(text_after("ended_at.gte."));
    util::Json rows = util::Json::array();
    for (const auto& event : tables.ambertide_events) {
      if (!owned(event) || text_of(event, "user_device_id") != device) continue;
      const std::string status = text_of(event, "status");
      const auto started = account::parse_rfc3339_ms(text_of(event, "started_at"));
      const bool has_end = event.contains("ended_at") && event.at("ended_at").is_string();
      const auto ended = account::parse_rfc3339_ms(text_of(event, "ended_at"));
      const bool timer = status == "running" || status == "paused";
      // An event touches the window when it starts no later than the window's end and is either
      // still open or ended no earlier than its start. An ended_at that does not parse does not
      // touch.
      const bool touches = window_end && window_start && started && *started <= *window_end &&
                           (!has_end || (ended && *ended >= *window_start));
      if (timer || touches) rows.push_back(project(event, select));
    }
    return CannedAnswer::json(200, util::dump_json(rows));
  }
  if (table == "ambertide_events" && request.method == "POST") {
    if (!body->is_array() || !std::ranges::all_of(*body, owned)) {
      return error_answer(403, "new row violates row-level security policy");
    }
    util::Json stored = util::Json::array();
    for (const auto& event : *body) {
      // Each stored event joins the table at once, so a repeated id later in the same batch is
      // skipped too.
      const bool duplicate = std::ranges::any_of(
          tables.ambertide_events,
          [&](const util::Json& row) { return text_of(row, "id") == text_of(event, "id"); });
      if (duplicate) continue;  // resolution=ignore-duplicates: left out of the answer
      tables.ambertide_events.push_back(event);
      stored.push_back(project(event, select));
    }
    return CannedAnswer::json(201, util::dump_json(stored));
  }
  return error_answer(404, "no such table or method");
}

}  // namespace

std::string RecordedRequest::path() const {
  // The target up to '?', or all of it when there is no query.
  return target.substr(0, target.find('?'));
}

std::string RecordedRequest::query() const {
  const auto at = target.find('?');
  return at == std::string::npos ? std::string() : target.substr(at + 1);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& header : headers) {
    // Header names are matched case-insensitively, and the first match wins.
    if (iequals(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::query_value(std::string_view key) const {
  for (const auto& pair : split(query(), '&')) {
    const auto equals = pair.find('=');
    if (account::form_urldecode(pair.substr(0, equals)) != key) continue;
    // The first pair whose decoded key matches wins. A key with no '=' gives the empty text, while
    // an absent key gives none.
    return equals == std::string::npos ? std::string()
                                       : account::form_urldecode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

CannedAnswer CannedAnswer::json(int status, std::string body) {
  CannedAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

// The Content-Length sent is declared_length, but only sent_part is written, so the client sees
// the connection end early.
CannedAnswer CannedAnswer::truncated(int status, std::string sent_part,
                                     std::size_t declared_length) {
  CannedAnswer answer = json(status, std::move(sent_part));
  answer.ending = Ending::truncated;
  answer.declared_length = declared_length;
  return answer;
}

// No bytes are sent; the connection is just shut down and closed.
CannedAnswer CannedAnswer::closed() {
  CannedAnswer answer;
  answer.ending = Ending::closed;
  return answer;
}

// The connection stays open with no answer until the backend is destroyed.
CannedAnswer CannedAnswer::silent() {
  CannedAnswer answer;
  answer.ending = Ending::silent;
  return answer;
}

void BackendTables::add_user(std::string user_id, std::string email, std::string access_token,
                             std::string refresh_token) {
  // Both tokens map to the same user, so a test can call the REST API or refresh straight away.
  const User user{std::move(user_id), std::move(email)};
  access_tokens[std::move(access_token)] = user;
  refresh_tokens[std::move(refresh_token)] = user;
}

CannedAnswer answer_from_tables(BackendTables& tables, const RecordedRequest& request) {
  const std::string path = request.path();
  // Only POST to the token path is routed to refresh; everything under /rest/v1/ goes to the table
  // emulation with the rest of the path as the table name.
  if (path == "/auth/v1/token" && request.method == "POST") return refresh_answer(tables, request);
  constexpr std::string_view rest_prefix = "/rest/v1/";
  if (path.starts_with(rest_prefix))
    return rest_answer(tables, request, std::string_view(path).substr(rest_prefix.size()));
  return error_answer(404, "not found");
}

FakeBackend::FakeBackend() {
#ifdef _WIN32
  WSADATA data;
  // WSAStartup is matched by WSACleanup in the destructor.
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  const Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == no_socket) {
    error_ = "could not open a socket";
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads back which one.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // On failure error_ is set and no serving thread starts.
    error_ = "could not listen on 127.0.0.1";
    close_socket(s);
    return;
  }
  listener_ = static_cast<std::intptr_t>(s);
  port_ = ntohs(address.sin_port);
  // The thread starts only after listener_ and port_ are set, because serve reads them.
  thread_ = std::thread([this] { serve(); });
}

FakeBackend::FakeBackend(BackendTables tables) : FakeBackend() {
  // The server is already running when the tables are installed under the lock.
  with_tables([&](BackendTables& t) { t = std::move(tables); });
}

FakeBackend::~FakeBackend() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // serve sees stop_ within about 50 ms, but not before the connection it is answering finishes,
  // including any delay or hold.
  if (thread_.joinable()) thread_.join();
  // Held silent connections are closed only now, after the serving thread has ended.
  for (const auto held : silent_) close_socket(as_socket(held));
  if (listener_ != -1) close_socket(as_socket(listener_));
#ifdef _WIN32
  WSACleanup();
#endif
}

std::string FakeBackend::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeBackend::script(CannedAnswer answer) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(answer));
}

void FakeBackend::answer_request(std::size_t index, CannedAnswer answer) {
  std::lock_guard lock(mutex_);
  // The entry is not removed after use, so a repeat of the same index would get it again.
  numbered_[index] = std::move(answer);
}

std::vector<RecordedRequest> FakeBackend::requests() const {
  std::lock_guard lock(mutex_);
  // A copy, so the caller can look at it while the server records more.
  return requests_;
}

BackendTables FakeBackend::tables() const {
  std::lock_guard lock(mutex_);
  // A backend that never had tables reports default empty ones.
  return tables_.value_or(BackendTables{});
}

void FakeBackend::with_tables(const std::function<void(BackendTables&)>& change) {
  std::lock_guard lock(mutex_);
  // Creating tables on first use turns on the stateful answers for requests that match nothing
  // scripted. `change` runs with the lock held.
  if (!tables_) tables_.emplace();
  change(*tables_);
}

// Called with mutex_ held. The order is numbered answer, then the queue in FIFO order, then the
// tables, then 404.
CannedAnswer FakeBackend::answer_for(const RecordedRequest& request, std::size_t index) {
  if (const auto found = numbered_.find(index); found != numbered_.end()) return found->second;
  if (!queue_.empty()) {
    CannedAnswer answer = std::move(queue_.front());
    queue_.erase(queue_.begin());
    return answer;
  }
  if (tables_) {
    try {
      return answer_from_tables(*tables_, request);
    } catch (const std::exception& e) {
      // Errors in the table logic, such as a JSON member of an unexpected type, become a 500 whose
      // message is the exception text.
      return error_answer(500, e.what());
    }
  }
  return error_answer(404, "nothing scripted");
}

void FakeBackend::serve() {
  const Socket listener = as_socket(listener_);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval wait{0, 50'000};  // wakes to notice the stop flag
    // select waits at most 50 ms, so the stop flag is checked at least that often even with no
    // connections.
    if (::select(static_cast<int>(listener) + 1, &readable, nullptr, nullptr, &wait) <= 0) continue;
    const Socket connection = ::accept(listener, nullptr, nullptr);
    if (connection == no_socket) continue;
    try {
      // Connections are handled on this thread one at a time, so a delayed or held answer also
      // holds back every later connection.
      handle_connection(static_cast<std::intptr_t>(connection));
    } catch (const std::exception&) {
      close_socket(connection);  // a test server that hangs up is better than one that aborts
    }
  }
}

void FakeBackend::handle_connection(std::intptr_t raw) {
  const Socket s = as_socket(raw);
#ifdef _WIN32
  // A 5 second receive timeout keeps a client that never finishes its request from stalling the
  // server.
  DWORD timeout_ms = 5000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms),
             sizeof timeout_ms);
#else
  timeval timeout{5, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
#endif
  const auto request = read_request(s);
  if (!request) {
    close_socket(s);
    return;
  }
  CannedAnswer answer;
  {
    std::lock_guard lock(mutex_);
    // The index is the number of requests before this one, so the first request is 0. The request
    // is recorded before its answer is chosen.
    const std::size_t index = requests_.size();
    requests_.push_back(*request);
    answer = answer_for(*request, index);
  }
  // The delay and the hold happen outside the lock, so the test can still call the backend
  // meanwhile.
  if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
  if (answer.held_until.valid()) answer.held_until.wait();
  if (answer.ending == CannedAnswer::Ending::silent) {
    std::lock_guard lock(mutex_);
    // The socket is kept unclosed, so the client waits for an answer that never comes.
    silent_.push_back(raw);
    return;
  }
  if (answer.ending != CannedAnswer::Ending::closed) {
    const std::size_t length = answer.ending == CannedAnswer::Ending::truncated
                                   ? answer.declared_length
                                   : answer.body.size();
    std::string head = status_line(answer.status);
    head += "Content-Type: application/json\r\n";
    for (const auto& header : answer.headers)
      head += util::fill_template("{}: {}\r\n", {header.name, header.value});
    // Connection: close, because each connection carries exactly one request.
    head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    send_all(s, head);
    send_all(s, answer.body);
  }
  ::shutdown(s, shut_write);
  close_socket(s);
}

}  // namespace ambertide::test
