/*
 * Checks read_rows, which turns a backend answer text into a vector of typed rows or an error
 * text, and read_record, which reads one already parsed value. Each case pairs an answer with
 * either the rows it must give or a piece of text the error must contain. check runs a table of
 * such cases for one row type. A row may be an object, read by key, where unlisted keys are
 * skipped and a listed key given twice fails. It may also be an array read by position with an
 * exact length. Nested records must be objects in either form.
 */
#include "account/backend_records.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace ambertide::account {
namespace {

// Either the rows read, or a text the error must contain.
template <typename Row>
struct Case {
  // The raw answer text exactly as read_rows receives it.
  std::string answer;
  // Holds the rows expected on success, or a text the error must contain. Only part of the message
  // is pinned, so wording around it can change.
  std::variant<std::vector<Row>, std::string> expected;
};

// Row is deduced from the case list, so each test calls check<Row> explicitly with a braced table.
template <typename Row>
void check(const std::vector<Case<Row>>& cases) {
  for (const auto& c : cases) {
    const auto rows = read_rows<Row>(c.answer);
    // get_if gives a pointer only when the case expects rows. A case expecting an error takes the
    // other branch.
    if (const auto* expected = std::get_if<std::vector<Row>>(&c.expected)) {
      // An ASSERT inside this helper returns from check itself. So the first case whose result has
      // the wrong kind skips every later case in the table.
      ASSERT_TRUE(rows) << c.answer << "\n" << rows.error();
      // Relies on operator== of the row type, comparing every field including the optional ones.
      EXPECT_EQ(*rows, *expected) << c.answer;
    } else {
      const auto& text = std::get<std::string>(c.expected);
      ASSERT_FALSE(rows) << c.answer;
      // find returns npos when the expected text is absent. The message prints the answer, the
      // whole error and the wanted text side by side.
      EXPECT_NE(rows.error().find(text), std::string::npos)
          << c.answer << "\nerror: " << rows.error() << "\nexpected to contain: " << text;
    }
  }
}

// Holds only the two fields the reader requires, id and status. The array cases show the field
// order: id, nickname, category, status, canonical_product_id.
const RemoteDevice bare{"d1", std::nullopt, std::nullopt, "active", std::nullopt};
const RemoteDevice full{"d1", "Desk mouse", "mouse", "active", "p9"};

// Key matching is exact and case-sensitive. ID and Id are unlisted keys, skipped like any other.
// So "Id" followed by a null id fails on the null, not as a duplicate.
TEST(ReadRows, RemoteDevice) {
  using Rows = std::vector<RemoteDevice>;
  // The array-row cases fail on both too few and too many elements. In an array row, null is
  // allowed only where the field is optional, so null in the status slot is a type error. A
  // 200-deep nest of empty arrays fails on the recursion limit, not on syntax. Text after the
  // array, a second array or a trailing comma is a syntax error. Blanks around the array are
  // accepted.
  check<RemoteDevice>({
      {"[]", Rows{}},
      {" \n[ ]\t\r\n ", Rows{}},
      {R"([{"id":"d1","nickname":"Desk mouse","category":"mouse","status":"active",
           "canonical_product_id":"p9"}])",
       Rows{full}},
      // Optional texts missing or null are none.
      {R"([{"id":"d1","status":"active"}])", Rows{bare}},
      {R"([{"id":"d1","nickname":null,"category":null,"status":"active",
           "canonical_product_id":null}])",
       Rows{bare}},
      // Unlisted keys are skipped with their values, whatever they hold, repeats included.
      {R"([{"created_at":"2024-01-01","id":"d1","extra":{"a":1,"a":2},"extra":[[]],
           "":1,"":2,"status":"active"}])",
       Rows{bare}},
      // Escapes are decoded before keys are compared.
      {R"([{"\u0069d":"d1","status":"active"}])", Rows{bare}},
      // Rows keep their order.
      {R"([{"id":"d2","status":"s"},{"id":"d1","status":"active"}])",
       Rows{{"d2", {}, {}, "s", {}}, bare}},
      // A row written as an array is read by position, optional ones as null.
      {R"([["d1","Desk mouse","mouse","active","p9"]])", Rows{full}},
      {R"([["d1",null,null,"active",null]])", Rows{bare}},
      {R"([["d1",null,null,"active"]])",
       "invalid length 4, expected struct RemoteDevice with 5 elements"},
      {R"([["d1",null,null,"active",null,null]])",
       "invalid length 6, expected struct RemoteDevice with 5 elements"},
      {R"([["d1",null,null,null,null]])", "invalid type: null, expected a string"},
      // Required fields.
      {R"([{"id":"d1"}])", "missing field `status`"},
      {R"([{"status":"active"}])", "missing field `id`"},
      {R"([{"ID":"d1","status":"active"}])", "missing field `id`"},
      {R"([{"Id":"d1","id":null,"status":"active"}])", "invalid type: null, expected a string"},
      {R"([{"id":5,"status":"active"}])", "invalid type: integer `5`, expected a string"},
      {R"([{"id":"d1","status":true}])", "invalid type: boolean `true`, expected a string"},
      {R"([{"id":{"v":"d1"},"status":"active"}])", "invalid type: map, expected a string"},
      // Optional texts accept only strings besides null.
      {R"([{"id":"d1","status":"active","nickname":7.5}])",
       "invalid type: floating point `7.5`, expected a string"},
      {R"([{"id":"d1","status":"active","category":["mouse"]}])",
       "invalid type: sequence, expected a string"},
      // A listed key twice fails, even with equal values.
      {R"([{"id":"d1","id":"d1","status":"active"}])", "duplicate field `id`"},
      {R"([{"id":"d1","status":"active","nickname":null,"nickname":null}])",
       "duplicate field `nickname`"},
      // One bad row fails the whole answer.
      {R"([{"id":"d1","status":"active"},{"id":"d2"}])", "missing field `status`"},
      {R"([{"id":"d1","status":"active"},"d2"])",
       "invalid type: string \"d2\", expected struct RemoteDevice"},
      {R"([null])", "invalid type: null, expected struct RemoteDevice"},
      // The answer is one array and nothing else.
      {R"({"id":"d1","status":"active"})", "invalid type: map, expected a sequence"},
      {R"("[]")", "invalid type: string \"[]\", expected a sequence"},
      {"[] x", "syntax error"},
      {"[][]", "syntax error"},
      {R"([{"id":"d1","status":"active"}],)", "syntax error"},
      {"", "syntax error"},
      {R"([{"id":"d1","status":"active",}])", "syntax error"},
      {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
  });
}

