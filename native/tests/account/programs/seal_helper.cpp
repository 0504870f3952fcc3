// Seals the text "race" with the secret store whose key file is the first
// argument, from <threads> threads <seals> times each, all starting together
// once a line "go" arrives on standard input. Prints "ready" when set up, then
// each sealed text in hexadecimal on a line of its own.
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/secret_store.h"
#include "util/sha256.h"

int main(int argc, char** argv) {
  using namespace ambertide;
  if (argc != 4) {
    std::cerr << "usage: seal_helper <key file> <threads> <seals>\n";
    return 2;
  }
  const std::filesystem::path key_file = argv[1];
  const int threads = std::atoi(argv[2]);
  const int seals = std::atoi(argv[3]);
  auto store = platform::make_user_secret_store(
      [&] { return util::Result<std::filesystem::path>(key_file); });

  std::atomic<bool> go{false};
  std::mutex lock;
  std::vector<std::string> sealed;
  bool failed = false;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < seals; ++i) {
        auto text = store->protect("race");
        std::lock_guard guard(lock);
        if (!text) {
          std::cerr << "seal_helper: " << text.error() << "\n";
          failed = true;
          continue;
        }
        sealed.push_back(
            util::to_hex_lower(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
      }
    });
  }
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  go = true;
  for (auto& worker : workers) worker.join();
  for (const auto& text : sealed) std::cout << text << "\n";
  std::cout.flush();
  return failed ? 1 : 0;
}
