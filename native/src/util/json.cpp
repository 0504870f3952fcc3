#include "util/json.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace ambertide::util {

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string dump_json(const OrderedJson& value, int indent) {
  return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

namespace {

// Builds the document from the parser's events as the ordinary parse would,
// and stops at the first key that its object holds already. The library's own
// callback parse looks through the whole enclosing array each time an object
// ends, which made a long array of objects quadratic; this stays linear.
class UniqueKeyBuilder {
 public:
  explicit UniqueKeyBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
  bool string(Json::string_t& value) { return put(std::move(value)); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    auto [slot, added] = open_.back()->get_ref<Json::object_t&>().try_emplace(std::move(name));
    if (!added) {
      error_ = "duplicate field `" + slot->first + "`";
      return false;
    }
    slot_ = &slot->second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const std::exception& error) {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Where the next value goes: the root, the end of the open array, or the
  // slot its key made in the open object.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  template <typename T>
  bool put(T&& value) {
    place(Json(std::forward<T>(value)));
    return true;
  }

  bool open(Json&& container) {
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;
  Json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

Result<Json> parse_json_unique_keys(std::string_view text) {
  Json value;
  UniqueKeyBuilder builder(value);
  try {
    if (!Json::sax_parse(text, &builder)) return fail(builder.error());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return value;
}

}  // namespace ambertide::util
