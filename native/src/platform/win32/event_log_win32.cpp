/*
 * Reads the System channel through the Windows event log API. query_system runs an XPath query
 * over the channel, newest events first, and wraps the query handle in a cursor. Each next() call
 * pulls up to max_events handles and renders each one to XML. EvtHandle owns every query and event
 * handle, so all of them are closed when their owner goes away.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winevt.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/event_log.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {

namespace {

// Checks that the combined query flags have the value this code was written against.
static_assert((EvtQueryChannelPath | EvtQueryReverseDirection) == 513);

// Owns one EVT_HANDLE; errors of EvtClose are ignored.
class EvtHandle {
 public:
  explicit EvtHandle(EVT_HANDLE handle = nullptr) : handle_(handle) {}
  ~EvtHandle() {
    if (handle_ != nullptr) EvtClose(handle_);
  }
  // A moved-from handle holds null, so its destructor does not close the handle a second time.
  // Move assignment is deleted.
  EvtHandle(EvtHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  EvtHandle& operator=(EvtHandle&&) = delete;
  EvtHandle(const EvtHandle&) = delete;

  EVT_HANDLE get() const { return handle_; }

 private:
  EVT_HANDLE handle_;
};

// The event as XML: first asked for its size in bytes, then rendered into
// size / 2 + 1 UTF-16 units.
std::optional<std::string> render_xml(const EvtHandle& event) {
  DWORD used = 0;
  DWORD property_count = 0;
  // The first call has no buffer. Any outcome other than failing with ERROR_INSUFFICIENT_BUFFER,
  // including an unexpected success, yields nothing.
  if (EvtRender(nullptr, event.get(), EvtRenderEventXml, 0, nullptr, &used, &property_count) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return std::nullopt;
  }
  // Example: used = 200 bytes gives 101 units, which is 202 bytes, one unit more than the reported
  // size.
  std::vector<wchar_t> buffer(used / 2 + 1, L'\0');
  const auto buffer_bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (!EvtRender(nullptr, event.get(), EvtRenderEventXml, buffer_bytes, buffer.data(), &used,
                 &property_count)) {
    return std::nullopt;
  }
  // The length is the second call's byte count halved, capped at the buffer size. With used = 200
  // again, that is 100 units.
  return from_wide(buffer.data(), std::min<std::size_t>(buffer.size(), used / 2));
}

class SystemEventCursor final : public EventLogCursor {
 public:
  explicit SystemEventCursor(EvtHandle query) : query_(std::move(query)) {}

  std::vector<std::optional<std::string>> next(std::uint32_t max_events,
                                               std::uint32_t timeout_ms) override {
    std::vector<std::optional<std::string>> batch;
    // Handles that EvtNext may fill. Each one is moved into an EvtHandle right after the call so
    // that all of them get closed.
    std::vector<EVT_HANDLE> raw(max_events, nullptr);
    std::vector<EvtHandle> events;
    events.reserve(max_events);  // nothing may throw between EvtNext and taking ownership
    DWORD returned = 0;
    // With max_events at 0, EvtNext is never called and the batch is empty.
    if (max_events == 0 ||
        !EvtNext(query_.get(), max_events, raw.data(), timeout_ms, 0, &returned)) {
      return batch;  // no more items, a time-out or a failure
    }
    // The returned count is also capped at max_events, so raw is never read past its end.
    for (DWORD i = 0; i < returned && i < max_events; ++i) events.emplace_back(raw[i]);
    // One entry per event, in the order returned. An event whose XML could not be rendered keeps
    // its place as an empty optional.
    for (const EvtHandle& event : events) batch.push_back(render_xml(event));
    return batch;
  }

 private:
  EvtHandle query_;
};

class SystemEventLog final : public EventLog {
 public:
  util::Result<std::unique_ptr<EventLogCursor>> query_system(const SystemLogQuery& query) override {
    const std::wstring xpath = to_wide(query.xpath);
    EvtHandle handle(EvtQuery(nullptr, L"System", xpath.c_str(),
                              EvtQueryChannelPath | EvtQueryReverseDirection));
    if (handle.get() == nullptr) return util::fail(last_error_message());
    return std::make_unique<SystemEventCursor>(std::move(handle));
  }
};

}  // namespace

std::unique_ptr<EventLog> make_system_event_log() {
  return std::make_unique<SystemEventLog>();
}

}  // namespace ambertide::platform
