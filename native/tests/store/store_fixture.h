// A fresh observation store in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "store/observation_store.h"
#include "support/temp_dir.h"

namespace ambertide::store {

// Each test gets its own temporary folder and a store opened under it in SetUp.
class StoreTest : public ::testing::Test {
 protected:
  // An ASSERT failure inside SetUp ends the test before its body runs.
  void SetUp() override {
    auto opened = open_store(db_path());
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }
  std::filesystem::path db_path() const { return dir_ / "data" / "observations.sqlite"; }
  ObservationStore& store() { return *store_; }
  void exec(const std::string& sql) {
    auto s = store_->connection().exec(sql);
    ASSERT_TRUE(s) << s.error();
  }
  // Returns -1 when the statement fails, returns no row, or the first column cannot be read as an
  // integer, so callers compare against plain numbers.
  std::int64_t scalar(const std::string& sql) {
    auto stmt = store_->connection().prepare(sql);
    if (!stmt || !stmt->step().value_or(false)) return -1;
    return stmt->column_int64(0).value_or(-1);
  }

  // Members are destroyed in reverse order, so store_ closes the database before dir_ removes the
  // folder.
  test::TempDir dir_;
  std::optional<ObservationStore> store_;
};

}  // namespace ambertide::store
