/*
 * Keeps one mutex-guarded description in shared state; replace swaps it and each loader call
 * copies it out under the same lock.
 */
#include "platform/switchable_machine.h"

#include <utility>

namespace ambertide::platform {

SwitchableMachine::SwitchableMachine(MachineDescription initial)
    : current_(std::make_shared<Current>()) {
  current_->description = std::move(initial);
}

void SwitchableMachine::replace(MachineDescription next) {
  const std::lock_guard hold(current_->lock);
  current_->description = std::move(next);
}

MachineLoader SwitchableMachine::loader() const {
  // Capturing the shared_ptr by value keeps the state alive for the loader.
  return [current = current_]() -> util::Result<MachineDescription> {
    const std::lock_guard hold(current->lock);
    // The copy is made while locked, so a concurrent replace never tears it.
    return current->description;
  };
}

}  // namespace ambertide::platform
