// Fills "{}" placeholders in order, so error texts stay written as the
// templates they are ("could not reach Ambertide while {}: {}"). The compiler
// we build with has no std::format yet.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace ambertide::util {

// Each "{}" takes the next argument; placeholders beyond the arguments stay as they are.
inline std::string fill_template(std::string_view text,
                                 std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}' && next != args.end()) {
      out.append(*next++);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace ambertide::util
