/*
 * Turns IP Helper interface notifications into platform events. Each notification names an
 * interface, and the callback looks up that interface's full row by LUID. It converts the row into
 * a platform InterfaceRow and posts whatever the decoder yields to the sink held in the context.
 * The same conversion also feeds the one-shot table read. The registration owns the context, so
 * the pointer given to the system stays valid until cancellation returns.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The IP Helper headers need winsock first.
// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include "platform/win32/ip_interface_watcher.h"

#include <string>

#include "platform/watcher_decode.h"
#include "platform/clock.h"
#include "platform/win32/ip_interface_watcher.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {

namespace {

// These checks tie the platform constants used by shared decoding code to the system's values, so
// a mismatch stops the build.
static_assert(IF_TYPE_ETHERNET_CSMACD == platform::if_type_ethernet_csmacd);
static_assert(IF_TYPE_IEEE80211 == platform::if_type_ieee80211);
static_assert(IfOperStatusUp == platform::if_oper_status_up);
static_assert(sizeof(MIB_IF_ROW2::Alias) / sizeof(wchar_t) == platform::if_alias_max_units);

platform::InterfaceRow interface_row(const MIB_IF_ROW2& row) {
  platform::InterfaceRow out;
  out.luid = row.InterfaceLuid.Value;
  out.if_type = row.Type;
  out.hardware_interface = row.InterfaceAndOperStatusFlags.HardwareInterface != 0;
  out.oper_status = static_cast<std::uint32_t>(row.OperStatus);
  // Passes the array's full capacity, which the static_assert above ties to if_alias_max_units.
  out.alias = to_u16(row.Alias, platform::if_alias_max_units);
  return out;
}

// Runs on a system thread: nothing may escape into the operating system. The
// notification type is not looked at: the observer decides what changed.
VOID NETIOAPI_API_ on_ip_interface_change(PVOID context, PMIB_IPINTERFACE_ROW row,
                                          MIB_NOTIFICATION_TYPE /*type*/) {
  try {
    if (context == nullptr || row == nullptr) return;
    MIB_IF_ROW2 entry{};
    entry.InterfaceLuid = row->InterfaceLuid;
    if (GetIfEntry2(&entry) != NO_ERROR) return;  // a removed interface ends here
    if (auto event = platform::decode_interface_row(interface_row(entry), system_now_ms())) {
      static_cast<SinkContext*>(context)->sink->post(std::move(*event));
    }
  } catch (...) {
  }
}

void cancel_ip_interface_change(void* handle) {
  // Serves as the registration's Unregister function. The handle is the one
  // NotifyIpInterfaceChange filled in.
  CancelMibChangeNotify2(static_cast<HANDLE>(handle));
}

struct MibTableFree {
  void operator()(MIB_IF_TABLE2* table) const { FreeMibTable(table); }
};

}  // namespace

util::Result<std::unique_ptr<NotificationRegistration>> start_ip_interface_watcher(
    std::shared_ptr<NotificationSink> sink) {
  auto context = std::make_unique<SinkContext>(SinkContext{std::move(sink)});
  HANDLE handle = nullptr;
  const NETIO_STATUS result =
      NotifyIpInterfaceChange(AF_UNSPEC, on_ip_interface_change, context.get(), FALSE, &handle);
  if (result != NO_ERROR) {
    return util::fail("NotifyIpInterfaceChange failed: " + std::to_string(result));
  }
  // On success the context moves into the registration. On failure the unique_ptr frees it when
  // this returns.
  return std::make_unique<NotificationRegistration>(handle, std::move(context),
                                                    cancel_ip_interface_change);
}

std::vector<AdapterState> read_network_adapters() {
  std::vector<AdapterState> adapters;
  try {
    MIB_IF_TABLE2* raw = nullptr;
    if (GetIfTable2(&raw) != NO_ERROR || raw == nullptr) return adapters;
    // FreeMibTable runs on every path out, including an exception thrown inside the loop.
    const std::unique_ptr<MIB_IF_TABLE2, MibTableFree> table(raw);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      if (auto state = platform::adapter_state(interface_row(table->Table[i]))) {
        adapters.push_back(*state);
      }
    }
  } catch (...) {
  }
  // If something throws part way, the adapters collected so far are still returned.
  return adapters;
}

}  // namespace ambertide::platform
