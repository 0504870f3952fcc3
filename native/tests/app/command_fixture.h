// A running set of commands on a real store in temporary folders: the
// context as main builds it, with a recording shell and opener, a Run key in
// memory and an observer that observes nothing. Requests go through the
// dispatcher as the shell sends them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_context.h"
#include "app/invoke_handler.h"
#include "app/store_access.h"
#include "app_data_env.h"
#include "platform/run_key.h"
#include "store/signal.h"
#include "store/signal_records.h"
#include "suggest/candidate_store.h"
#include "support/eventually.h"
#include "support/recording_app_handle.h"
#include "support/recording_opener.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace ambertide::app::test {

// The Run key in memory; `failing` makes every call fail as the registry would.
class MemoryRunKey final : public platform::RunKey {
 public:
  // Returns a copy of the stored bytes. It gives nullopt when the name was never written or has
  // been deleted, and an error when failing is set.
  util::Result<std::optional<std::vector<std::uint8_t>>> read_run_value(
      std::string_view name) override {
    std::lock_guard lock(mutex_);
    // Failures name the registry function for the operation: RegOpenKeyExW for reads and deletes,
    // RegCreateKeyExW for writes.
    if (failing) return util::fail(platform::run_key_error("RegOpenKeyExW", "Access is denied."));
    auto found = values_.find(std::string(name));
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  util::Status write_run_value(std::string_view name, std::span<const std::uint8_t> data) override {
    std::lock_guard lock(mutex_);
    if (failing) return util::fail(platform::run_key_error("RegCreateKeyExW", "Access is denied."));
    // Creates or overwrites the value with a copy of the bytes.
    values_[std::string(name)].assign(data.begin(), data.end());
    return {};
  }
  util::Status delete_run_value(std::string_view name) override {
    std::lock_guard lock(mutex_);
    if (failing) return util::fail(platform::run_key_error("RegOpenKeyExW", "Access is denied."));
    // Erasing a name that is not there succeeds, so disabling twice works.
    values_.erase(std::string(name));
    return {};
  }
  // Lets tests check presence without decoding the data.
  bool has(std::string_view name) {
    std::lock_guard lock(mutex_);
    return values_.contains(std::string(name));
  }

  // Set by a test before the calls that should fail; mutex_ does not guard it.
  bool failing = false;

 private:
  // Guards values_, since commands may run on the task runtime's threads.
  std::mutex mutex_;
  std::map<std::string, std::vector<std::uint8_t>> values_;
};

inline constexpr char test_site[] = "https://www.ambertide.example";

// Members are built in declaration order, so every object context refers to exists before context
// itself.
class CommandTest : public ::testing::Test {
 protected:
  // One minute in milliseconds, the unit of now_ms and observed_at.
  static constexpr std::int64_t minute = 60'000;

  // Points the per-user folders at the temporary folder, so data for this test stays in dir.
  void SetUp() override { use_app_data(env, dir); }
  void TearDown() override {
    // Waits for the runtime's tasks first, so no task is still running when the observer slot is
    // cleared.
    runtime.join();
    (void)state.observer_handle.with([](auto& slot) { slot.reset(); });
  }

  // Sends the request through the dispatcher and waits for its one answer.
  CommandAnswer call(std::string_view name, const util::Json& args = util::Json::object()) {
    // The promise and counter are shared with the callback, so they stay alive if it fires after
    // call returns. Only the first reply fulfils the promise, and the counter exposes any extra
    // reply.
    auto answered = std::make_shared<std::promise<CommandAnswer>>();
    auto replies = std::make_shared<std::atomic<int>>(0);
    auto future = answered->get_future();
    const Dispatch dispatched =
        invoke_handler(context, name, args, [answered, replies](CommandAnswer answer) {
          if (replies->fetch_add(1) == 0) answered->set_value(std::move(answer));
        });
    // A command that was not handled sends no answer, so an empty answer is returned at once
    // instead of waiting.
    EXPECT_EQ(dispatched, Dispatch::handled) << name;
    if (dispatched != Dispatch::handled) return {};
    // A future that is not ready is reported as never answered rather than waited on further.
    if (!ambertide::test::ready(future)) {
      ADD_FAILURE() << name << " was never answered";
      return {};
    }
    CommandAnswer answer = future.get();
    // A reply beyond the first shows up here as a count above one.
    EXPECT_EQ(replies->load(), 1) << name << " answered more than once";
    return answer;
  }

  // The answer's JSON when it succeeded; a failure otherwise.
  util::Json ok(std::string_view name, const util::Json& args = util::Json::object()) {
    const CommandAnswer answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    // A success carries JSON text; if it does not parse, a null Json is returned after the failed
    // expectation.
    auto parsed = util::parse_json(answer.json);
    EXPECT_TRUE(parsed) << answer.json;
    return parsed.value_or(util::Json());
  }

  // The error text of a failed answer.
  std::string error(std::string_view name, const util::Json& args = util::Json::object()) {
    const CommandAnswer answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << " succeeded: " << answer.json;
    auto parsed = util::parse_json(answer.json);
    // An error answer must be a JSON string; anything else fails the test and returns empty text.
    if (!parsed || !parsed->is_string()) {
      ADD_FAILURE() << "the error is not a JSON string: " << answer.json;
      return {};
    }
    return parsed->get<std::string>();
  }

  // Opens a new store handle on each call, so every helper works with its own.
  store::ObservationStore open_store() {
    auto store = open_observation_store();
    EXPECT_TRUE(store) << store.error();
    return std::move(*store);
  }

