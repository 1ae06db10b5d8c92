// src/core/kvstore/client.h — the kvstore client's method table and its record classes in registration order.
#pragma once

#include <array>

#include "kvstore/lists.h"
#include "kvstore/sets.h"
#include "operation.h"
#include "record.h"

namespace trv::kvstore {

/// The operations of the client, in method-table order (the number is the method's place in the table).
inline constexpr std::array kKvStoreOps{
    kCreateSetOp,         // 1
    kGetSetsOp,           // 2
    kGetSetOp,            // 3
    kBulkSetsOp,          // 4
    kDeleteSetOp,         // 5
    kCreateListOp,        // 6
    kGetListsOp,          // 7
    kGetListOp,           // 8
    kUpdateListOp,        // 9
    kAddListItemOp,       // 10
    kListContainsItemOp,  // 11
    kDeleteListItemOp,    // 12
    kDeleteListOp,        // 13
};

inline constexpr ClientDesc kKvStoreClient{"KvStoreApiClient", kKvStoreOps};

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
