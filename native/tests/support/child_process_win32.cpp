/*
 * Implements ChildProcess on Windows. Both pipes are created inheritable and then only the child's
 * ends are left inheritable; the program gets a quoted command line and a merged Unicode
 * environment block through CreateProcessW. Output is read by peeking the pipe and sleeping
 * briefly until a deadline, because anonymous pipes have no read that waits with a timeout. The
 * exit code comes from the process handle kept in process_ until the destructor.
 */
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <map>
#include <thread>

#include "platform/win32/win32_text.h"
#include "support/child_process.h"

namespace ambertide::test {

namespace {

using Clock = std::chrono::steady_clock;

// Environment names are compared without regard to case, as Windows does.
struct NameLess {
  // Compares the names after towupper, so "PATH" and "Path" are one entry in the merged map. The
  // spelling stored first stays as the key, and a later value replaces the old one.
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](wchar_t x, wchar_t y) { return std::towupper(x) < std::towupper(y); });
  }
};

// Builds each "name=value" ending in a NUL, and one more NUL after the last entry ends the block.
std::wstring environment_block(const std::map<std::string, std::string>& overrides) {
  std::map<std::wstring, std::wstring, NameLess> merged;
  if (wchar_t* own = GetEnvironmentStringsW(); own != nullptr) {
    // GetEnvironmentStringsW gives NUL-ended entries closed by an empty one, so each step skips an
    // entry's length plus its NUL.
    for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      // Entries such as "=C:=C:\\" name a drive's folder; they keep their leading '='.
      const auto eq = text.find(L'=', 1);
      // An entry with no '=' after its first character is dropped.
      if (eq != std::wstring::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    FreeEnvironmentStringsW(own);
  }
  for (const auto& [name, value] : overrides) {
    merged[platform::to_wide(name)] = platform::to_wide(value);
  }
  std::wstring block;
  for (const auto& [name, value] : merged) block += name + L"=" + value + L'\0';
  block += L'\0';
  return block;
}

// Each argument in double quotes, with quotes and the backslashes before them escaped.
std::wstring command_line(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line;
  // Backslashes are counted and written only when the next character is known. For a\"b the single
  // backslash becomes three before the quote, giving "a\\\"b".
  auto append = [&](const std::string& argument) {
    if (!line.empty()) line += L' ';
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : platform::to_wide(argument)) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Before a quote each backslash is doubled, and one more escapes the quote itself. Before
      // any other character the backslashes stay as they were.
      line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
  };
  // The quoted program is the first token. CreateProcessW gets no application name, so it takes
  // the program from this token.
  append(program);
  for (const auto& argument : args) append(argument);
  return line;
}

// Setting the handle to nullptr makes a second call do nothing, so close_input and the destructor
// can both run.
void close_handle(void*& handle) {
  if (handle != nullptr) CloseHandle(static_cast<HANDLE>(handle));
  handle = nullptr;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  // Both pipes start inheritable; the parent's ends are made non-inheritable right after.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_in = nullptr;
  HANDLE to_child = nullptr;
  HANDLE from_child = nullptr;
  HANDLE child_out = nullptr;
  if (CreatePipe(&child_in, &to_child, &inheritable, 0) == FALSE) return;
  if (CreatePipe(&from_child, &child_out, &inheritable, 0) == FALSE) {
    CloseHandle(child_in);
    CloseHandle(to_child);
    return;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
  HANDLE child_err = nullptr;
  // A separate inheritable copy of this process's standard error is passed to the child. If the
  // copy fails, child_err stays null.
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                  &child_err, 0, TRUE, DUPLICATE_SAME_ACCESS);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without STARTF_USESTDHANDLES the three handles below would be ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = child_err;
  std::wstring line = command_line(program, args);
  std::wstring environment = environment_block(env);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the mutable line.data(). Inheriting
  // handles passes the child's ends, and CREATE_UNICODE_ENVIRONMENT matches the wide block.
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     environment.data(), nullptr, &startup, &info) != FALSE) {
    // The thread handle is never used; only the process handle is kept, for waiting and ending.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
  }
  // Once the parent drops the child's ends, the output pipe breaks when the child exits, which is
  // how read_line finds end of output.
  CloseHandle(child_in);
  CloseHandle(child_out);
  if (child_err != nullptr) CloseHandle(child_err);
  in_ = to_child;
  out_ = from_child;
}

bool ChildProcess::started() const {
  return process_ != nullptr;
}

ChildProcess::~ChildProcess() {
  close_input();
  // A process still running is ended with code 1 and waited for before its handle closes.
  if (process_ != nullptr && !status_) {
    TerminateProcess(static_cast<HANDLE>(process_), 1);
    WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
  }
  close_handle(process_);
  close_handle(out_);
}

bool ChildProcess::write_line(const std::string& line) {
  if (in_ == nullptr) return false;
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    // A write of zero bytes counts as failure, so the loop cannot spin without progress.
    if (WriteFile(static_cast<HANDLE>(in_), text.data() + done,
                  static_cast<DWORD>(text.size() - done), &written, nullptr) == FALSE ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

void ChildProcess::close_input() {
  close_handle(in_);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto line = take_buffered_line()) return line;
    if (out_closed_) return std::nullopt;
    // Anonymous pipes cannot wait with a time-out: look, then sleep briefly.
    DWORD available = 0;
    // The peek fails when the pipe is broken, after the child's end has closed. Output is then
    // marked closed, and buffered lines are still handed out.
    if (PeekNamedPipe(static_cast<HANDLE>(out_), nullptr, 0, nullptr, &available, nullptr) ==
        FALSE) {
      out_closed_ = true;
      continue;
    }
    if (available == 0) {
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    char chunk[4096];
    DWORD n = 0;
    // Reading no more than is available keeps ReadFile from blocking past the deadline.
    if (ReadFile(static_cast<HANDLE>(out_), chunk, std::min<DWORD>(available, sizeof chunk), &n,
                 nullptr) == FALSE ||
        n == 0) {
      out_closed_ = true;
      continue;
    }
    buffer_.append(chunk, n);
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (process_ == nullptr) return std::nullopt;
  const auto process = static_cast<HANDLE>(process_);
  // The time-out is passed to WaitForSingleObject as milliseconds; only a signalled process counts
  // as ended.
  if (WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  // The exit code is recorded, so later calls and the destructor leave the ended process alone.
  if (GetExitCodeProcess(process, &code) == FALSE) return std::nullopt;
  status_ = static_cast<int>(code);
  return status_;
}

}  // namespace ambertide::test
