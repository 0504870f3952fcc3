/*
 * Gives each second start one shared pending answer that is delivered once, as taken or not, and
 * encodes and decodes the one-line JSON message carrying a start's arguments and working folder.
 */
#include "platform/single_instance.h"

#include <atomic>
#include <iostream>
#include <utility>

#include "util/json.h"

namespace ambertide::platform {

struct SecondStartReply::Pending {
  std::function<void(bool)> answer;
  std::atomic<bool> answered{false};

  void give(bool taken) {
    // The first give wins: a taken() after the destructor's false, or a false after taken(), never
    // reaches the callback.
    if (answered.exchange(true)) return;
    try {
      answer(taken);
    } catch (const std::exception& e) {
      // A failing callback is reported on stderr rather than thrown on, since give also runs from
      // the destructor.
      std::cerr << "a second start could not be answered: " << e.what() << "\n";
    }
  }
  // When the last copy goes without taken(), the start hears false.
  ~Pending() { give(false); }
};

SecondStartReply::SecondStartReply(std::function<void(bool taken)> answer)
    : pending_(std::make_shared<Pending>()) {
  pending_->answer = std::move(answer);
}

void SecondStartReply::taken() const {
  // A moved-from reply holds no pending state, hence the check.
  if (pending_) pending_->give(true);
}

std::string encode_second_start(const SecondStart& start) {
  util::OrderedJson message;
  message["args"] = start.args;
  message["cwd"] = start.cwd;
  // The trailing newline ends the message, so the other side can read exactly one line.
  return util::dump_json(message) + "\n";
}

util::Result<SecondStart> decode_second_start(std::string_view line) {
  const auto parsed = util::parse_ordered_json(line);
  if (!parsed || !parsed->is_object()) return util::fail("not a JSON object");
  const auto& message = *parsed;
  const auto args = message.find("args");
  const auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) {
    return util::fail("args or cwd missing");
  }
  SecondStart start;
  for (const auto& arg : *args) {
    // One non-text element rejects the whole message rather than being skipped.
    if (!arg.is_string()) return util::fail("an argument is not a text");
    start.args.push_back(arg.get<std::string>());
  }
  start.cwd = cwd->get<std::string>();
  return start;
}

}  // namespace ambertide::platform
