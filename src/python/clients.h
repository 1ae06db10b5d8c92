// src/python/clients.h — the SDK class and the four client classes.
#pragma once

#include "classes.h"
#include "py.h"
#include "sdk_config.h"

namespace trv::py {

/// The class of a client description, created on first use. Borrowed; null with an error set.
PyTypeObject* client_type(const ClientDesc& c);
/// The TrelvaneSdk class, created on first use. Borrowed; null with an error set.
PyTypeObject* sdk_type();

}  // namespace trv::py
