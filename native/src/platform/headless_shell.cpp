/*
 * Runs the program without a window: a reader thread turns each input line into a task on a queue,
 * and run() executes the queued tasks one at a time on its own thread until an exit is requested.
 * Shared holds the queue, the exit state and the output lock, and it can outlive the shell,
 * because the reader, the Reply callbacks and the loop each hold or watch it. handle_line sorts a
 * line into a window close, a tray pick or a command, and a command goes to the on_invoke hook
 * with a Reply that writes the answer line. Once the loop has ended, post refuses every further
 * task.
 */
#include "platform/headless_shell.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <utility>

#include "util/json.h"

namespace ambertide::platform {
namespace {

enum class LineRead { line, too_long, end };

// One line without its end. A line longer than `limit` is read to its end but
// not kept, so no input can make the host hold more than `limit` bytes.
LineRead read_bounded_line(std::istream& in, std::string& line, std::size_t limit) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  bool any = false;
  bool too_long = false;
  for (;;) {
    const auto c = buffer->sbumpc();
    // End of input before any character means there are no more lines; end of input after some
    // characters ends a last line that had no newline.
    if (std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof())) {
      if (!any) return LineRead::end;
      break;
    }
    any = true;
    if (c == '\n') break;
    // With limit 4, the input "abcdef\n" keeps "abcd", consumes the rest up to the newline and
    // returns too_long.
    if (line.size() < limit) {
      line.push_back(std::char_traits<char>::to_char_type(c));
    } else {
      too_long = true;
    }
  }
  return too_long ? LineRead::too_long : LineRead::line;
}

}  // namespace

// What the reader thread, late answers of task commands and the main loop
// share; it lives as long as the last of them.
struct HeadlessShell::Shared {
  explicit Shared(std::ostream& o) : out(o) {}

  std::ostream& out;
  std::mutex out_mutex;  // one whole line at a time, from any thread

  // Guards the fields below; write_line takes only out_mutex, so writing an answer never waits on
  // the task queue.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool exit_requested = false;
  // Set once run() has left its loop; from then on post drops every task and returns false.
  bool loop_ended = false;
  // Set by the reader thread as its last step, so run() joins the thread only when it is sure to
  // return.
  bool reader_done = false;
  int exit_code = 0;
  bool window_visible = false;

  void write_line(const std::string& line) {
    std::lock_guard lock(out_mutex);
    out << line << '\n';
    out.flush();
  }

  // The notify comes after the lock is released, so the woken loop can take the lock at once.
  bool post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      if (loop_ended) return false;
      tasks.push_back(std::move(task));
    }
    wake.notify_one();
    return true;
  }

  // Only the first request counts, so a later code never replaces the first. The loop leaves as
  // soon as it sees the request, even with tasks still queued.
  void exit(int code) {
    {
      std::lock_guard lock(mutex);
      if (exit_requested) return;
      exit_requested = true;
      exit_code = code;
    }
    wake.notify_one();
  }
};

// Keeps what the program set, so that a tray line can pick an item.
class HeadlessShell::Tray final : public TrayIcon {
 public:
  explicit Tray(TraySpec spec) : spec_(std::move(spec)) {}

  util::Status set_item_text(std::string_view item_id, std::string_view text) override {
    texts_[std::string(item_id)] = std::string(text);
    return {};
  }
  util::Status set_item_enabled(std::string_view item_id, bool enabled) override {
    enabled_[std::string(item_id)] = enabled;
    return {};
  }
  util::Status set_tooltip(std::string_view text) override {
    spec_.tooltip = std::string(text);
    return {};
  }

  // An item never passed to set_item_enabled counts as enabled; only an explicit false blocks the
  // pick.
  void pick(const std::string& item_id) const {
    if (const auto it = enabled_.find(item_id); it != enabled_.end() && !it->second) return;
    if (spec_.on_menu) spec_.on_menu(item_id);
  }

 private:
  TraySpec spec_;
  std::map<std::string, std::string> texts_;
  std::map<std::string, bool> enabled_;
};

HeadlessShell::HeadlessShell(std::shared_ptr<std::istream> in, std::ostream& out)
    : in_(std::move(in)), shared_(std::make_shared<Shared>(out)) {}

// Destroying a joinable std::thread terminates the process, so a reader still running here is
// detached instead.
HeadlessShell::~HeadlessShell() {
  if (reader_.joinable()) reader_.detach();
}

