/*
 * Backs each command reply with one shared state that hands at most one answer to its sink and
 * rejects the request when the last copy goes unanswered, and builds the JSON and error texts the
 * shell sends back.
 */
#include "platform/shell.h"

#include <atomic>
#include <utility>

#include "util/json.h"
#include "util/utf.h"

namespace ambertide::platform {

struct Reply::State {
  Sink sink;
  std::atomic<bool> answered{false};

  void answer(bool ok, std::string json) {
    // exchange lets exactly one caller, on any thread, reach the sink; every later ok, err or the
    // destructor's rejection returns here.
    if (answered.exchange(true)) return;
    try {
      sink(ok, std::move(json));
    } catch (...) {
      // An answer that cannot be delivered (the page is gone) is dropped.
    }
  }

  // Runs when the last Reply copy is destroyed; if nothing answered yet this rejection goes out,
  // otherwise the exchange above drops it.
  ~State() { answer(false, "\"the command ended without an answer\""); }
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

void Reply::ok(std::string json) const {
  state_->answer(true, std::move(json));
}

void Reply::err(std::string json) const {
  state_->answer(false, std::move(json));
}

bool Reply::answered() const {
  return state_->answered.load();
}

std::string compact_json_value(std::string json) {
  auto value = util::parse_ordered_json(json);
  // Text that does not parse becomes a JSON string value, so the result is JSON either way: abc
  // comes out as "abc".
  if (!value) return util::dump_json(util::OrderedJson(std::move(json)));
  return util::dump_json(*value);
}

std::string command_not_found_error(std::string_view name) {
  // Far longer than any command's name.
  constexpr std::size_t shown_code_points = 64;
  std::string text = "Command ";
  const std::string_view shown = util::cut_code_points(name, shown_code_points);
  text.append(shown);
  // A shorter view means the name was cut, so the ellipsis marks it; a name within the limit gets
  // none.
  if (shown.size() < name.size()) text.append("…");
  return text.append(" not found");
}

std::string request_too_large_error() {
  // Shifting right by 20 divides by 2^20, so the 16 << 20 limit reads as 16 MiB.
  return "the request is larger than " + std::to_string(max_request_bytes >> 20) + " MiB";
}

std::string request_too_deep_error(std::string_view key) {
  return "the request's `" + std::string(key) + "` is nested deeper than " +
         std::to_string(util::json_max_depth) + " levels";
}

}  // namespace ambertide::platform
