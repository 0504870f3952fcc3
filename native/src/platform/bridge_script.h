// The script that gives the page `window.ambertide` (invoke and listen), and
// the messages it exchanges with the shell. Each web view injects it at
// document start into the top frame only, before any page script.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace ambertide::platform {

// `channel` is a script expression, evaluated once at injection, that yields a
// function sending one text to the shell. `token` is a random text of this
// shell: messages without it (from a frame that did not get this script) are
// not answered.
std::string bridge_script(std::string_view token, std::string_view channel);

// Scripts that deliver an answer or an event to the page; the values are JSON.
std::string answer_script(std::string_view id_json, bool ok, std::string_view value_json);
std::string event_script(std::string_view event, std::string_view payload_json);

// One command request of the page.
struct BridgeRequest {
  std::string id_json;
  std::string name;
  std::string args_json;  // "{}" when the page gave none
  // Set for a request that is answered with this error and never dispatched:
  // one whose command name or arguments are nested too deeply to read.
  std::optional<std::string> refusal;
};

// The reader both window shells use for every message of the page. None for
// anything but a request that carries this shell's token, and for what cannot
// be answered: a message longer than max_request_bytes (the bridge script
// refuses those before sending) or an id nested too deeply.
std::optional<BridgeRequest> parse_bridge_message(std::string_view text, std::string_view token);

// Hands the request to the dispatcher; a refused request, an unknown name, or
// a dispatcher that throws, is rejected through the reply.
void dispatch_bridge_request(const InvokeHandler& handler, BridgeRequest request, Reply reply);

// 32 random hexadecimal digits.
std::string random_bridge_token();

}  // namespace ambertide::platform
