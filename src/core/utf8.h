// src/core/utf8.h — UTF-8 validation with replacement of ill-formed sequences.
#pragma once

#include <string>

namespace trv {

/// Replaces every maximal ill-formed subpart of `s` by U+FFFD (in place; untouched when already valid).
void utf8_replace_invalid(std::string& s);

}  // namespace trv
