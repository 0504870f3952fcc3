// A described computer that a test changes between two reads, or makes
// unreadable, while the stand-ins of the device tree and the display
// configuration read it.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/machine_description.h"
#include "platform/switchable_machine.h"
#include "store/signal.h"
#include "util/result.h"

namespace ambertide::test {

inline constexpr char unreadable_machine[] = "machine description: expected an object";

class DescribedMachine {
 public:
  void replace(platform::MachineDescription next) { machine_.replace(std::move(next)); }

  // Fails with unreadable_machine while `broken` is set; valid while this object lives.
  platform::MachineLoader loader() {
    return [this, load = machine_.loader()]() -> util::Result<platform::MachineDescription> {
      if (broken) return util::fail(unreadable_machine);
      return load();
    };
  }

  bool broken = false;

 private:
  platform::SwitchableMachine machine_;
};

// The kinds of the signals in order; an error fails the test and gives none.
inline std::vector<store::SignalKind> kinds_of(
    const util::Result<std::vector<store::Signal>>& signals) {
  EXPECT_TRUE(signals) << signals.error();
  std::vector<store::SignalKind> kinds;
  if (signals) {
    for (const auto& signal : *signals) kinds.push_back(signal.kind);
  }
  return kinds;
}

}  // namespace ambertide::test
