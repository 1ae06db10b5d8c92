// src/python/future.h — the bridge: an operation's task becomes an asyncio future.
#pragma once

#include "operation.h"
#include "py.h"
#include "sdk_config.h"

namespace trv::py {

/// Creates the bridge's helper types. Needs the lock; -1 with an error set.
int init_bridge();

/// Starts `op` with the converted arguments `args` (owned here, of `op.args`) and returns its future.
/// Caller's thread with the lock held; null with the error set.
PyObject* start_operation(const OpDesc& op, const SdkConfig& cfg, void* args);

}  // namespace trv::py
