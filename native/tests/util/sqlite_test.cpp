/*
 * Each test gets a new database file in a temporary folder holding table t (n INTEGER, s TEXT).
 * The tests cover transactions that roll back when dropped without commit, cached statements
 * returned reset and unbound, a separate statement when the cached one is still in use, savepoints
 * inside a transaction, type-checked column reads, and error messages that carry SQLite's own
 * text.
 */
#include "util/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.h"

namespace ambertide::util::sqlite {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open((dir_ / "t.sqlite").string(),
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened) << opened.error();
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(db_->exec("CREATE TABLE t (n INTEGER, s TEXT)"));
  }
  std::int64_t count() {
    auto stmt = db_->prepare("SELECT COUNT(*) FROM t");
    // count returns -1 if the read fails.
    EXPECT_TRUE(stmt && stmt->step().value_or(false));
    return stmt->column_int64(0).value_or(-1);
  }
  test::TempDir dir_;
  // Database has no empty state, so it is held in an optional and filled from the result of open.
  // Because db_ is declared after dir_, it is destroyed first, closing the file before the folder
  // is removed.
  std::optional<Database> db_;
};

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  {
    // tx is dropped without commit at the end of this block, so the insert is undone and the count
    // stays 0.
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (1, 'a')"));
  }
  EXPECT_EQ(count(), 0);
  auto tx = Transaction::begin(*db_);
  ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (1, 'a')"));
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(count(), 1);
  EXPECT_FALSE(db_->in_transaction());
}

TEST_F(SqliteTest, CachedStatementComesBackResetAndUnbound) {
  constexpr char insert[] = "INSERT INTO t VALUES (?1, ?2)";
  {
    auto stmt = db_->prepare_cached(insert);
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_all(std::int64_t{1}, "a"));
    ASSERT_TRUE(stmt->run());
  }
  {
    // The same statement again, with nothing left bound: n and s are NULL.
    auto stmt = db_->prepare_cached(insert);
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->run());
  }
  EXPECT_EQ(count(), 2);
  auto nulls = db_->prepare("SELECT COUNT(*) FROM t WHERE n IS NULL AND s IS NULL");
  ASSERT_TRUE(nulls && nulls->step().value_or(false));
  EXPECT_EQ(nulls->column_int64(0).value_or(-1), 1);
}

TEST_F(SqliteTest, CachedStatementInUseIsNotSharedAndReadsEnd) {
  ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'b')"));
  constexpr char select[] = "SELECT n FROM t ORDER BY n";
  auto outer = db_->prepare_cached(select);
  ASSERT_TRUE(outer && outer->step().value_or(false));
  {
    auto inner = db_->prepare_cached(select);  // a fresh statement: the outer one is busy
    ASSERT_TRUE(inner && inner->step().value_or(false));
    EXPECT_EQ(inner->column_int64(0).value_or(-1), 1);
  }
  EXPECT_EQ(outer->column_int64(0).value_or(-1), 1);
  ASSERT_TRUE(outer->step().value_or(false));
  EXPECT_EQ(outer->column_int64(0).value_or(-1), 2);
  // Assigning a failure releases the statement that outer held in the middle of its read.
  outer = util::fail("released");
  // Released mid-read, it was reset: the next use starts from the first row.
  auto again = db_->prepare_cached(select);
  ASSERT_TRUE(again && again->step().value_or(false));
  EXPECT_EQ(again->column_int64(0).value_or(-1), 1);
}

TEST_F(SqliteTest, SavepointUndoesOnlyItsOwnStep) {
  auto tx = Transaction::begin(*db_);
  ASSERT_TRUE(tx);
  {
    // kept commits, so its row survives. dropped ends without commit, which undoes only its own
    // insert while the outer transaction stays open.
    auto kept = Savepoint::begin(*db_);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (1, 'kept')"));
    ASSERT_TRUE(kept->commit());
  }
  {
    auto dropped = Savepoint::begin(*db_);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(db_->exec("INSERT INTO t VALUES (2, 'dropped')"));
  }
  EXPECT_TRUE(db_->in_transaction());
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(count(), 1);
}

TEST_F(SqliteTest, ColumnReadsCheckTheType) {
  auto insert = db_->prepare("INSERT INTO t VALUES (?1, ?2)");
  // An empty optional binds NULL to s.
  ASSERT_TRUE(insert->bind_all(std::int64_t{7}, std::optional<std::string>()));
  ASSERT_TRUE(insert->run());
  auto select = db_->prepare("SELECT n, s FROM t");
  ASSERT_TRUE(select->step().value_or(false));
  EXPECT_EQ(select->column_int64(0).value(), 7);
  // column_text refuses column n, which holds an integer.
  EXPECT_FALSE(select->column_text(0));
  // The error names the stored type, the column index and the column name.
  EXPECT_EQ(select->column_text(1).error(), "invalid column type Null at index 1, name s");
  EXPECT_EQ(select->column_optional_text(1).value(), std::nullopt);
}

TEST_F(SqliteTest, ErrorsCarrySqliteText) {
  // The error is SQLite's message text alone, with no added prefix.
  EXPECT_EQ(db_->prepare("SELECT * FROM missing").error(), "no such table: missing");
  EXPECT_FALSE(db_->exec("NOT SQL"));
}

}  // namespace
}  // namespace ambertide::util::sqlite
