/*
 * Backs the window and site commands. hide_to_tray writes a store setting before hiding, so a
 * failed write leaves the window shown. open_site adds a page path to the configured site address,
 * but only after is_site_path accepts it. Both is_site_path and open_site trim the path the same
 * way.
 */
#include "app/window_commands.h"

#include "app/browser.h"
#include "app/store_access.h"

namespace ambertide::app {

namespace {

// These are the ASCII blanks that trimmed strips from both ends.
constexpr std::string_view blanks = " \t\n\v\f\r";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

util::Status hide_to_tray(CommandContext& context) {
  {
    auto store = open_observation_store();
    if (!store) return util::fail(store.error());
    if (auto written = store::write_meta(*store, "tray_explained", "1"); !written)
      return util::fail(written.error());
  }
  context.app.hide_main_window();
  return {};
}

void quit_app(CommandContext& context) {
  context.app.request_exit(0);
}

std::string site_url(const CommandContext& context) {
  return context.service.site_url;
}

bool is_site_path(std::string_view path) {
  const std::string_view page = trimmed(path);
  return !page.empty() && page.front() == '/' && page.find("//") == std::string_view::npos &&
         page.find('\\') == std::string_view::npos && page.find(':') == std::string_view::npos;
}

util::Status open_site(CommandContext& context, std::string_view path) {
  if (!is_site_path(path)) return util::fail("that is not a Ambertide page");
  std::string url = context.service.site_url;
  // Trimmed again, so the blanks the check ignored never reach the URL; " /help " becomes site_url
  // followed by "/help".
  url += trimmed(path);
  return open_in_browser(context.opener, url);
}

}  // namespace ambertide::app
