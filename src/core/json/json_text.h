// src/core/json/json_text.h — compact canonical JSON text of a generic value, and the number and string
// renderings the reader's messages use. Internal to src/core/json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trv::json::detail {

/// Builds the canonical compact text of one JSON value from parse events: no whitespace, object members
/// sorted by the UTF-8 bytes of their keys with the last of equal keys kept, numbers in canonical form (an
/// integer beyond both 64-bit ranges keeps its exact digits).
/// Appends to `out`; nothing is allocated for a scalar value.
class CanonicalText {
 public:
  explicit CanonicalText(std::string& out) : out_(out) {}

  void null();
  void boolean(bool b);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);
  /// An integer outside both 64-bit ranges, as its exact decimal digits ("-" first when negative).
  void big_integer(std::string_view digits);
  void string(std::string_view decoded);
  void begin_array();
  void end_array();
  void begin_object();
  void key(std::string_view decoded);
  void end_object();

 private:
  struct Frame {
    bool object;
    std::size_t count;       // elements (array) or members (object) so far
    std::size_t body;        // offset in out_ just after the opening bracket
    std::size_t entry_base;  // first of this object's entries in entries_
    std::size_t key_base;    // first byte of this object's keys in keys_
  };
  struct Entry {
    std::size_t key_off;  // decoded key in keys_
    std::size_t key_len;
    std::size_t start;    // offset in out_ of the member's key string
  };

  void before_value();
  std::string_view key_of(const Entry& e) const { return std::string_view(keys_).substr(e.key_off, e.key_len); }
  void sort_members(const Frame& f);

  std::string& out_;
  std::vector<Frame> frames_;
  std::vector<Entry> entries_;
  std::string keys_;
};

/// Appends a finite double in canonical form: shortest round-trip digits, positional with at least one
/// digit after the point when the decimal exponent is -5..15 ("100.0", "0.00001"), else scientific with
/// a signed exponent ("1e+16", "1.5e-7").
void append_canonical_double(std::string& out, double v);

/// Appends a finite double as a float is shown in reader messages: shortest round-trip digits, always
/// positional, with ".0" added when no point is shown ("1.0", "100000000000000000000.0", "1.5").
void append_display_double(std::string& out, double v);

/// Appends `s` in double quotes with debug escapes (\" \\ \n \t \r \0, \u{..} for control, format and
/// other unprintable characters), as a found string is shown in reader messages.
void append_debug_string(std::string& out, std::string_view s);

}  // namespace trv::json::detail
