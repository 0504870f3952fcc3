/*
 * Generates a deterministic list of synthetic signals by chaining episodes drawn from one
 * fixed-seed generator. Each episode picks one of six scenarios from a roll of 0 to 99, appends
 * its signals at times counted from its start and returns how long it lasted; realistic_signals
 * starts the next episode after that length plus a random exponential gap and one second. The list
 * is then cut to the requested count and stably sorted by time, and realistic_end_ms regenerates
 * it to find the last time.
 */
#include "realistic_signals.h"

#include <algorithm>
#include <array>
#include <random>
#include <string>

namespace ambertide::bench {

namespace {

using store::Association;
using store::Signal;
using store::SignalKind;

struct Device {
  const char* key;
  const char* name;
  const char* category;
};

constexpr std::array<Device, 8> usb_devices = {{
    {"046D:C52B", "USB Receiver", "receiver"},
    {"046D:085E", "BRIO Webcam", "webcam"},
    {"0BDA:5411", "USB Hub", "hub"},
    {"1532:0084", "Gaming Mouse", "mouse"},
    {"04F2:B6DD", "Integrated Camera", "webcam"},
    {"8087:0026", "Bluetooth Adapter", "bluetooth"},
    {"0781:5583", "USB Flash Drive", "storage"},
    {"1B1C:1B2D", "Mechanical Keyboard", "keyboard"},
}};

constexpr std::array<Device, 2> monitors = {{
    {"MONITOR\\DEL41A8", "DELL U2720Q", "display"},
    {"MONITOR\\GSM5B7F", "LG ULTRAFINE", "display"},
}};

Signal device_signal(std::int64_t at, SignalKind kind, const Device& d, const char* source) {
  Signal s;
  s.observed_at = at;
  s.kind = kind;
  s.source = source;
  s.device_key = d.key;
  s.device_name = d.name;
  s.category = d.category;
  s.association = Association::exact;
  return s;
}

Signal system_signal(std::int64_t at, SignalKind kind, const char* source) {
  Signal s;
  s.observed_at = at;
  s.kind = kind;
  s.source = source;
  return s;
}

// Appends one episode starting at `at` and returns its length in ms.
std::int64_t episode(std::vector<Signal>& out, std::mt19937_64& rng, std::int64_t at) {
  // The same 0 to 99 draw also picks devices and counts below; the thresholds give the scenarios
  // 35, 15, 12, 18, 13 and 7 chances in 100.
  std::uniform_int_distribution<int> pick(0, 99);
  const int roll = pick(rng);
  std::uniform_int_distribution<std::int64_t> seconds(5, 240);
  if (roll < 35) {  // a flaky receiver or webcam dropping out a few times in a row
    const Device& d = usb_devices[pick(rng) % 2 == 0 ? 0 : 1];
    // One to five cycles, each a disconnect then a connect, with 5 to 240 seconds after each
    // signal.
    const int cycles = 1 + pick(rng) % 5;
    std::int64_t t = at;
    for (int i = 0; i < cycles; ++i) {
      out.push_back(device_signal(t, SignalKind::device_disconnected, d, store::source::pnp));
      t += seconds(rng) * 1000;
      out.push_back(device_signal(t, SignalKind::device_connected, d, store::source::pnp));
      t += seconds(rng) * 1000;
    }
    // The length runs to the end of the final gap, so the next episode starts after the last
    // connect.
    return t - at;
  }
  if (roll < 50) {  // another device plugged or unplugged once
    // Indexes 2 to 7, leaving the receiver and webcam to the flaky branch.
    const Device& d = usb_devices[2 + pick(rng) % 6];
    const auto kind =
        pick(rng) % 2 ? SignalKind::device_connected : SignalKind::device_disconnected;
    out.push_back(device_signal(at, kind, d, store::source::pnp));
    return 1000;
  }
  if (roll < 62) {  // a device error, sometimes repeated
    const Device& d = usb_devices[pick(rng) % usb_devices.size()];
    const int repeats = 1 + pick(rng) % 3;
    std::int64_t t = at;
    for (int i = 0; i < repeats; ++i) {
      Signal s = device_signal(t, SignalKind::device_error, d, store::source::device_status);
      // Repeats alternate detail: the first and third get code 10, the second gets 43.
      s.detail = nlohmann::json{{"problem_code", i % 2 ? 43 : 10},
                                {"problem", i % 2 ? "reported a problem" : "cannot start"}};
      out.push_back(std::move(s));
      t += seconds(rng) * 1000;
    }
    return t - at;
  }
  if (roll < 80) {  // display flicker: lost and back, then a mode change
    const Device& d = monitors[pick(rng) % 2];
    const int flickers = 1 + pick(rng) % 4;
    std::int64_t t = at;
    for (int i = 0; i < flickers; ++i) {
      Signal gone = device_signal(t, SignalKind::display_disconnected, d, store::source::display);
      gone.detail = nlohmann::json{{"connector", "DisplayPort"}, {"displays", 1}};
      out.push_back(std::move(gone));
      // Each gap is 2 to 21 whole seconds.
      t += (2 + pick(rng) % 20) * 1000;
      Signal back = device_signal(t, SignalKind::display_connected, d, store::source::display);
      back.detail = nlohmann::json{{"connector", "DisplayPort"}, {"displays", 2}};
      out.push_back(std::move(back));
      t += (2 + pick(rng) % 20) * 1000;
    }
    Signal mode =
        device_signal(t, SignalKind::display_configuration_changed, d, store::source::display);
    mode.detail = nlohmann::json{{"width", 3840},           {"height", 2160},
                                 {"refresh_hz", 60},        {"previous_width", 1920},
                                 {"previous_height", 1080}, {"previous_refresh_hz", 60}};
    out.push_back(std::move(mode));
    // One second past the mode change, so the length covers that last signal.
    return t - at + 1000;
  }
  if (roll < 93) {  // sleep and wake, devices coming back after it
    out.push_back(system_signal(at, SignalKind::system_suspended, store::source::power));
    // Because pick yields 0 to 99, the modulo leaves it unchanged and the wake comes 20 to 119
    // minutes later.
    const std::int64_t woke = at + (20 + pick(rng) % 600) * 60'000;
    out.push_back(system_signal(woke, SignalKind::system_resumed, store::source::power));
    Signal back = device_signal(woke + 3000, SignalKind::device_connected, usb_devices[0],
                                store::source::pnp);
    back.detail = nlohmann::json{{"after_resume", true}};
    out.push_back(std::move(back));
    return woke + 3000 - at;
  }
  // A restart: the companion stops, the system restarts (now and then
  // unexpectedly) and the companion starts again.
  out.push_back(system_signal(at, SignalKind::ruveriduz_stopped, store::source::ruveriduz));
  // True for 20 of the 100 values.
  const bool unexpected = pick(rng) < 20;
  Signal restart = system_signal(
      at + 60'000, unexpected ? SignalKind::system_unexpected_restart : SignalKind::system_restart,
      store::source::power);
  restart.detail = nlohmann::json{{"event_id", unexpected ? 6008 : 1074}};
  out.push_back(std::move(restart));
  out.push_back(
      system_signal(at + 90'000, SignalKind::ruveriduz_started, store::source::ruveriduz));
  Signal adapter =
      system_signal(at + 95'000, SignalKind::network_adapter_state_changed, store::source::network);
  adapter.detail = nlohmann::json{{"adapter", "Wi-Fi"}, {"adapter_type", "wifi"}, {"up", true}};
  out.push_back(std::move(adapter));
  // The episode ends at the adapter signal, 95 seconds after the stop.
  return 95'000;
}

}  // namespace

std::vector<Signal> realistic_signals(std::size_t count) {
  std::mt19937_64 rng(20260101);
  std::vector<Signal> out;
  // The last episode can pass count by at most 9 signals, since no episode makes more than 10
  // (five flaky cycles), so 16 spare slots avoid a reallocation.
  out.reserve(count + 16);
  // The average episode makes about 4.3 signals; spacing keeps 20 000 within four months.
  const double episodes = static_cast<double>(count) / 4.3;
  // count cancels out for any positive count: the mean is four_months_ms times 4.3 over 20 000, so
  // 10 368 000 000 × 4.3 / 20 000 gives 2 229 120 ms, about 37 minutes.
  const auto mean_gap = static_cast<std::int64_t>(
      static_cast<double>(four_months_ms) * (static_cast<double>(count) / 20'000.0) / episodes);
  std::exponential_distribution<double> gap(1.0 / static_cast<double>(mean_gap));
  std::int64_t at = bench_start_ms;
  while (out.size() < count) {
    const std::int64_t length = episode(out, rng, at);
    // The extra second keeps the next start past the previous episode's last signal even when the
    // gap truncates to zero.
    at += length + static_cast<std::int64_t>(gap(rng)) + 1000;
  }
  // Trimming drops the tail of the last episode, which can leave, for example, a disconnect
  // without its connect.
  out.resize(count);
  // Episodes may overlap in time; stored rows arrive in time order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Signal& a, const Signal& b) { return a.observed_at < b.observed_at; });
  return out;
}

std::int64_t realistic_end_ms(std::size_t count) {
  // Regenerates the whole list; the fixed seed makes its last time match the list
  // realistic_signals returns for the same count.
  const auto signals = realistic_signals(count);
  return signals.empty() ? bench_start_ms : signals.back().observed_at + 1000;
}

}  // namespace ambertide::bench
