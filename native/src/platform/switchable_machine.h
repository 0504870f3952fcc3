// A machine description that can be replaced while it is being read, from any
// thread: tests plug or unplug devices and displays between two enumerations.
#pragma once

#include <memory>
#include <mutex>

#include "platform/machine_description.h"

namespace ambertide::platform {

class SwitchableMachine {
 public:
  explicit SwitchableMachine(MachineDescription initial = {});
  void replace(MachineDescription next);
  // Every call of the loader gives the description current at that moment;
  // the loader stays valid after this object is gone.
  MachineLoader loader() const;

 private:
  struct Current {
    std::mutex lock;
    MachineDescription description;
  };
  std::shared_ptr<Current> current_;
};

}  // namespace ambertide::platform
