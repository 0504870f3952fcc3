// ambertide-seed-suggestion DEVICE_KEY [DEVICE_NAME]: stores a ready
// suggestion of that device in the database under APPDATA, as the observer's
// pipeline would after a few reconnects half an hour ago, and prints its id.
// For browser tests that confirm a suggestion through the real program.
#include <iostream>
#include <string>

#include "app/store_access.h"
#include "store/signal.h"
#include "suggest/candidate_store.h"

int main(int argc, char** argv) {
  using namespace ambertide;
  if (argc < 2) {
    std::cerr << "usage: ambertide-seed-suggestion DEVICE_KEY [DEVICE_NAME]\n";
    return 2;
  }
  suggest::DetectedCandidate detection;
  detection.device_key = argv[1];
  if (argc > 2) detection.device_name = argv[2];
  detection.device_category = "webcam";
  detection.window_end = store::now_ms() - 30 * 60'000;
  detection.window_start = detection.window_end - 12 * 60'000;
  detection.suggested_seconds = 720;
  detection.suggested_category = "peripheral";
  detection.counts.disconnects = 3;
  detection.counts.connects = 3;
  detection.counts.cycles = 3;
  detection.signal_ids = {1};
  auto store = app::open_observation_store();
  if (!store) {
    std::cerr << store.error() << "\n";
    return 1;
  }
  auto stored = suggest::store_candidate(*store, detection, detection.window_end);
  if (!stored) {
    std::cerr << stored.error() << "\n";
    return 1;
  }
  std::cout << stored->id << std::endl;
  return 0;
}