void HeadlessShell::set_hooks(ShellHooks hooks) {
  hooks_ = std::move(hooks);
}

util::Result<Startup> HeadlessShell::build(const std::vector<std::string>&, const std::string&) {
  return Startup::primary;
}

int HeadlessShell::run() {
  auto shared = shared_;
  // A failing set-up is logged but does not keep the loop from running.
  try {
    if (hooks_.on_setup) hooks_.on_setup();
    if (hooks_.on_run_event) hooks_.on_run_event(RunEvent::ready);
  } catch (const std::exception& e) {
    std::cerr << "set-up failed: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "set-up failed\n";
  }

  // In the reader, `this` is used only inside posted tasks, which run on the loop and are refused
  // once the loop has ended.
  reader_ = std::thread([shared, in = in_, this] {
    std::string line;
    for (;;) {
      const LineRead read = read_bounded_line(*in, line, max_request_bytes);
      if (read == LineRead::end) break;
      bool posted = false;
      // A line that is too long was never read, so its id is unknown and the answer goes out with
      // a null id.
      if (read == LineRead::too_long) {
        posted = shared->post([this] { answer_unaddressed(request_too_large_error()); });
      } else {
        // Strips a CR left before the newline; a line of only spaces and tabs is skipped without
        // an answer.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        posted = shared->post([this, line] { handle_line(line); });
      }
      // A refused post means the loop has ended, so the reader stops reading.
      if (!posted) break;
    }
    // End of input: quit as the tray's quit item does.
    shared->post([shared] { shared->exit(0); });
    // reader_done is set last and under the lock, so a reader that run() finds done is about to
    // return.
    std::lock_guard lock(shared->mutex);
    shared->reader_done = true;
  });

  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->exit_requested || !shared->tasks.empty(); });
      // Exit takes priority over queued tasks: tasks still waiting when the exit is requested
      // never run.
      if (shared->exit_requested) break;
      task = std::move(shared->tasks.front());
      shared->tasks.pop_front();
    }
    // A throwing task is logged, and the loop goes on with the next one.
    try {
      task();
    } catch (const std::exception& e) {
      std::cerr << "a task on the main thread failed: " << e.what() << "\n";
    } catch (...) {
      std::cerr << "a task on the main thread failed\n";
    }
  }

  try {
    if (hooks_.on_run_event) hooks_.on_run_event(RunEvent::exit);
  } catch (...) {
    std::cerr << "the exit handler failed\n";
  }

  bool reader_done = false;
  int code = 0;
  {
    // In one locked step this stops the queue, drops the unrun tasks and samples reader_done; a
    // reader that posts afterwards gets false and stops.
    std::lock_guard lock(shared->mutex);
    shared->loop_ended = true;
    shared->tasks.clear();
    reader_done = shared->reader_done;
    code = shared->exit_code;
  }
  // A reader still blocked on open input is only ended by the process's end.
  if (reader_done) {
    reader_.join();
  } else {
    reader_.detach();
  }
  return code;
}

