// The running observer as the shell holds it: the two sending ends and the
// thread. Dropping the handle stops the observer and waits for its thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "discovery/local_device.h"
#include "observe/channel.h"
#include "observe/observer_config.h"
#include "observe/observer_event.h"
#include "observe/observer_services.h"
#include "store/observation_store.h"
#include "util/result.h"

namespace ambertide::observe {

inline constexpr char observer_thread_name[] = "ambertide-observe";

class ObserverHandle {
 public:
  ObserverHandle(Sender<ObserverControl> control, Sender<ObserverEvent> wake, std::thread thread,
                 std::int64_t started_at);
  ObserverHandle(ObserverHandle&&) noexcept = default;
  ObserverHandle& operator=(ObserverHandle&& other) noexcept;
  ObserverHandle(const ObserverHandle&) = delete;
  ObserverHandle& operator=(const ObserverHandle&) = delete;
  ~ObserverHandle();

  std::int64_t started_at() const { return started_at_; }

  // Sends the message followed by a Wake; failed sends are ignored.
  void send(ObserverControl message);
  // Sends Stop and waits for the thread; a second call only sends.
  void stop() noexcept;

 private:
  Sender<ObserverControl> control_;
  Sender<ObserverEvent> wake_;
  std::optional<std::thread> thread_;
  std::int64_t started_at_ = 0;
};

// Opens the store (its error returned unchanged) and starts the thread
// "ambertide-observe" with this computer's services.
util::Result<ObserverHandle> spawn_observer(ObserverConfig config,
                                            std::vector<discovery::LocalDevice> initial_devices);
// The same with the given services; those left empty observe nothing.
util::Result<ObserverHandle> spawn_observer(ObserverConfig config,
                                            std::vector<discovery::LocalDevice> initial_devices,
                                            ObserverServices services);

void send_device_list(ObserverHandle& handle, std::vector<discovery::LocalDevice> devices);
void send_user_key(ObserverHandle& handle, std::string key);
void send_reset(ObserverHandle& handle);
void send_stop(ObserverHandle& handle);
// send_stop, then the handle is dropped.
void stop_observer(ObserverHandle handle);

// The thread body: runs the observer until a stop; nothing escapes it.
void observer_thread_main(store::ObservationStore store, ObserverConfig config,
                          ObserverServices services,
                          std::vector<discovery::LocalDevice> initial_devices,
                          Receiver<ObserverControl> control, Sender<ObserverEvent> events,
                          Receiver<ObserverEvent> event_receiver) noexcept;

}  // namespace ambertide::observe
