/*
 * Runs a callable on a new thread with a caller-chosen stack reservation, waits for it to finish
 * and returns its status. If the thread cannot be started, the result is an error instead.
 */
#include <windows.h>

#include "platform/stack_thread.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {
namespace {

struct Job {
  std::function<util::Status()> body;
  util::Status result;
};

DWORD WINAPI run_job(void* data) {
  auto* job = static_cast<Job*>(data);
  job->result = run_guarded(job->body);
  return 0;
}

}  // namespace

util::Result<util::Status> run_on_thread_with_stack(std::size_t stack_bytes,
                                                    std::function<util::Status()> body) {
  Job job{std::move(body), {}};
  HANDLE thread =
      CreateThread(nullptr, stack_bytes, run_job, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return util::fail(last_error_message());
  // The job lives on this frame, so the unbounded wait keeps it alive while run_job writes its
  // result.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return std::move(job.result);
}

}  // namespace ambertide::platform
