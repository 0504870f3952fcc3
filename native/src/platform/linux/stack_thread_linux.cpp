/*
 * Runs a body on a new pthread with the given stack size and blocks until it ends; the outer
 * result fails only when the thread cannot be set up, and the inner one is the body's own status.
 */
#include <pthread.h>

#include <cstring>

#include "platform/stack_thread.h"

namespace ambertide::platform {
namespace {

struct Job {
  std::function<util::Status()> body;
  util::Status result;
};

void* run_job(void* data) {
  auto* job = static_cast<Job*>(data);
  job->result = run_guarded(job->body);
  return nullptr;
}

}  // namespace

util::Result<util::Status> run_on_thread_with_stack(std::size_t stack_bytes,
                                                    std::function<util::Status()> body) {
  Job job{std::move(body), {}};
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) {
    return util::fail(std::strerror(error));
  }
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  if (error == 0) error = pthread_create(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) return util::fail(std::strerror(error));
  // The thread writes into job on this frame's stack, so joining must come before job.result is
  // read or returned.
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace ambertide::platform
