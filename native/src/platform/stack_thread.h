// Work that needs a deeper stack than the main thread guarantees runs on a
// thread of its own with a stack of the given size; the caller waits for it.
#pragma once

#include <cstddef>
#include <functional>

#include "util/result.h"

namespace ambertide::platform {

// The outer error: the thread could not be created (the system's text). The
// inner status: the body's own result; an escaping exception becomes its error.
util::Result<util::Status> run_on_thread_with_stack(std::size_t stack_bytes,
                                                    std::function<util::Status()> body);

// Runs the body, turning an escaping exception into an error.
util::Status run_guarded(const std::function<util::Status()>& body) noexcept;

}  // namespace ambertide::platform
