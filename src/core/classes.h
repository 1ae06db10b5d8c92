// src/core/classes.h — the module's classes in their fixed registration order.
#pragma once

#include <span>
#include <string_view>

#include "admin/client.h"
#include "kvstore/client.h"
#include "streams/client.h"
#include "webhooks/client.h"
#include "operation.h"
#include "record.h"

namespace trv {

enum class ClassEntryKind : std::uint8_t { Sdk, Client, Record };

struct ClassEntry {
  ClassEntryKind kind;
  const RecordDesc* record;  // Record
  const ClientDesc* client;  // Client
  std::string_view name() const noexcept;
};

/// Every class of the module, in registration order (the order of `__all__` after the exceptions). Made on the
/// first call, which throws std::bad_alloc when it cannot be (the next call tries again).
std::span<const ClassEntry> module_classes();

}  // namespace trv
