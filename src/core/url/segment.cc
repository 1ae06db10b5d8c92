// src/core/url/segment.cc — percent-encoding of one path segment.
#include "core/url/segment.h"

#include "core/url/encode.h"

namespace trv::url {

void append_path_segment(std::string& out, std::string_view s) { detail::append_encoded(out, s, detail::kSegment); }

}  // namespace trv::url
