// What a browser sign-in or a refresh of the stored session yields: the four
// members of the live session. The application state keeps it in memory; only
// its stored form (stored_session.h) ever reaches the disk.
#pragma once

#include <string>

namespace ambertide::account {

struct SessionTokens {
  std::string access_token;
  std::string refresh_token;
  std::string user_id;
  std::string email;

  bool operator==(const SessionTokens&) const = default;
};

}  // namespace ambertide::account
