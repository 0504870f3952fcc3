/*
 * Tests the shared AppState slots: the signed-in session, the cache of scanned devices and the
 * pending sign-in record. Each slot is reached through a with() call that returns a Result, and
 * poison() puts a slot into the poisoned state so the tests can check that every helper shown
 * either reports it or skips it. Small builders at the top make sessions and devices and copy the
 * scan list in and out. The tests then drive set_session, the scan marking, lookup and clear
 * helpers, and the cancel flag that a PendingConnection shares with its copy in the slot.
 */
#include "app/session_slots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/identity.h"
#include "poison.h"

namespace ambertide::app {
namespace {

using discovery::DeviceAddState;
using discovery::ScannedDevice;
using test::poison;

LiveSession session_of(std::string user_id) {
  return LiveSession{"access-" + user_id, "refresh-" + user_id, user_id, user_id + "@mail.example"};
}

// linked defaults to none, so a device built without it has no linked id whatever its state.
ScannedDevice device(std::string key, DeviceAddState state,
                     std::optional<std::string> linked = std::nullopt) {
  ScannedDevice d;
  d.key = std::move(key);
  d.state = state;
  d.linked_device_id = std::move(linked);
  return d;
}

void fill_scan(AppState& state, std::vector<ScannedDevice> devices) {
  // ASSERT_TRUE inside a void helper only returns from this helper on failure; the calling test
  // carries on.
  ASSERT_TRUE(state.scanned_devices.with([&](auto& list) { list = std::move(devices); }));
}

std::vector<ScannedDevice> scan_of(AppState& state) {
  // Copies the list out under the slot, so later changes to the state do not alter the returned
  // vector.
  return state.scanned_devices.with([](auto& list) { return list; }).value();
}

TEST(Session, SignedOutThenSignedInThenOutAgain) {
  AppState state;
  // The signed-out state shows up as a Result error, not as an empty session.
  EXPECT_EQ(current_session(state).error(), "SIGNED_OUT");
  EXPECT_EQ(observer_user_key(state), discovery::signed_out_user_key());
  // Pins the placeholder key at 10 characters.
  EXPECT_EQ(observer_user_key(state).size(), 10u);

  ASSERT_TRUE(set_session(state, session_of("user-7")));
  EXPECT_EQ(current_session(state), session_of("user-7"));
  EXPECT_EQ(observer_user_key(state), "user-7");

  // A new session replaces the old one directly, with no sign-out in between, and the observer key
  // follows it.
  ASSERT_TRUE(set_session(state, session_of("user-8")));
  EXPECT_EQ(observer_user_key(state), "user-8");

  ASSERT_TRUE(set_session(state, std::nullopt));
  EXPECT_EQ(current_session(state).error(), "SIGNED_OUT");
}

// Once poisoned, every read and write of the session reports the same error text, yet
// observer_user_key still answers, with the signed-out placeholder.
TEST(Session, APoisonedSlotIsReportedAndFallsBackToThePlaceholderKey) {
  AppState state;
  ASSERT_TRUE(set_session(state, session_of("user-1")));
  poison(state.session);
  EXPECT_EQ(current_session(state).error(), "internal state was poisoned");
  EXPECT_EQ(set_session(state, session_of("user-2")).error(), "internal state was poisoned");
  EXPECT_EQ(set_session(state, std::nullopt).error(), "internal state was poisoned");
  EXPECT_EQ(observer_user_key(state), discovery::signed_out_user_key());
}

TEST(ScanCache, MarkingUpdatesOnlyTheFirstEntryWithTheKey) {
  AppState state;
  fill_scan(state, {device("a", DeviceAddState::not_added), device("b", DeviceAddState::not_added),
                    device("b", DeviceAddState::possible_duplicate)});
  // Trace: "b" marks the first b (index 1) as added_matched with dev-1 and leaves the third entry
  // alone. "a" with false becomes added_needs_product, so the flag picks between the two added
  // states. "missing" and "A" match nothing and change nothing.
  mark_scan_entry_added(state, "b", "dev-1", true);
  mark_scan_entry_added(state, "a", "dev-2", false);
  mark_scan_entry_added(state, "missing", "dev-3", true);
  mark_scan_entry_added(state, "A", "dev-4", true);  // keys compare byte for byte

  EXPECT_EQ(scan_of(state),
            (std::vector<ScannedDevice>{device("a", DeviceAddState::added_needs_product, "dev-2"),
                                        device("b", DeviceAddState::added_matched, "dev-1"),
                                        device("b", DeviceAddState::possible_duplicate)}));
  // The slot lookup follows the same first-match rule as the marking.
  EXPECT_EQ(lookup_linked_device_id(state, "b"), "dev-1");
  EXPECT_EQ(lookup_linked_device_id(state, "a"), "dev-2");
}

TEST(ScanCache, TheFirstEntryWithTheKeyDecidesTheLinkedId) {
  struct Case {
    const char* name;
    std::vector<ScannedDevice> devices;
    std::optional<std::string> expected;
  };
  // The id counts only when the first entry with the key is added_matched or added_needs_product
  // and carries an id. Other states ignore a stray id, and entries after the first match are never
  // consulted.
  const Case cases[] = {
      {"no entries", {}, std::nullopt},
      {"no entry with the key", {device("x", DeviceAddState::added_matched, "d")}, std::nullopt},
      {"added and matched", {device("k", DeviceAddState::added_matched, "d1")}, "d1"},
      {"added, needs a product", {device("k", DeviceAddState::added_needs_product, "d2")}, "d2"},
      {"added without an id", {device("k", DeviceAddState::added_matched)}, std::nullopt},
      {"not added with a stray id", {device("k", DeviceAddState::not_added, "d3")}, std::nullopt},
      {"possible duplicate", {device("k", DeviceAddState::possible_duplicate, "d4")}, std::nullopt},
      {"ignored", {device("k", DeviceAddState::ignored, "d5")}, std::nullopt},
      {"a later linked entry does not count",
       {device("k", DeviceAddState::not_added), device("k", DeviceAddState::added_matched, "d6")},
       std::nullopt},
      {"other keys first",
       {device("j", DeviceAddState::added_matched, "d7"),
        device("k", DeviceAddState::added_matched, "d8")},
       "d8"},
  };
  for (const auto& c : cases) {
    // Takes the plain list, so the rule is tested without any AppState slot.
    EXPECT_EQ(find_linked_device_id(c.devices, "k"), c.expected) << c.name;
  }
}

TEST(ScanCache, ClearEmptiesTheList) {
  AppState state;
  fill_scan(state, {device("a", DeviceAddState::added_matched, "d")});
  clear_scan_cache(state);
  EXPECT_TRUE(scan_of(state).empty());
  // After clearing, the lookup finds nothing for a key that was linked before.
  EXPECT_EQ(lookup_linked_device_id(state, "a"), std::nullopt);
}

TEST(ScanCache, APoisonedListCountsAsEmptyAndIsLeftAlone) {
  AppState state;
  fill_scan(state, {device("a", DeviceAddState::added_matched, "d")});
  // Lookup on the poisoned list returns none, and clear and mark leave the poison in place instead
  // of resetting it.
  poison(state.scanned_devices);
  EXPECT_EQ(lookup_linked_device_id(state, "a"), std::nullopt);
  clear_scan_cache(state);                        // does nothing, raises nothing
  mark_scan_entry_added(state, "a", "e", false);  // likewise
  EXPECT_TRUE(state.scanned_devices.poisoned());
}

TEST(PendingSignIn, CancelSetsTheSharedFlagAndKeepsTheRecord) {
  AppState state;
  // With no pending record, cancelling is a no-op.
  cancel_pending_connection(state);  // none: nothing
  PendingConnection pending{"https://ambertide.example/connect", 1234};
  // The cancel flag is held by pointer, so this copy and the one stored in the slot see the same
  // flag.
  auto flag = pending.cancel;
  ASSERT_TRUE(state.pending_sign_in.with([&](auto& slot) { slot = pending; }));

  // Cancelling only sets the flag; the record stays until clear_pending_connection removes it.
  cancel_pending_connection(state);
  EXPECT_TRUE(flag->load());
  auto kept = state.pending_sign_in.with([](auto& slot) { return slot.has_value(); });
  EXPECT_EQ(kept, true);

  clear_pending_connection(state);
  EXPECT_EQ(state.pending_sign_in.with([](auto& slot) { return slot.has_value(); }), false);
}

TEST(PendingSignIn, APoisonedSlotIsSkipped) {
  AppState state;
  PendingConnection pending{"https://ambertide.example/connect", 1};
  auto flag = pending.cancel;
  ASSERT_TRUE(state.pending_sign_in.with([&](auto& slot) { slot = pending; }));
  poison(state.pending_sign_in);
  // Both calls skip the poisoned slot, so the shared flag is never set.
  cancel_pending_connection(state);
  clear_pending_connection(state);
  EXPECT_FALSE(flag->load());
}

}  // namespace
}  // namespace ambertide::app
