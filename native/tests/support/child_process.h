// A program started by a test, with its standard input and output on pipes.
// Standard error is inherited, so the program's complaints show in the log.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/eventually.h"

namespace ambertide::test {

class ChildProcess {
 public:
  // `env` is added to (and overrides) the test's own environment.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {});
  ~ChildProcess();  // kills the program if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;
#ifdef _WIN32
  // The process id, for finding the program's windows.
  std::uint32_t id() const {
    return id_;
  }
#endif
  bool write_line(const std::string& line);
  void close_input();
  // The time-outs only bound a hang: a program on a loaded machine is slow, never stuck.
  // The next line without its line end; none at end of output or on time-out.
  std::optional<std::string> read_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Everything still to come until the program closes its output.
  std::string read_rest(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The exit code; none on time-out or when the program died of a signal.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  // The next whole line already read, without its line end.
  std::optional<std::string> take_buffered_line();

#ifdef _WIN32
  void* process_ = nullptr;  // handles
  void* in_ = nullptr;
  void* out_ = nullptr;
  std::uint32_t id_ = 0;
#else
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
#endif
  std::string buffer_;
  bool out_closed_ = false;
  std::optional<int> status_;
};

#ifndef _WIN32
// A child the test forked itself: its wait status once it has ended. One still
// running after `limit` is killed and reaped, so that nothing waits on it any
// more; none then.
std::optional<int> reap(pid_t pid, std::chrono::milliseconds limit = hang_limit);
#endif

}  // namespace ambertide::test
