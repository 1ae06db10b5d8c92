// src/core/json/writer.cc — the compact JSON writer driven by the record tables.
#include "json/writer.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "json/scan.h"

namespace trv::json {
namespace {

// Formats `v` with std::to_chars into a stack buffer and appends the digits. The 24 bytes hold the
// longest 64-bit value, "-9223372036854775808" at 20 characters, so the conversion always has
// room.
template <class Int>
void write_int(std::string& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// True for a value that is written flat into its parent object as tag and content pairs, rather
// than under its own wire name. That is a union, or an optional that holds one.
bool is_union_member(const TypeDesc& t) {
  return t.kind == Kind::Union || (t.kind == Kind::Optional && t.inner->kind == Kind::Union);
}

void write_value(const TypeDesc& t, const void* v, std::string& out);

/// The tag key and the content key of union `u` holding `v`, each preceded by a comma unless first.
void write_union_pairs(const UnionDesc& u, const void* v, bool first, std::string& out) {
  // The union's index function picks the variant, and its tag names what `get` hands to
  // write_record. For example, tag key "type", content key "data" and tag "x" give
  // "type":"x","data":{...}.
  const UnionVariant& var = u.variants[u.index(v)];
  if (!first) out += ',';
  write_string(out, u.tag_key);
  out += ':';
  write_string(out, var.tag);
  out += ',';
  write_string(out, u.content_key);
  out += ':';
  write_record(*var.record, u.get(v), out);
}

void write_value(const TypeDesc& t, const void* v, std::string& out) {
  switch (t.kind) {
    case Kind::Str:
      write_string(out, *static_cast<const std::string*>(v));
      return;
    case Kind::I32:
      write_int(out, *static_cast<const std::int32_t*>(v));
      return;
    case Kind::I64:
      write_int(out, *static_cast<const std::int64_t*>(v));
      return;
    case Kind::Bool:
      out += *static_cast<const bool*>(v) ? "true" : "false";
      return;
    case Kind::List: {
      out += '[';
      std::size_t n = t.ops.size(v);
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        write_value(*t.inner, t.ops.at(v, i), out);
      }
      out += ']';
      return;
    }
    case Kind::Optional:
      if (t.ops.has(v)) {
        write_value(*t.inner, t.ops.value(v), out);
      } else {
        out += "null";
      }
      return;
    case Kind::Record:
      write_record(*t.record, v, out);
      return;
    case Kind::StrMap: {
      out += '{';
      bool first = true;
      for (const auto& [k, val] : *static_cast<const StrMap*>(v)) {
        if (!first) out += ',';
        first = false;
        write_string(out, k);
        out += ':';
        write_string(out, val);
      }
      out += '}';
      return;
    }
    case Kind::Word:
      // The stored value is turned into a position in the vocabulary's word table, and that word
      // is written as a JSON string.
      write_string(out, t.words->words[t.word_get(v)]);
      return;
    case Kind::JsonText: {
      const std::string& text = static_cast<const JsonText*>(v)->text;
      // Non-empty text is copied verbatim as already-formed JSON. Empty text is written as null.
      out += text.empty() ? std::string_view("null") : std::string_view(text);
      return;
    }
    case Kind::Union:
      // A union standing alone, such as a list element or the value of an optional, becomes an
      // object that holds only its tag and content pairs.
      out += '{';
      write_union_pairs(*t.uni, v, true, out);
      out += '}';
      return;
  }
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const char* p = s.data();
  const char* e = p + s.size();
  for (;;) {
    const char* run = p;
    p = scan_plain(p, e);
    out.append(run, p);
    if (p == e) break;
    // Only bytes that end a plain run reach this point: the quote, the backslash or a byte below
    // 0x20.
    unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(u, 6);
      }
    }
  }
  out += '"';
}

void write_record(const RecordDesc& desc, const void* rec, std::string& out) {
  out += '{';
  bool first = true;
  for (const MemberDesc& m : desc.members) {
    const TypeDesc* t = m.type;
    const void* v = m.get(rec);
    if (t->kind == Kind::Optional) {
      // An absent optional is left out entirely: no key, no value and no comma.
      if (!t->ops.has(v)) continue;
      if (t->inner->kind == Kind::Union) {
        t = t->inner;
        // `t` now points at the inner union, so the optional's own ops must be taken from `m.type`
        // to reach the held value.
        v = m.type->ops.value(v);
      }
    }
    if (is_union_member(*t)) {
      // The union pairs add their own leading comma based on `first`, so the flag is cleared only
      // after they are written.
      write_union_pairs(*t->uni, v, first, out);
      first = false;
      continue;
    }
    if (!first) out += ',';
    first = false;
    write_string(out, m.wire);
    out += ':';
    write_value(*t, v, out);
  }
  out += '}';
}

}  // namespace trv::json
