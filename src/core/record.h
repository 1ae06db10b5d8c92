// src/core/record.h — how a record describes its members: one constant table per record.
//
// A record is a plain struct. Its description is a `RecordDesc` whose members point at `TypeDesc`s; the JSON
// reader and writer, the Python class and the stub metadata all loop over these tables. Everything here is
// constant data built at compile time; the code that walks it is compiled once, in .cc files. A header declares
// its records' descriptions (`extern const RecordDesc`) and one .cc defines them, so the functions a description
// points at (construction, copies, member access) are compiled once, not in every file that includes the header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#if __has_include(<source_location>)
#include <source_location>
#endif
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace trv {

enum class Kind : std::uint8_t {
  Str,       // std::string
  I32,       // std::int32_t
  I64,       // std::int64_t
  Bool,      // bool
  List,      // std::vector<T>
  Optional,  // std::optional<T>
  Record,    // a described struct
  StrMap,    // StrMap (string to string)
  Word,      // an enum of a fixed vocabulary, stored as its index
  JsonText,  // JsonText: any JSON value kept as compact text
  Union,     // a described std::variant of records, written as a tag key and a content key
};

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

/// Where a description is written in the module's sources (file relative to the source root). Initialised
/// from nothing, it records the place of the initialisation: a defaulted `SourcePos where = {}` parameter or
/// member holds the position of the call or of the aggregate that leaves it out.
struct SourcePos {
  const char* file = __builtin_FILE();
  unsigned line = __builtin_LINE();
#if defined(__cpp_lib_source_location)
  unsigned column = std::source_location::current().column();
#else
  unsigned column = __builtin_COLUMN();
#endif
};

/// String to string map: entries in insertion order (keys unique).
using StrMap = std::vector<std::pair<std::string, std::string>>;

/// A JSON value of any shape, held as its compact text.
struct JsonText {
  std::string text;
};

struct TypeDesc;
struct RecordDesc;

/// A fixed vocabulary; a member of type E (an enum with values 0..count-1) travels as words[value].
struct WordsDesc {
  std::string_view name;
  std::span<const std::string_view> words;
};

/// One variant of a tagged union: the tag's word, the record it carries and, for a union Python sees through
/// wrapper classes, the wrapper record (ClassKind::Wrapper) that holds one such record.
struct UnionVariant {
  std::string_view tag;
  const RecordDesc* record;
  const RecordDesc* wrapper = nullptr;
};

/// A tagged union written as two sibling keys of the enclosing object.
struct UnionDesc {
  std::string_view name;
  std::string_view tag_key;
  std::string_view content_key;
  std::span<const UnionVariant> variants;
  /// Python parameter named by the conversion error of a union taken through wrapper classes.
  std::string_view py_param;
  std::size_t (*index)(const void* v);
  const void* (*get)(const void* v);
  void* (*emplace)(void* v, std::size_t index);  // makes variant `index` current, default-constructed
};

/// Type-erased access to a container member (List or Optional).
struct ContainerOps {
  // List
  std::size_t (*size)(const void* c) = nullptr;
  const void* (*at)(const void* c, std::size_t i) = nullptr;
  void* (*push)(void* c) = nullptr;  // appends a default element, returns it
  void (*clear)(void* c) = nullptr;
  void (*reserve)(void* c, std::size_t n) = nullptr;
  /// Moves the elements of list `from` into storage of `c` holding exactly their number; `from` is left empty
  /// with its storage.
  void (*take)(void* c, void* from) = nullptr;
  /// Moves the elements of `c` to storage of exactly their number when it has room for more than `spare` more.
  void (*fit)(void* c, std::size_t spare) = nullptr;
  // Optional
  bool (*has)(const void* c) = nullptr;
  const void* (*value)(const void* c) = nullptr;
  void* (*emplace)(void* c) = nullptr;  // makes the value present, default-constructed, returns it
  void (*reset)(void* c) = nullptr;
};

struct TypeDesc {
  Kind kind;
  const TypeDesc* inner = nullptr;      // List element, Optional value
  const RecordDesc* record = nullptr;   // Record
  const WordsDesc* words = nullptr;     // Word
  const UnionDesc* uni = nullptr;       // Union
  ContainerOps ops{};
  std::size_t (*word_get)(const void* v) = nullptr;
  void (*word_set)(void* v, std::size_t index) = nullptr;
  // Any value of the storage type: heap allocation, release, move-assignment.
  void* (*new_value)() = nullptr;
  void (*delete_value)(void* v) = nullptr;
  void (*move_assign)(void* to, void* from) = nullptr;
};

struct MemberDesc {
  std::string_view name;  // Python attribute
  std::string_view wire;  // JSON key
  const TypeDesc* type;   // storage type (std::optional<T> for optional members)
  Presence presence;
  std::string_view doc;
  void* (*access)(void* record);
  /// Stub text override for this member's type (empty: composed from the type).
  std::string_view stub_type = {};
  /// An operation's text parameter that becomes one path segment: "", "." and ".." are refused on conversion.
  bool path_segment = false;

  const void* get(const void* r) const { return access(const_cast<void*>(r)); }
  void* get(void* r) const { return access(r); }
};

/// Python-side shape of a record class.
enum class ClassKind : std::uint8_t {
  Plain,     // read and write properties, no constructor
  WithCtor,  // read and write properties and a constructor
  ReadOnly,  // read-only view, no constructor
  Wrapper,   // holds one record of a union variant: constructor "(attrs)", read-only `attributes`
  Hidden,    // library only: no Python class
  Envelope,  // library only: a response body whose one member is handed on as the operation's result
};

struct RecordDesc {
  std::string_view name;
  std::string_view doc;                // class docstring
  std::string_view text_signature;     // "(a, b=None)" for a class with a constructor, else empty
  ClassKind class_kind;
  std::span<const MemberDesc> members;
  std::size_t size;
  std::size_t align;
  void (*construct)(void* at);
  void (*copy_construct)(void* at, const void* from);
  void (*copy_assign)(void* to, const void* from);
  void (*destroy)(void* at);
  void* (*make)();                       // new T()
  void* (*make_copy)(const void* from);  // new T(*from)
  void (*free)(void* p);                 // delete static_cast<T*>(p)
  /// The constructor's parameters as member indexes, when their order differs from the members' (else empty).
  std::span<const std::size_t> ctor_order = {};
  SourcePos where;  // the description's definition

  /// The member bound to constructor parameter `i`.
  const MemberDesc& param(std::size_t i) const { return members[ctor_order.empty() ? i : ctor_order[i]]; }
};

// ==== Compile-time construction of the tables ====

// A type is described by functions found through argument-dependent lookup, declared in the type's own
// namespace next to it:
//   constexpr const RecordDesc* trv_describe(const T*);   a record
//   constexpr const WordsDesc* trv_words(const T*);       an enum of a fixed vocabulary
//   constexpr const UnionDesc* trv_union(const T*);       a std::variant of records (T derives from it)

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class E>
struct is_vector<std::vector<E>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class E>
struct is_optional<std::optional<E>> : std::true_type {};

template <class T>
concept has_words = requires(const T* p) { trv_words(p); };
template <class T>
concept has_union = requires(const T* p) { trv_union(p); };

template <class T>
constexpr TypeDesc make_type();

}  // namespace detail

