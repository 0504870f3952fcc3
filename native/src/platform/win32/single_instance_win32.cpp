// Owning a named mutex makes the first instance; a named pipe carries the
// hand-over. Both names carry the user's SID, so two users on one machine each
// run their own. The guard's own thread owns the mutex, tries for it and
// listens: ownership is a thread's, and that thread lives exactly as long as
// the claim. A crash abandons the mutex, which the next owner takes over.
//
// The running instance answers a start with "ok" once its main thread took it,
// or with "ending" when it takes no more; it then keeps that pipe instance
// open until it lets go of the claim, which is what the start waits for.
#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/hand_over_answers.h"
#include "platform/single_instance.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {
namespace {

constexpr DWORD max_message_bytes = 1 << 20;
constexpr DWORD peer_timeout_ms = 2000;
constexpr char no_answer[] = "the running instance did not answer";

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

// FILE_FLAG_FIRST_PIPE_INSTANCE: a name that another process serves already is
// refused. Further instances hold the starts told "ending" while one listens.
HANDLE create_pipe(const std::wstring& name, bool first) {
  return CreateNamedPipeW(
      name.c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
}

class PipeInstanceGuard final : public InstanceGuard {
 public:
  PipeInstanceGuard(Handle mutex, std::wstring pipe_name, SecondStart mine,
                    SecondStartHandler handler, int answer_ms)
      : mutex_(std::move(mutex)),
        pipe_name_(std::move(pipe_name)),
        answer_ms_(static_cast<DWORD>(answer_ms)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        handler_(std::move(handler)) {
    claimed_ = verdict_.get_future();
    thread_ = std::thread([this, mine = std::move(mine)] { run(mine); });
  }

  ~PipeInstanceGuard() override {
    answers_->end();
    SetEvent(stop_.get());
    thread_.join();
  }

  // True when this guard's thread owns the claim and listens, false when the
  // start was handed over (the thread has ended then).
  util::Result<bool> claimed() { return claimed_.get(); }

  void close_hand_over() override { answers_->end(); }

 private:
  void run(const SecondStart& mine) {
    auto verdict = claim_or_hand_over(mine);
    const bool owned = verdict && *verdict;
    verdict_.set_value(std::move(verdict));
    if (!owned) return;
    listen_loop();
    // Every pipe instance goes first, so the next owner can create the first one.
    listening_.reset();
    waiting_.clear();
    ReleaseMutex(mutex_.get());
  }

  // Takes the mutex, or hands `mine` over to its owner. An owner that is ending
  // says so and holds the pipe instance until it lets go of the mutex; then
  // this start tries again, to own it or to hand over to another start that
  // took it first.
  util::Result<bool> claim_or_hand_over(const SecondStart& mine) {
    const std::string message = encode_second_start(mine);
    const auto patience = std::chrono::milliseconds(hand_over_timeout_ms);
    const auto answer_limit = std::chrono::milliseconds(answer_ms_);
    auto deadline = std::chrono::steady_clock::now() + patience;
    // Since when the owner's listening instance has been taken without a break.
    constexpr auto not_busy = std::chrono::steady_clock::time_point::max();
    auto busy_since = not_busy;
    // The owner may not serve the pipe yet: try again a while.
    for (;;) {
      switch (WaitForSingleObject(mutex_.get(), 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // the last owner died holding it
          if (auto listening = create_first_pipe(deadline); !listening) {
            ReleaseMutex(mutex_.get());
            return util::fail(listening.error());
          }
          return true;
        case WAIT_TIMEOUT:
          break;
        default:
          return util::fail("could not take the instance mutex: " + last_error_message());
      }
      Handle pipe(CreateFileW(pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
      DWORD error = ERROR_SUCCESS;
      bool unanswered = false;
      if (pipe.get() != INVALID_HANDLE_VALUE) {
        busy_since = not_busy;
        const auto silent_until = std::chrono::steady_clock::now() + answer_limit;
        const auto answer = write_all(pipe.get(), nullptr, message)
                                ? read_line(pipe.get(), nullptr, answer_ms_)
                                : std::nullopt;
        if (answer == "ok") return false;
        if (answer == "ending") {
          // Broken when the owner lets go of the mutex or dies.
          while (read_line(pipe.get(), nullptr, INFINITE)) {
          }
          deadline = std::chrono::steady_clock::now() + patience;
          continue;
        }
        // Silent all along: hung, not starting up or gone.
        if (std::chrono::steady_clock::now() >= silent_until) return util::fail(no_answer);
        // Gone without an answer: the owner may have ended, which the mutex will tell.
        unanswered = true;
      } else {
        error = GetLastError();
        if (error == ERROR_PIPE_BUSY) {
          // Its one listening instance is taken: the owner is serving a start,
          // which takes no longer than an answer unless the owner is hung.
          const auto now = std::chrono::steady_clock::now();
          if (busy_since == not_busy) busy_since = now;
          if (now - busy_since >= answer_limit) return util::fail(no_answer);
          deadline = now + patience;
        } else {
          busy_since = not_busy;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        if (unanswered) return util::fail(no_answer);
        return util::fail("could not reach the running instance: " + win32_error_message(error));
      }
      if (error == ERROR_PIPE_BUSY) {
        WaitNamedPipeW(pipe_name_.c_str(), 200);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }

  // The last owner's pipe lingers while starts that waited on it have not yet
  // closed their ends; the name is taken by another program only when that lasts.
  util::Status create_first_pipe(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      listening_.reset(create_pipe(pipe_name_, true));
      if (listening_.get() != INVALID_HANDLE_VALUE) return {};
      const DWORD error = GetLastError();
      if (error != ERROR_ACCESS_DENIED || std::chrono::steady_clock::now() >= deadline) {
        return util::fail("could not create the instance pipe: " + win32_error_message(error));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void listen_loop() {
    Handle connected_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    for (;;) {
      if (!listening_ || listening_.get() == INVALID_HANDLE_VALUE) {
        listening_.reset(create_pipe(pipe_name_, false));
        if (listening_.get() == INVALID_HANDLE_VALUE) {
          // No instance to listen on: starts find the pipe busy until the claim goes.
          std::cerr << "the instance pipe could not be served: " << last_error_message() << "\n";
          WaitForSingleObject(stop_.get(), INFINITE);
          return;
        }
      }
      OVERLAPPED overlapped{};
      overlapped.hEvent = connected_event.get();
      ResetEvent(connected_event.get());
      bool connected = ConnectNamedPipe(listening_.get(), &overlapped) != 0;
      if (!connected) {
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
          connected = true;
        } else if (error == ERROR_IO_PENDING) {
          HANDLE events[2] = {connected_event.get(), stop_.get()};
          if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // The system writes the cancelled connect's result into `overlapped`:
            // it must not leave this frame before that is done.
            CancelIo(listening_.get());
            DWORD ignored = 0;
            GetOverlappedResult(listening_.get(), &overlapped, &ignored, TRUE);
            return;
          }
          DWORD ignored = 0;
          connected = GetOverlappedResult(listening_.get(), &overlapped, &ignored, FALSE) != 0;
        }
      }
      if (connected) serve();
      if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
      if (listening_) DisconnectNamedPipe(listening_.get());
    }
  }

  void serve() {
    const auto line = read_line(listening_.get(), stop_.get(), peer_timeout_ms);
    if (!line) return;
    auto start = decode_second_start(*line);
    if (!start) return;
    if (answers_->ending()) {
      tell_ending();
      return;
    }
    if (handler_) {
      try {
        handler_(std::move(*start), answers_->reply_for_next());
      } catch (const std::exception& e) {
        std::cerr << "second start could not be handled: " << e.what() << "\n";
      } catch (...) {
        std::cerr << "second start could not be handled\n";
      }
      if (!answers_->wait_taken()) {
        tell_ending();
        return;
      }
    }
    write_all(listening_.get(), stop_.get(), "ok\n");
    FlushFileBuffers(listening_.get());
  }

  // The instance stays connected until the claim goes: the start waits for
  // that. Another instance listens in its place.
  void tell_ending() {
    if (write_all(listening_.get(), nullptr, "ending\n")) waiting_.push_back(std::move(listening_));
  }

  Handle mutex_;
  std::wstring pipe_name_;
  DWORD answer_ms_;
  Handle stop_;
  SecondStartHandler handler_;
  std::shared_ptr<HandOverAnswers> answers_ = std::make_shared<HandOverAnswers>();
  std::promise<util::Result<bool>> verdict_;
  std::future<util::Result<bool>> claimed_;
  // Touched by the guard's thread only.
  Handle listening_;
  std::vector<Handle> waiting_;  // starts told "ending"
  std::thread thread_;
};

}  // namespace

util::Result<std::unique_ptr<InstanceGuard>> claim_single_instance(std::string_view name,
                                                                   const SecondStart& mine,
                                                                   SecondStartHandler handler,
                                                                   int answer_ms) {
  const auto sid = user_sid();
  if (!sid) return util::fail(sid.error());
  const std::wstring wide_name = to_wide(name);
  const std::wstring mutex_name = L"Local\\" + wide_name + L"-" + *sid;
  const std::wstring pipe_name = L"\\\\.\\pipe\\" + wide_name + L"-" + *sid;

  Handle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  if (!mutex) return util::fail("could not create the instance mutex: " + last_error_message());
  auto guard =
      std::make_unique<PipeInstanceGuard>(std::move(mutex), pipe_name, mine, std::move(handler),
                                          answer_ms);
  const auto claimed = guard->claimed();
  if (!claimed) return util::fail(claimed.error());
  if (!*claimed) return std::unique_ptr<InstanceGuard>();
  return std::unique_ptr<InstanceGuard>(std::move(guard));
}

}  // namespace ambertide::platform
