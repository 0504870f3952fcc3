// The shell without a window: requests come as JSON lines on an input stream,
// answers and events go out as JSON lines. End-to-end and browser tests drive
// the real program through it.
//
// In:   {"id":N,"cmd":"name","args":{...}}   a command request ("args" may be left out)
//       {"window":"close"}                     the user closes the main window
//       {"tray":"item-id"}                     the user picks a tray menu item
// Out:  {"id":N,"ok":VALUE} | {"id":N,"err":VALUE}   (task answers may come out of order)
//       {"event":"name","payload":VALUE}
// End of input quits as the tray's quit item does (exit code 0). Nothing else is
// written to the output; lines that are not JSON objects are reported on
// standard error. A line longer than max_request_bytes, or one whose id is
// nested deeper than the JSON readers go, is answered {"id":null,"err":TEXT};
// a request whose "cmd" or "args" is that deep is answered with its id and an
// error, and never dispatched.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <thread>

#include "platform/opener.h"
#include "platform/shell.h"

namespace ambertide::platform {

class HeadlessShell final : public Shell {
 public:
  // `in` is read on a thread of its own, which keeps it alive: a loop that
  // ended before the input did leaves that thread blocked until the process
  // ends. `out` must outlive the shell and every Reply it handed out.
  HeadlessShell(std::shared_ptr<std::istream> in, std::ostream& out);
  ~HeadlessShell() override;
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  void set_hooks(ShellHooks hooks) override;
  // Always primary: parallel test runs each own their folders, so there is no
  // single-instance claim here.
  util::Result<Startup> build(const std::vector<std::string>& args,
                              const std::string& cwd) override;
  int run() override;

  util::Status emit(std::string_view event, std::string payload_json) override;
  util::Status post_to_main(std::function<void()> task) override;
  void show_main_window() override;
  void hide_main_window() override;
  void request_exit(int code) override;
  util::Result<std::shared_ptr<TrayIcon>> create_tray(TraySpec spec) override;

  // The window that is not there, as the shell's hooks left it.
  bool main_window_visible() const;

 private:
  struct Shared;
  class Tray;
  void handle_line(const std::string& line);
  // Answers, with a null id, a request whose id cannot be read.
  void answer_unaddressed(const std::string& error);
  void deliver_close_request();
  void deliver_tray_item(const std::string& item_id);

  std::shared_ptr<std::istream> in_;
  std::shared_ptr<Shared> shared_;
  ShellHooks hooks_;
  std::weak_ptr<Tray> tray_;
  std::thread reader_;
};

// Opens nothing: writes {"event":"opened","payload":"<url or path>"} through
// the shell's events and succeeds.
class HeadlessOpener final : public Opener {
 public:
  explicit HeadlessOpener(AppHandle& app) : app_(app) {}
  util::Status open_url(std::string_view url) override;
  util::Status reveal_file(const std::filesystem::path& file) override;

 private:
  AppHandle& app_;
};

}  // namespace ambertide::platform
