// The strict row readers: an accepted answer is one array whose rows are
// objects (no listed key twice) or arrays of exactly the listed arity, whose
// nested records are objects or null, and whose rows, written back as
// objects or by position, read again as the same rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/backend_records.h"
#include "account/raw_json.h"
#include "fuzz_check.h"
#include "util/json.h"

using namespace ambertide;
using namespace ambertide::account;
using util::OrderedJson;

namespace {

// An absent optional becomes JSON null and a present one becomes its string, so nullable text
// fields write back as the readers would see them sent.
OrderedJson text(const std::optional<std::string>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// Each record as an object and as a positional array, in its listed order.
struct Written {
  // Both forms grow in step through add. The i-th add call fills position i of the array and one
  // key of the object, so the order of add calls in each write overload fixes every key's position
  // in the positional form.
  OrderedJson object = OrderedJson::object();
  OrderedJson array = OrderedJson::array();
  void add(const char* key, OrderedJson value) {
    // The object gets a copy before the value is moved into the array; moving first would leave
    // the object holding a moved-from value.
    object[key] = value;
    array.push_back(std::move(value));
  }
};

// The order of these calls sets each field's index in the positional form, which check uses for
// the arity test and the reread.
Written write(const RemoteDevice& r) {
  Written w;
  w.add("id", r.id);
  w.add("nickname", text(r.nickname));
  w.add("category", text(r.category));
  w.add("status", r.status);
  w.add("canonical_product_id", text(r.canonical_product_id));
  return w;
}

Written write(const RemoteIdentity& r) {
  Written w;
  w.add("user_device_id", r.user_device_id);
  w.add("id_type", r.id_type);
  w.add("value_hash", text(r.value_hash));
  w.add("value_plain", text(r.value_plain));
  return w;
}

Written write(const HardwareMatchRow& r) {
  Written w;
  w.add("id_type", r.id_type);
  w.add("value", r.value);
  w.add("product_id", r.product_id);
  w.add("authority", r.authority);
  // The nested product stays null unless present, and its manufacturers stays null unless present,
  // so a reread sees the same present and absent shape as the first read.
  OrderedJson product = nullptr;
  if (r.canonical_products) {
    product = {{"name", r.canonical_products->name}, {"manufacturers", nullptr}};
    if (r.canonical_products->manufacturers) {
      product["manufacturers"] = {{"name", r.canonical_products->manufacturers->name}};
    }
  }
  // This is the fifth add, index 4, which is the index check passes to listed for a positional
  // row.
  w.add("canonical_products", product);
  return w;
}

Written write(const ProductSuggestion& r) {
  Written w;
  w.add("id", r.id);
  w.add("name", r.name);
  w.add("model_number", text(r.model_number));
  w.add("manufacturer_name", r.manufacturer_name);
  w.add("status", r.status);
  return w;
}

Written write(const RemoteEvent& r) {
  Written w;
  w.add("id", r.id);
  w.add("status", r.status);
  w.add("started_at", r.started_at);
  w.add("ended_at", text(r.ended_at));
  return w;
}

Written write(const IdRow& r) {
  Written w;
  w.add("id", r.id);
  return w;
}

// The value a row gives for the listed key at `index`, if any.
const RawJson* listed(const RawJson& row, std::string_view key, std::size_t index) {
  // A positional row is read by index in add order. An index past its end gives nullptr, the same
  // as a missing key.
  if (row.is_array()) return index < row.items.size() ? &row.items[index] : nullptr;
  // In an object row, the last member with the key wins. With members a:1, a:2, it returns the
  // value 2.
  const RawJson* found = nullptr;
  for (const auto& member : row.members) {
    if (member.key == key) found = &member.value;
  }
  return found;
}

// A missing key (nullptr) passes just as an explicit null does.
bool null_or_object(const RawJson* value) {
  return value == nullptr || value->is_null() || value->is_object();
}

// Checks one row type. It reads the answer strictly, cross-checks each row against the
// order-keeping raw parse, then writes every row back in both forms and reads them again.
template <typename Row>
void check(std::string_view answer) {
  // An answer the strict reader refuses is left unchecked for this type.
  const auto rows = read_rows<Row>(answer);
  if (!rows) return;
  const auto raw = parse_raw_json(answer);
  // An accepted answer must also be a raw array with exactly one item per row read.
  FUZZ_CHECK(raw && raw->is_array() && raw->items.size() == rows->size());

  auto objects = OrderedJson::array();
  auto arrays = OrderedJson::array();
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const Written written = write((*rows)[i]);
    const RawJson& row = raw->items[i];
    // A positional row must have exactly as many items as write adds; for a RemoteDevice that is
    // 5.
    FUZZ_CHECK(row.is_object() || (row.is_array() && row.items.size() == written.array.size()));
    if (row.is_object()) {
      // No listed key may appear twice in an object row. Keys outside the listed set are not
      // counted.
      for (const auto& [key, value] : written.object.items()) {
        std::size_t times = 0;
        for (const auto& member : row.members) times += member.key == key;
        FUZZ_CHECK(times <= 1);
      }
    }
    // HardwareMatchRow is the only type with nested records: canonical_products and, inside it,
    // manufacturers.
    if constexpr (std::is_same_v<Row, HardwareMatchRow>) {
      const RawJson* product = listed(row, "canonical_products", 4);
      FUZZ_CHECK(null_or_object(product));
      if (product != nullptr && product->is_object()) {
        // In a positional product, manufacturers sits at index 1, after name.
        FUZZ_CHECK(null_or_object(listed(*product, "manufacturers", 1)));
      }
    }
    objects.push_back(written.object);
    arrays.push_back(written.array);
  }
  // Both the all-objects array and the all-positional array must read back to rows equal to the
  // first read.
  for (const auto& again : {objects, arrays}) {
    const auto reread = read_rows<Row>(util::dump_json(again));
    FUZZ_CHECK(reread && *reread == *rows);
  }
}

}  // namespace

// The same input is tried against each row type; each check returns early when that type's reader
// refuses it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  check<RemoteDevice>(answer);
  check<RemoteIdentity>(answer);
  check<HardwareMatchRow>(answer);
  check<ProductSuggestion>(answer);
  check<RemoteEvent>(answer);
  check<IdRow>(answer);
  return 0;
}
