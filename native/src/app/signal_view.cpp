/*
 * Maps a stored signal member by member into its view, adding the kind's label and a sentence
 * built from the kind and the device name.
 */
#include "app/signal_view.h"

namespace ambertide::app {

SignalView signal_view(const store::Signal& signal) {
  // A signal without an id shows 0.
  return {
      .id = signal.id.value_or(0),
      .observed_at = signal.observed_at,
      .kind = signal.kind,
      .kind_label = std::string(store::signal_kind_label(signal.kind)),
      .sentence = store::signal_sentence(signal.kind, signal.device_name),
      .source = signal.source,
      .device_key = signal.device_key,
      .device_name = signal.device_name,
      .category = signal.category,
      .association = signal.association,
      .detail = signal.detail,
  };
}

}  // namespace ambertide::app
