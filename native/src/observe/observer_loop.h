// The observer's life on its thread: the start sequence, loop passes (wait,
// control drain, at most one event, due checks) and the orderly stop. The
// clock and the event wait are injected, so tests drive a pass at a time on
// a scripted timeline; the real thread runs the same code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "discovery/local_device.h"
#include "observe/channel.h"
#include "observe/observer_config.h"
#include "observe/observer_event.h"
#include "observe/observer_state.h"
#include "platform/notification_sink.h"

namespace ambertide::observe {

// Waits up to the given time for one event of the event channel.
class EventWait {
 public:
  virtual ~EventWait() = default;
  virtual Received<ObserverEvent> wait_event(std::int64_t timeout_ms) = 0;
};

enum class PassOutcome : std::uint8_t { go_on, stop };

// The sink is handed to the watchers and not kept.
void start_observer(ObserverState& state, const std::vector<discovery::LocalDevice>& initial,
                    std::shared_ptr<platform::NotificationSink> sink);

// How long this pass may wait for an event at `now` (10 to 60 000 ms).
std::int64_t pass_wait(const ObserverState& state, std::int64_t now);

PassOutcome handle_control(ObserverState& state, ObserverControl message);
void handle_event(ObserverState& state, const ObserverEvent& event);
void run_due_checks(ObserverState& state);
void stop_path(ObserverState& state);

PassOutcome run_loop_pass(ObserverState& state, Receiver<ObserverControl>& control,
                          EventWait& events);

// Start, passes until a stop, then the stop path.
void run_observer(ObserverState& state, const std::vector<discovery::LocalDevice>& initial,
                  std::shared_ptr<platform::NotificationSink> sink,
                  Receiver<ObserverControl>& control, EventWait& events);

}  // namespace ambertide::observe
