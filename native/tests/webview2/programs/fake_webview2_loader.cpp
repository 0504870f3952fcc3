// A stand-in WebView2Loader.dll: one environment, controller and view whose
// methods record what the host asks, and whose completions arrive later through
// the message loop, as the runtime's do. The vtables are laid out by slot number
// (IUnknown's three first) so that a host calling the wrong slot fails here.
#include <windows.h>

#include <array>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <utility>

#include "platform/win32/webview2/webview2_api.h"
#include "webview2/fake_webview2.h"

namespace {

using namespace ambertide::platform::win32::webview2;

// The single record that every fake method writes to and that fake_webview2_reset hands to the
// test.
FakeWebView2 state;

// The common head of every object: its vtable and a reference count. The
// objects are static and never freed.
struct Object {
  // The vtable comes first, so a pointer to any of these objects can be passed wherever a COM
  // interface pointer is expected.
  void* const* vtable;
  ULONG references;
};

// Answers this same object for any IID and counts a reference. A host asking for any interface
// therefore gets the object it already holds.
HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID, void** out) {
  *out = self;
  ++self->references;
  return S_OK;
}
ULONG STDMETHODCALLTYPE add_ref(Object* self) {
  return ++self->references;
}
// Never frees anything; the returned count is what drop_handler uses to detect leaks.
ULONG STDMETHODCALLTYPE release(Object* self) {
  return --self->references;
}
HRESULT STDMETHODCALLTYPE not_used() {
  return E_NOTIMPL;
}

// Every slot starts as not_used, slots 0–2 are IUnknown, and then the listed slots are set. For
// example, settings gets 21 slots with put_web_messages at 6.
template <std::size_t Size>
std::array<void*, Size> vtable(std::initializer_list<std::pair<std::size_t, void*>> methods) {
  std::array<void*, Size> table;
  table.fill(reinterpret_cast<void*>(&not_used));
  table[0] = reinterpret_cast<void*>(&query_interface);
  table[1] = reinterpret_cast<void*>(&add_ref);
  table[2] = reinterpret_cast<void*>(&release);
  for (const auto& [slot, method] : methods) table[slot] = method;
  return table;
}

template <typename F>
void* slot(F* function) {
  return reinterpret_cast<void*>(function);
}

// Copies the text, NUL included, into CoTaskMemAlloc memory, which the receiving caller frees with
// CoTaskMemFree. For "ab" that is 3 × sizeof(wchar_t) bytes.
LPWSTR co_text(const wchar_t* text) {
  const std::size_t size = (std::wcslen(text) + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(size));
  std::memcpy(copy, text, size);
  return copy;
}

// A handler the fake holds goes back to the host; it must then be the last reference.
void drop_handler(IUnknown* handler) {
  // Releases the fake's reference. A nonzero count left over means the host still holds the
  // handler.
  if (handler->Release() != 0) ++state.handlers_leaked;
}

