// The script that gives the page `window.ambertide` (invoke and listen). It is
// injected at document start into the top frame only, before any page script.
#pragma once

#include <string>
#include <string_view>

namespace ambertide::platform::gtk {

// The name of WebKit's script message handler the bridge posts to.
inline constexpr char bridge_handler_name[] = "ambertide";

// `token` is a random text of this shell: messages without it (from a frame
// that did not get this script) are not answered.
std::string bridge_script(std::string_view token);

// Scripts that deliver an answer or an event to the page; the values are JSON.
std::string answer_script(std::string_view id_json, bool ok, std::string_view value_json);
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace ambertide::platform::gtk
