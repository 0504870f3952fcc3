#include "util/json.h"

#include <algorithm>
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

namespace {

enum class Keys { last_wins, unique };
// What a container past the depth limit ends: the whole parse, or only the
// member of the top-level object that holds it.
enum class TooDeep { fail, drop_member };

// Builds the document from the parser's events as the library's own parse
// would, without recursion and with a depth limit. The library's callback
// parse looks through the whole enclosing array each time an object ends,
// which made a long array of objects quadratic; this stays linear.
template <typename J>
class DomBuilder {
 public:
  DomBuilder(J& root, Keys keys, TooDeep too_deep) : root_(root), keys_(keys), deep_(too_deep) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(typename J::number_integer_t value) { return put(value); }
  bool number_unsigned(typename J::number_unsigned_t value) { return put(value); }
  bool number_float(typename J::number_float_t value, const typename J::string_t&) {
    return put(value);
  }
  bool string(typename J::string_t& value) { return put(std::move(value)); }
  bool binary(typename J::binary_t& value) { return put(J::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(J::object()); }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(typename J::string_t& name) {
    if (skipping_) return true;
    if (open_.size() == 1) top_key_ = name;
    auto& object = open_.back()->template get_ref<typename J::object_t&>();
    auto [slot, added] = object.emplace(std::move(name), J());
    if (!added && keys_ == Keys::unique) {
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
  std::vector<std::string> take_too_deep() { return std::move(too_deep_); }

 private:
  // Where the next value goes: the root, the end of the open array, or the
  // slot its key made in the open object.
  J* place(J&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    J& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  template <typename T>
  bool put(T&& value) {
    if (!skipping_) place(J(std::forward<T>(value)));
    return true;
  }

  bool open(J&& container) {
    ++depth_;
    if (skipping_) return true;
    if (depth_ <= json_max_depth) {
      open_.push_back(place(std::move(container)));
      return true;
    }
    if (deep_ == TooDeep::fail || !root_.is_object()) {
      error_ = "nesting deeper than " + std::to_string(json_max_depth) + " levels";
      return false;
    }
    // Drop what was built of the member and pass over the rest of it.
    open_.resize(1);
    root_[top_key_] = nullptr;
    if (std::find(too_deep_.begin(), too_deep_.end(), top_key_) == too_deep_.end()) {
      too_deep_.push_back(top_key_);
    }
    skipping_ = true;
    return true;
  }

  bool close() {
    --depth_;
    if (skipping_) {
      skipping_ = depth_ > 1;
      return true;
    }
    open_.pop_back();
    return true;
  }

  J& root_;
  Keys keys_;
  TooDeep deep_;
  std::vector<J*> open_;
  J* slot_ = nullptr;
  std::size_t depth_ = 0;
  bool skipping_ = false;
  typename J::string_t top_key_;
  std::vector<std::string> too_deep_;
  std::string error_;
};

template <typename J>
Result<J> build(std::string_view text, Keys keys, TooDeep too_deep = TooDeep::fail,
                std::vector<std::string>* dropped = nullptr) {
  J value;
  DomBuilder<J> builder(value, keys, too_deep);
  try {
    if (!J::sax_parse(text, &builder)) return fail(builder.error());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (dropped != nullptr) *dropped = builder.take_too_deep();
  return value;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  return build<Json>(text, Keys::last_wins);
}

Result<Json> parse_json_unique_keys(std::string_view text) {
  return build<Json>(text, Keys::unique);
}

Result<OrderedJson> parse_ordered_json(std::string_view text) {
  return build<OrderedJson>(text, Keys::last_wins);
}

Result<JsonMembers> parse_json_members(std::string_view text) {
  JsonMembers members;
  auto object = build<OrderedJson>(text, Keys::last_wins, TooDeep::drop_member, &members.too_deep);
  if (!object) return fail(std::move(object.error()));
  if (!object->is_object()) return fail("not a JSON object");
  members.object = std::move(*object);
  return members;
}

}  // namespace ambertide::util