// Fields in order: user_device_id, id_type, value_hash, value_plain. The last two are optional, so
// the first object row may leave out value_plain. The three-element array still fails because
// length is exact.
TEST(ReadRows, RemoteIdentity) {
  using Rows = std::vector<RemoteIdentity>;
  check<RemoteIdentity>({
      {R"([{"user_device_id":"d1","id_type":"serial","value_hash":"ab12"},
           {"user_device_id":"d2","id_type":"usb_vid_pid","value_hash":null,
            "value_plain":"046d:c52b"}])",
       Rows{{"d1", "serial", "ab12", {}}, {"d2", "usb_vid_pid", {}, "046d:c52b"}}},
      {R"([["d1","serial","ab12",null]])", Rows{{"d1", "serial", "ab12", {}}}},
      {R"([["d1","serial","ab12"]])",
       "invalid length 3, expected struct RemoteIdentity with 4 elements"},
      {R"([{"user_device_id":"d1","value_plain":"x"}])", "missing field `id_type`"},
  });
}

// canonical_products is optional on the row, and manufacturers is optional inside the product.
// When either is absent or null, the field is none. Even in an array row, the embedded product and
// manufacturer are only read from objects.
TEST(ReadRows, HardwareMatchRowWithEmbeddedProduct) {
  using Rows = std::vector<HardwareMatchRow>;
  const HardwareMatchRow no_product{"usb_vid_pid", "046D:C52B", "p1", "authoritative", {}};
  // The variants copy no_product and change only the nested product. So any mismatch lies in the
  // embedded record.
  HardwareMatchRow with_maker = no_product;
  with_maker.canonical_products =
      HardwareMatchProduct{"Receiver", HardwareMatchManufacturer{"Logi"}};
  HardwareMatchRow without_maker = no_product;
  without_maker.canonical_products = HardwareMatchProduct{"Receiver", std::nullopt};
  // The four required keys, left open. Each case appends its own canonical_products key, or none,
  // and closes the object and array.
  const std::string head =
      R"([{"id_type":"usb_vid_pid","value":"046D:C52B","product_id":"p1","authority":"authoritative")";
  // An empty array for manufacturers is still a sequence and fails, showing that none comes only
  // from absence or null. Name is required in the product, and a repeated name key fails as in
  // top-level rows.
  check<HardwareMatchRow>({
      {head + "}]", Rows{no_product}},
      {head + R"(,"canonical_products":null}])", Rows{no_product}},
      {head + R"(,"canonical_products":{"name":"Receiver","manufacturers":{"name":"Logi"}}}])",
       Rows{with_maker}},
      {head + R"(,"canonical_products":{"name":"Receiver","manufacturers":null}}])",
       Rows{without_maker}},
      {head + R"(,"canonical_products":{"name":"Receiver"}}])", Rows{without_maker}},
      {R"([["usb_vid_pid","046D:C52B","p1","authoritative",null]])", Rows{no_product}},
      // Only a row is read by position: a nested record is an object, in a
      // row of either form.
      {R"([["usb_vid_pid","046D:C52B","p1","authoritative",)"
       R"({"name":"Receiver","manufacturers":{"name":"Logi"}}]])",
       Rows{with_maker}},
      {head + R"(,"canonical_products":["Receiver",null]}])",
       "invalid type: sequence, expected struct HardwareMatchProduct"},
      {head + R"(,"canonical_products":["Receiver",{"name":"Logi"}]}])",
       "invalid type: sequence, expected struct HardwareMatchProduct"},
      {head + R"(,"canonical_products":{"name":"Receiver","manufacturers":["Logi"]}}])",
       "invalid type: sequence, expected struct HardwareMatchManufacturer"},
      {R"([["usb_vid_pid","046D:C52B","p1","authoritative",["Receiver",null]]])",
       "invalid type: sequence, expected struct HardwareMatchProduct"},
      {head + R"(,"canonical_products":{"manufacturers":null}}])", "missing field `name`"},
      {head + R"(,"canonical_products":{"name":"Receiver","name":"Receiver"}}])",
       "duplicate field `name`"},
      {head + R"(,"canonical_products":"Receiver"}])",
       "invalid type: string \"Receiver\", expected struct HardwareMatchProduct"},
      {head + R"(,"canonical_products":{"name":"Receiver","manufacturers":"Logi"}}])",
       "invalid type: string \"Logi\", expected struct HardwareMatchManufacturer"},
      {head + R"(,"canonical_products":{"name":"R","manufacturers":[]}}])",
       "invalid type: sequence, expected struct HardwareMatchManufacturer"},
      {head + R"(,"canonical_products":{"name":"R","manufacturers":true}}])",
       "invalid type: boolean `true`, expected struct HardwareMatchManufacturer"},
  });
}

