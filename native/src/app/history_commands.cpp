/*
 * Serves the Signals view's read commands, opening the observation store anew for each call and
 * passing any failure on as its error text. The summary and the signal list turn their optional
 * period arguments into a start time the same way: an explicit millisecond start wins, else a
 * number of hours back from the store's clock. When neither is given, the summary starts at 0 and
 * the list leaves its start unset. list_signals also fills in its device, kind and limit filters
 * and maps each stored signal to a SignalView for the page.
 */
#include "app/history_commands.h"

#include <utility>

#include "app/signal_view.h"
#include "app/store_access.h"
#include "store/signal.h"
#include "util/saturating.h"

namespace ambertide::app {

std::int64_t hours_before(std::int64_t now, std::uint32_t hours) {
  // Worked example: 24 hours is 24 × 3,600,000 = 86,400,000 ms subtracted from now; both steps use
  // the saturating helpers, so a huge hour count clamps instead of wrapping.
  return util::sat_sub(now, util::sat_mul(static_cast<std::int64_t>(hours), hour_ms));
}

util::Result<store::SignalSummary> observation_summary(std::optional<std::uint32_t> since_hours,
                                                       std::optional<std::int64_t> since_ms) {
  // Zero is the start used when neither argument is given, so the summary covers every stored
  // signal.
  std::int64_t since = 0;
  if (since_ms) {
    since = *since_ms;
  } else if (since_hours) {
    since = hours_before(store::now_ms(), *since_hours);
  }
  auto store = open_observation_store();
  if (!store) return util::fail(store.error());
  return store::summarize_signals_since(*store, since);
}

util::Result<std::vector<store::DeviceSummary>> observation_devices() {
  auto store = open_observation_store();
  if (!store) return util::fail(store.error());
  return store::summarize_devices(*store);
}

util::Result<std::vector<SignalView>> list_signals(std::optional<std::string> device_key,
                                                   std::optional<std::string> kind,
                                                   std::optional<std::uint32_t> since_hours,
                                                   std::optional<std::int64_t> since_ms,
                                                   std::optional<std::uint64_t> limit) {
  auto store = open_observation_store();
  if (!store) return util::fail(store.error());

  store::SignalQuery query;
  // An empty key is left out of the query, so it filters nothing, just like an absent one.
  if (device_key && !device_key->empty()) query.device_key = std::move(device_key);
  if (kind) query.kind = store::parse_signal_kind(*kind);  // an unknown name lists every kind
  if (since_ms) {
    query.since = since_ms;
  } else if (since_hours) {
    query.since = hours_before(store::now_ms(), *since_hours);
  }
  // With no limit argument the query is capped at default_signal_list_limit rows.
  query.limit = limit.value_or(default_signal_list_limit);

  auto signals = store::query_signals(*store, query);
  if (!signals) return util::fail(signals.error());
  std::vector<SignalView> views;
  // One view per stored row, so the vector is sized once up front.
  views.reserve(signals->size());
  for (const store::Signal& signal : *signals) views.push_back(signal_view(signal));
  return views;
}

util::Result<std::vector<store::WatcherLogEntry>> watcher_log(std::optional<std::uint64_t> limit) {
  auto store = open_observation_store();
  if (!store) return util::fail(store.error());
  return store::read_watcher_log(*store, limit.value_or(default_watcher_log_limit));
}

}  // namespace ambertide::app
