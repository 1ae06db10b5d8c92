// src/core/kvstore/client.h — the kvstore client and its record classes in registration order (client.cc defines the
// descriptions of every kvstore header).
#pragma once

#include <array>
#include <cstddef>

#include "kvstore/lists.h"
#include "kvstore/sets.h"
#include "operation.h"
#include "record.h"

namespace trv::kvstore {

/// The client: its name and its operations in method-table order.
extern const ClientDesc kKvStoreClient;
/// The number of its operations (the Python binding makes one entry point per operation).
inline constexpr std::size_t kKvStoreOpCount = 13;

/// The record classes registered after the client, in module registration order (the number is the class's
/// position in the module's registration list).
inline constexpr std::array kKvStoreClasses{
    static_cast<const RecordDesc*>(&kKvSetEntry),  // 185
    &kGetSetsResponse,                             // 186
    &kGetSetResponse,                              // 187
    &kGetListsData,                                // 188
    &kGetListsResponse,                            // 189
    &kGetListData,                                 // 190
    &kGetListResponse,                             // 191
    &kListContainsItemResponse,                    // 192
};

}  // namespace trv::kvstore
