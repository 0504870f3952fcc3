// A named mutex decides who is first (Windows frees it when the process ends,
// so a crash leaves no stale claim); a named pipe carries the hand-over. Both
// names carry the user's SID, so two users on one machine each run their own.
#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "platform/single_instance.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {
namespace {

constexpr DWORD max_message_bytes = 1 << 20;
constexpr DWORD peer_timeout_ms = 2000;

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

util::Result<std::wstring> user_sid() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    return util::fail("could not open the process token: " + last_error_message());
  }
  Handle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(raw_token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
  if (!GetTokenInformation(raw_token, TokenUser, buffer.get(), size, &size)) {
    return util::fail("could not read the user of the process: " + last_error_message());
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
    return util::fail("could not read the user's SID: " + last_error_message());
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

// Waits for an overlapped operation, the stop event, or the time limit.
// True when the operation completed; `bytes` then holds its count.
bool finish(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, HANDLE stop, DWORD timeout_ms,
            DWORD& bytes) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  HANDLE events[2] = {overlapped.hEvent, stop};
  const DWORD count = stop != nullptr ? 2 : 1;
  if (WaitForMultipleObjects(count, events, FALSE, timeout_ms) != WAIT_OBJECT_0) {
    CancelIo(pipe);
    GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) != 0;
}

// Reads up to the first line end within the time limit and the size cap.
std::optional<std::string> read_line(HANDLE pipe, HANDLE stop, DWORD timeout_ms) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::string text;
  while (text.find('\n') == std::string::npos) {
    if (text.size() > max_message_bytes) return std::nullopt;
    char chunk[4096];
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    ResetEvent(event.get());
    DWORD bytes = 0;
    const BOOL started = ReadFile(pipe, chunk, sizeof chunk, nullptr, &overlapped);
    if (!finish(pipe, overlapped, started, stop, timeout_ms, bytes) || bytes == 0) {
      return std::nullopt;
    }
    text.append(chunk, bytes);
  }
  return text.substr(0, text.find('\n'));
}

bool write_all(HANDLE pipe, HANDLE stop, std::string_view text) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  while (!text.empty()) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    ResetEvent(event.get());
    DWORD bytes = 0;
    const BOOL started =
        WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &overlapped);
    if (!finish(pipe, overlapped, started, stop, peer_timeout_ms, bytes) || bytes == 0) {
      return false;
    }
    text.remove_prefix(bytes);
  }
  return true;
}

// FILE_FLAG_FIRST_PIPE_INSTANCE: a name that another process serves already is refused.
HANDLE create_pipe(const std::wstring& name) {
  return CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096,
      0, nullptr);
}

class PipeInstanceGuard final : public InstanceGuard {
 public:
  PipeInstanceGuard(Handle mutex, Handle pipe, SecondStartHandler handler)
      : mutex_(std::move(mutex)),
        pipe_(std::move(pipe)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        handler_(std::move(handler)) {
    thread_ = std::thread([this] { listen_loop(); });
  }

  ~PipeInstanceGuard() override { close_hand_over(); }

  void close_hand_over() override {
    if (!thread_.joinable()) return;
    SetEvent(stop_.get());
    thread_.join();
    pipe_.reset();  // the mutex stays: the claim ends with the guard
  }

 private:
  void listen_loop() {
    Handle connected_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    for (;;) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = connected_event.get();
      ResetEvent(connected_event.get());
      bool connected = ConnectNamedPipe(pipe_.get(), &overlapped) != 0;
      if (!connected) {
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
          connected = true;
        } else if (error == ERROR_IO_PENDING) {
          HANDLE events[2] = {connected_event.get(), stop_.get()};
          if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
            CancelIo(pipe_.get());
            return;
          }
          DWORD ignored = 0;
          connected = GetOverlappedResult(pipe_.get(), &overlapped, &ignored, FALSE) != 0;
        }
      }
      if (connected) serve();
      if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
      DisconnectNamedPipe(pipe_.get());
    }
  }

  void serve() {
    const auto line = read_line(pipe_.get(), stop_.get(), peer_timeout_ms);
    if (!line) return;
    auto start = decode_second_start(*line);
    if (!start) return;
    write_all(pipe_.get(), stop_.get(), "ok\n");
    FlushFileBuffers(pipe_.get());
    try {
      if (handler_) handler_(std::move(*start));
    } catch (const std::exception& e) {
      std::cerr << "second start could not be handled: " << e.what() << "\n";
    } catch (...) {
      std::cerr << "second start could not be handled\n";
    }
  }

  Handle mutex_;
  Handle pipe_;  // one instance, served again after each hand-over
  Handle stop_;
  SecondStartHandler handler_;
  std::thread thread_;
};

// A start that finds the mutex taken hands its arguments over. An instance that
// is ending no longer serves the pipe but holds the mutex until it is gone:
// then `mutex` is opened again until this process is the first. True when
// handed over, false when `mutex` is a fresh claim of our own.
util::Result<bool> hand_over_or_claim(const std::wstring& pipe_name, const std::wstring& mutex_name,
                                      Handle& mutex, const SecondStart& mine) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(hand_over_timeout_ms);
  // The first instance may own the mutex but not serve the pipe yet.
  for (;;) {
    Handle pipe(CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe.get() != INVALID_HANDLE_VALUE) {
      if (!write_all(pipe.get(), nullptr, encode_second_start(mine))) {
        return util::fail("could not reach the running instance: " + last_error_message());
      }
      if (read_line(pipe.get(), nullptr, hand_over_timeout_ms) != "ok") {
        return util::fail("the running instance did not answer");
      }
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      // Our own handle keeps the mutex alive: without it, is anyone left?
      mutex.reset();
      mutex.reset(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
      if (!mutex) return util::fail("could not create the instance mutex: " + last_error_message());
      if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return util::fail("could not reach the running instance: " + win32_error_message(error));
    }
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(pipe_name.c_str(), 200);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

}  // namespace

util::Result<std::unique_ptr<InstanceGuard>> claim_single_instance(std::string_view name,
                                                                   const SecondStart& mine,
                                                                   SecondStartHandler handler) {
  const auto sid = user_sid();
  if (!sid) return util::fail(sid.error());
  const std::wstring wide_name = to_wide(name);
  const std::wstring mutex_name = L"Local\\" + wide_name + L"-" + *sid;
  const std::wstring pipe_name = L"\\\\.\\pipe\\" + wide_name + L"-" + *sid;

  Handle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  if (!mutex) return util::fail("could not create the instance mutex: " + last_error_message());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    const auto handed = hand_over_or_claim(pipe_name, mutex_name, mutex, mine);
    if (!handed) return util::fail(handed.error());
    if (*handed) return std::unique_ptr<InstanceGuard>();
  }
  Handle pipe(create_pipe(pipe_name));
  if (pipe.get() == INVALID_HANDLE_VALUE) {
    return util::fail("could not create the instance pipe: " + last_error_message());
  }
  return std::unique_ptr<InstanceGuard>(
      std::make_unique<PipeInstanceGuard>(std::move(mutex), std::move(pipe), std::move(handler)));
}

}  // namespace ambertide::platform
