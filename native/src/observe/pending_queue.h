// Notifications held for a short window before they become stored signals:
// repeats of one thing within 2000 ms merge into one signal with a count, and
// a rescan can still improve a queued arrival before it is written.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/association.h"
#include "store/signal.h"

namespace ambertide::observe {

inline constexpr std::int64_t coalescing_window_ms = 2000;
inline constexpr std::int64_t after_resume_mark_ms = 30'000;
inline constexpr std::uint32_t max_repeats = std::numeric_limits<std::uint32_t>::max();

struct PendingSignal {
  std::string key;       // coalescing key; groups entries, never stored
  store::Signal signal;  // as it will be recorded, without an id
  std::int64_t first = 0;
  std::uint32_t repeats = 0;

  bool operator==(const PendingSignal&) const = default;
};

// Oldest insertion first.
struct PendingQueue {
  std::vector<PendingSignal> entries;
  std::int64_t window = coalescing_window_ms;
};

store::Signal build_signal(store::SignalKind kind, std::string_view source, std::int64_t at,
                           const nlohmann::json& detail);

// Marks a signal observed within 30 s after the latest resume.
store::Signal mark_after_resume(store::Signal signal, std::optional<std::int64_t> resume_time);

void coalesce_pending_signal(PendingQueue& queue, std::string_view key, store::Signal signal);

std::optional<std::int64_t> next_pending_deadline(const PendingQueue& queue);

// Releases the entries whose window has passed at `now`, ordered by first time.
std::vector<store::Signal> take_due_signals(PendingQueue& queue, std::int64_t now);
std::vector<store::Signal> release_all_pending(std::vector<PendingSignal> entries);

// The entry's signal, with detail `count` when it stands for several notifications.
store::Signal bump_detail_count(const PendingSignal& entry);

// Gives the newest queued entry of `key` and `kind` a stronger association found
// by a rescan; true when such an entry was found.
bool upgrade_queued_connect(PendingQueue& queue, std::string_view key, store::SignalKind kind,
                            const discovery::AssociationResult& resolution);

// Queues the signal of one device-interface arrival or removal, or ignores it.
void handle_device_notification(bool arrived, std::string_view symbolic_link, std::int64_t at,
                                const discovery::AssociationIndex& index, PendingQueue& queue,
                                std::optional<std::int64_t> resume_time);

}  // namespace ambertide::observe
