#include "store/observation_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "store_fixture.h"
#include "util/sqlite.h"

namespace ambertide::store {
namespace {

using util::sqlite::Database;

std::string text(ObservationStore& store, const std::string& sql) {
  auto stmt = store.connection().prepare(sql);
  if (!stmt || !stmt->step().value_or(false)) return "<none>";
  return stmt->column_text(0).value_or("<not text>");
}

TEST_F(StoreTest, NewStoreHasSchemaPragmasAndVersion) {
  EXPECT_TRUE(std::filesystem::exists(db_path()));
  // The inner ORDER BY fixes the order group_concat sees, and the filter leaves out SQLite's
  // internal objects.
  EXPECT_EQ(text(store(), "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                          "WHERE name NOT LIKE 'sqlite_%' ORDER BY name)"),
            "candidate_signals,candidate_signals_by_signal,candidates,candidates_by_device,"
            "candidates_by_status,meta,signals,"
            "signals_by_device,signals_by_time,watcher_log");
  EXPECT_EQ(text(store(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar("PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(scalar("PRAGMA secure_delete"), 1);
  EXPECT_EQ(scalar("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(read_meta(store(), "schema_version").value(), "2");
}

TEST_F(StoreTest, MetaReadsAndUpserts) {
  // A key that was never written is a successful read holding nullopt, not a failure.
  EXPECT_EQ(read_meta(store(), "enabled").value(), std::nullopt);
  ASSERT_TRUE(write_meta(store(), "enabled", "1"));
  ASSERT_TRUE(write_meta(store(), "enabled", "0"));
  EXPECT_EQ(read_meta(store(), "enabled").value(), "0");
}

TEST(MetaNumber, ParsesSignedDecimalsOnly) {
  EXPECT_EQ(parse_meta_number("42"), 42);
  EXPECT_EQ(parse_meta_number("+42"), 42);
  EXPECT_EQ(parse_meta_number("-7"), -7);
  // 9223372036854775808 is one past the int64 maximum, so an overflow gives nullopt instead of a
  // wrapped number.
  for (const char* bad : {"", "+", "-", "+-1", "++1", " 1", "1 ", "1.0", "x", "9223372036854775808"}) {
    EXPECT_EQ(parse_meta_number(bad), std::nullopt) << bad;
  }
}

// Writes a bare file with only a meta table holding the given schema_version.
void write_legacy_file(const std::filesystem::path& path, const std::string& version) {
  auto db = Database::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db);
  // The extra enabled row lets the migration test check that rows already in meta are kept.
  ASSERT_TRUE(db->exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                       "INSERT INTO meta VALUES ('schema_version', '" + version + "');"
                       "INSERT INTO meta VALUES ('enabled', '1');"));
}

TEST(StoreMigration, OlderAndOddVersionsEndAtTwo) {
  struct Case {
    const char* stored;
    const char* after;
  } cases[] = {{"1", "2"}, {"0", "2"}, {"abc", "2"}, {"", "2"}, {"-1", "2"},
               {"4294967296", "2"}, {"+2", "+2"}, {"2", "2"}};
  for (const auto& c : cases) {
    test::TempDir dir;
    write_legacy_file(dir / "o.sqlite", c.stored);
    auto store = open_store(dir / "o.sqlite");
    ASSERT_TRUE(store) << c.stored << ": " << store.error();
    EXPECT_EQ(read_meta(*store, "schema_version").value(), c.after) << c.stored;
    EXPECT_EQ(read_meta(*store, "enabled").value(), "1");
    auto stmt = store->connection().prepare("SELECT COUNT(*) FROM candidates");
    // The count query only steps if the migration created the candidates table.
    EXPECT_TRUE(stmt && stmt->step().value_or(false)) << c.stored;
  }
}

TEST(StoreMigration, NewerVersionIsRefusedBeforeAnythingIsCreated) {
  test::TempDir dir;
  write_legacy_file(dir / "o.sqlite", "3");
  auto store = open_store(dir / "o.sqlite");
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(),
            "the observation store was written by a newer build (schema 3, this build knows 2)");
  // The file is reopened read-only: only meta and its automatic index exist and the version is
  // still 3, so the refusal came before any schema work.
  auto db = Database::open((dir / "o.sqlite").string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(db);
  auto tables = db->prepare("SELECT group_concat(name) FROM sqlite_master");
  ASSERT_TRUE(tables->step().value_or(false));
  EXPECT_EQ(tables->column_text(0).value(), "meta,sqlite_autoindex_meta_1");
  auto version = db->prepare("SELECT value FROM meta WHERE key = 'schema_version'");
  ASSERT_TRUE(version->step().value_or(false));
  EXPECT_EQ(version->column_text(0).value(), "3");
}

TEST(StoreOpen, UnopenableAndUncreatablePathsNameTheAction) {
  test::TempDir dir;
  std::ofstream(dir / "file") << "x";
  auto store = open_store(dir / "file" / "sub" / "o.sqlite");
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().starts_with("could not create ")) << store.error();

  std::filesystem::create_directory(dir / "folder.sqlite");
  store = open_store(dir / "folder.sqlite");
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().starts_with("could not open the observation store at ")) << store.error();

  // Non-database bytes still open; they fail only once the store runs its first statements, hence
  // the configure message.
  std::ofstream(dir / "junk.sqlite") << std::string(4096, 'j');
  store = open_store(dir / "junk.sqlite");
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().starts_with("could not configure the observation store: "))
      << store.error();
}

TEST_F(StoreTest, SizeCountsTheDatabaseAndItsWal) {
  const auto db_size = std::filesystem::file_size(db_path());
  auto wal = db_path();
  wal += "-wal";
  const auto wal_size = std::filesystem::exists(wal) ? std::filesystem::file_size(wal) : 0;
  EXPECT_EQ(store_size_bytes(store()), db_size + wal_size);
  checkpoint_wal(store());
  // After checkpoint_wal the size equals the main file alone.
  EXPECT_EQ(store_size_bytes(store()), std::filesystem::file_size(db_path()));
}

TEST_F(StoreTest, TwoConnectionsOpenTheSameFile) {
  auto second = open_store(db_path());
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(write_meta(*second, "tray_explained", "1"));
  EXPECT_EQ(read_meta(store(), "tray_explained").value(), "1");
}

}  // namespace
}  // namespace ambertide::store
