// src/core/kvstore/client.cc — the kvstore descriptions: member lists, records, operations and the
// client's method table, compiled once here.
#include "kvstore/client.h"

namespace trv::kvstore {

// ==== lists.h ====

constexpr std::array kGetListsDataMembers{
    member<&GetListsData::keys>("keys", "keys", "List keys on the current page."),
};
// A WithCtor record, listed among the registered classes in kKvStoreClasses. Its description, doc
// and trailing signature text travel with it. It is read as the `data` object of GetListsResponse.
constexpr RecordDesc kGetListsData = record_desc<GetListsData>(
    "GetListsData", ClassKind::WithCtor, kGetListsDataMembers, "Inner data for `get_lists` responses.", "(keys)");

constexpr std::array kGetListsResponseMembers{
    member<&GetListsResponse::data>("data", "data", "List keys on the current page."),
    member<&GetListsResponse::cursor>("cursor", "cursor", kCursorDoc),
};
// Members are read and written in table order: data first, then cursor. kCursorDoc is shared with
// the other paged responses.
constexpr RecordDesc kGetListsResponse =
    record_desc<GetListsResponse>("GetListsResponse", ClassKind::WithCtor, kGetListsResponseMembers,
                                  "Response from `get_lists`.", "(data, cursor)");

constexpr std::array kGetListDataMembers{
    member<&GetListData::items>("items", "items", "Items in the list on the current page."),
};
// The nested `data` object of GetListResponse. Its single member is the item array of the current
// page.
constexpr RecordDesc kGetListData = record_desc<GetListData>(
    "GetListData", ClassKind::WithCtor, kGetListDataMembers, "Inner data for `get_list` responses.", "(items)");

constexpr std::array kGetListResponseMembers{
    member<&GetListResponse::data>("data", "data", "Items for the list on the current page."),
    member<&GetListResponse::cursor>("cursor", "cursor", kCursorDoc),
};
// Same layout as kGetListsResponse, but the nested record carries list items instead of list keys.
constexpr RecordDesc kGetListResponse = record_desc<GetListResponse>(
    "GetListResponse", ClassKind::WithCtor, kGetListResponseMembers, "Response from `get_list`.", "(data, cursor)");

constexpr std::array kListContainsItemResponseMembers{
    member<&ListContainsItemResponse::exists>("exists", "exists", "`true` when the item is present in the list."),
};
// The result record of list_contains_item. It reaches the caller through the ApiResponse envelope,
// not as a top-level body.
constexpr RecordDesc kListContainsItemResponse =
    record_desc<ListContainsItemResponse>("ListContainsItemResponse", ClassKind::WithCtor,
                                          kListContainsItemResponseMembers, "Response from `list_contains_item`.",
                                          "(exists)");

constexpr std::array kCreateListParamsMembers{
    member<&CreateListParams::key>("key", "key"),
    member<&CreateListParams::items>("items", "items"),
};
// Hidden records are not in the registered class list. This one is both the create_list body and
// that operation's argument record.
constexpr RecordDesc kCreateListParams =
    record_desc<CreateListParams>("CreateListParams", ClassKind::Hidden, kCreateListParamsMembers);

constexpr std::array kUpdateListParamsMembers{
    member<&UpdateListParams::add_items>("add_items", "add_items"),
    member<&UpdateListParams::remove_items>("remove_items", "remove_items"),
};
// The PATCH body of update_list. It is filled from UpdateListArgs inside the build function rather
// than converted directly from arguments.
constexpr RecordDesc kUpdateListParams =
    record_desc<UpdateListParams>("UpdateListParams", ClassKind::Hidden, kUpdateListParamsMembers);

constexpr std::array kAddListItemParamsMembers{member<&AddListItemParams::item>("item", "item")};
// The body of add_list_item, built from KeyItemArgs::item in the build function.
constexpr RecordDesc kAddListItemParams =
    record_desc<AddListItemParams>("AddListItemParams", ClassKind::Hidden, kAddListItemParamsMembers);

// The key is declared with segment_param, so an empty, "." or ".." key is refused. Limit and
// cursor are plain optional members that later become query values.
constexpr std::array kListPageArgsMembers{
    segment_param<&ListPageArgs::key>("key"),
    member<&ListPageArgs::limit>("limit", "limit"),
    member<&ListPageArgs::cursor>("cursor", "cursor"),
};
// The argument record of get_list. Its members follow the signature order "key, limit, cursor".
constexpr RecordDesc kListPageArgs =
    record_desc<ListPageArgs>("ListPageArgs", ClassKind::Hidden, kListPageArgsMembers);

// Only the key is a path segment. The two optional lists are copied into the body.
constexpr std::array kUpdateListArgsMembers{
    segment_param<&UpdateListArgs::key>("key"),
    member<&UpdateListArgs::add_items>("add_items", "add_items"),
    member<&UpdateListArgs::remove_items>("remove_items", "remove_items"),
};
// The argument record of update_list, matching its signature "key, add_items, remove_items".
constexpr RecordDesc kUpdateListArgs =
    record_desc<UpdateListArgs>("UpdateListArgs", ClassKind::Hidden, kUpdateListArgsMembers);

constexpr std::array kKeyItemArgsMembers{
    segment_param<&KeyItemArgs::key>("key"),
    segment_param<&KeyItemArgs::item>("item"),
};
// Both members are path segments, so an empty, "." or ".." item is refused just like the key.
constexpr RecordDesc kKeyItemArgs =
    record_desc<KeyItemArgs>("KeyItemArgs", ClassKind::Hidden, kKeyItemArgsMembers);

// This is the same struct as kKeyItemArgs, but `item` is a plain member because it travels in the
// body. Any string, including "" or "..", is therefore accepted for it.
constexpr std::array kAddListItemArgsMembers{
    segment_param<&KeyItemArgs::key>("key"),
    member<&KeyItemArgs::item>("item", "item"),
};
// Carries its own class name yet describes KeyItemArgs, so the build function reads it with
// args_as<KeyItemArgs>.
constexpr RecordDesc kAddListItemArgs =
    record_desc<KeyItemArgs>("AddListItemArgs", ClassKind::Hidden, kAddListItemArgsMembers);

constexpr OpDesc kCreateListOp{
    "create_list", "($self, key, items)", "Creates a new list under the given key, seeded with the provided items.",
    &kCreateListParams, nullptr, "None", [](const void* p) {
      // The argument record is the body record, so the converted arguments are written as they
      // are. For example, key "k" and items ["a"] POST {"key":"k","items":["a"]} to lists.
      return RequestBuilder(Family::KvStore, Method::Post).lit("lists").body(args_as<CreateListParams>(p)).done();
    }};

constexpr OpDesc kGetListsOp{
    "get_lists", "($self, limit=None, cursor=None)",
    "Returns a paginated page of list keys from the store. Use the response\n"
    "`cursor` to fetch subsequent pages.",
    &kPageArgs, &kGetListsResponse, "GetListsResponse", [](const void* p) {
      // Each query value is added only when present. With neither set, the query stays empty but
      // the spec is still marked as taking query parameters.
      const auto& a = args_as<PageArgs>(p);
      return RequestBuilder(Family::KvStore, Method::Get).lit("lists").q("limit", a.limit).q("cursor", a.cursor).done();
    }};

constexpr OpDesc kGetListOp{
    "get_list", "($self, key, limit=None, cursor=None)",
    "Returns a paginated page of items from the list identified by `key`.\n"
    "Use the response `cursor` to fetch subsequent pages.",
    &kListPageArgs, &kGetListResponse, "GetListResponse", [](const void* p) {
      const auto& a = args_as<ListPageArgs>(p);
      // Example: key "k" and limit 5 give path lists/k and query limit=5. An empty key makes
      // done() return BadPathArg naming "key".
      return RequestBuilder(Family::KvStore, Method::Get)
          .lit("lists/").seg("key", a.key)
          .q("limit", a.limit).q("cursor", a.cursor)
          .done();
    }};

constexpr OpDesc kUpdateListOp{
    "update_list", "($self, key, add_items=None, remove_items=None)",
    "Updates an existing list by adding and/or removing items in a single\n"
    "operation. Either `add_items`, `remove_items`, or both may be supplied.",
    &kUpdateListArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<UpdateListArgs>(p);
      // Copies the two optionals into the body record. Absent ones are left out, so with neither
      // set the PATCH body is {}.
      return RequestBuilder(Family::KvStore, Method::Patch)
          .lit("lists/").seg("key", a.key)
          .body(UpdateListParams{a.add_items, a.remove_items})
          .done();
    }};

