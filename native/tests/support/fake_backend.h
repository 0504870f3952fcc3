// A backend on 127.0.0.1 with an ephemeral port, for tests of the backend
// client and the account commands. It speaks plain HTTP/1.1 over its own
// sockets, one connection per request, so that it can also answer badly: a
// body cut short, a connection closed before any status.
//
// It records every request as it arrived (method, raw target with its query,
// headers in their order, body), so tests compare request texts exactly.
//
// Two modes:
//  - scripted: canned answers handed out in order (`script`), or for a chosen
//    request number (`answer_request`);
//  - stateful (`BackendTables`): users and tokens, the account's devices,
//    identities and events, the catalog with its hardware ids, generated ids,
//    the event upsert's empty answer for a duplicate and the token refresh.
// A chosen request number answers from the script even in stateful mode, so a
// test can make exactly the third request fail with a 401.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "util/json.h"

namespace ambertide::test {

struct RecordedRequest {
  std::string method;
  std::string target;  // as on the request line: path and raw query
  std::vector<platform::HttpHeader> headers;
  std::string body;

  std::string path() const;   // the target before '?'
  std::string query() const;  // the raw text after '?'
  // The first header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
  // The decoded value of a query key (form encoding).
  std::optional<std::string> query_value(std::string_view key) const;
};

struct CannedAnswer {
  enum class Ending {
    whole,      // status, headers, the whole body
    truncated,  // Content-Length promises `declared_length`, the body stops short, then close
    closed,     // the connection closes before any status line
    silent,     // nothing is ever sent; the connection stays open until the backend ends
  };
  int status = 200;
  std::string body;
  std::vector<platform::HttpHeader> headers;  // beyond Content-Length and Connection
  Ending ending = Ending::whole;
  std::size_t declared_length = 0;
  std::chrono::milliseconds delay{0};  // waited before anything is sent
  // When set, nothing is sent until it is ready (the test makes it so).
  std::shared_future<void> held_until;

  static CannedAnswer json(int status, std::string body);
  static CannedAnswer truncated(int status, std::string sent_part, std::size_t declared_length);
  static CannedAnswer closed();
  static CannedAnswer silent();
};

// The stateful backend's data. Rows are JSON objects as the tables hold them.
struct BackendTables {
  struct User {
    std::string id;
    std::string email;
  };
  std::string api_key = "test-publishable-key";
  std::map<std::string, User> access_tokens;   // token -> user
  std::map<std::string, User> refresh_tokens;  // token -> user
  util::Json user_devices = util::Json::array();
  util::Json device_identities = util::Json::array();
  util::Json ambertide_events = util::Json::array();
  // Catalog: products {id, name, model_number, manufacturer_name, category, status}
  // and hardware ids {id_type, value, product_id, authority}.
  util::Json products = util::Json::array();
  util::Json product_hardware_ids = util::Json::array();
  std::uint64_t next_id = 1;

  void add_user(std::string user_id, std::string email, std::string access_token,
                std::string refresh_token);
};

class FakeBackend {
 public:
  // Scripted mode: unscripted requests answer 404.
  FakeBackend();
  // Stateful mode over these tables.
  explicit FakeBackend(BackendTables tables);
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  // False when the socket could not be opened; `error()` says why.
  bool listening() const { return port_ != 0; }
  const std::string& error() const { return error_; }
  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // http://127.0.0.1:<port>

  // The next unscripted-by-number request answers with this (queue).
  void script(CannedAnswer answer);
  // Request number `index` (0-based, counting every request) answers with this.
  void answer_request(std::size_t index, CannedAnswer answer);

  std::vector<RecordedRequest> requests() const;
  // A copy of the stateful tables as they are now.
  BackendTables tables() const;
  void with_tables(const std::function<void(BackendTables&)>& change);

 private:
  void serve();
  void handle_connection(std::intptr_t socket);
  CannedAnswer answer_for(const RecordedRequest& request, std::size_t index);

  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::vector<CannedAnswer> queue_;
  std::map<std::size_t, CannedAnswer> numbered_;
  std::optional<BackendTables> tables_;

  std::intptr_t listener_ = -1;
  std::uint16_t port_ = 0;
  std::string error_;
  bool stop_ = false;                  // under mutex_
  std::vector<std::intptr_t> silent_;  // connections held without an answer
  std::thread thread_;
};

// Answers one request from the tables, as the stateful fake does.
CannedAnswer answer_from_tables(BackendTables& tables, const RecordedRequest& request);

}  // namespace ambertide::test
