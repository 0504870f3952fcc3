/*
 * Builds the JavaScript that links a page to the shell, and parses and answers the page's
 * requests. bridge_script fills a template with the token, the send channel, the size limit and an
 * error text. The page then sends JSON invoke messages carrying the token, and
 * parse_bridge_message checks them before dispatch_bridge_request passes the command to the
 * handler. Answers and events return as scripts that call window.__ambertide_receive, which
 * ignores answers without a pending request.
 */
#include "platform/bridge_script.h"

#include <algorithm>
#include <random>

#include "util/json.h"

namespace ambertide::platform {
namespace {

// Request ids carry a random prefix per page load, so that an answer meant for
// a page that was reloaded meanwhile cannot resolve a request of the new one.
constexpr std::string_view script_template = R"JS((() => {
  'use strict';
  if (window !== window.top) return;  // the bridge serves the top frame only
  const token = @TOKEN@;
  const send = @CHANNEL@;
  const maxBytes = @MAX_BYTES@;
  const tooLarge = @TOO_LARGE@;
  const page = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const pending = new Map();
  const listeners = new Map();
  let nextRequest = 1;
  let nextListener = 1;

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = page + '-' + nextRequest++;
      pending.set(id, { resolve, reject });
      try {
        const text = JSON.stringify({
          token, kind: 'invoke', id, cmd: String(cmd), args: args === undefined ? {} : args,
        });
        // The shell drops longer messages unread; say so here, where the caller hears it.
        if (text.length > maxBytes / 3 && new TextEncoder().encode(text).length > maxBytes) {
          throw tooLarge;
        }
        send(text);
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  function listen(event, handler) {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
    });
  }

  const receive = Object.freeze({
    answer(id, ok, value) {
      const request = pending.get(id);
      if (!request) return;
      pending.delete(id);
      (ok ? request.resolve : request.reject)(value);
    },
    event(event, payload) {
      const handlers = listeners.get(event);
      if (!handlers) return;
      for (const handler of [...handlers.values()]) {
        try {
          handler({ event, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  });

  Object.defineProperty(window, '__ambertide_receive', { value: receive });
  Object.defineProperty(window, 'ambertide', {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
})();
)JS";

// Quotes and escapes the text as a JSON string literal, so that it stands in the script as a
// JavaScript string.
std::string json_string(std::string_view text) {
  return util::dump_json(util::OrderedJson(std::string(text)));
}

}  // namespace

// Each marker appears once in the template, and only its first occurrence is replaced. The token
// and the error text become string literals, while the channel goes in unquoted, as an expression
// the page calls with the message text. The page measures UTF-8 bytes only when the text is longer
// than a third of the limit, since each UTF-16 unit encodes to at most three bytes.
std::string bridge_script(std::string_view token, std::string_view channel) {
  std::string script(script_template);
  const std::string token_marker = "@TOKEN@";
  script.replace(script.find(token_marker), token_marker.size(), json_string(token));
  const std::string channel_marker = "@CHANNEL@";
  script.replace(script.find(channel_marker), channel_marker.size(), channel);
  const std::string max_marker = "@MAX_BYTES@";
  script.replace(script.find(max_marker), max_marker.size(), std::to_string(max_request_bytes));
  const std::string too_large_marker = "@TOO_LARGE@";
  script.replace(script.find(too_large_marker), too_large_marker.size(),
                 json_string(request_too_large_error()));
  return script;
}

// id_json and value_json are inserted unchanged and must already be JSON text. The guard makes the
// call do nothing on a page without the bridge.
std::string answer_script(std::string_view id_json, bool ok, std::string_view value_json) {
  std::string script = "window.__ambertide_receive && window.__ambertide_receive.answer(";
  script.append(id_json).append(ok ? ",true," : ",false,").append(value_json).append(");");
  return script;
}

// The event name is quoted here, while the payload is inserted as given.
std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string script = "window.__ambertide_receive && window.__ambertide_receive.event(";
  script.append(json_string(event)).append(",").append(payload_json).append(");");
  return script;
}

std::optional<BridgeRequest> parse_bridge_message(std::string_view text, std::string_view token) {
  // A message over the limit is dropped before any parsing.
  if (text.size() > max_request_bytes) return std::nullopt;
  auto read = util::parse_json_members(text);
  if (!read) return std::nullopt;
  const auto& message = read->object;
  const auto too_deep = [&](std::string_view key) {
    return std::find(read->too_deep.begin(), read->too_deep.end(), key) != read->too_deep.end();
  };
  const auto sent_token = message.find("token");
  const auto kind = message.find("kind");
  const auto id = message.find("id");
  // A message without the right token, kind "invoke" or a usable id gets no answer at all.
  if (sent_token == message.end() || *sent_token != token || kind == message.end() ||
      *kind != "invoke" || id == message.end() || too_deep("id")) {
    return std::nullopt;
  }
  // The id is kept as JSON text so that answer_script can echo it unchanged, and args default to
  // an empty object.
  BridgeRequest request{util::dump_json(*id), "", "{}", std::nullopt};
  for (const std::string_view key : {"cmd", "args"}) {
    // An over-deep cmd or args still gets an answer, which carries the refusal, because the id is
    // known.
    if (too_deep(key)) {
      request.refusal = request_too_deep_error(key);
      return request;
    }
  }
  const auto cmd = message.find("cmd");
  // A missing or non-string cmd is dropped without an answer.
  if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
  request.name = cmd->get<std::string>();
  // A missing or null args keeps the default "{}".
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    request.args_json = util::dump_json(*args);
  }
  return request;
}

void dispatch_bridge_request(const InvokeHandler& handler, BridgeRequest request, Reply reply) {
  // A refusal is answered without calling the handler.
  if (request.refusal) {
    reply.err(json_string(*request.refusal));
    return;
  }
  Handled handled = Handled::no;
  try {
    // The handler answers through reply itself and returns whether it knew the command. An empty
    // handler counts as not handled.
    if (handler) handled = handler(request.name, std::move(request.args_json), reply);
  } catch (const std::exception& e) {
    // An exception becomes an error answer with its text. Returning here keeps a not-found answer
    // from following it.
    reply.err(json_string(std::string("the command failed: ") + e.what()));
    return;
  } catch (...) {
    reply.err(json_string("the command failed"));
    return;
  }
  if (handled == Handled::no) reply.err(json_string(command_not_found_error(request.name)));
}

// 32 digits of 4 random bits each, 128 bits in all; the low four bits of each draw pick the digit.
std::string random_bridge_token() {
  std::random_device source;  // the system's random source on Linux and Windows
  std::string token;
  static constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token += digits[source() & 0xF];
  return token;
}

}  // namespace ambertide::platform
