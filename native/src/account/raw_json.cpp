/*
 * Parses JSON text into a RawJson tree by driving nlohmann's SAX parser with TreeBuilder. Each
 * scalar event becomes a node placed in the innermost open container; a start event pushes a new
 * container, and an end event pops it. parse_raw_json turns a refused parse or a thrown exception
 * into a failed Result carrying the reason. describe_raw_json names a value's type and content for
 * error texts. Object members keep their order in the text, and a repeated key is kept twice.
 */
#include "account/raw_json.h"

#include <charconv>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "util/json.h"

namespace ambertide::account {
namespace {

using Json = nlohmann::json;

// Builds the tree from the reader's events. Every open container is the last
// element of its parent, so the pointers on the stack stay valid.
class TreeBuilder {
 public:
  bool null() { return add(RawJson{}); }
  bool boolean(bool value) {
    RawJson node;
    node.type = RawJson::Type::boolean;
    node.boolean = value;
    return add(std::move(node));
  }
  bool number_integer(Json::number_integer_t value) {
    RawJson node;
    node.type = RawJson::Type::integer;
    node.integer = value;
    return add(std::move(node));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    RawJson node;
    node.type = RawJson::Type::unsigned_integer;
    node.unsigned_integer = value;
    return add(std::move(node));
  }
  // The library's own text of the number is ignored; only the parsed double is stored.
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    RawJson node;
    node.type = RawJson::Type::floating;
    node.floating = value;
    return add(std::move(node));
  }
  bool string(Json::string_t& value) {
    RawJson node;
    node.type = RawJson::Type::string;
    node.text = std::move(value);
    return add(std::move(node));
  }
  // Returning false stops the parse, and the message becomes the error of the result.
  bool binary(Json::binary_t&) { return fail_with("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(RawJson::Type::object); }
  // The key waits here until its value arrives; place consumes it and clears it.
  bool key(Json::string_t& key) {
    pending_key_ = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(RawJson::Type::array); }
  bool end_array() { return close(); }
  // The prefix is removed only when the text starts with '[' and contains "] ". Otherwise the
  // whole message is kept.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string_view what = e.what();
    if (const auto end = what.find("] "); what.starts_with('[') && end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
    error_ = what;
    return false;
  }

  RawJson take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Places a finished value in the open container (or as the root) and returns it.
  RawJson* place(RawJson&& node) {
    if (stack_.empty()) {
      root_ = std::move(node);
      return &root_;
    }
    RawJson& parent = *stack_.back();
    if (parent.type == RawJson::Type::array) {
      parent.items.push_back(std::move(node));
      return &parent.items.back();
    }
    parent.members.push_back({std::move(pending_key_), std::move(node)});
    pending_key_.clear();
    return &parent.members.back().value;
  }
  bool add(RawJson&& node) {
    place(std::move(node));
    return true;
  }
  bool open(RawJson::Type type) {
    // The check comes before the node is placed, so a refused container never enters the tree. The
    // limit counts open containers, the outermost included.
    if (stack_.size() >= util::json_max_depth) return fail_with("recursion limit exceeded");
    RawJson node;
    node.type = type;
    stack_.push_back(place(std::move(node)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool fail_with(std::string message) {
    error_ = std::move(message);
    return false;
  }

  RawJson root_;
  std::vector<RawJson*> stack_;
  std::string pending_key_;
  std::string error_;
};

std::string number_text(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

util::Result<RawJson> parse_raw_json(std::string_view text) {
  TreeBuilder builder;
  try {
    // In strict mode, anything other than white space after the value fails the parse.
    if (!Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true)) {
      // The builder's message is used when it has one; otherwise the generic text is returned.
      return util::fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    }
  } catch (const std::exception& e) {
    // Exceptions thrown during the parse also end in a failed Result instead of leaving this
    // function.
    return util::fail(e.what());
  }
  return builder.take_root();
}

std::string describe_raw_json(const RawJson& value) {
  switch (value.type) {
    case RawJson::Type::null:
      return "null";
    case RawJson::Type::boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case RawJson::Type::integer:
      return "integer `" + std::to_string(value.integer) + "`";
    case RawJson::Type::unsigned_integer:
      return "integer `" + std::to_string(value.unsigned_integer) + "`";
    case RawJson::Type::floating:
      return "floating point `" + number_text(value.floating) + "`";
    case RawJson::Type::string:
      // The text is written as a JSON string, so quotes and control characters show escaped: a"b
      // appears as string "a\"b".
      return "string " + util::dump_json(util::Json(value.text));
    case RawJson::Type::array:
      return "sequence";
    case RawJson::Type::object:
      return "map";
  }
  // Reached only when type holds a value outside the enumerators.
  return "value";
}

}  // namespace ambertide::account
