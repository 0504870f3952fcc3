// Checks on what a program stored in its database, read after it has ended.
#pragma once

#include <filesystem>

namespace ambertide::test {

// The newest signal is the clean stop that the observer stores last when the
// program quits in order.
void expect_clean_stop_last(const std::filesystem::path& store_file);

}  // namespace ambertide::test