constexpr OpDesc kAddListItemOp{
    "add_list_item", "($self, key, item)", "Appends a single item to the list identified by `key`.",
    &kAddListItemArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<KeyItemArgs>(p);
      // The item goes into the body. For example, key "k" and item "a" give POST lists/k/items
      // with {"item":"a"}.
      return RequestBuilder(Family::KvStore, Method::Post)
          .lit("lists/").seg("key", a.key).lit("/items")
          .body(AddListItemParams{a.item})
          .done();
    }};

constexpr OpDesc kListContainsItemOp{
    "list_contains_item", "($self, key, item)", "Checks whether the specified list contains the given item.",
    &kKeyItemArgs, &kApiResponse<ListContainsItemResponse>, "ListContainsItemResponse", [](const void* p) {
      const auto& a = args_as<KeyItemArgs>(p);
      // Both key and item become encoded path segments. For example, "k" and "a" give
      // lists/k/contains/a.
      return RequestBuilder(Family::KvStore, Method::Get)
          .lit("lists/").seg("key", a.key).lit("/contains/").seg("item", a.item)
          .done();
    }};

constexpr OpDesc kDeleteListItemOp{
    "delete_list_item", "($self, key, item)", "Removes a specific item from the list identified by `key`.",
    &kKeyItemArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<KeyItemArgs>(p);
      // For key "k" and item "a" this sends DELETE lists/k/items/a. The result is nullptr, so the
      // operation yields None.
      return RequestBuilder(Family::KvStore, Method::Delete)
          .lit("lists/").seg("key", a.key).lit("/items/").seg("item", a.item)
          .done();
    }};

