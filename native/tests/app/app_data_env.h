// Points the per-user folders at a temporary folder for one test, or removes
// every variable they could come from.
#pragma once

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace ambertide::app::test {

inline void use_app_data(ambertide::test::ScopedEnv& env, const ambertide::test::TempDir& dir) {
  env.set("APPDATA", util::path_text(dir / "appdata"));
  env.set("USERPROFILE", util::path_text(dir / "profile"));
}

// On Linux the folders fall back to the XDG and home variables: remove those too.
inline void remove_user_folders(ambertide::test::ScopedEnv& env) {
  for (const char* name : {"APPDATA", "USERPROFILE", "XDG_CONFIG_HOME", "HOME"}) env.unset(name);
}

}  // namespace ambertide::app::test
