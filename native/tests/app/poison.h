// Poisons a slot the way the program would: a holder fails while it holds the lock.
#pragma once

#include <stdexcept>

#include "app/guarded.h"

namespace ambertide::app::test {

template <typename T>
void poison(Guarded<T>& slot) {
  (void)slot.with([](T&) { throw std::runtime_error("holder failed"); });
}

}  // namespace ambertide::app::test
