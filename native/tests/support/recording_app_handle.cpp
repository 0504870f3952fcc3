/*
 * Records what the code asks of the shell. `RecordingTrayIcon` keeps menu items by id and the
 * tooltip, and logs each setter call as text before checking its fail flag. `RecordingAppHandle`
 * logs emits, exit codes and the last tray it made. Depending on its mode, `post_to_main` runs a
 * task at once on the calling thread or queues it for `run_posted`. Shared state is read and
 * written under each object's mutex.
 */
#include "support/recording_app_handle.h"

namespace ambertide::test {

// Items without an id are left out; for a repeated id, the last item wins.
RecordingTrayIcon::RecordingTrayIcon(platform::TraySpec spec) : tooltip_(std::move(spec.tooltip)) {
  for (auto& item : spec.menu) {
    if (!item.id.empty()) items_[item.id] = item;
  }
}

util::Status RecordingTrayIcon::set_item_text(std::string_view item_id, std::string_view text) {
  std::lock_guard lock(mutex_);
  calls_.push_back("text " + std::string(item_id) + "=" + std::string(text));
  // A failed call is logged but changes nothing.
  if (failing_) return util::fail("tray call failed");
  // An unknown id gets a new entry, with its other fields left at their defaults.
  auto& item = items_[std::string(item_id)];
  item.id = item_id;
  item.text = text;
  return {};
}

util::Status RecordingTrayIcon::set_item_enabled(std::string_view item_id, bool enabled) {
  std::lock_guard lock(mutex_);
  calls_.push_back("enabled " + std::string(item_id) + "=" + (enabled ? "1" : "0"));
  if (failing_) return util::fail("tray call failed");
  auto& item = items_[std::string(item_id)];
  item.id = item_id;
  item.enabled = enabled;
  return {};
}

util::Status RecordingTrayIcon::set_tooltip(std::string_view text) {
  std::lock_guard lock(mutex_);
  calls_.push_back("tooltip " + std::string(text));
  if (failing_) return util::fail("tray call failed");
  tooltip_ = text;
  return {};
}

std::string RecordingTrayIcon::item_text(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(id);
  return it == items_.end() ? std::string() : it->second.text;
}

bool RecordingTrayIcon::item_enabled(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(id);
  // An unknown id reads as disabled.
  return it != items_.end() && it->second.enabled;
}

std::string RecordingTrayIcon::tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

std::vector<std::string> RecordingTrayIcon::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

util::Status RecordingAppHandle::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  emitted_.push_back({std::string(event), std::move(payload_json)});
  // The event is recorded even when the emit reports failure.
  if (failing_emits_) return util::fail("emit failed");
  return {};
}

util::Status RecordingAppHandle::post_to_main(std::function<void()> task) {
  // A failed post neither runs nor queues the task. In `run_at_once` mode the task runs on the
  // caller's thread, outside the lock.
  if (failing_posts_) return util::fail("post failed");
  if (posting_ == Posting::run_at_once) {
    task();
    return {};
  }
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  return {};
}

void RecordingAppHandle::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_codes_.push_back(code);
}

util::Result<std::shared_ptr<platform::TrayIcon>> RecordingAppHandle::create_tray(
    platform::TraySpec spec) {
  auto icon = std::make_shared<RecordingTrayIcon>(std::move(spec));
  std::lock_guard lock(mutex_);
  // Each call replaces the kept icon; earlier icons live on only through their callers.
  tray_ = icon;
  return std::shared_ptr<platform::TrayIcon>(icon);
}

std::size_t RecordingAppHandle::run_posted() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    // The queue is swapped out under the lock and run without it, so tasks may post again. Those
    // new tasks wait for the next `run_posted` and are not counted in this one.
    tasks.swap(queue_);
  }
  for (auto& task : tasks) task();
  return tasks.size();
}

std::size_t RecordingAppHandle::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::vector<EmittedEvent> RecordingAppHandle::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

std::vector<int> RecordingAppHandle::exit_codes() const {
  std::lock_guard lock(mutex_);
  return exit_codes_;
}

std::shared_ptr<RecordingTrayIcon> RecordingAppHandle::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

}  // namespace ambertide::test
