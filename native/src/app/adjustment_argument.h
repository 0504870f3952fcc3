// The `adjustment` argument of confirm_suggestion, read from the command's
// arguments object. Checking its values is validate_adjustment's job.
#pragma once

#include "suggest/adjustment.h"
#include "util/json.h"
#include "util/result.h"

namespace ambertide::app {

// The required member `adjustment`: an object whose optional members are
// `minutes`, `category` and `outcome`. Missing, null or of the wrong JSON type
// is an error naming the argument and the problem.
util::Result<suggest::Adjustment> parse_adjustment(const util::Json& arguments);

}  // namespace ambertide::app
