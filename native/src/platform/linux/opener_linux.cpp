// Opens through xdg-open, started with an argument array: no shell ever sees
// the URL or the path.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/system_opener.h"

extern char** environ;

namespace ambertide::platform {

namespace {

util::Status spawn_xdg_open(const std::string& argument) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(argument.c_str()), nullptr};
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ);
  if (error != 0) return util::fail(std::strerror(error));
  // xdg-open may stay until the browser or file manager it started ends, so it
  // is not waited for here; a detached reaper collects it and leaves no zombie.
  try {
    std::thread([child] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child is reaped when the process ends.
  }
  return {};
}

class XdgOpener final : public Opener {
 public:
  util::Status open_url(std::string_view url) override {
    try {
      if (auto started = spawn_xdg_open(std::string(url)); !started)
        return util::fail("BROWSER_OPEN_FAILED");
      return {};
    } catch (...) {
      return util::fail("BROWSER_OPEN_FAILED");
    }
  }

  // Desktop file managers have no common way to select a file, so the
  // containing folder is opened.
  util::Status reveal_file(const std::filesystem::path& file) override {
    try {
      if (unsafe_reveal_path(file))
        return util::fail("the path holds a quote or a control character");
      std::error_code ec;
      auto absolute = std::filesystem::absolute(file, ec);
      if (ec) return util::fail(ec.message());
      // An absolute path starts with "/", so xdg-open never reads it as an option.
      return spawn_xdg_open(absolute.lexically_normal().parent_path().string());
    } catch (const std::exception& e) {
      return util::fail(e.what());
    } catch (...) {
      return util::fail("unexpected failure");
    }
  }
};

}  // namespace

std::unique_ptr<Opener> make_system_opener() {
  return std::make_unique<XdgOpener>();
}

}  // namespace ambertide::platform