/// The one TypeDesc of storage type T.
template <class T>
inline constexpr TypeDesc type_desc = detail::make_type<T>();

namespace detail {

template <class T>
constexpr TypeDesc make_type_kind();

template <class T>
constexpr TypeDesc make_type() {
  TypeDesc d = make_type_kind<T>();
  d.new_value = []() -> void* { return new T(); };
  d.delete_value = [](void* v) { delete static_cast<T*>(v); };
  d.move_assign = [](void* to, void* from) { *static_cast<T*>(to) = std::move(*static_cast<T*>(from)); };
  return d;
}

template <class T>
constexpr TypeDesc make_type_kind() {
  if constexpr (std::is_same_v<T, std::string>) {
    return {Kind::Str};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {Kind::Bool};
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return {Kind::I32};
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return {Kind::I64};
  } else if constexpr (std::is_same_v<T, StrMap>) {
    return {Kind::StrMap};
  } else if constexpr (std::is_same_v<T, JsonText>) {
    return {Kind::JsonText};
  } else if constexpr (is_vector<T>::value) {
    using E = typename T::value_type;
    TypeDesc d{Kind::List, &type_desc<E>};
    d.ops.size = [](const void* c) { return static_cast<const T*>(c)->size(); };
    d.ops.at = [](const void* c, std::size_t i) -> const void* { return &(*static_cast<const T*>(c))[i]; };
    d.ops.push = [](void* c) -> void* { return &static_cast<T*>(c)->emplace_back(); };
    d.ops.clear = [](void* c) { static_cast<T*>(c)->clear(); };
    d.ops.reserve = [](void* c, std::size_t n) { static_cast<T*>(c)->reserve(n); };
    d.ops.take = [](void* c, void* from) {
      T& f = *static_cast<T*>(from);
      *static_cast<T*>(c) = T(std::make_move_iterator(f.begin()), std::make_move_iterator(f.end()));
      f.clear();
    };
    d.ops.fit = [](void* c, std::size_t spare) {
      T& v = *static_cast<T*>(c);
      if (v.capacity() - v.size() > spare) v.shrink_to_fit();
    };
    return d;
  } else if constexpr (is_optional<T>::value) {
    using E = typename T::value_type;
    TypeDesc d{Kind::Optional, &type_desc<E>};
    d.ops.has = [](const void* c) { return static_cast<const T*>(c)->has_value(); };
    d.ops.value = [](const void* c) -> const void* { return &**static_cast<const T*>(c); };
    d.ops.emplace = [](void* c) -> void* { return &static_cast<T*>(c)->emplace(); };
    d.ops.reset = [](void* c) { static_cast<T*>(c)->reset(); };
    return d;
  } else if constexpr (has_words<T>) {
    TypeDesc d{Kind::Word};
    d.words = trv_words(static_cast<const T*>(nullptr));
    d.word_get = [](const void* v) { return static_cast<std::size_t>(*static_cast<const T*>(v)); };
    d.word_set = [](void* v, std::size_t i) { *static_cast<T*>(v) = static_cast<T>(i); };
    return d;
  } else if constexpr (has_union<T>) {
    TypeDesc d{Kind::Union};
    d.uni = trv_union(static_cast<const T*>(nullptr));
    return d;
  } else {
    TypeDesc d{Kind::Record};
    d.record = trv_describe(static_cast<const T*>(nullptr));
    return d;
  }
}

template <class T>
void rec_construct(void* at) { new (at) T(); }
template <class T>
void rec_copy_construct(void* at, const void* from) { new (at) T(*static_cast<const T*>(from)); }
template <class T>
void rec_copy_assign(void* to, const void* from) { *static_cast<T*>(to) = *static_cast<const T*>(from); }
template <class T>
void rec_destroy(void* at) { static_cast<T*>(at)->~T(); }
template <class T>
void* rec_make() { return new T(); }
template <class T>
void* rec_make_copy(const void* from) { return new T(*static_cast<const T*>(from)); }
template <class T>
void rec_free(void* p) { delete static_cast<T*>(p); }

template <auto M>
struct member_ptr_traits;
template <class R, class T, T R::*M>
struct member_ptr_traits<M> {
  using record = R;
  using type = T;
  static void* access(void* r) { return &(static_cast<R*>(r)->*M); }
};

}  // namespace detail

