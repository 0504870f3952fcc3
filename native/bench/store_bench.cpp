// The store's heavy work beside its raw SQLite counterpart: the recheck of
// suggestions over the whole history, recording, and the signal report.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#include "bench_files.h"
#include "memory_counter.h"
#include "raw_sqlite.h"
#include "realistic_signals.h"
#include "store/observation_store.h"
#include "store/report.h"
#include "store/signal_records.h"
#include "suggest/pipeline.h"

namespace ambertide::bench {
namespace {

// Turns a failed result or status into std::runtime_error so neither setup nor a measured step
// carries on past a failure.
template <typename T>
T must(util::Result<T> value) {
  if (!value) throw std::runtime_error(value.error());
  return std::move(*value);
}

void must(const util::Status& status) {
  if (!status) throw std::runtime_error(status.error());
}

BenchFolder& folder() {
  // A function-local static, so every store benchmark shares one folder, made on first use and
  // removed when static objects are destroyed at exit.
  static BenchFolder f("store");
  return f;
}

// A store file holding `count` realistic signals, built once per count.
const std::filesystem::path& filled_store(std::size_t count) {
  // Keyed by count; operator[] inserts an empty path on first use, which the check below treats as
  // not yet built. References into a std::map stay valid as later counts are inserted, so the
  // returned reference outlives this call.
  static std::map<std::size_t, std::filesystem::path> files;
  auto& file = files[count];
  if (file.empty()) {
    file = folder().path() / ("filled-" + std::to_string(count) + ".db");
    // Clears any leftover files at that path so the store is filled from empty.
    remove_store_files(file);
    auto store = must(store::open_store(file));
    must(store::record_signals(store, realistic_signals(count)));
  }
  return file;
}

void clear_candidates(store::ObservationStore& store) {
  must(store.connection().exec("DELETE FROM candidate_signals; DELETE FROM candidates;"));
}

void BM_Recheck(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  auto store = must(store::open_store(filled_store(count)));
  // One day (86 400 000 ms) after the last generated signal.
  const std::int64_t now = realistic_end_ms(count) + 86'400'000;
  std::uint64_t created = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Done with timing paused in every iteration, so each recheck starts with no candidates and
    // only the recheck is measured.
    clear_candidates(store);
    state.ResumeTiming();
    // Keeps the last iteration's created count for the reported counter.
    created = must(suggest::recheck_candidates(store, now)).created;
  }
  state.counters["suggestions"] = static_cast<double>(created);
}
BENCHMARK(BM_Recheck)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawReadById(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto& file = filled_store(count);
  for (auto _ : state) {
    // A limit equal to count reads every row, in id order.
    benchmark::DoNotOptimize(raw_read(file, false, static_cast<std::int64_t>(count)));
  }
}
BENCHMARK(BM_RawReadById)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

// Records 20 000 signals into a fresh store in batches of range(0).
void BM_Record(benchmark::State& state) {
  const auto batch = static_cast<std::size_t>(state.range(0));
  const auto signals = realistic_signals(20'000);
  const auto file = folder().path() / "record.db";
  for (auto _ : state) {
    state.PauseTiming();
    remove_store_files(file);
    auto store = must(store::open_store(file));
    // Batches are built before timing resumes, so only the record_signals calls are measured: a
    // batch of 10 gives 2 000 calls, a batch of 20 000 gives one.
    std::vector<std::vector<store::Signal>> batches;
    for (std::size_t i = 0; i < signals.size(); i += batch) {
      batches.emplace_back(
          signals.begin() + static_cast<std::ptrdiff_t>(i),
          signals.begin() + static_cast<std::ptrdiff_t>(std::min(signals.size(), i + batch)));
    }
    state.ResumeTiming();
    for (const auto& b : batches) must(store::record_signals(store, b));
  }
}
BENCHMARK(BM_Record)->Arg(10)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RawRecord(benchmark::State& state) {
  const auto batch = static_cast<std::size_t>(state.range(0));
  // Conversion to RawRow happens once, outside the measured loop.
  const auto rows = raw_rows(realistic_signals(20'000));
  const auto file = folder().path() / "raw-record.db";
  for (auto _ : state) {
    state.PauseTiming();
    remove_store_files(file);
    (void)must(store::open_store(file));  // the same schema, then closed
    state.ResumeTiming();
    raw_record(file, rows, batch);
  }
}
BENCHMARK(BM_RawRecord)->Arg(10)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The export: the newest 20 000 rows, the report built and written to a file.
void report_bench(benchmark::State& state, store::ReportFormat format) {
  const auto& file = filled_store(20'000);
  // Named by format, so CSV and JSON runs write into separate folders.
  BenchFolder out(format == store::ReportFormat::json ? "report-json" : "report-csv");
  std::uint64_t peak = 0;
  for (auto _ : state) {
    // Reset before opening, so the peak covers opening, querying, building and writing the report.
    reset_peak_bytes();
    auto store = must(store::open_store(file));
    store::SignalQuery query;
    query.limit = 20'000;
    auto signals = must(store::query_signals(store, query));
    store::ReportMeta meta;
    meta.app_version = "0.5.0";
    meta.generated_at = realistic_end_ms(0);
    meta.retention_days = 14;
    const auto report = store::build_signal_report(std::move(signals), std::move(meta));
    benchmark::DoNotOptimize(must(store::write_signal_report(out.path(), report, format)));
    // Keeps the largest peak across all iterations.
    peak = std::max(peak, peak_bytes_since_reset());
  }
  // Bytes over 1 048 576 give MiB.
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_ReportCsv(benchmark::State& state) {
  report_bench(state, store::ReportFormat::csv);
}
void BM_ReportJson(benchmark::State& state) {
  report_bench(state, store::ReportFormat::json);
}
BENCHMARK(BM_ReportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportJson)->Unit(benchmark::kMillisecond);

void BM_RawReadNewest(benchmark::State& state) {
  const auto& file = filled_store(20'000);
  // The raw counterpart of the report's query: the newest 20 000 rows with every column read.
  for (auto _ : state) benchmark::DoNotOptimize(raw_read(file, true, 20'000));
}
BENCHMARK(BM_RawReadNewest)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ambertide::bench
