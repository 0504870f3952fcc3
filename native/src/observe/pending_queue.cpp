/*
 * Turns device-interface notifications into queued signals and releases them once their coalescing
 * window has passed. handle_device_notification resolves a path against the association index, and
 * coalesce_pending_signal either folds the signal into the newest entry of its key or appends a
 * new entry. A later rescan may raise a queued arrival's association through
 * upgrade_queued_connect. take_due_signals removes the entries whose window, counted from their
 * first notification, has passed; release_all_pending orders them by that first time and adds a
 * count for merged repeats, with time sums and differences saturating.
 */
#include "observe/pending_queue.h"

#include <algorithm>
#include <utility>

#include "util/saturating.h"

namespace ambertide::observe {

namespace {

// Ranks associations so that a merge can tell which one is stronger: exact 2, model 1, none 0. A
// value outside the enumerators ranks as none.
int strength(store::Association association) {
  switch (association) {
    case store::Association::exact:
      return 2;
    case store::Association::model:
      return 1;
    case store::Association::none:
      return 0;
  }
  return 0;
}

// The newest entry with the key, as an index; queue.entries.size() when none.
std::size_t newest_with_key(const PendingQueue& queue, std::string_view key) {
  // Walks from the back, so when two entries share a key the one inserted later is found.
  for (std::size_t i = queue.entries.size(); i > 0; --i) {
    if (queue.entries[i - 1].key == key) return i - 1;
  }
  return queue.entries.size();
}

// A present incoming value replaces the kept one only when its association is stronger or nothing
// is kept yet; with kept "A" and a weaker incoming "B", "A" stays. An absent incoming value never
// clears a kept one.
void merge_field(std::optional<std::string>& kept, const std::optional<std::string>& incoming,
                 bool incoming_stronger) {
  if (!incoming) return;
  if (incoming_stronger || !kept) kept = incoming;
}

}  // namespace

// The signal has no id yet, and its detail passes through sanitize_details before it is set.
store::Signal build_signal(store::SignalKind kind, std::string_view source, std::int64_t at,
                           const nlohmann::json& detail) {
  store::Signal signal;
  signal.observed_at = at;
  signal.kind = kind;
  signal.source = std::string(source);
  signal.detail = store::sanitize_details(detail);
  return signal;
}

// Only a signal observed 0 to 30000 ms after the resume is marked. With a resume at 1000, a signal
// at 25000 (24000 after) gets after_resume and one at 500 does not. A detail that is not an object
// is replaced by an object before the mark is set.
store::Signal mark_after_resume(store::Signal signal, std::optional<std::int64_t> resume_time) {
  if (!resume_time) return signal;
  const std::int64_t since = util::sat_sub(signal.observed_at, *resume_time);
  if (since < 0 || since > after_resume_mark_ms) return signal;
  nlohmann::json detail =
      signal.detail && signal.detail->is_object() ? *signal.detail : nlohmann::json::object();
  detail["after_resume"] = true;
  signal.detail = store::sanitize_details(detail);
  return signal;
}

void coalesce_pending_signal(PendingQueue& queue, std::string_view key, store::Signal signal) {
  // Only the newest entry of the key is considered; if its kind differs, a new entry starts even
  // when an older entry of that kind is still open.
  const std::size_t at = newest_with_key(queue, key);
  if (at < queue.entries.size()) {
    PendingSignal& entry = queue.entries[at];
    // The window runs from the entry's first notification, not its latest. With first 10000 and a
    // 2000 window, a repeat at 11999 merges and one at 12000 starts a new entry.
    if (entry.signal.kind == signal.kind &&
        util::sat_sub(signal.observed_at, entry.first) < queue.window) {
      // Repeats stop at max_repeats instead of wrapping to zero.
      if (entry.repeats < max_repeats) ++entry.repeats;
      const bool stronger = strength(signal.association) > strength(entry.signal.association);
      if (stronger) entry.signal.association = signal.association;
      merge_field(entry.signal.device_key, signal.device_key, stronger);
      merge_field(entry.signal.device_name, signal.device_name, stronger);
      merge_field(entry.signal.category, signal.category, stronger);
      return;
    }
  }
  // first is read before the signal is moved into the entry.
  const std::int64_t first = signal.observed_at;
  queue.entries.push_back({std::string(key), std::move(signal), first, 0});
}

// The earliest first time plus the window is when take_due_signals will next release something; an
// empty queue gives nothing. All entries are scanned because first need not grow with insertion
// order.
std::optional<std::int64_t> next_pending_deadline(const PendingQueue& queue) {
  if (queue.entries.empty()) return std::nullopt;
  std::int64_t earliest = queue.entries.front().first;
  for (const PendingSignal& entry : queue.entries) earliest = std::min(earliest, entry.first);
  return util::sat_add(earliest, queue.window);
}

std::vector<store::Signal> take_due_signals(PendingQueue& queue, std::int64_t now) {
  std::vector<PendingSignal> due;
  std::vector<PendingSignal> rest;
  for (PendingSignal& entry : queue.entries) {
    (util::sat_add(entry.first, queue.window) <= now ? due : rest).push_back(std::move(entry));
  }
  queue.entries = std::move(rest);
  return release_all_pending(std::move(due));
}

std::vector<store::Signal> release_all_pending(std::vector<PendingSignal> entries) {
  // Stable, so entries with equal first times come out in queue order.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const PendingSignal& a, const PendingSignal& b) { return a.first < b.first; });
  std::vector<store::Signal> signals;
  signals.reserve(entries.size());
  for (const PendingSignal& entry : entries) signals.push_back(bump_detail_count(entry));
  return signals;
}

store::Signal bump_detail_count(const PendingSignal& entry) {
  store::Signal signal = entry.signal;
  if (entry.repeats == 0) return signal;
  // An entry with 2 repeats stands for 3 notifications and gets count 3. At max_repeats the count
  // stays max_repeats, since adding one would wrap.
  const std::uint32_t count = entry.repeats == max_repeats ? max_repeats : entry.repeats + 1;
  // A missing or non-object detail is replaced by an object that can hold count.
  if (!signal.detail || !signal.detail->is_object()) signal.detail = nlohmann::json::object();
  (*signal.detail)["count"] = count;
  return signal;
}

bool upgrade_queued_connect(PendingQueue& queue, std::string_view key, store::SignalKind kind,
                            const discovery::AssociationResult& resolution) {
  for (std::size_t i = queue.entries.size(); i > 0; --i) {
    PendingSignal& entry = queue.entries[i - 1];
    // Only the newest entry of this key and kind is examined. The loop returns on it whether or
    // not it is upgraded.
    if (entry.key != key || entry.signal.kind != kind) continue;
    const store::Association held = entry.signal.association;
    // none is always replaced and model only by exact, so an exact entry is left as it is. The
    // device fields are taken from the resolution together with the association.
    const bool upgrade =
        held == store::Association::none ||
        (held == store::Association::model && resolution.association == store::Association::exact);
    if (upgrade) {
      entry.signal.association = resolution.association;
      entry.signal.device_key = resolution.matched_key;
      entry.signal.device_name = resolution.product_name;
      entry.signal.category = resolution.category;
    }
    return true;
  }
  return false;
}

void handle_device_notification(bool arrived, std::string_view symbolic_link, std::int64_t at,
                                const discovery::AssociationIndex& index, PendingQueue& queue,
                                std::optional<std::int64_t> resume_time) {
  const auto device = discovery::parse_interface_path(symbolic_link);
  // Paths that do not parse are dropped, as are buses other than USB and HID devices lacking a
  // vendor or product id.
  if (!device) return;
  const bool usb = device->bus == discovery::BusKind::usb;
  const bool hid_with_ids = device->bus == discovery::BusKind::hid && device->vid && device->pid;
  if (!usb && !hid_with_ids) return;

  const discovery::AssociationResult resolved = discovery::observed_device_key(index, *device);
  nlohmann::json detail = nlohmann::json::object();
  // The candidate count is recorded only for a model match that fits two or more devices.
  if (resolved.association == store::Association::model && resolved.candidate_count >= 2) {
    detail["candidates"] = resolved.candidate_count;
  }
  store::Signal signal = build_signal(
      arrived ? store::SignalKind::device_connected : store::SignalKind::device_disconnected,
      store::source::pnp, at, detail);
  signal.device_key = resolved.matched_key;
  signal.device_name = resolved.product_name;
  signal.category = resolved.category;
  signal.association = resolved.association;
  // The resume mark is applied before queueing. A later repeat that merges into this entry leaves
  // its detail unchanged.
  coalesce_pending_signal(queue, resolved.coalescing_key,
                          mark_after_resume(std::move(signal), resume_time));
}

}  // namespace ambertide::observe
