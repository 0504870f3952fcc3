/*
 * Answers catalog searches for the signed-in user. The session is checked first. A query with
 * fewer than two bytes left after white space is trimmed is answered empty without a request;
 * otherwise the untrimmed query and the optional category go to the backend.
 */
#include "app/catalog_search.h"

#include <utility>

#include "account/backend_client.h"
#include "account/backend_requests.h"
#include "app/session_expiry.h"
#include "app/session_slots.h"

namespace ambertide::app {
namespace {

// The Unicode white space a query may be padded with, as UTF-8 sequences.
constexpr std::string_view white_space[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::size_t leading_space(std::string_view text) {
  for (std::string_view space : white_space)
    if (text.starts_with(space)) return space.size();
  return 0;
}

std::size_t trailing_space(std::string_view text) {
  for (std::string_view space : white_space)
    if (text.ends_with(space)) return space.size();
  return 0;
}

// Each pass strips one matching sequence from an end, until none matches; "  ab  " becomes "ab".
std::string_view trimmed(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

}  // namespace

util::Result<std::vector<account::ProductSuggestion>> suggest_products(
    AppState& state, const account::ServiceConfig& config, const std::string& query,
    const std::optional<std::string>& category) {
  auto session = current_session(state);
  if (!session) return util::fail(std::move(session.error()));
  // Trimming only decides this check: " a " leaves one byte and is answered empty, while "ab " is
  // sent with its blank.
  if (trimmed(query).size() < min_catalog_query_bytes)
    return std::vector<account::ProductSuggestion>{};

  account::BackendClient client(config, session->access_token);
  auto rows = client.fetch_rows<account::ProductSuggestion>(
      account::search_catalog_request(client, query, category), account::action::searching_catalog);
  // A failed search may mean the token was refused, so the session is dropped if it has expired;
  // the error is still returned.
  if (!rows) forget_session_if_expired(state, rows.error(), session->access_token);
  return rows;
}

}  // namespace ambertide::app
