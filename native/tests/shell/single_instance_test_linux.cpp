#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/single_instance.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace ambertide::platform {
namespace {

// Points the runtime folder at a temporary one for the test's duration.
class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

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
      return arrived.wait_for(lock, std::chrono::seconds(10),
                              [&] { return starts.size() >= count; });
    }
  };

  test::TempDir runtime;
  std::optional<std::string> saved_;
};

TEST_F(SingleInstance, TheSecondStartHandsItsArgumentsToTheFirst) {
  Received received;
  auto first = claim_single_instance("app.test", {{"prog"}, "/"}, received.handler());
  ASSERT_TRUE(first) << first.error();
  ASSERT_NE(*first, nullptr);

  const SecondStart mine{{"prog", "--minimized", "ü \"quoted\""}, "/home/someone/Työ"};
  auto second = claim_single_instance("app.test", mine, {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, nullptr);
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.starts[0].args, mine.args);
  EXPECT_EQ(received.starts[0].cwd, mine.cwd);

  // Another name is another program.
  auto other = claim_single_instance("other.test", {{"prog"}, "/"}, {});
  ASSERT_TRUE(other);
  EXPECT_NE(*other, nullptr);
}

TEST_F(SingleInstance, TheNameIsFreeAgainOnceTheFirstEndsAndAStaleSocketIsReplaced) {
  {
    auto first = claim_single_instance("app.test", {{"prog"}, "/"}, {});
    ASSERT_TRUE(first && *first);
  }
  std::ofstream(runtime / "app.test.sock") << "left by a crash";
  Received received;
  auto again = claim_single_instance("app.test", {{"prog"}, "/"}, received.handler());
  ASSERT_TRUE(again) << again.error();
  ASSERT_NE(*again, nullptr);
  auto second = claim_single_instance("app.test", {{"prog", "x"}, "/tmp"}, {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(received.wait_for(1));
}

TEST_F(SingleInstance, AStartWhileTheFirstIsEndingWaitsForItAndRunsAsTheFirst) {
  Received received;
  auto first = claim_single_instance("app.test", {{"prog"}, "/"}, received.handler());
  ASSERT_TRUE(first && *first);
  (*first)->close_hand_over();
  auto second = std::async(std::launch::async, [] {
    return claim_single_instance("app.test", {{"prog", "x"}, "/"}, {});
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
TEST_F(SingleInstance, AStartTheMainThreadNeverTookWaitsAndRunsAsTheFirst) {
  enum class Left { queued, taken_after_the_end, dropped };
  for (const Left left : {Left::queued, Left::taken_after_the_end, Left::dropped}) {
    SCOPED_TRACE(static_cast<int>(left));
    // Declared first so that it goes last, after the first and the reply it may wait on.
    std::future<util::Result<std::unique_ptr<InstanceGuard>>> second;
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<SecondStartReply> queued;
    auto first = claim_single_instance("app.test", {{"prog"}, "/"},
                                       [&](SecondStart, SecondStartReply reply) {
                                         {
                                           std::lock_guard lock(mutex);
                                           queued = std::move(reply);
                                         }
                                         arrived.notify_all();
                                       });
    ASSERT_TRUE(first && *first);
    second = std::async(std::launch::async, [] {
      return claim_single_instance("app.test", {{"prog", "x"}, "/"}, {});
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

TEST_F(SingleInstance, StartsWaitAsLongAsTheEndingOneHoldsItsClaimThenOneIsFirstForTheOthers) {
  Received ending;
  auto first = claim_single_instance("app.test", {{"prog"}, "/"}, ending.handler());
  ASSERT_TRUE(first && *first);
  (*first)->close_hand_over();
  std::array<Received, 3> received;
  std::vector<std::future<util::Result<std::unique_ptr<InstanceGuard>>>> starts;
  for (std::size_t i = 0; i < received.size(); ++i) {
    starts.push_back(std::async(std::launch::async, [&received, i] {
      return claim_single_instance("app.test", {{"prog", std::to_string(i)}, "/"},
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

TEST_F(SingleInstance, AClaimThatNobodyServesIsGivenUpAfterTheTimeLimit) {
  // Held as by an instance that is still starting up and does not listen yet.
  const int lock = open((runtime / "app.test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const auto second = claim_single_instance("app.test", {{"prog"}, "/"}, {});
  close(lock);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().starts_with("could not reach the running instance: "))
      << second.error();
}

// An instance that holds the claim but never answers: its main thread hangs
// with the start read, or its listener takes no more connections. The start
// gives up after the answer limit instead of hanging with it.
TEST_F(SingleInstance, AStartThatGetsNoAnswerGivesUpAfterTheAnswerLimit) {
  for (const bool reads : {true, false}) {
    SCOPED_TRACE(reads ? "reads the start" : "takes no connections");
    const int lock = open((runtime / "app.test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const std::string path = (runtime / "app.test.sock").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A backlog of none is full with one connection nobody takes.
    ASSERT_EQ(listen(listener, reads ? 8 : 0), 0);
    const int queued = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!reads) {
      ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    std::string heard;
    std::thread hung([&] {
      if (!reads) return;
      const int peer = accept(listener, nullptr, nullptr);
      if (peer < 0) return;
      char c = 0;
      while (read(peer, &c, 1) == 1 && c != '\n') heard += c;
      // Holds the connection, saying nothing, until the start lets go of it.
      char ignored = 0;
      (void)!read(peer, &ignored, 1);
      close(peer);
    });

    const auto started = std::chrono::steady_clock::now();
    const auto second = claim_single_instance("app.test", {{"prog"}, "/"}, {}, 1500);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "the running instance did not answer");
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    shutdown(listener, SHUT_RDWR);  // ends an accept still waiting
    hung.join();
    if (reads) {
      EXPECT_NE(heard.find("\"args\""), std::string::npos) << heard;
    }
    close(queued);
    close(listener);
    close(lock);
  }
}

// A main thread busy for longer than a start gives an instance to answer at
// all is still waited for, and the start handed over.
TEST_F(SingleInstance, ABusyMainThreadStillTakesTheStart) {
  std::future<void> busy;
  auto first = claim_single_instance(
      "app.test", {{"prog"}, "/"}, [&](SecondStart, SecondStartReply reply) {
        busy = std::async(std::launch::async, [reply] {
          std::this_thread::sleep_for(std::chrono::milliseconds(hand_over_timeout_ms + 1500));
          reply.taken();
        });
      });
  ASSERT_TRUE(first && *first);
  auto second = claim_single_instance("app.test", {{"prog", "x"}, "/"}, {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, nullptr);
  busy.get();
}

TEST_F(SingleInstance, MalformedHandOversAreIgnoredAndTheListenerGoesOn) {
  Received received;
  auto first = claim_single_instance("app.test", {{"prog"}, "/"}, received.handler());
  ASSERT_TRUE(first && *first);
  for (const std::string junk : {"not json\n", "{\"args\":[1],\"cwd\":\"/\"}\n", "{}\n", ""}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (runtime / "app.test.sock").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (!junk.empty()) {
      ASSERT_EQ(write(fd, junk.data(), junk.size()), ssize_t(junk.size()));
    }
    close(fd);
  }
  auto second = claim_single_instance("app.test", {{"prog"}, "/"}, {});
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.starts.size(), 1u);
}

TEST(SecondStartMessage, DecodesOnlyTheExpectedShape) {
  const SecondStart start{{"a", "b c"}, "/x"};
  const auto line = encode_second_start(start);
  ASSERT_TRUE(line.ends_with("\n"));
  const auto decoded = decode_second_start(line);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->args, start.args);
  EXPECT_EQ(decoded->cwd, "/x");
  for (const char* bad : {"", "[]", R"({"args":"a","cwd":"/"})", R"({"args":[],"cwd":1})",
                          R"({"args":[null],"cwd":"/"})", R"({"cwd":"/"})"}) {
    EXPECT_FALSE(decode_second_start(bad)) << bad;
  }
}

}  // namespace
}  // namespace ambertide::platform
