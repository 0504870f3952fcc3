/*
 * Implements ChildProcess on POSIX systems. The program is started with posix_spawn, its standard
 * input and output are joined to two pipes, and its environment is this process's own with the
 * caller's entries laid over it. Output is read with poll against a deadline into the shared
 * buffer_, and the exit is found by polling waitpid. status_ remembers a reaped child so that the
 * destructor does not signal its pid again. Also holds reap, for children a test forked itself.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/child_process.h"

// POSIX requires the program itself to declare environ; it is read to copy this process's
// environment.
extern char** environ;

namespace ambertide::test {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, never below zero, because a negative timeout makes poll
// wait forever.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The wait status once the child has ended; none while it still runs after `timeout`.
std::optional<int> wait_status(pid_t pid, std::chrono::milliseconds timeout) {
  // Polls waitpid with WNOHANG every 20 ms. It gives none at the deadline and also when waitpid
  // fails, for example when pid is not a child of this process.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// SIGKILL cannot be caught or ignored, so the blocking waitpid returns, and reaping leaves no
// zombie behind.
void kill_and_reap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

std::optional<int> reap(pid_t pid, std::chrono::milliseconds limit) {
  auto status = wait_status(pid, limit);
  // Killed only while it is still this process's child: a pid already reaped may be another's.
  int ignored = 0;
  // The second WNOHANG check returns 0 only for a child that still runs, so a pid that has already
  // been reaped or failed is left alone.
  if (!status && waitpid(pid, &ignored, WNOHANG) == 0) kill_and_reap(pid);
  return status;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  int to_child[2];
  int from_child[2];
  // Both pipes are close-on-exec, so the child keeps only the copies placed on descriptors 0 and
  // 1. If a pipe cannot be made, the object stays unstarted with in_ and out_ at -1.
  if (pipe2(to_child, O_CLOEXEC) != 0) return;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return;
  }
  // Entries without '=' are dropped. The map sorts by name and lets `env` replace this process's
  // values.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [key, value] : env) merged[key] = value;
  std::vector<std::string> env_texts;
  for (const auto& [key, value] : merged) env_texts.push_back(key + "=" + value);
  std::vector<char*> envp;
  // The pointers point into env_texts and argv_texts, which must stay alive and unchanged until
  // posix_spawn returns.
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  // argv[0] is the program path as given.
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : argv_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A dup2 target is never close-on-exec, so 0 and 1 survive the exec while the originals close.
  // Standard error is left as it is and so is inherited.
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so `program` must be a path. If the spawn fails, pid_ stays
  // -1 and started() is false, but the pipe ends are still kept and the destructor closes them.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. Then the child's exit shows as end of output here, and
  // close_input shows as end of input to the child.
  close(to_child[0]);
  close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
}

bool ChildProcess::started() const {
  return pid_ > 0;
}

// Input is closed first so that a child reading to end of input can finish. The kill happens only
// when wait has recorded no status.
ChildProcess::~ChildProcess() {
  close_input();
  if (pid_ > 0 && !status_) kill_and_reap(pid_);
  if (out_ >= 0) close(out_);
}

// Loops over partial writes and retries after EINTR. It gives false once input is closed or a
// write fails.
bool ChildProcess::write_line(const std::string& line) {
  if (in_ < 0) return false;
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::close_input() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Lines already buffered come first, so after end of output the remaining whole lines are
    // still handed out before none.
    if (auto line = take_buffered_line()) return line;
    if (out_closed_) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    const int ready = poll(&fd, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // A poll result of 0 means the deadline passed. The deadline is fixed on entry, so retries
    // after EINTR do not extend it.
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 (end of output) or an error marks output closed. The loop goes round again to
    // hand out what is buffered.
    if (n <= 0) {
      out_closed_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // A recorded status is returned without waiting again.
  if (status_) return status_;
  const auto status = wait_status(pid_, timeout);
  if (!status) return std::nullopt;
  if (!WIFEXITED(*status)) {
    // Recording a status here also keeps the destructor from killing a pid that has already been
    // reaped.
    status_ = -1;  // ended by a signal
    return std::nullopt;
  }
  status_ = WEXITSTATUS(*status);
  return status_;
}

}  // namespace ambertide::test
