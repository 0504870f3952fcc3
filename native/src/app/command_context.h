// What the command bodies work with, made once by main and handed to every
// command: the shell, the application state, the browser and file manager,
// the service's built-in addresses, the start-up entry, the program's own
// path and the runtime of the account tasks. Everything is borrowed: main
// keeps each one alive until the runtime has been joined, or ends the process
// without destroying them when a task outlived the exit's grace period.
#pragma once

#include <filesystem>
#include <functional>

#include "account/service_config.h"
#include "app/account_services.h"
#include "app/app_state.h"
#include "app/device_sources.h"
#include "app/observation_control.h"
#include "app/task_runtime.h"
#include "platform/app_handle.h"
#include "platform/opener.h"
#include "platform/run_key.h"
#include "util/result.h"

namespace ambertide::app {

using ExecutablePathFn = std::function<util::Result<std::filesystem::path>()>;

struct CommandContext {
  platform::AppHandle& app;
  AppState& state;
  platform::Opener& opener;
  account::ServiceConfig service;
  platform::RunKey& run_key;
  // The full path of the running executable (platform::own_executable_path).
  ExecutablePathFn executable_path;
  TaskRuntime& runtime;
  // The observer's services when observation is switched on; empty means this
  // computer's own (tests hand in services that observe nothing).
  ObserverServicesFactory observer_services;
  // Where the account scans read this computer's devices.
  DeviceSources devices = system_device_sources();
  // The session commands' services; made by the program once, with the
  // upload of confirmed suggestions that a sign-in starts.
  AccountServices* account = nullptr;
};

}  // namespace ambertide::app
