// The Opener of this computer: the default browser and the file manager.
#pragma once

#include <memory>

#include "platform/opener.h"

namespace ambertide::platform {

std::unique_ptr<Opener> make_system_opener();

// True when the path text holds a double quote or a control character: such a
// path could break out of the one argument the file manager is given.
bool unsafe_reveal_path(const std::filesystem::path& file);

}  // namespace ambertide::platform
