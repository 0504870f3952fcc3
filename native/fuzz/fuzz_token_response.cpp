// The token refresh answer: accepted only as one object whose `user` is an
// object or null, and what is read, written back, reads as the same answer.
#include <cstdint>
#include <string_view>

#include "account/raw_json.h"
#include "account/token_response.h"
#include "fuzz_check.h"
#include "util/json.h"

using namespace ambertide;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto answer = account::parse_token_response(body);
  if (!answer) return 0;
  const auto raw = account::parse_raw_json(body);
  FUZZ_CHECK(raw && raw->is_object());
  for (const auto& member : raw->members) {
    if (member.key == "user") FUZZ_CHECK(member.value.is_null() || member.value.is_object());
  }

  util::OrderedJson written = {{"access_token", answer->access_token},
                               {"refresh_token", answer->refresh_token},
                               {"user", nullptr}};
  if (answer->user) {
    written["user"] = {{"id", answer->user->id}, {"email", nullptr}};
    if (answer->user->email) written["user"]["email"] = *answer->user->email;
  }
  const auto again = account::parse_token_response(util::dump_json(written));
  FUZZ_CHECK(again && *again == *answer);
  return 0;
}
