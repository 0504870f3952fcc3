// Measures a JSON text with the library's own event parser, which does not
// recurse: whether it is JSON at all, how deep it nests, whether an object
// repeats a key, how many members its objects hold as written, and how deep
// each member of a top-level object goes (the deepest of its repeats). The
// reference the strict and depth-limited readers are checked against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ambertide::fuzz {

struct JsonShape : nlohmann::json_sax<nlohmann::ordered_json> {
  bool valid = false;
  std::size_t deepest = 0;  // containers inside one another, 0 for a scalar
  std::size_t members = 0;  // keys of every object, repeats included
  bool duplicate = false;   // some object names a key twice
  bool top_is_object = false;
  std::map<std::string, std::size_t> member_depth;  // per key of the top-level object

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    objects_.emplace_back();
    return open(true);
  }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override {
    objects_.pop_back();
    return close();
  }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    ++members;
    if (!objects_.back().insert(k).second) duplicate = true;
    if (depth_ == 1 && top_is_object) {
      key_ = k;
      member_depth.try_emplace(key_, 0);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // The depth of a member of the top-level object, counted from the object.
  std::size_t depth_of(const std::string& key) const {
    const auto it = member_depth.find(key);
    return it == member_depth.end() ? 0 : it->second;
  }

 private:
  bool open(bool object) {
    if (depth_ == 0) top_is_object = object;
    ++depth_;
    deepest = std::max(deepest, depth_);
    if (depth_ >= 2 && top_is_object) {
      auto& d = member_depth[key_];
      d = std::max(d, depth_ - 1);
    }
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::string key_;
  std::vector<std::set<std::string>> objects_;
};

inline JsonShape measure_json(std::string_view text) {
  JsonShape shape;
  shape.valid = nlohmann::ordered_json::sax_parse(text, &shape);
  return shape;
}

inline bool repeats_a_key(std::string_view text) {
  return measure_json(text).duplicate;
}

}  // namespace ambertide::fuzz