// The rank key is not a field here, so it is skipped. model_number is optional, while
// manufacturer_name is required.
TEST(ReadRows, ProductSuggestion) {
  using Rows = std::vector<ProductSuggestion>;
  check<ProductSuggestion>({
      {R"([{"id":"p1","name":"MX Keys","model_number":null,"manufacturer_name":"Logi",
           "status":"verified","rank":0.9}])",
       Rows{{"p1", "MX Keys", {}, "Logi", "verified"}}},
      {R"([{"id":"p1","name":"MX Keys","model_number":"920-009","manufacturer_name":"Logi",
           "status":"verified"}])",
       Rows{{"p1", "MX Keys", "920-009", "Logi", "verified"}}},
      {R"([{"id":"p1","name":"MX Keys","status":"verified"}])",
       "missing field `manufacturer_name`"},
  });
}

// ended_at missing and ended_at null both read as none. These open events are the ones
// overlap_verdict treats as overlapping.
TEST(ReadRows, RemoteEventWithAndWithoutEnd) {
  using Rows = std::vector<RemoteEvent>;
  check<RemoteEvent>({
      {R"([{"id":"e1","status":"running","started_at":"2024-03-01T10:00:00Z"},
           {"id":"e2","status":"done","started_at":"2024-03-01T09:00:00Z","ended_at":null},
           {"id":"e3","status":"done","started_at":"2024-03-01T08:00:00Z",
            "ended_at":"2024-03-01T08:30:00Z"}])",
       Rows{{"e1", "running", "2024-03-01T10:00:00Z", {}},
            {"e2", "done", "2024-03-01T09:00:00Z", {}},
            {"e3", "done", "2024-03-01T08:00:00Z", "2024-03-01T08:30:00Z"}}},
      {R"([{"id":"e1","status":"running"}])", "missing field `started_at`"},
  });
}

// A one-field record gives the singular "element" in the length error. An empty array row fails
// the same way.
TEST(ReadRows, IdRow) {
  using Rows = std::vector<IdRow>;
  check<IdRow>({
      {R"([{"id":"e1"}])", Rows{{"e1"}}},
      {R"([["e1"]])", Rows{{"e1"}}},
      {R"([["e1","e2"]])", "invalid length 2, expected struct IdRow with 1 element"},
      {R"([[]])", "invalid length 0, expected struct IdRow with 1 element"},
      {R"([{"id":"e1","id":"e2"}])", "duplicate field `id`"},
      {R"({"id":"e1"})", "invalid type: map, expected a sequence"},
  });
}

// The same parsed value can be read as different record types. IdRow takes id and skips status and
// nickname as unlisted keys.
TEST(ReadRecord, OneValue) {
  const auto value = parse_raw_json(R"({"id":"d1","status":"active","nickname":"Mouse"})");
  ASSERT_TRUE(value);
  const auto device = read_record<RemoteDevice>(*value);
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ(device->nickname, "Mouse");
  // value() is taken without a check, so this line relies on the IdRow read succeeding.
  EXPECT_EQ(read_record<IdRow>(*value).value().id, "d1");
}

}  // namespace
}  // namespace ambertide::account
