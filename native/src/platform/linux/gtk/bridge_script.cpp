/*
 * Builds the script that gives the page window.ambertide, and the scripts that later settle its
 * requests or fire its events. bridge_script puts the shell's token into the template as a JSON
 * string. The page's invoke posts each call as JSON tagged with that token and parks its promise
 * under an id. answer_script settles that promise through the frozen window.__ambertide_receive,
 * and event_script runs every handler that listen registered for the event name.
 */
#include "platform/linux/gtk/bridge_script.h"

#include "util/json.h"

namespace ambertide::platform::gtk {
namespace {

// Request ids carry a random prefix per page load, so that an answer meant for
// a page that was reloaded meanwhile cannot resolve a request of the new one.
constexpr std::string_view script_template = R"JS((() => {
  'use strict';
  const token = @TOKEN@;
  const channel = window.webkit.messageHandlers.ambertide;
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
        channel.postMessage(JSON.stringify({
          token, kind: 'invoke', id, cmd: String(cmd), args: args === undefined ? {} : args,
        }));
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

// Dumping a JSON string yields a quoted literal with its quotes and backslashes escaped, which
// JavaScript also reads as a string, so the text cannot break out of it.
std::string json_string(std::string_view text) {
  return util::dump_json(util::OrderedJson(std::string(text)));
}

}  // namespace

std::string bridge_script(std::string_view token) {
  std::string script(script_template);
  const std::string marker = "@TOKEN@";
  // The template holds the marker exactly once, so find succeeds and one replacement suffices.
  script.replace(script.find(marker), marker.size(), json_string(token));
  return script;
}

// The id and the value go in as given and must already be JSON; the leading check makes the script
// do nothing on a page where the bridge never ran.
std::string answer_script(std::string_view id_json, bool ok, std::string_view value_json) {
  std::string script = "window.__ambertide_receive && window.__ambertide_receive.answer(";
  script.append(id_json).append(ok ? ",true," : ",false,").append(value_json).append(");");
  return script;
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string script = "window.__ambertide_receive && window.__ambertide_receive.event(";
  script.append(json_string(event)).append(",").append(payload_json).append(");");
  return script;
}

}  // namespace ambertide::platform::gtk
