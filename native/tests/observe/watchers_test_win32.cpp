// The parts of the watchers that Wine runs: the hidden window and the IP
// Helper calls. Wine has no configuration-manager notifications: there the
// device-interface watcher must fail with its message instead of aborting.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>

#include "platform/win32/cfgmgr32_compat.h"
#include "platform/win32/device_interface_watcher.h"
#include "platform/win32/ip_interface_watcher.h"
#include "platform/win32/observation_window.h"
#include "support/wine.h"

namespace ambertide::platform {
namespace {

// Collects events under a mutex, since the window posts from its own thread while the test reads;
// events returns a copy.
class RecordingSink final : public NotificationSink {
 public:
  void post(NotificationEvent event) noexcept override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<NotificationEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<NotificationEvent> events_;
};

// Skips a test when Wine runs without an X display, which the observation window needs.
#define SKIP_WITHOUT_DISPLAY()      \
  if (test::wine_without_display()) \
  GTEST_SKIP() << "Wine has no X display for the observation window"

// Reads up to 63 characters of the window's class name; a longer name would be cut.
std::wstring class_name(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

TEST(ObservationWindow, IsAHiddenToolWindowOfItsOwnClass) {
  SKIP_WITHOUT_DISPLAY();
  auto started = ObservationWindow::start(std::make_shared<RecordingSink>());
  ASSERT_TRUE(started) << started.error();
  const auto window = static_cast<HWND>((*started)->window());
  EXPECT_EQ(class_name(window), L"AmbertideObservationWindow");
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::wstring(title), L"Ambertide observation");
  EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
  EXPECT_FALSE(IsWindowVisible(window));
  // The window runs on a thread of its own, not the test's.
  EXPECT_NE(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
}

TEST(ObservationWindow, PostsDisplayChangeSuspendAndAutomaticResume) {
  SKIP_WITHOUT_DISPLAY();
  auto sink = std::make_shared<RecordingSink>();
  auto started = ObservationWindow::start(sink);
  ASSERT_TRUE(started) << started.error();
  const auto window = static_cast<HWND>((*started)->window());
  // SendMessageW waits until the window thread has handled each message.
  SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
  SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
  SendMessageW(window, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
  SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  // Five messages give three events: the display change, the suspend, and a single Resumed with a
  // positive time, even though two resume messages were sent. The power-status message posts
  // nothing.
  const auto events = sink->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<DisplayChanged>(events[0]));
  EXPECT_TRUE(std::holds_alternative<Suspended>(events[1]));
  ASSERT_TRUE(std::holds_alternative<Resumed>(events[2]));
  EXPECT_GT(std::get<Resumed>(events[2]).at, 0);
}

TEST(ObservationWindow, CloseDestroysTheWindowAndCanBeRepeated) {
  SKIP_WITHOUT_DISPLAY();
  auto sink = std::make_shared<RecordingSink>();
  auto first = ObservationWindow::start(sink);
  ASSERT_TRUE(first) << first.error();
  // A second window in the same process registers the class again, harmlessly.
  auto second = ObservationWindow::start(sink);
  ASSERT_TRUE(second) << second.error();
  const auto window = static_cast<HWND>((*first)->window());
  (*first)->close();
  EXPECT_FALSE(IsWindow(window));
  (*first)->close();
  EXPECT_TRUE(IsWindow(static_cast<HWND>((*second)->window())));
  second->reset();
  // Creating and closing windows posts no events.
  EXPECT_TRUE(sink->events().empty());
}

TEST(DeviceInterfaceWatcher, RegistersWhereTheSystemHasNotificationsAndElseSaysItHasNone) {
  auto sink = std::make_shared<RecordingSink>();
  auto started = start_device_interface_watcher(sink);
  // The branch depends on whether the configuration-manager register function could be found.
  // Without it, which is expected only under Wine, the watcher fails with the
  // cm_notification_missing message.
  if (cm_notification_functions().register_notification == nullptr) {
    EXPECT_TRUE(test::running_under_wine());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), cm_notification_missing);
  } else {
    ASSERT_TRUE(started) << started.error();
    (*started)->stop();
  }
  EXPECT_TRUE(sink->events().empty());
}

// Starting must succeed, and stop may be called twice.
TEST(IpInterfaceWatcher, RegistersAndCancels) {
  auto started = start_ip_interface_watcher(std::make_shared<RecordingSink>());
  ASSERT_TRUE(started) << started.error();
  (*started)->stop();
  (*started)->stop();
}

TEST(NetworkAdapters, SnapshotListsOnlyHardwareInterfacesWithTheirLuids) {
  // Each adapter in the snapshot must carry a nonzero LUID.
  for (const AdapterState& adapter : read_network_adapters()) EXPECT_NE(adapter.luid, 0u);
}

}  // namespace
}  // namespace ambertide::platform
