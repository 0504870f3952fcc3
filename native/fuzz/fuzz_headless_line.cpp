// The headless host over whole input streams: every line that is a JSON
// object and neither a window nor a tray line is answered exactly once, every
// output line is one compact JSON object, what reaches the dispatcher is a
// readable JSON value, and an unknown name comes back cut, never whole.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/headless_shell.h"
#include "util/json.h"

using namespace ambertide;

namespace {

// Lines as the host splits them: at line feeds, a carriage return before one
// dropped, blank lines passed over.
std::vector<std::string> request_lines(std::string_view input) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string line(input.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t expected_answers = 0;
  for (const auto& line : request_lines(input)) {
    // The library's own parse and destruction do not recurse.
    const auto value = util::OrderedJson::parse(line, nullptr, false);
    if (value.is_object() && !value.contains("window") && !value.contains("tray")) {
      ++expected_answers;
    }
  }

  std::ostringstream out;
  {
    platform::HeadlessShell shell(std::make_shared<std::istringstream>(input), out);
    platform::ShellHooks hooks;
    hooks.on_invoke = [](std::string name, std::string args_json, platform::Reply reply) {
      FUZZ_CHECK(util::parse_json(args_json).has_value());
      if (name != "echo") return platform::Handled::no;
      reply.ok(std::move(args_json));
      return platform::Handled::yes;
    };
    hooks.on_close_requested = [] { return platform::CloseDecision::keep_open; };
    shell.set_hooks(std::move(hooks));
    FUZZ_CHECK(shell.run() == 0);
  }

  std::size_t answers = 0;
  std::istringstream written(out.str());
  for (std::string line; std::getline(written, line);) {
    const auto message = util::parse_ordered_json(line);
    FUZZ_CHECK(message && message->is_object());
    FUZZ_CHECK(util::dump_json(*message) == line);
    FUZZ_CHECK(message->contains("id") && (message->contains("ok") != message->contains("err")));
    ++answers;
    if (const auto err = message->find("err"); err != message->end() && err->is_string()) {
      // "Command " + 64 characters of at most 4 bytes + "… not found"
      FUZZ_CHECK(err->get<std::string>().size() <= 8 + 64 * 4 + 3 + 10);
    }
  }
  FUZZ_CHECK(answers == expected_answers);
  return 0;
}