constexpr OpDesc kDeleteListOp{
    "delete_list", "($self, key)", "Removes a list and all of its items by key.", &kKeyArgs, nullptr, "None",
    [](const void* p) {
      // Shares KeyArgs with get_set and delete_set. Only the path prefix and the method differ.
      return RequestBuilder(Family::KvStore, Method::Delete).lit("lists/").seg("key", args_as<KeyArgs>(p).key).done();
    }};

// ==== sets.h ====

constexpr std::array kKvSetEntryMembers{
    member<&KvSetEntry::key>("key", "key", "Key identifying the set."),
    member<&KvSetEntry::value>("value", "value", "Stored string value."),
};
// Element record of GetSetsResponse::data, written and read as {"key":...,"value":...}.
constexpr RecordDesc kKvSetEntry =
    record_desc<KvSetEntry>("KvSetEntry", ClassKind::WithCtor, kKvSetEntryMembers,
                            "A single key/value entry returned by `get_sets`.", "(key, value)");

constexpr std::array kGetSetsResponseMembers{
    member<&GetSetsResponse::data>("data", "data", "Key/value entries on the current page."),
    member<&GetSetsResponse::cursor>("cursor", "cursor", kCursorDoc),
};
// A paged response. Unlike the list responses, its `data` is the entry array itself, with no
// nested record.
constexpr RecordDesc kGetSetsResponse = record_desc<GetSetsResponse>(
    "GetSetsResponse", ClassKind::WithCtor, kGetSetsResponseMembers, "Response from `get_sets`.", "(data, cursor)");

constexpr std::array kGetSetResponseMembers{
    member<&GetSetResponse::value>("value", "value", "Stored string value."),
};
// Returned to the caller by get_set after the ApiResponse envelope is removed.
constexpr RecordDesc kGetSetResponse = record_desc<GetSetResponse>(
    "GetSetResponse", ClassKind::WithCtor, kGetSetResponseMembers, "Response from `get_set`.", "(value)");

constexpr std::array kCreateSetParamsMembers{
    member<&CreateSetParams::key>("key", "key"),
    member<&CreateSetParams::value>("value", "value"),
};
// Both the create_set body and its argument record, so both members are required parameters.
constexpr RecordDesc kCreateSetParams =
    record_desc<CreateSetParams>("CreateSetParams", ClassKind::Hidden, kCreateSetParamsMembers);

