/*
 * Registers with the configuration manager for arrivals and removals of every device-interface
 * class and turns each notification into an event posted to a sink. The register and unregister
 * functions are looked up once from cfgmgr32.dll on first use. start_device_interface_watcher
 * fails when either function is missing. Otherwise it passes a heap SinkContext as the callback
 * context and wraps the handle, the context and the unregister function in a
 * NotificationRegistration. The system calls on_device_interface_change on its own thread, which
 * hands the raw bytes and the current time to the portable decoder and posts whatever that decoder
 * returns.
 */
#include "platform/win32/device_interface_watcher.h"

#include <cstddef>
#include <cstring>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/watcher_decode.h"
#include "platform/win32/cfgmgr32_compat.h"

namespace ambertide::platform {

namespace {

// These checks tie the portable decoder's constants to the system headers: the filter size, the
// offset where the symbolic link starts, and the two action values. If the headers and the decoder
// ever disagree, the build stops instead of misreading event bytes.
static_assert(sizeof(CM_NOTIFY_FILTER) == 416);
static_assert(offsetof(CM_NOTIFY_EVENT_DATA, u.DeviceInterface.SymbolicLink) ==
              platform::cm_notify_event_head_bytes);
static_assert(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL ==
              platform::cm_notify_action_interface_arrival);
static_assert(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL ==
              platform::cm_notify_action_interface_removal);

// Runs on a system thread: nothing may escape into the operating system.
DWORD CALLBACK on_device_interface_change(HCMNOTIFICATION /*notification*/, PVOID context,
                                          CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA event_data,
                                          DWORD data_size) {
  try {
    // A null context or null event data is ignored rather than dereferenced. The callback still
    // reports success.
    if (context == nullptr || event_data == nullptr) return ERROR_SUCCESS;
    // The span covers exactly data_size bytes as the system reported them, so the decoder can
    // bound every read by the span's size.
    const std::span<const std::byte> data(reinterpret_cast<const std::byte*>(event_data),
                                          data_size);
    // The decoder may return nothing, for example for an action other than interface arrival or
    // removal. In that case nothing is posted.
    auto event = platform::decode_device_interface_notification(static_cast<std::uint32_t>(action),
                                                                data, system_now_ms());
    if (event) static_cast<SinkContext*>(context)->sink->post(std::move(*event));
  } catch (...) {
  }
  // Every path returns ERROR_SUCCESS, including one where post or the decoder threw.
  return ERROR_SUCCESS;
}

void unregister_device_interfaces(void* handle) {
  // Only called for a registration, which needs both functions.
  cm_notification_functions().unregister_notification(static_cast<HCMNOTIFICATION>(handle));
}

// The library is searched for only in System32. If it cannot be loaded, both function pointers
// stay null. A function that is absent from a loaded library also comes back null from
// GetProcAddress.
CmNotificationFunctions look_up_cm_notification_functions() {
  // Kept loaded for the process's life: registrations call into it until they end.
  HMODULE module = LoadLibraryExW(L"cfgmgr32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return {};
  return {reinterpret_cast<CmRegisterNotification>(
              reinterpret_cast<void*>(GetProcAddress(module, "CM_Register_Notification"))),
          reinterpret_cast<CmUnregisterNotification>(
              reinterpret_cast<void*>(GetProcAddress(module, "CM_Unregister_Notification")))};
}

}  // namespace

// The function-local static is initialised once, even with concurrent first callers. Every later
// call returns the same looked-up pair without loading the library again.
const CmNotificationFunctions& cm_notification_functions() {
  static const CmNotificationFunctions functions = look_up_cm_notification_functions();
  return functions;
}

util::Result<std::unique_ptr<NotificationRegistration>> start_device_interface_watcher(
    std::shared_ptr<NotificationSink> sink) {
  const auto& cm = cm_notification_functions();
  // Both functions are required: one starts the registration and the other is used by
  // unregister_device_interfaces when it ends.
  if (cm.register_notification == nullptr || cm.unregister_notification == nullptr) {
    return util::fail(std::string(cm_notification_missing));
  }
  // The context is heap-allocated so that its address stays fixed after it is moved into the
  // returned registration. The system passes this address back to every callback.
  auto context = std::make_unique<SinkContext>(SinkContext{std::move(sink)});
  // Empty braces zero only the union's first member; the system sees all 416 bytes.
  CM_NOTIFY_FILTER filter;
  std::memset(&filter, 0, sizeof filter);
  filter.cbSize = sizeof filter;
  // Flags and FilterType together ask for every device-interface class, so no class GUID is set in
  // the zeroed union.
  filter.Flags = CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES;
  filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
  HCMNOTIFICATION handle = nullptr;
  const CONFIGRET result =
      cm.register_notification(&filter, context.get(), on_device_interface_change, &handle);
  // On failure, context is destroyed when this function returns. No registration holds its address
  // at that point. The error text carries the CONFIGRET value in decimal.
  if (result != CR_SUCCESS) {
    return util::fail("CM_Register_Notification failed: CR " + std::to_string(result));
  }
  return std::make_unique<NotificationRegistration>(handle, std::move(context),
                                                    unregister_device_interfaces);
}

}  // namespace ambertide::platform
