/*
 * Derives a monitor's model identity from the segment of its instance id after the first
 * backslash, when that segment has the seven-character model shape.
 */
#include "observe/monitor_identity.h"

#include <string>

#include "discovery/identity.h"
#include "util/utf.h"

namespace ambertide::observe {

namespace {
constexpr std::size_t model_segment_code_points = 7;
}

std::optional<discovery::ModelIdentity> monitor_identity(std::string_view instance_id) {
  const std::size_t first = instance_id.find('\\');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view segment = instance_id.substr(first + 1);
  // With no second backslash the segment runs to the end of the id. For example,
  // "DISPLAY\ABC1234\5&x" gives "ABC1234" and the identity "MONITOR\ABC1234".
  segment = segment.substr(0, segment.find('\\'));
  // Code points are counted instead of bytes, so a segment with non-ASCII characters is measured
  // by its characters.
  if (util::count_code_points(segment) != model_segment_code_points) return std::nullopt;
  return discovery::ModelIdentity{std::string(discovery::id_kind::pnp_hardware_id),
                                  "MONITOR\\" + std::string(segment)};
}

}  // namespace ambertide::observe