// --- settings -------------------------------------------------------------
Object settings;
// The BOOL is stored as an int, so the -1 set by reset shows that the host never put a value.
HRESULT STDMETHODCALLTYPE put_web_messages(Object*, BOOL on) {
  state.web_messages = on;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_status_bar(Object*, BOOL on) {
  state.status_bar = on;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_dev_tools(Object*, BOOL on) {
  state.dev_tools = on;
  return S_OK;
}
const auto settings_vtable = vtable<21>(
    {{6, slot(put_web_messages)}, {10, slot(put_status_bar)}, {12, slot(put_dev_tools)}});

// --- the view -------------------------------------------------------------
enum Event { navigation_starting, process_failed, web_message, new_window, web_resource, events };
// At most one handler per event kind, indexed by Event; `events` is the count of kinds.
IUnknown* registered[events] = {};

Object view;
HRESULT STDMETHODCALLTYPE get_settings(Object*, Object** out) {
  settings.references++;
  *out = &settings;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_source(Object*, LPWSTR* uri) {
  *uri = co_text(state.navigated);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigate(Object*, LPCWSTR uri) {
  // At most 255 characters are copied. The last element of the 256-element buffer is zeroed by
  // reset and never written, so the text stays terminated.
  std::wcsncpy(state.navigated, uri, 255);
  return S_OK;
}
template <Event event>
HRESULT STDMETHODCALLTYPE add_event(Object*, IUnknown* handler, EventRegistrationToken* token) {
  // A second registration without a removal is refused.
  if (registered[event] != nullptr) return E_UNEXPECTED;
  handler->AddRef();
  registered[event] = handler;
  // The token encodes the event, for example web_message (2) gives 102. remove_event accepts only
  // that token for that event.
  token->value = event + 100;
  ++state.subscriptions;
  return S_OK;
}
template <Event event>
HRESULT STDMETHODCALLTYPE remove_event(Object*, EventRegistrationToken token) {
  if (token.value != event + 100 || registered[event] == nullptr) return E_INVALIDARG;
  drop_handler(registered[event]);
  registered[event] = nullptr;
  --state.subscriptions;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_script(Object*, LPCWSTR script, IUnknown* handler) {
  // A completion handler is refused with E_UNEXPECTED; the fake records only the script text, up
  // to 16383 characters.
  if (handler != nullptr) return E_UNEXPECTED;
  ++state.scripts_added;
  std::wcsncpy(state.bridge_script, script, 16383);
  return S_OK;
}
// Counts the call but never invokes the given handler.
HRESULT STDMETHODCALLTYPE execute_script(Object*, LPCWSTR, IUnknown*) {
  ++state.scripts_run;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE reload(Object*) {
  ++state.reloads;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_filter(Object*, LPCWSTR uri, int context) {
  // Only resource context 0 is accepted.
  if (context != 0) return E_INVALIDARG;
  std::wcsncpy(state.filter, uri, 255);
  return S_OK;
}
const auto view_vtable = vtable<61>({
    {3, slot(get_settings)},
    {4, slot(get_source)},
    {5, slot(navigate)},
    {7, slot(add_event<navigation_starting>)},
    {8, slot(remove_event<navigation_starting>)},
    {25, slot(add_event<process_failed>)},
    {26, slot(remove_event<process_failed>)},
    {27, slot(add_script)},
    {29, slot(execute_script)},
    {31, slot(reload)},
    {34, slot(add_event<web_message>)},
    {35, slot(remove_event<web_message>)},
    {44, slot(add_event<new_window>)},
    {45, slot(remove_event<new_window>)},
    {55, slot(add_event<web_resource>)},
    {56, slot(remove_event<web_resource>)},
    {57, slot(add_filter)},
});

// --- the controller -------------------------------------------------------
Object controller;
HRESULT STDMETHODCALLTYPE put_visible(Object*, BOOL visible) {
  state.visible = visible;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_bounds(Object*, RECT bounds) {
  state.bounds = bounds;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE move_focus(Object*, int reason) {
  // Only reason 0 counts as a focus move.
  if (reason == 0) ++state.focus_moves;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE close(Object*) {
  ++state.closes;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_view(Object*, Object** out) {
  view.references++;
  *out = &view;
  return S_OK;
}
const auto controller_vtable = vtable<26>({{4, slot(put_visible)},
                                           {6, slot(put_bounds)},
                                           {12, slot(move_focus)},
                                           {24, slot(close)},
                                           {25, slot(get_view)}});

// --- web resources --------------------------------------------------------
struct Response {
  Object object;
  int status;
};
Response response;
// Records the status and up to 1023 characters of the headers, ignoring the stream and the reason.
// It always returns the one static response with an added reference.
HRESULT STDMETHODCALLTYPE create_response(Object*, IStream*, int status, LPCWSTR, LPCWSTR headers,
                                          Object** out) {
  response.status = status;
  std::wcsncpy(state.response_headers, headers, 1023);
  response.object.references++;
  *out = &response.object;
  return S_OK;
}

struct Request {
  Object object;
  // Borrowed from the caller of fake_webview2_request and valid only during that call.
  const wchar_t* uri;
};
HRESULT STDMETHODCALLTYPE get_uri(Request* self, LPWSTR* uri) {
  *uri = co_text(self->uri);
  return S_OK;
}
const auto request_vtable = vtable<10>({{3, slot(get_uri)}});

struct ResourceArgs {
  Object object;
  Request* request;
  int status;
};
HRESULT STDMETHODCALLTYPE get_request(ResourceArgs* self, Request** out) {
  self->request->object.references++;
  *out = self->request;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_response(ResourceArgs* self, Response* given) {
  // fake_webview2_request answers this status, so it reports whatever response the host put, or 0
  // if none was put.
  self->status = given->status;
  return S_OK;
}
const auto resource_args_vtable = vtable<8>({{3, slot(get_request)}, {5, slot(put_response)}});

struct FailureArgs {
  Object object;
  int kind;
};
HRESULT STDMETHODCALLTYPE get_kind(FailureArgs* self, int* kind) {
  *kind = self->kind;
  return S_OK;
}
const auto failure_args_vtable = vtable<4>({{3, slot(get_kind)}});

// The arguments of a navigation, a new window or a web message.
struct PageArgs {
  Object object;
  const wchar_t* uri;
  const wchar_t* text;
  BOOL refused;
};
HRESULT STDMETHODCALLTYPE get_page_uri(PageArgs* self, LPWSTR* uri) {
  *uri = co_text(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_text(PageArgs* self, LPWSTR* text) {
  *text = co_text(self->text);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_refused(PageArgs* self, BOOL refused) {
  self->refused = refused;
  return S_OK;
}
// Refusal is taken at slot 8 for navigation args and at slot 6 for new-window args.
const auto navigation_args_vtable = vtable<10>({{3, slot(get_page_uri)}, {8, slot(put_refused)}});
const auto new_window_args_vtable = vtable<11>({{3, slot(get_page_uri)}, {6, slot(put_refused)}});
// A message's source comes from slot 3 and its text from slot 5.
const auto message_args_vtable = vtable<6>({{3, slot(get_page_uri)}, {5, slot(get_text)}});

// Calls the host's handler of `event`, as the runtime does, when it has one.
template <typename Args, typename Fake>
void fire(Event event, Fake& args) {
  // With no handler nothing happens, and the exported callers answer their defaults: status 0 or
  // not refused.
  if (registered[event] == nullptr) return;
  // The Args pointer is the fake struct itself, valid because its first member is the Object head
  // holding the vtable.
  static_cast<EventHandler<Args>*>(static_cast<void*>(registered[event]))
      ->Invoke(reinterpret_cast<ICoreWebView2*>(&view), reinterpret_cast<Args*>(&args));
}

// --- the environment and the completions ----------------------------------
Object environment;
IUnknown* pending_environment = nullptr;
IUnknown* pending_controller = nullptr;

// A timer on no window is delivered through the thread's message loop, as the runtime's
// completions are. KillTimer makes it fire once.
void CALLBACK complete_controller(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (pending_controller == nullptr) return;
  ++state.controllers;
  auto* handler = static_cast<CompletedHandler<ICoreWebView2Controller>*>(
      static_cast<void*>(pending_controller));
  // Cleared before Invoke, so a request the handler makes during Invoke sets a fresh pending
  // handler.
  pending_controller = nullptr;
  handler->Invoke(S_OK, reinterpret_cast<ICoreWebView2Controller*>(&controller));
  // After Invoke the fake lets the handler go, and the host must hold no reference of its own by
  // then.
  drop_handler(handler);
}

HRESULT STDMETHODCALLTYPE create_controller(Object*, HWND, IUnknown* handler) {
  handler->AddRef();
  pending_controller = handler;
  // With a null window each SetTimer call creates a new timer, so the completion comes on a later
  // turn of the loop, about 1 ms on.
  SetTimer(nullptr, 0, 1, complete_controller);
  return S_OK;
}
const auto environment_vtable =
    vtable<8>({{3, slot(create_controller)}, {4, slot(create_response)}});

void CALLBACK complete_environment(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (pending_environment == nullptr) return;
  auto* handler = static_cast<CompletedHandler<ICoreWebView2Environment>*>(
      static_cast<void*>(pending_environment));
  pending_environment = nullptr;
  // On failure the handler gets the failing result with a null environment, and `environments`
  // stays unchanged.
  const bool ok = SUCCEEDED(state.environment_result);
  if (ok) ++state.environments;
  handler->Invoke(state.environment_result,
                  ok ? reinterpret_cast<ICoreWebView2Environment*>(&environment) : nullptr);
  drop_handler(handler);
}

const auto response_vtable = vtable<3>({});

void reset() {
  state = FakeWebView2{};
  // -1 marks "never put"; the other counters start at 0.
  state.visible = state.dev_tools = state.status_bar = state.web_messages = -1;
  // Each object gets its vtable back and a reference count of 1.
  settings = {settings_vtable.data(), 1};
  view = {view_vtable.data(), 1};
  controller = {controller_vtable.data(), 1};
  environment = {environment_vtable.data(), 1};
  response = {{response_vtable.data(), 1}, 0};
  for (auto& handler : registered) handler = nullptr;
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The handler is not taken in this case, so the host keeps its only reference.
  if (FAILED(state.create_result)) return state.create_result;  // as when no runtime is installed
  handler->AddRef();
  pending_environment = handler;
  // The completion arrives only when this thread pumps messages.
  SetTimer(nullptr, 0, 1, complete_environment);
  return S_OK;
}

// Clears what was recorded; the test sets its wishes in the state after this.
__declspec(dllexport) FakeWebView2* fake_webview2_reset() {
  reset();
  return &state;
}

__declspec(dllexport) int fake_webview2_request(const wchar_t* uri) {
  // These arguments live on the stack for the duration of fire, so a handler must not keep them.
  Request request{{request_vtable.data(), 1}, uri};
  ResourceArgs args{{resource_args_vtable.data(), 1}, &request, 0};
  fire<ICoreWebView2WebResourceRequestedEventArgs>(web_resource, args);
  return args.status;
}

__declspec(dllexport) void fake_webview2_process_failed(int kind) {
  FailureArgs args{{failure_args_vtable.data(), 1}, kind};
  fire<ICoreWebView2ProcessFailedEventArgs>(process_failed, args);
}

__declspec(dllexport) bool fake_webview2_navigation(const wchar_t* uri) {
  PageArgs args{{navigation_args_vtable.data(), 1}, uri, nullptr, FALSE};
  fire<ICoreWebView2NavigationStartingEventArgs>(navigation_starting, args);
  // True only when the host's handler put a refusal.
  return args.refused != FALSE;
}

__declspec(dllexport) bool fake_webview2_new_window(const wchar_t* uri) {
  PageArgs args{{new_window_args_vtable.data(), 1}, uri, nullptr, FALSE};
  fire<ICoreWebView2NewWindowRequestedEventArgs>(new_window, args);
  return args.refused != FALSE;
}

__declspec(dllexport) void fake_webview2_message(const wchar_t* source, const wchar_t* text) {
  PageArgs args{{message_args_vtable.data(), 1}, source, text, FALSE};
  fire<ICoreWebView2WebMessageReceivedEventArgs>(web_message, args);
}

}  // extern "C"