constexpr std::array kBulkSetsParamsMembers{
    member<&BulkSetsParams::add_sets>("add_sets", "add_sets"),
    member<&BulkSetsParams::delete_sets>("delete_sets", "delete_sets"),
};
// Both members are optional. An absent one is left out of the bulk body.
constexpr RecordDesc kBulkSetsParams =
    record_desc<BulkSetsParams>("BulkSetsParams", ClassKind::Hidden, kBulkSetsParamsMembers);

constexpr std::array kKeyArgsMembers{segment_param<&KeyArgs::key>("key")};
// The single member is a segment parameter. Every operation that uses this record places the key
// in its path.
constexpr RecordDesc kKeyArgs = record_desc<KeyArgs>("KeyArgs", ClassKind::Hidden, kKeyArgsMembers);

constexpr std::array kPageArgsMembers{
    member<&PageArgs::limit>("limit", "limit"),
    member<&PageArgs::cursor>("cursor", "cursor"),
};
// No path members, so any limit and cursor values only ever become query pairs.
constexpr RecordDesc kPageArgs = record_desc<PageArgs>("PageArgs", ClassKind::Hidden, kPageArgsMembers);

constexpr OpDesc kCreateSetOp{
    "create_set", "($self, key, value)", "Creates a new set, storing a single string value under the given key.",
    &kCreateSetParams, nullptr, "None", [](const void* p) {
      // Sends the arguments unchanged as the body. For example, key "k" and value "v" POST
      // {"key":"k","value":"v"} to sets.
      return RequestBuilder(Family::KvStore, Method::Post).lit("sets").body(args_as<CreateSetParams>(p)).done();
    }};

constexpr OpDesc kGetSetsOp{
    "get_sets", "($self, limit=None, cursor=None)",
    "Returns a paginated page of key/value entries from the store. Use the\n"
    "response `cursor` to fetch subsequent pages.",
    &kPageArgs, &kGetSetsResponse, "GetSetsResponse", [](const void* p) {
      const auto& a = args_as<PageArgs>(p);
      // Same query handling as get_lists, with the path "sets" in place of "lists".
      return RequestBuilder(Family::KvStore, Method::Get).lit("sets").q("limit", a.limit).q("cursor", a.cursor).done();
    }};

constexpr OpDesc kGetSetOp{
    "get_set", "($self, key)", "Returns the string value stored for a single set by key.", &kKeyArgs,
    &kApiResponse<GetSetResponse>, "GetSetResponse", [](const void* p) {
      return RequestBuilder(Family::KvStore, Method::Get).lit("sets/").seg("key", args_as<KeyArgs>(p).key).done();
    }};

constexpr OpDesc kBulkSetsOp{
    "bulk_sets", "($self, add_sets=None, delete_sets=None)",
    "Adds and removes multiple sets in a single request. Either `add_sets`,\n"
    "`delete_sets`, or both may be supplied.",
    &kBulkSetsParams, nullptr, "None", [](const void* p) {
      // Example: add_sets {"k":"v"} alone POSTs {"add_sets":{"k":"v"}} to sets/bulk. delete_sets
      // is omitted.
      return RequestBuilder(Family::KvStore, Method::Post).lit("sets/bulk").body(args_as<BulkSetsParams>(p)).done();
    }};

constexpr OpDesc kDeleteSetOp{
    "delete_set", "($self, key)", "Removes a single set by key.", &kKeyArgs, nullptr, "None", [](const void* p) {
      // For key "k" this sends DELETE sets/k. An empty, "." or ".." key is refused before any
      // request is built.
      return RequestBuilder(Family::KvStore, Method::Delete).lit("sets/").seg("key", args_as<KeyArgs>(p).key).done();
    }};

// ==== client.h ====

/// The operations of the client, in method-table order (the number is the method's place in the table).
constexpr std::array kKvStoreOps{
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

// Pairs the client's class name with its operation table. The ops span views kKvStoreOps in
// method-table order.
constexpr ClientDesc kKvStoreClient{"KvStoreApiClient", kKvStoreOps};
// Keeps the table in step with kKvStoreOpCount from the header. Adding or removing an operation
// without updating the count fails to compile.
static_assert(kKvStoreOps.size() == kKvStoreOpCount);

}  // namespace trv::kvstore
