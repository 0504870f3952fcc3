// Builds stored signals for the clustering and rule tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "store/signal.h"
#include "suggest/cluster.h"

namespace ambertide::suggest::testing {

using store::Association;
using store::Signal;
using store::SignalKind;

// The device key used by default in device_signal and cluster_of, and expected back in built
// candidates.
inline constexpr char default_key[] = "046D:C52B";

// Sets the id by hand, since no store assigns ids in the rule tests.
inline Signal device_signal(std::int64_t id, std::int64_t at, SignalKind kind,
                            std::string key = default_key,
                            Association association = Association::exact) {
  Signal s;
  s.id = id;
  s.observed_at = at;
  s.kind = kind;
  s.source = "pnp";
  s.device_key = std::move(key);
  s.association = association;
  return s;
}

// Has no device key; association is left at its default.
inline Signal system_signal(std::int64_t id, std::int64_t at, SignalKind kind) {
  Signal s;
  s.id = id;
  s.observed_at = at;
  s.kind = kind;
  s.source = "ruveriduz";
  return s;
}

// A display configuration change whose JSON detail holds the mode; its source is changed from
// "pnp" to "display".
inline Signal mode_change(std::int64_t id, std::int64_t at, nlohmann::json detail,
                          std::string key = "MONITOR\\DEL4321#0123456789ab") {
  Signal s = device_signal(id, at, SignalKind::display_configuration_changed, std::move(key));
  s.source = "display";
  s.detail = std::move(detail);
  return s;
}

using Events = std::vector<std::pair<std::int64_t, SignalKind>>;

// A cluster of one device's signals given as (time, kind), ids 1, 2, ... in list order.
inline Cluster cluster_of(const Events& events, std::string key = default_key) {
  Cluster c;
  c.device_key = key;
  std::int64_t id = 0;
  for (const auto& [at, kind] : events) c.members.push_back(device_signal(++id, at, kind, key));
  // first_at and last_at are the smallest and largest times, so events need not be in time order;
  // an empty list gives 0 for both.
  c.first_at = c.members.empty() ? 0 : c.members.front().observed_at;
  c.last_at = c.first_at;
  for (const auto& m : c.members) {
    c.first_at = std::min(c.first_at, m.observed_at);
    c.last_at = std::max(c.last_at, m.observed_at);
  }
  return c;
}

// Disconnect/connect pairs given as (disconnect time, connect time).
inline Events reconnects(std::initializer_list<std::pair<std::int64_t, std::int64_t>> pairs) {
  // Each pair becomes a disconnect followed by a connect, in the order given.
  Events out;
  for (const auto& [gone, back] : pairs) {
    out.emplace_back(gone, SignalKind::device_disconnected);
    out.emplace_back(back, SignalKind::device_connected);
  }
  return out;
}

}  // namespace ambertide::suggest::testing
