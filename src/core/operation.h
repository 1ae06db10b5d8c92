// src/core/operation.h — how an API operation describes itself: parameters, request building, result.
//
// An operation is constant data: its Python name, text signature and docstring, an arguments record whose
// members are the parameters (in signature order), the result record, and one small function that turns the
// converted arguments into the request `send_request` performs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "errors.h"
#include "expected.h"
#include "record.h"

namespace trv {

enum class Family : std::uint8_t { Admin, Streams, Webhooks, KvStore };
enum class Method : std::uint8_t { Get, Post, Put, Patch, Delete };

/// What one call sends: everything but the base URL.
struct RequestSpec {
  Family family = Family::Admin;
  Method method = Method::Get;
  std::string path;           // relative path, each argument already one encoded segment
  bool takes_query = false;   // the operation has query parameters
  std::string query;          // form-encoded pairs joined by "&" (no leading "?")
  std::optional<std::string> body;  // JSON body
  /// Set: the operation's task ends with a Config error carrying this message; no URL is built, nothing sent.
  std::optional<std::string> refusal;
  /// A caller's text read as a word when the operation runs that is no word of its vocabulary: the operation
  /// ends with this reader error (a ValueError on await); nothing is sent.
  std::optional<JsonError> bad_word;
};

/// A path argument that cannot be one segment (empty, "." or ".."): names the parameter.
struct BadPathArg {
  std::string_view param;
};

/// Whether `s` can be filled into a path as one segment: anything but "", "." and "..".
constexpr bool is_path_segment(std::string_view s) { return !s.empty() && s != "." && s != ".."; }

/// An operation's parameter `name` (member `M`, text) that the request path takes as one segment; a value
/// that cannot be one is refused where the argument is converted.
template <auto M>
constexpr MemberDesc segment_param(std::string_view name) {
  static_assert(std::is_same_v<typename detail::member_ptr_traits<M>::type, std::string>);
  MemberDesc m = member<M>(name, name);
  m.path_segment = true;
  return m;
}

/// Builds a RequestSpec step by step; every string argument becomes exactly one percent-encoded segment.
class RequestBuilder {
 public:
  RequestBuilder(Family f, Method m) { spec_.family = f; spec_.method = m; }

  /// Refuses the call inside its task (a Config error with `message`) when `refuse` holds; the first one counts.
  RequestBuilder& refuse_if(bool refuse, std::string_view message) {
    if (refuse && !spec_.refusal) spec_.refusal.emplace(message);
    return *this;
  }

  /// Appends literal path text.
  RequestBuilder& lit(std::string_view s) { spec_.path += s; return *this; }
  /// Appends `value` as one path segment; empty, "." and ".." are refused, naming `param`.
  RequestBuilder& seg(std::string_view param, std::string_view value);
  RequestBuilder& seg(std::string_view param, std::int64_t value);

  /// Marks the operation as one with query parameters (even if no pair is present).
  RequestBuilder& query() { spec_.takes_query = true; return *this; }
  /// One pair when `v` is present: strings as they are, integers in decimal, booleans "true"/"false".
  template <class T>
  RequestBuilder& q(std::string_view key, const std::optional<T>& v) {
    spec_.takes_query = true;
    if (v) add(key, *v);
    return *this;
  }
  /// One pair per element when `v` is present.
  template <class T>
  RequestBuilder& q(std::string_view key, const std::optional<std::vector<T>>& v) {
    spec_.takes_query = true;
    if (v) {
      for (const auto& x : *v) add(key, x);
    }
    return *this;
  }
  RequestBuilder& q(std::string_view key, std::string_view v);  // always present

  /// Reads `text` as a word of E's vocabulary into `out`. A text that is no word becomes the request's bad word
  /// (the first one met counts).
  template <class E>
  RequestBuilder& word(E& out, std::string_view text) {
    if (auto i = word_index(*trv_words(static_cast<const E*>(nullptr)), text)) out = static_cast<E>(*i);
    return *this;
  }

  /// Writes `rec` (described by `desc`) as the JSON body.
  RequestBuilder& body(const RecordDesc& desc, const void* rec);
  template <class R>
  RequestBuilder& body(const R& rec) { return body(desc_of<R>(), &rec); }

  Expected<RequestSpec, BadPathArg> done() && {
    if (bad_) return unexpected(BadPathArg{*bad_});
    return std::move(spec_);
  }
  /// Ends a chain of calls (they return lvalues); the builder is spent afterwards.
  Expected<RequestSpec, BadPathArg> done() & { return std::move(*this).done(); }

 private:
  void pair(std::string_view key, std::string_view value);
  std::optional<std::size_t> word_index(const WordsDesc& words, std::string_view text);
  void add(std::string_view key, std::string_view v) { pair(key, v); }
  void add(std::string_view key, std::int64_t v);
  void add(std::string_view key, std::int32_t v) { add(key, std::int64_t{v}); }
  void add(std::string_view key, bool v) { pair(key, v ? "true" : "false"); }
  RequestSpec spec_;
  std::optional<std::string_view> bad_;
};

using BuildFn = Expected<RequestSpec, BadPathArg> (*)(const void* args);

struct OpDesc {
  std::string_view name;            // Python method name
  std::string_view text_signature;  // "($self, id, limit=None)"
  std::string_view doc;             // docstring without the signature
  const RecordDesc* args;           // parameters as members, in signature order (required / optional)
  const RecordDesc* result;         // nullptr: the operation yields None
  std::string_view return_stub;     // result class name, or "None"
  BuildFn build;
};

/// A client class: its name and its operations in method-table order.
struct ClientDesc {
  std::string_view name;
  std::span<const OpDesc> ops;
  SourcePos where = {};  // the client's definition, next to its operation table
};

/// Arguments record for operations without parameters.
struct NoArgs {};
inline constexpr std::array<MemberDesc, 0> kNoArgsMembers{};
inline constexpr RecordDesc kNoArgs = record_desc<NoArgs>("NoArgs", ClassKind::Hidden, kNoArgsMembers);
constexpr const RecordDesc* trv_describe(const NoArgs*) { return &kNoArgs; }

/// Casts the type-erased arguments of a build function.
template <class A>
const A& args_as(const void* p) { return *static_cast<const A*>(p); }

}  // namespace trv
