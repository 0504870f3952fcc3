/*
 * Before each set or unset, remember records the variable's current value or its absence. The
 * destructor replays those records newest first through put, so a variable changed twice ends as
 * it was before the first change.
 */
#include "support/scoped_env.h"

#include <cstdlib>
#include <ranges>

namespace ambertide::test {

namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  // A missing value removes the variable rather than setting it to an empty string.
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
#endif
}

}  // namespace

ScopedEnv::~ScopedEnv() {
  for (auto& [name, value] : std::views::reverse(saved_)) put(name, value);
}

void ScopedEnv::remember(const std::string& name) {
  const char* current = std::getenv(name.c_str());
  saved_.emplace_back(name, current ? std::optional<std::string>(current) : std::nullopt);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  put(name, value);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  put(name, std::nullopt);
}

}  // namespace ambertide::test
