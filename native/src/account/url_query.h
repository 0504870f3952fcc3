// Query text for backend URLs, encoded as application/x-www-form-urlencoded:
// letters, digits and `*-._` stay, a blank becomes `+`, every other byte is
// written %XX. Values that come from the UI or the backend (ids, hardware
// keys) go through here before they reach a URL, never spliced in raw.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ambertide::account {

using QueryPair = std::pair<std::string, std::string>;

std::string form_urlencode(std::string_view text);

// The reverse, for servers: `+` is a blank, %XX a byte; a stray `%` stays.
std::string form_urldecode(std::string_view text);

// Appends the pairs after any query already in the URL, in the given order.
std::string append_query_pairs(std::string url, const std::vector<QueryPair>& pairs);

}  // namespace ambertide::account
