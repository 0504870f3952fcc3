// Device nodes that Windows marks with a problem code. A snapshot maps each
// node's salted instance hash to its problem; comparing two snapshots gives a
// signal for every problem that is new or whose code changed. Problems that go
// away give nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/association.h"
#include "discovery/interface_path.h"
#include "observe/observer_services.h"
#include "platform/device_tree.h"
#include "store/signal.h"
#include "util/result.h"

namespace ambertide::observe {

struct ProblemDevice {
  std::uint32_t code = 0;
  std::optional<std::string> name;  // only for nodes with an identity
  std::optional<discovery::ModelIdentity> identity;

  bool operator==(const ProblemDevice&) const = default;
};

// Instance hash -> problem.
using ProblemSnapshot = std::map<std::string, ProblemDevice>;

// A present node as the device tree reports it, with its problem code.
struct ProblemNode {
  std::string instance_id;  // as read
  std::uint32_t code = 0;
  std::optional<std::string> friendly_name;
  std::optional<std::string> device_desc;
};

// Nodes in enumeration order; unreported codes and ROOT\ and SWD\ nodes are
// left out, and a later node with the same hash replaces an earlier one.
ProblemSnapshot problem_snapshot(std::span<const ProblemNode> nodes, std::string_view user_key);

// The present nodes with a reported problem code whose instance id reads.
util::Result<std::vector<ProblemNode>> read_problem_nodes(platform::DeviceTree& tree);

util::Result<ProblemSnapshot> problem_device_snapshot(platform::DeviceTree& tree,
                                                      std::string_view user_key);

// device_error and driver_error signals, unnamed first, then by name bytes.
std::vector<store::Signal> diff_device_status(const ProblemSnapshot& old_snapshot,
                                              const ProblemSnapshot& new_snapshot,
                                              const discovery::AssociationIndex& index,
                                              std::int64_t now);

// The observer's problem baseline over the device tree.
class ProblemStatusObservation final : public BaselineObservation {
 public:
  explicit ProblemStatusObservation(std::shared_ptr<platform::DeviceTree> tree);

  // A failed snapshot leaves the baseline empty, so the next poll reports every problem.
  void take_baseline(std::string_view user_key) override;
  // On an error the baseline stays as it was.
  util::Result<std::vector<store::Signal>> reread(std::string_view user_key,
                                                const discovery::AssociationIndex& index,
                                                std::int64_t now) override;

  const ProblemSnapshot& baseline() const { return baseline_; }

 private:
  std::shared_ptr<platform::DeviceTree> tree_;
  ProblemSnapshot baseline_;
};

}  // namespace ambertide::observe