/// One member description. Presence is Optional for std::optional storage (or Defaulted when asked: absent also
/// from the end of the array form), else `presence`.
template <auto M>
constexpr MemberDesc member(std::string_view name, std::string_view wire, std::string_view doc = {},
                            Presence presence = Presence::Required, std::string_view stub_type = {}) {
  using Tr = detail::member_ptr_traits<M>;
  using T = typename Tr::type;
  Presence p = detail::is_optional<T>::value && presence != Presence::Defaulted ? Presence::Optional : presence;
  return MemberDesc{name, wire, &type_desc<T>, p, doc, &Tr::access, stub_type};
}

/// Builds the RecordDesc of T from its member table.
template <class T, std::size_t N>
constexpr RecordDesc record_desc(std::string_view name, ClassKind kind, const std::array<MemberDesc, N>& members,
                                 std::string_view doc = {}, std::string_view text_signature = {},
                                 SourcePos where = {}) {
  return RecordDesc{name,
                    doc,
                    text_signature,
                    kind,
                    std::span<const MemberDesc>(members.data(), N),
                    sizeof(T),
                    alignof(T),
                    &detail::rec_construct<T>,
                    &detail::rec_copy_construct<T>,
                    &detail::rec_copy_assign<T>,
                    &detail::rec_destroy<T>,
                    &detail::rec_make<T>,
                    &detail::rec_make_copy<T>,
                    &detail::rec_free<T>,
                    {},
                    where};
}

/// `d` with a constructor that takes the members in the order `order` (member indexes, each once).
template <std::size_t N>
constexpr RecordDesc with_ctor_order(RecordDesc d, const std::array<std::size_t, N>& order) {
  d.ctor_order = std::span<const std::size_t>(order.data(), N);
  return d;
}

/// The members bound to a record's constructor parameters, in signature order.
inline std::vector<MemberDesc> ctor_params(const RecordDesc& d) {
  std::vector<MemberDesc> out;
  out.reserve(d.members.size());
  for (std::size_t i = 0; i < d.members.size(); ++i) out.push_back(d.param(i));
  return out;
}

template <class T>
constexpr const RecordDesc& desc_of() { return *trv_describe(static_cast<const T*>(nullptr)); }

template <class V, std::size_t N>
constexpr UnionDesc union_desc(std::string_view name, std::string_view tag_key, std::string_view content_key,
                               const std::array<UnionVariant, N>& variants, std::string_view py_param = {}) {
  return UnionDesc{
      name, tag_key, content_key, std::span<const UnionVariant>(variants.data(), N), py_param,
      [](const void* v) { return static_cast<const V*>(v)->index(); },
      [](const void* v) -> const void* {
        return std::visit([](const auto& x) -> const void* { return &x; }, *static_cast<const V*>(v));
      },
      [](void* v, std::size_t i) -> void* {
        return [&]<std::size_t... I>(std::index_sequence<I...>) -> void* {
          void* out = nullptr;
          ((I == i ? (out = &static_cast<V*>(v)->template emplace<I>(), 0) : 0), ...);
          return out;
        }(std::make_index_sequence<std::variant_size_v<V>>{});
      }};
}

}  // namespace trv
