// The page the sign-in listener serves on every GET. The web site sends the
// browser to it with the session in the URL fragment; its script takes the
// fragment out of the address bar and the history, posts it as JSON to
// /deliver and says whether the program accepted it.
#pragma once

#include <string_view>

namespace ambertide::account {

std::string_view sign_in_page();

}  // namespace ambertide::account
