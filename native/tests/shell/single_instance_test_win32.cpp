#include <windows.h>
// after windows.h, which it needs
#include <gtest/gtest.h>
#include <sddl.h>

#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/single_instance.h"
#include "support/eventually.h"

namespace ambertide::platform {
namespace {

// Collects hand-overs from the listener thread.
struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SecondStart> starts;

  // Takes each start at once, as a main thread with nothing else to do.
  SecondStartHandler handler() {
    return [this](SecondStart start, SecondStartReply reply) {
      {
        std::lock_guard lock(mutex);
        starts.push_back(std::move(start));
      }
      arrived.notify_all();
      reply.taken();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return starts.size() >= count; });
  }
};

TEST(SingleInstanceWin32, TheSecondStartHandsItsArgumentsToTheFirst) {
  Received received;
  auto first = claim_single_instance("ambertide.test.a", {{"prog"}, "C:\\"}, received.handler());
  ASSERT_TRUE(first) << first.error();
  ASSERT_NE(*first, nullptr);

  const SecondStart mine{{"prog.exe", "--minimized", "ü \"quoted\""}, "C:\\Users\\Työ"};
  auto second = claim_single_instance("ambertide.test.a", mine, {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, nullptr);
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.starts[0].args, mine.args);
  EXPECT_EQ(received.starts[0].cwd, mine.cwd);

  // The pipe serves one hand-over after another.
  auto third = claim_single_instance("ambertide.test.a", {{"prog.exe"}, "D:\\"}, {});
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(*third, nullptr);
  ASSERT_TRUE(received.wait_for(2));
  EXPECT_EQ(received.starts[1].cwd, "D:\\");

  auto other = claim_single_instance("ambertide.test.b", {{"prog"}, "C:\\"}, {});
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(*other, nullptr);
}

TEST(SingleInstanceWin32, AStartWhileTheFirstIsEndingWaitsForItAndRunsAsTheFirst) {
  Received received;
  auto first = claim_single_instance("ambertide.test.e", {{"prog"}, "C:\\"}, received.handler());
  ASSERT_TRUE(first && *first);
  (*first)->close_hand_over();
  auto second = std::async(std::launch::async, [] {
    return claim_single_instance("ambertide.test.e", {{"prog", "x"}, "C:\\"}, {});
  });
  // Neither handed over nor first while the ending one holds its claim.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  first->reset();
  ASSERT_TRUE(test::ready(second));
  const auto claimed = second.get();
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_NE(*claimed, nullptr);
  EXPECT_TRUE(received.starts.empty());
}

// A start that reached the listener but whose main thread never took it: the
// loop ended with the start still queued, took it only afterwards, or dropped
// it. The start is not told to end but waits, and runs as the first.
TEST(SingleInstanceWin32, AStartTheMainThreadNeverTookWaitsAndRunsAsTheFirst) {
  enum class Left { queued, taken_after_the_end, dropped };
  for (const Left left : {Left::queued, Left::taken_after_the_end, Left::dropped}) {
    SCOPED_TRACE(static_cast<int>(left));
    // Declared first so that it goes last, after the first and the reply it may wait on.
    std::future<util::Result<std::unique_ptr<InstanceGuard>>> second;
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<SecondStartReply> queued;
    auto first = claim_single_instance("ambertide.test.f", {{"prog"}, "C:\\"},
                                       [&](SecondStart, SecondStartReply reply) {
                                         {
                                           std::lock_guard lock(mutex);
                                           queued = std::move(reply);
                                         }
                                         arrived.notify_all();
                                       });
    ASSERT_TRUE(first && *first);
    second = std::async(std::launch::async, [] {
      return claim_single_instance("ambertide.test.f", {{"prog", "x"}, "C:\\"}, {});
    });
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(
          arrived.wait_for(lock, std::chrono::seconds(10), [&] { return queued.has_value(); }));
    }
    switch (left) {
      case Left::queued:
        (*first)->close_hand_over();
        break;
      case Left::taken_after_the_end:
        (*first)->close_hand_over();
        queued->taken();
        break;
      case Left::dropped:
        queued.reset();
        (*first)->close_hand_over();
        break;
    }
    first->reset();
    ASSERT_TRUE(test::ready(second));
    const auto claimed = second.get();
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_NE(*claimed, nullptr) << "told to end by an instance that never took it";
    queued.reset();  // a reply may outlive the guard it answers
  }
}

