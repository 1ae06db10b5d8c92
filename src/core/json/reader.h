// src/core/json/reader.h — reading records from JSON text through their member tables.
//
// One pull parser decodes straight into the members; only a JsonText member builds a generic value (its
// canonical text). A record is read from an object or from an array of its members in member order. A
// record with a union member holds that union as two sibling keys of its own object: such a record is
// read from an object only, its unknown members are parsed as generic values (so a number out of range
// fails), and a union that does not read leaves an optional union member absent.
#pragma once

#include <cstddef>
#include <string_view>

#include "errors.h"
#include "expected.h"
#include "record.h"

namespace trv::json {

/// Decodes `text` as one JSON value of record `desc` into `*out` (a default-constructed record of that type).
/// On failure returns the message with " at line L column C" appended; *out is then unspecified (the caller
/// discards it). Only whitespace (space, tab, LF, CR) may follow the value.
Expected<Unit, JsonError> read_record(const RecordDesc& desc, std::string_view text, void* out);

/// Text still arriving into one buffer that never moves.
class TextSource {
 public:
  virtual ~TextSource() = default;
  /// Blocks until at least `want` bytes have arrived or no more will; returns how many have arrived (bytes
  /// below that never change) and sets `complete` when they are the whole text.
  virtual std::size_t wait(std::size_t want, bool& complete) noexcept = 0;
};

/// read_record over text that is still arriving at `text` (`expected` bytes announced): reads as far as whole
/// tokens have arrived and waits for more. Any failure, text that is not well-formed UTF-8 or text that ends early gives false; the whole
/// text then has to be decoded with read_record, which gives the exact error.
bool read_arriving_record(const RecordDesc& desc, const char* text, std::size_t expected, TextSource& src,
                          void* out);

/// Reads `text` (a caller's string, taken as a JSON string value) as a word of `words`: its index, or the
/// bare message "unknown variant `{}`, expected {}" without a position.
Expected<std::size_t, JsonError> read_word(const WordsDesc& words, std::string_view text);

}  // namespace trv::json