void HeadlessShell::handle_line(const std::string& line) {
  // The result holds the parsed object and, in too_deep, the names of top-level keys whose values
  // were nested too deeply to read.
  const auto read = util::parse_json_members(line);
  if (!read) {
    std::cerr << "headless: ignored a line that is not a JSON object\n";
    return;
  }
  const auto& request = read->object;
  // A window or tray line ends here whatever other keys it has; a window value other than "close",
  // or a tray value that is not a string, is ignored silently.
  if (const auto window = request.find("window"); window != request.end()) {
    if (*window == "close") deliver_close_request();
    return;
  }
  if (const auto tray = request.find("tray"); tray != request.end()) {
    if (tray->is_string()) deliver_tray_item(tray->get<std::string>());
    return;
  }

  const auto too_deep = [&](std::string_view key) {
    return std::find(read->too_deep.begin(), read->too_deep.end(), key) != read->too_deep.end();
  };
  // Checked before a Reply exists, because without a readable id the answer can only carry a null
  // id.
  if (too_deep("id")) {
    answer_unaddressed(request_too_deep_error("id"));
    return;
  }
  const auto id_it = request.find("id");
  // A missing id becomes JSON null, so {"cmd":"x"} is answered with "id":null.
  const std::string id = util::dump_json(id_it == request.end() ? util::OrderedJson() : *id_it);
  // The reply holds only a weak pointer, so an answer given after the shared state is gone writes
  // nothing.
  std::weak_ptr<Shared> weak = shared_;
  Reply reply([weak, id](bool ok, std::string json) {
    if (auto shared = weak.lock()) {
      shared->write_line("{\"id\":" + id + (ok ? ",\"ok\":" : ",\"err\":") +
                         compact_json_value(std::move(json)) + "}");
    }
  });

  // A command or arguments nested too deeply are answered with the real id and never reach the
  // hook.
  for (const std::string_view key : {"cmd", "args"}) {
    if (too_deep(key)) {
      reply.err(util::dump_json(util::OrderedJson(request_too_deep_error(key))));
      return;
    }
  }
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    reply.err("\"the request has no command name\"");
    return;
  }
  const auto args = request.find("args");
  std::string args_json = "{}";
  // Missing or null args both give "{}"; any other value is passed on as dumped JSON, so
  // "args":[1] arrives as "[1]".
  if (args != request.end() && !args->is_null()) args_json = util::dump_json(*args);

  const std::string name = cmd->get<std::string>();
  Handled handled = Handled::no;
  if (hooks_.on_invoke) handled = hooks_.on_invoke(name, std::move(args_json), reply);
  // Handled::no means the hook did not take the reply, and that includes having no on_invoke hook
  // at all; otherwise the hook answers, possibly later.
  if (handled == Handled::no) {
    reply.err(util::dump_json(util::OrderedJson(command_not_found_error(name))));
  }
}

void HeadlessShell::answer_unaddressed(const std::string& error) {
  std::cerr << "headless: refused a request: " << error << "\n";
  shared_->write_line("{\"id\":null,\"err\":" + util::dump_json(util::OrderedJson(error)) + "}");
}

void HeadlessShell::deliver_close_request() {
  // With no hook, the close is granted and the shell exits with code 0; any other decision leaves
  // it running.
  const CloseDecision decision =
      hooks_.on_close_requested ? hooks_.on_close_requested() : CloseDecision::close;
  if (decision == CloseDecision::close) request_exit(0);
}

void HeadlessShell::deliver_tray_item(const std::string& item_id) {
  // A pick that comes before create_tray, or after the caller released the tray, does nothing.
  if (const auto tray = tray_.lock()) tray->pick(item_id);
}

util::Status HeadlessShell::emit(std::string_view event, std::string payload_json) {
  shared_->write_line("{\"event\":" + util::dump_json(util::OrderedJson(std::string(event))) +
                      ",\"payload\":" + compact_json_value(std::move(payload_json)) + "}");
  return {};
}

// Fails only after the main loop has ended.
util::Status HeadlessShell::post_to_main(std::function<void()> task) {
  if (!shared_->post(std::move(task))) return util::fail("the event loop has ended");
  return {};
}

// Only records the flag, which main_window_visible reads back.
void HeadlessShell::show_main_window() {
  std::lock_guard lock(shared_->mutex);
  shared_->window_visible = true;
}

void HeadlessShell::hide_main_window() {
  std::lock_guard lock(shared_->mutex);
  shared_->window_visible = false;
}

bool HeadlessShell::main_window_visible() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->window_visible;
}

void HeadlessShell::request_exit(int code) {
  shared_->exit(code);
}

// The shell keeps only a weak pointer, so the tray lives only as long as the caller holds it.
util::Result<std::shared_ptr<TrayIcon>> HeadlessShell::create_tray(TraySpec spec) {
  auto tray = std::make_shared<Tray>(std::move(spec));
  tray_ = tray;
  return tray;
}

// The status of emit is dropped, so opening always reports success.
util::Status HeadlessOpener::open_url(std::string_view url) {
  (void)app_.emit("opened", util::dump_json(util::OrderedJson(std::string(url))));
  return {};
}

util::Status HeadlessOpener::reveal_file(const std::filesystem::path& file) {
  // u8string yields UTF-8 code units, which are copied byte by byte into the std::string payload.
  const auto utf8 = file.u8string();
  (void)app_.emit("opened",
                  util::dump_json(util::OrderedJson(std::string(utf8.begin(), utf8.end()))));
  return {};
}

}  // namespace ambertide::platform
