// An application handle for tests: records what the code asked of the shell.
// Posted tasks run at once or wait in a queue until run_posted(), so a test
// can check that nothing touched the tray before the main thread ran.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_handle.h"

namespace ambertide::test {

struct EmittedEvent {
  std::string name;
  std::string payload;
  bool operator==(const EmittedEvent&) const = default;
};

class RecordingTrayIcon final : public platform::TrayIcon {
 public:
  explicit RecordingTrayIcon(platform::TraySpec spec);

  util::Status set_item_text(std::string_view item_id, std::string_view text) override;
  util::Status set_item_enabled(std::string_view item_id, bool enabled) override;
  util::Status set_tooltip(std::string_view text) override;

  std::string item_text(const std::string& id) const;
  bool item_enabled(const std::string& id) const;
  std::string tooltip() const;
  // Every call in order, such as "text status=...", "enabled suggestions=0", "tooltip ...".
  std::vector<std::string> calls() const;
  // Makes every later call fail (and still be recorded).
  void fail_calls(bool fail) { failing_ = fail; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, platform::TrayMenuItem, std::less<>> items_;
  std::string tooltip_;
  std::vector<std::string> calls_;
  std::atomic<bool> failing_{false};
};

class RecordingAppHandle final : public platform::AppHandle {
 public:
  enum class Posting { run_at_once, queue };
  explicit RecordingAppHandle(Posting posting = Posting::queue) : posting_(posting) {}

  util::Status emit(std::string_view event, std::string payload_json) override;
  util::Status post_to_main(std::function<void()> task) override;
  void show_main_window() override { ++shown_; }
  void hide_main_window() override { ++hidden_; }
  void request_exit(int code) override;
  util::Result<std::shared_ptr<platform::TrayIcon>> create_tray(platform::TraySpec spec) override;

  // Runs the queued tasks in order, as the main thread would; returns how many.
  std::size_t run_posted();
  std::size_t queued() const;
  std::vector<EmittedEvent> emitted() const;

  int shown() const { return shown_; }
  int hidden() const { return hidden_; }
  std::vector<int> exit_codes() const;
  // The icon of the last create_tray, if any.
  std::shared_ptr<RecordingTrayIcon> tray() const;

  void fail_emits(bool fail) { failing_emits_ = fail; }
  void fail_posts(bool fail) { failing_posts_ = fail; }

 private:
  const Posting posting_;
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> emitted_;
  std::vector<std::function<void()>> queue_;
  std::vector<int> exit_codes_;
  std::shared_ptr<RecordingTrayIcon> tray_;
  std::atomic<int> shown_{0};
  std::atomic<int> hidden_{0};
  std::atomic<bool> failing_emits_{false};
  std::atomic<bool> failing_posts_{false};
};

}  // namespace ambertide::test
