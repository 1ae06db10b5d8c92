// src/core/stubs.h — type-stub metadata: class and method records on two lists, built once when first asked for.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "record.h"

namespace trv::stubs {

/// A type text and the modules a stub file must import for it.
struct TypeText {
  std::string text;
  std::vector<std::string_view> modules;
};

/// Produces a type text on demand; only a stub tool calls it.
struct TypeProducer {
  const TypeDesc* type = nullptr;  // composed from the type, or
  std::string_view fixed;          // a fixed text (with `fixed_modules`)
  bool input = false;              // parameter (input) form or member/return (output) form
  std::vector<std::string_view> fixed_modules;
  TypeText operator()() const;
};

struct Member {
  std::string_view name;
  TypeProducer type;
  std::string_view doc;
  // default and deprecation note: always absent
};

struct ClassRecord {
  std::string_view module;  // always empty
  std::string_view name;
  std::string_view doc;
  std::vector<Member> members;           // read and write
  std::vector<Member> readonly_members;  // the read-only views
  const void* type_id;
  SourcePos where;  // the class's description
  // equality, ordering, hashing, string conversion, subclassable: all false
  bool eq = false, ord = false, hash = false, str = false, subclass = false;
};

enum class MethodKind : std::uint8_t { Instance, Static, Constructor };

struct Param {
  std::string_view name;
  TypeProducer type;
  bool has_default;  // the default's text is "None"
};

struct Method {
  std::string_view name;
  std::vector<Param> params;
  TypeProducer ret;
  std::string_view doc;
  MethodKind kind;
  bool is_async = false;
};

struct MethodsRecord {
  const void* type_id;
  std::vector<Member> readonly_members;
  std::vector<Method> methods;
  SourcePos where;  // the block's description: the class's record description, or its client's operation table
};

template <class T>
struct Node {
  const T* record;
  Node* next;
};

/// The modules a hand-written type text names: the module part of each dotted name, in order of first use.
/// The views point into `text`.
std::vector<std::string_view> modules_named(std::string_view text);

/// Builds the two lists, once (module initialisation does, so that a failure ends the import); nothing is kept
/// when it throws (std::bad_alloc), and the next call tries again.
void build_records();

/// Heads of the two lists (newest first), built here when not yet; null when they cannot be.
const Node<ClassRecord>* class_records() noexcept;
const Node<MethodsRecord>* methods_records() noexcept;

}  // namespace trv::stubs
