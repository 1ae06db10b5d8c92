// src/core/url/segment.h — percent-encoding of one path segment filled into a request path.
#pragma once

#include <string>
#include <string_view>

namespace trv::url {

/// Percent-encodes `s` as exactly one path segment: every byte outside ALPHA / DIGIT / "-" / "." / "_" / "~"
/// becomes %XX with upper-case hex.
void append_path_segment(std::string& out, std::string_view s);

}  // namespace trv::url
