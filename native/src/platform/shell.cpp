#include "platform/shell.h"

#include <atomic>
#include <utility>

#include "util/json.h"

namespace ambertide::platform {

struct Reply::State {
  Sink sink;
  std::atomic<bool> answered{false};

  void answer(bool ok, std::string json) {
    if (answered.exchange(true)) return;
    try {
      sink(ok, std::move(json));
    } catch (...) {
      // An answer that cannot be delivered (the page is gone) is dropped.
    }
  }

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
  auto value = util::OrderedJson::parse(json, nullptr, false);
  if (value.is_discarded()) return util::dump_json(util::OrderedJson(std::move(json)));
  return util::dump_json(value);
}

std::string command_not_found_error(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

}  // namespace ambertide::platform
