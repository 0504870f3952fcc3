// A stored signal as the Signals view lists it.
#pragma once

#include "app/records.h"
#include "store/signal.h"

namespace ambertide::app {

// The signal's members with its kind's label and its sentence.
SignalView signal_view(const store::Signal& signal);

}  // namespace ambertide::app
