// src/core/json/writer.h — writing records as compact JSON through their member tables.
#pragma once

#include <string>
#include <string_view>

#include "record.h"

namespace trv::json {

/// Appends the compact JSON object of record `desc` at `rec` to `out`: members in table order under their
/// wire names, absent optional members left out, a union member as its tag key and content key.
void write_record(const RecordDesc& desc, const void* rec, std::string& out);

/// Appends `s` as a JSON string: `"` and `\` escaped, \b \t \n \f \r, other bytes below 0x20 as \u00xx,
/// everything else (the slash and non-ASCII included) as it is.
void write_string(std::string& out, std::string_view s);

}  // namespace trv::json
