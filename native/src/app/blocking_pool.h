// Work that may block for seconds (a walk of the device tree) runs on the
// runtime's blocking pool, so the workers stay free for other commands.
#pragma once

#include <exception>
#include <utility>

#include "app/command_context.h"
#include "app/inventory_load.h"
#include "util/result.h"

namespace ambertide::app {

// Runs fn there and waits for its Result; a stopped runtime or anything fn
// throws becomes the error.
template <typename Fn>
auto on_blocking_pool(CommandContext& context, Fn fn) -> decltype(fn()) {
  try {
    return context.runtime.run_blocking(std::move(fn)).get();
  } catch (const std::exception& error) {
    return util::fail(error.what());
  }
}

// The device inventory load of the suggestion commands and the upload run:
// the local scan merged with the account's rows, replacing the scan list.
InventoryLoad account_inventory_load(CommandContext& context);

}  // namespace ambertide::app