TEST(SingleInstanceWin32, StartsWaitAsLongAsTheEndingOneHoldsItsClaimThenOneIsFirstForTheOthers) {
  Received ending;
  auto first = claim_single_instance("ambertide.test.g", {{"prog"}, "C:\\"}, ending.handler());
  ASSERT_TRUE(first && *first);
  (*first)->close_hand_over();
  std::array<Received, 3> received;
  std::vector<std::future<util::Result<std::unique_ptr<InstanceGuard>>>> starts;
  for (std::size_t i = 0; i < received.size(); ++i) {
    starts.push_back(std::async(std::launch::async, [&received, i] {
      return claim_single_instance("ambertide.test.g", {{"prog", std::to_string(i)}, "C:\\"},
                                   received[i].handler());
    }));
  }
  // Longer than a start gives an instance that does not answer at all.
  EXPECT_EQ(starts[0].wait_for(std::chrono::milliseconds(hand_over_timeout_ms + 1500)),
            std::future_status::timeout);
  for (auto& start : starts) {
    EXPECT_EQ(start.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
  first->reset();

  std::vector<std::unique_ptr<InstanceGuard>> guards;
  for (auto& start : starts) {
    ASSERT_TRUE(test::ready(start));
    auto claimed = start.get();
    ASSERT_TRUE(claimed) << claimed.error();
    guards.push_back(std::move(*claimed));
  }
  std::size_t firsts = 0;
  for (std::size_t i = 0; i < guards.size(); ++i) {
    if (guards[i] == nullptr) continue;
    ++firsts;
    ASSERT_EQ(received[i].starts.size(), 2u);
    for (const auto& start : received[i].starts) EXPECT_NE(start.args[1], std::to_string(i));
  }
  EXPECT_EQ(firsts, 1u);
  EXPECT_TRUE(ending.starts.empty());
}

// The name under which the instance of `program` runs for this user.
std::wstring instance_name(const wchar_t* program) {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  wchar_t* sid = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid);
  std::wstring name = std::wstring(program) + L"-" + (sid ? sid : L"");
  LocalFree(sid);
  return name;
}

// An instance that owns the claim but never answers: its main thread hangs
// with the start read, or its listener serves nobody and its pipe stays busy.
// The start gives up after the answer limit instead of hanging with it.
TEST(SingleInstanceWin32, AStartThatGetsNoAnswerGivesUpAfterTheAnswerLimit) {
  for (const bool reads : {true, false}) {
    SCOPED_TRACE(reads ? "reads the start" : "its pipe stays busy");
    const std::wstring name = instance_name(L"ambertide.test.h");
    const std::wstring pipe_name = L"\\\\.\\pipe\\" + name;
    HANDLE claim = CreateMutexW(nullptr, TRUE, (L"Local\\" + name).c_str());
    ASSERT_NE(claim, nullptr);
    HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                   0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // The one instance taken by a client that is not a start.
    HANDLE occupant = INVALID_HANDLE_VALUE;
    if (!reads) {
      occupant = CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(occupant, INVALID_HANDLE_VALUE);
    }
    std::string heard;
    std::thread hung([&] {
      if (!reads) return;
      if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
      char c = 0;
      DWORD got = 0;
      while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1 && c != '\n') heard += c;
      // Holds the pipe, saying nothing, until the start lets go of it.
      while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1) {
      }
    });

    const auto started = std::chrono::steady_clock::now();
    const auto second = claim_single_instance("ambertide.test.h", {{"prog"}, "C:\\"}, {}, 1500);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "the running instance did not answer");
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    if (reads && heard.empty()) {
      // Never reached: connect once so the stand-in's wait ends.
      CloseHandle(CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    }
    hung.join();
    if (reads) {
      EXPECT_NE(heard.find("\"args\""), std::string::npos) << heard;
    }
    if (occupant != INVALID_HANDLE_VALUE) CloseHandle(occupant);
    CloseHandle(pipe);
    ReleaseMutex(claim);
    CloseHandle(claim);
  }
}

// A main thread busy for longer than a start gives an instance to answer at
// all is still waited for, and the start handed over.
TEST(SingleInstanceWin32, ABusyMainThreadStillTakesTheStart) {
  std::future<void> busy;
  auto first = claim_single_instance(
      "ambertide.test.i", {{"prog"}, "C:\\"}, [&](SecondStart, SecondStartReply reply) {
        busy = std::async(std::launch::async, [reply] {
          std::this_thread::sleep_for(std::chrono::milliseconds(hand_over_timeout_ms + 1500));
          reply.taken();
        });
      });
  ASSERT_TRUE(first && *first);
  auto second = claim_single_instance("ambertide.test.i", {{"prog", "x"}, "C:\\"}, {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, nullptr);
  busy.get();
}

TEST(SingleInstanceWin32, TheNameIsFreeAgainOnceTheFirstEnds) {
  {
    auto first = claim_single_instance("ambertide.test.c", {{"prog"}, "C:\\"}, {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_NE(*first, nullptr);
  }
  Received received;
  auto again = claim_single_instance("ambertide.test.c", {{"prog"}, "C:\\"}, received.handler());
  ASSERT_TRUE(again) << again.error();
  ASSERT_NE(*again, nullptr);
  auto second = claim_single_instance("ambertide.test.c", {{"prog", "x"}, "C:\\"}, {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, nullptr);
  EXPECT_TRUE(received.wait_for(1));
}

}  // namespace
}  // namespace ambertide::platform
