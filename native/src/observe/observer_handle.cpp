/*
 * Starts the observer on its own thread and hands the caller a move-only handle that owns the
 * control sender, a second sender into the event channel, and the thread. spawn_observer opens the
 * store, fills in missing services, makes the control and event channels, and moves their
 * receiving ends plus the event sender into observer_thread_main. Each control message is followed
 * by a Wake on the event channel, so the thread's event wait ends and its next pass drains the
 * control queue. stop runs from the destructor and from move assignment: it sends Stop and joins
 * the thread, or detaches when it is called on that thread itself.
 */
#include "observe/observer_handle.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "observe/observer_loop.h"
#include "observe/observer_state.h"
#include "observe/system_services.h"
#include "platform/thread_name.h"

namespace ambertide::observe {

namespace {

// The watchers' way into the event channel.
class ChannelSink final : public platform::NotificationSink {
 public:
  explicit ChannelSink(Sender<ObserverEvent> sender) : sender_(std::move(sender)) {}
  // Any exception from the send is swallowed, so nothing escapes into the watcher that posts, and
  // the send's own result is ignored as well.
  void post(ObserverEvent event) noexcept override {
    try {
      (void)sender_.send(std::move(event));
    } catch (...) {
      // Dropped, as a post to an ended observer is.
    }
  }

 private:
  Sender<ObserverEvent> sender_;
};

// Adapts the observer's receiving end of the event channel to EventWait by turning the loop's
// millisecond timeout into a timed receive. It holds a reference, so observer_thread_main keeps
// the receiver in the same frame for as long as this object lives.
class ChannelWait final : public EventWait {
 public:
  explicit ChannelWait(Receiver<ObserverEvent>& receiver) : receiver_(receiver) {}
  Received<ObserverEvent> wait_event(std::int64_t timeout_ms) override {
    return receiver_.receive_for(std::chrono::milliseconds(timeout_ms));
  }

 private:
  Receiver<ObserverEvent>& receiver_;
};

}  // namespace

ObserverHandle::ObserverHandle(Sender<ObserverControl> control, Sender<ObserverEvent> wake,
                               std::thread thread, std::int64_t started_at)
    : control_(std::move(control)),
      wake_(std::move(wake)),
      thread_(std::move(thread)),
      started_at_(started_at) {}

// Stops and joins this handle's own observer before taking over the other's senders and thread.
// The other's thread slot is emptied, so its later stop finds no thread and returns without
// joining.
ObserverHandle& ObserverHandle::operator=(ObserverHandle&& other) noexcept {
  if (this != &other) {
    stop();
    control_ = std::move(other.control_);
    wake_ = std::move(other.wake_);
    thread_ = std::exchange(other.thread_, std::nullopt);
    started_at_ = other.started_at_;
  }
  return *this;
}

ObserverHandle::~ObserverHandle() {
  stop();
}

// Control goes first and Wake second, because the wake only ends the thread's wait, and the
// message must already be queued for the drain that follows.
void ObserverHandle::send(ObserverControl message) {
  (void)control_.send(std::move(message));
  (void)wake_.send(Wake{});
}

void ObserverHandle::stop() noexcept {
  try {
    send(Stop{});
  } catch (...) {
    // The thread still ends once the handle's senders are gone.
  }
  // Taking the thread out first means any later call sends Stop again but skips the join.
  std::optional<std::thread> thread = std::exchange(thread_, std::nullopt);
  if (!thread || !thread->joinable()) return;
  // A handle dropped on the observer thread itself cannot wait for it.
  if (thread->get_id() == std::this_thread::get_id()) {
    // With no join possible, releasing the control sender lets the loop's control receiver report
    // disconnected, which run_loop_pass treats as a stop.
    control_.reset();
    wake_.reset();
    thread->detach();
    return;
  }
  try {
    thread->join();
  } catch (...) {
    // A join that throws is followed by a detach, because the local std::thread would otherwise be
    // destroyed while still joinable, and that calls std::terminate.
    thread->detach();
  }
}

util::Result<ObserverHandle> spawn_observer(ObserverConfig config,
                                            std::vector<discovery::LocalDevice> initial_devices,
                                            ObserverServices services) {
  // A store that fails to open returns its error before any channel or thread exists.
  auto store = store::open_store(config.store_path);
  if (!store) return util::fail(store.error());
  complete_services(services);
  auto [control_tx, control_rx] = make_channel<ObserverControl>();
  auto [event_tx, event_rx] = make_channel<ObserverEvent>();
  // This copy stays in the handle for Wake messages, while the original goes to the thread, where
  // it becomes the watchers' sink.
  Sender<ObserverEvent> wake = event_tx;
  // complete_services may just have supplied the clock, so started_at has to be read after that
  // call.
  const std::int64_t started_at = services.clock->now_ms();
  try {
    // std::thread's constructor throws std::system_error when no thread can be started, and that
    // becomes a failure result here.
    std::thread thread(observer_thread_main, std::move(*store), std::move(config),
                       std::move(services), std::move(initial_devices), std::move(control_rx),
                       std::move(event_tx), std::move(event_rx));
    return ObserverHandle(std::move(control_tx), std::move(wake), std::move(thread), started_at);
  } catch (const std::exception& e) {
    return util::fail(std::string("could not start the observer: ") + e.what());
  }
}

util::Result<ObserverHandle> spawn_observer(ObserverConfig config,
                                            std::vector<discovery::LocalDevice> initial_devices) {
  return spawn_observer(std::move(config), std::move(initial_devices),
                        make_system_observer_services());
}

void send_device_list(ObserverHandle& handle, std::vector<discovery::LocalDevice> devices) {
  handle.send(DeviceList{std::move(devices)});
}

void send_user_key(ObserverHandle& handle, std::string key) {
  handle.send(UserKey{std::move(key)});
}

void send_reset(ObserverHandle& handle) {
  handle.send(Reset{});
}

void send_stop(ObserverHandle& handle) {
  handle.stop();
}

// Because the handle is taken by value, its destructor calls stop again when this function
// returns; that second call only sends.
void stop_observer(ObserverHandle handle) {
  handle.stop();
}

// Owns the store, config, services and both ends of the event channel for the observer's whole
// life. Any exception from building the state or from run_observer is printed to stderr, and then
// the thread ends.
void observer_thread_main(store::ObservationStore store, ObserverConfig config,
                          ObserverServices services,
                          std::vector<discovery::LocalDevice> initial_devices,
                          Receiver<ObserverControl> control, Sender<ObserverEvent> events,
                          Receiver<ObserverEvent> event_receiver) noexcept {
  platform::name_current_thread(observer_thread_name);
  try {
    ObserverState state(std::move(store), std::move(config), std::move(services));
    auto sink = std::make_shared<ChannelSink>(std::move(events));
    ChannelWait wait(event_receiver);
    run_observer(state, initial_devices, std::move(sink), control, wait);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the observer ended: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "the observer ended: unknown failure\n");
  }
}

}  // namespace ambertide::observe
