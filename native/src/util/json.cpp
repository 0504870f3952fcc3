#include "util/json.h"

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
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
// would, without recursion, with a depth limit, and in time linear in the
// text. The library's callback parse looks through the whole enclosing array
// each time an object ends; its order-keeping object looks through every key
// it holds for each new one, and copies its members whole each time it grows
// (their keys are const, so they cannot move). Each made many members quadratic.
template <typename J>
class DomBuilder {
  using string_t = typename J::string_t;
  using object_t = typename J::object_t;

 public:
  DomBuilder(J& root, Keys keys, TooDeep too_deep) : root_(root), keys_(keys), deep_(too_deep) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(typename J::number_integer_t value) { return put(value); }
  bool number_unsigned(typename J::number_unsigned_t value) { return put(value); }
  bool number_float(typename J::number_float_t value, const string_t&) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(typename J::binary_t& value) { return put(J::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(J::object()); }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (skipping_) return true;
    const bool top = open_count_ == 1;
    if (top && deep_ == TooDeep::drop_member) top_key_ = name;
    const auto [slot, added] = member(open_[open_count_ - 1], name);
    if (!added && keys_ == Keys::unique) {
      error_ = "duplicate field `" + name + "`";
      return false;
    }
    slot_ = slot;
    if (top) top_slot_ = slot;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const std::exception& error) {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }
  std::vector<std::string> take_too_deep() { return std::move(too_deep_); }

 private:
  // Objects that keep the written order are filled when they close, from
  // members kept aside meanwhile; the other kind is a tree that finds its
  // keys itself.
  static constexpr bool ordered = std::is_same_v<J, OrderedJson>;
  // Below this many members a key is looked for by comparing it with each.
  static constexpr std::size_t indexed_from = 16;

  struct Open {
    J* container = nullptr;
    std::vector<std::pair<string_t, J>> members;  // an ordered object's, in written order
    // Hash of a key to where its member is, once there are indexed_from members.
    std::unordered_multimap<std::size_t, std::size_t> positions;
  };

  // The slot for the value of `name` in the open object, made at the end when
  // the name is new; `name` is taken only then.
  std::pair<J*, bool> member(Open& open, string_t& name) {
    if constexpr (ordered) {
      auto& members = open.members;
      const auto append = [&] {
        members.emplace_back(std::move(name), J());
        return std::pair{&members.back().second, true};
      };
      if (members.size() < indexed_from) {
        for (auto& [key, value] : members) {
          if (key == name) return std::pair{&value, false};
        }
        return append();
      }
      const std::hash<string_t> hash;
      if (open.positions.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) {
          open.positions.emplace(hash(members[i].first), i);
        }
      }
      const std::size_t h = hash(name);
      for (auto [it, end] = open.positions.equal_range(h); it != end; ++it) {
        if (members[it->second].first == name) return std::pair{&members[it->second].second, false};
      }
      open.positions.emplace(h, members.size());
      return append();
    } else {
      auto& object = open.container->template get_ref<object_t&>();
      const auto [slot, added] = object.try_emplace(std::move(name));
      return std::pair{&slot->second, added};
    }
  }

  // Where the next value goes: the root, the end of the open array, or the
  // slot its key made in the open object.
  J* place(J&& value) {
    if (open_count_ == 0) {
      root_ = std::move(value);
      return &root_;
    }
    J& parent = *open_[open_count_ - 1].container;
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
      J* placed = place(std::move(container));
      // The records of closed containers are kept for the next at their depth.
      if (open_count_ == open_.size()) open_.emplace_back();
      Open& open = open_[open_count_++];
      forget(open);
      open.container = placed;
      return true;
    }
    if (deep_ == TooDeep::fail || !root_.is_object()) {
      error_ = "nesting deeper than " + std::to_string(json_max_depth) + " levels";
      return false;
    }
    // Drop what was built of the member and pass over the rest of it.
    open_count_ = 1;
    *top_slot_ = nullptr;
    if (too_deep_seen_.insert(top_key_).second) too_deep_.push_back(top_key_);
    skipping_ = true;
    return true;
  }

  bool close() {
    --depth_;
    if (skipping_) {
      skipping_ = depth_ > 1;
      return true;
    }
    Open& open = open_[--open_count_];
    if constexpr (ordered) {
      if (open.container->is_object()) {
        // Reserved whole, so no member is copied as the object grows.
        auto& object = open.container->template get_ref<object_t&>();
        object.reserve(open.members.size());
        for (auto& [key, value] : open.members)
          object.emplace_back(std::move(key), std::move(value));
      }
    }
    forget(open);
    return true;
  }

  // Keeps the room of the members for reuse, but not a large index: clearing
  // one walks all its buckets.
  static void forget(Open& open) {
    open.members.clear();
    if (!open.positions.empty()) open.positions = {};
  }

  J& root_;
  Keys keys_;
  TooDeep deep_;
  // The first open_count_ are open, outermost first. Pointers into their
  // members are held while a deeper one is added: a deque adds at its end
  // without moving what it holds, as a vector would (or copy, when moving
  // might throw).
  std::deque<Open> open_;
  std::size_t open_count_ = 0;
  J* slot_ = nullptr;
  J* top_slot_ = nullptr;  // the value of the top-level object's latest member
  std::size_t depth_ = 0;
  bool skipping_ = false;
  string_t top_key_;
  std::vector<std::string> too_deep_;
  std::unordered_set<std::string> too_deep_seen_;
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