  // With a key, a pnp signal for a device named Receiver with an exact association. With nullopt,
  // a ruveriduz signal with no device and no association.
  store::Signal signal_at(std::int64_t at, store::SignalKind kind,
                          std::optional<std::string> key = "046D:C52B") {
    store::Signal signal;
    signal.observed_at = at;
    signal.kind = kind;
    signal.source = key ? store::source::pnp : store::source::ruveriduz;
    signal.device_key = key;
    if (key) signal.device_name = "Receiver";
    signal.association = key ? store::Association::exact : store::Association::none;
    return signal;
  }

  // Records the signals and returns their ids, in order.
  std::vector<std::int64_t> record(const std::vector<store::Signal>& signals) {
    // A failed insert still records id 0, so the ids stay in step with the input.
    auto store = open_store();
    std::vector<std::int64_t> ids;
    for (const auto& signal : signals) {
      auto id = store::insert_signal(store, signal);
      EXPECT_TRUE(id) << id.error();
      ids.push_back(id.value_or(0));
    }
    return ids;
  }

  // A ready reconnect suggestion for the device over three recorded cycles ending now.
  std::int64_t ready_suggestion(std::string key = "046D:C52B") {
    // The three cycles disconnect at now minus 10, 8 and 6 minutes and reconnect at minus 9, 7 and
    // 5. The window therefore runs from minus 10 to minus 5 minutes, with 300 seconds suggested.
    const std::int64_t now = store::now_ms();
    using store::SignalKind;
    std::vector<store::Signal> signals;
    for (int i = 0; i < 3; ++i) {
      signals.push_back(
          signal_at(now - (10 - 2 * i) * minute, SignalKind::device_disconnected, key));
      signals.push_back(signal_at(now - (9 - 2 * i) * minute, SignalKind::device_connected, key));
    }
    const auto ids = record(signals);
    suggest::DetectedCandidate detection;
    detection.device_key = key;
    detection.device_name = "Receiver";
    detection.device_category = "receiver";
    detection.window_start = now - 10 * minute;
    detection.window_end = now - 5 * minute;
    detection.suggested_seconds = 300;
    detection.suggested_category = "connectivity";
    detection.counts.disconnects = detection.counts.connects = detection.counts.cycles = 3;
    detection.reasons = {"3 reconnect cycles"};
    // Links the candidate to the six signals just recorded.
    detection.signal_ids = ids;
    auto store = open_store();
    auto stored = suggest::store_candidate(store, detection, now);
    EXPECT_TRUE(stored) << stored.error();
    // Returns 0 when storing fails, after the failed expectation.
    return stored ? stored->id : 0;
  }

  void set_status(std::int64_t id, suggest::CandidateStatus status,
                  suggest::CandidateUpdate update = {}) {
    auto store = open_store();
    // The list passed to update_candidate names all eight statuses, and ASSERT requires both a
    // successful call and a true result.
    static constexpr std::array any = {
        suggest::CandidateStatus::ready,     suggest::CandidateStatus::presented,
        suggest::CandidateStatus::confirmed, suggest::CandidateStatus::confirmed_edited,
        suggest::CandidateStatus::rejected,  suggest::CandidateStatus::dismissed,
        suggest::CandidateStatus::expired,   suggest::CandidateStatus::suppressed};
    auto changed = suggest::update_candidate(store, id, any, status, store::now_ms(), update);
    ASSERT_TRUE(changed && *changed);
  }

  suggest::Candidate stored_candidate(std::int64_t id) {
    auto store = open_store();
    auto found = suggest::get_candidate(store, id);
    EXPECT_TRUE(found && *found);
    // A default Candidate is returned when the id is not found.
    return found && *found ? **found : suggest::Candidate{};
  }

  // The events emitted under the name, payloads parsed.
  std::vector<util::Json> emitted(std::string_view name) {
    std::vector<util::Json> payloads;
    for (const auto& event : app.emitted()) {
      // A payload that does not parse is kept as null, so the number of events still matches.
      if (event.name == name) payloads.push_back(util::parse_json(event.payload).value_or(nullptr));
    }
    return payloads;
  }

  ambertide::test::TempDir dir;
  ambertide::test::ScopedEnv env;
  ambertide::test::RecordingAppHandle app{ambertide::test::RecordingAppHandle::Posting::queue};
  ambertide::test::RecordingOpener opener;
  MemoryRunKey run_key;
  // A path with a blank in it inside the temporary folder; executable_path below returns it.
  std::filesystem::path executable = dir / "Program Files" / "Ambertide" / "ambertide.exe";
  AppState state;
  TaskRuntime runtime{2, 2};
  // The opener is a member, so the shared_ptr gets a deleter that does nothing.
  std::unique_ptr<AccountServices> account_services = make_account_services(
      {.backend_url = "http://127.0.0.1:9", .publishable_key = "test-key", .site_url = test_site},
      std::shared_ptr<platform::Opener>(&opener, [](auto*) {}), {});
  // executable_path captures this and returns the member, so a test can change executable before
  // calling a command.
  CommandContext context{
      .app = app,
      .state = state,
      .opener = opener,
      .service = {.backend_url = "http://127.0.0.1:9",
                  .publishable_key = "test-key",
                  .site_url = test_site},
      .run_key = run_key,
      .executable_path = [this]() -> util::Result<std::filesystem::path> { return executable; },
      .runtime = runtime,
      .observer_services = [] { return observe::ObserverServices{}; },
      .account = account_services.get(),
  };
};

}  // namespace ambertide::app::test
