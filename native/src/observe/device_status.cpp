/*
 * Reads the present nodes that have a reported problem code and turns them into a snapshot keyed
 * by a salted hash of the upper-cased instance id. Comparing two snapshots gives signals.
 * read_problem_nodes gathers the raw nodes, problem_snapshot filters and hashes them, and
 * diff_device_status matches each new or changed problem to a known device through the association
 * index. ProblemStatusObservation holds the last snapshot: take_baseline sets it, and each reread
 * diffs against it and then replaces it, so a given problem change is reported by only one reread.
 */
#include "observe/device_status.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "discovery/identity.h"
#include "discovery/present_devices.h"
#include "observe/monitor_identity.h"
#include "observe/pending_queue.h"
#include "observe/problem_codes.h"
#include "util/utf.h"

namespace ambertide::observe {
namespace {

// Software-created nodes: their problems say nothing about hardware.
bool is_software_node(std::string_view instance_id) {
  // The callers pass upper-cased ids, so these case-sensitive prefixes still match ids read in any
  // case.
  return instance_id.starts_with("ROOT\\") || instance_id.starts_with("SWD\\");
}

std::optional<discovery::ModelIdentity> problem_identity(std::string_view instance_id) {
  if (auto ids = discovery::parse_vid_pid(instance_id)) {
    return discovery::ModelIdentity{std::string(discovery::id_kind::usb_vid_pid),
                                    ids->first + ":" + ids->second};
  }
  if (instance_id.starts_with("DISPLAY\\")) return monitor_identity(instance_id);
  return std::nullopt;
}

// The friendly name, else the description; a blank text counts as absent.
std::optional<std::string> node_name(const ProblemNode& node) {
  for (const auto* text : {&node.friendly_name, &node.device_desc}) {
    if (*text && !util::trim_unicode(**text).empty()) return **text;
  }
  return std::nullopt;
}

}  // namespace

ProblemSnapshot problem_snapshot(std::span<const ProblemNode> nodes, std::string_view user_key) {
  ProblemSnapshot snapshot;
  for (const ProblemNode& node : nodes) {
    if (!problem_code_text(node.code)) continue;
    // Upper-casing before hashing makes ids that differ only in case map to the same key.
    const std::string instance_id = util::ascii_upper(node.instance_id);
    if (is_software_node(instance_id)) continue;
    ProblemDevice device{node.code, std::nullopt, problem_identity(instance_id)};
    // A name is kept only when there is an identity to attach it to.
    if (device.identity) device.name = node_name(node);
    snapshot.insert_or_assign(discovery::hash_identifier(user_key, instance_id), std::move(device));
  }
  return snapshot;
}

util::Result<std::vector<ProblemNode>> read_problem_nodes(platform::DeviceTree& tree) {
  auto set = tree.open_present_nodes();
  if (!set) return util::fail_with("SetupDiGetClassDevs failed: ", set.error());
  platform::DeviceInfoSet& members = **set;
  std::vector<ProblemNode> nodes;
  for (std::uint32_t member = 0; members.has_member(member); ++member) {
    // Almost every node has no problem: its other properties are never read.
    const auto code = discovery::read_problem_code(members, member);
    // problem_snapshot repeats this check, so it also holds for nodes that do not come from this
    // reader.
    if (!code || !problem_code_text(*code)) continue;
    auto instance_id = discovery::read_instance_id(members, member);
    if (!instance_id) continue;
    ProblemNode node{std::move(*instance_id), *code, std::nullopt, std::nullopt};
    node.friendly_name =
        discovery::read_string_property(members, member, platform::DeviceProperty::friendly_name);
    // The description is read only as a fallback, which matches node_name's preference for the
    // friendly name.
    if (!node.friendly_name) {
      node.device_desc =
          discovery::read_string_property(members, member, platform::DeviceProperty::device_desc);
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

util::Result<ProblemSnapshot> problem_device_snapshot(platform::DeviceTree& tree,
                                                      std::string_view user_key) {
  auto nodes = read_problem_nodes(tree);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  return problem_snapshot(*nodes, user_key);
}

std::vector<store::Signal> diff_device_status(const ProblemSnapshot& old_snapshot,
                                              const ProblemSnapshot& new_snapshot,
                                              const discovery::AssociationIndex& index,
                                              std::int64_t now) {
  std::vector<store::Signal> signals;
  for (const auto& [hash, device] : new_snapshot) {
    const auto old = old_snapshot.find(hash);
    // A problem whose code is unchanged gives no signal, while a change from one code to another
    // gives a new one.
    if (old != old_snapshot.end() && old->second.code == device.code) continue;
    const auto result = discovery::associate_device(index, hash, device.identity,
                                                    "problem:" + discovery::short_hash(hash));
    nlohmann::json detail = {{"problem_code", device.code}};
    if (const auto text = problem_code_text(device.code)) detail["problem"] = std::string(*text);
    store::Signal signal =
        build_signal(problem_signal_kind(device.code), store::source::device_status, now, detail);
    signal.device_key = result.matched_key;
    // The associated product name is preferred over the node's own name.
    signal.device_name = result.product_name ? result.product_name : device.name;
    signal.category = result.category;
    signal.association = result.association;
    signals.push_back(std::move(signal));
  }
  // An absent name orders before every name; names compare byte by byte.
  std::ranges::stable_sort(signals, {}, &store::Signal::device_name);
  return signals;
}

ProblemStatusObservation::ProblemStatusObservation(std::shared_ptr<platform::DeviceTree> tree)
    : tree_(std::move(tree)) {}

void ProblemStatusObservation::take_baseline(std::string_view user_key) {
  auto snapshot = problem_device_snapshot(*tree_, user_key);
  // The error itself is dropped here. A reread that runs before any take_baseline also diffs
  // against an empty map and reports every problem.
  baseline_ = snapshot ? std::move(*snapshot) : ProblemSnapshot{};
}

util::Result<std::vector<store::Signal>> ProblemStatusObservation::reread(
    std::string_view user_key, const discovery::AssociationIndex& index, std::int64_t now) {
  auto snapshot = problem_device_snapshot(*tree_, user_key);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  auto signals = diff_device_status(baseline_, *snapshot, index, now);
  // The baseline is replaced only after the diff, so the diff still compares against the previous
  // snapshot.
  baseline_ = std::move(*snapshot);
  return signals;
}

}  // namespace ambertide::observe
