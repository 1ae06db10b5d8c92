// src/core/admin/client.cc — the admin descriptions: member lists, records, operations and the
// client's method table, compiled once here.
#include "admin/client.h"

namespace trv::admin {

// ==== billing.h ====

constexpr std::array kInvoiceLineMembers{
    member<&InvoiceLine::description>("description", "description", "Human-readable description of the line item."),
    member<&InvoiceLine::amount>("amount", "amount", "Line item amount in the smallest currency unit."),
};
// Builds InvoiceLine's description at compile time from its display name, ClassKind::Plain, the
// member array above and a doc string. Because it is constexpr and reads kInvoiceLineMembers, that
// array has to be defined earlier in the file; this is why every member array here sits just above
// its record. Moving a record above its array stops the file from compiling.
constexpr RecordDesc kInvoiceLine = record_desc<InvoiceLine>(
    "InvoiceLine", ClassKind::Plain, kInvoiceLineMembers, "A single line item on an invoice.");

// Each member<&T::field> entry gives the C++ name, then a second name, then a doc string.
// std::array deduces one element type from all entries, so member<> must return the same type
// whatever the field's type: string, int64 and vector all appear in this one array.
constexpr std::array kInvoiceMembers{
    member<&Invoice::id>("id", "id", "Unique invoice identifier."),
    member<&Invoice::status>("status", "status", "Payment status (e.g. `paid`, `open`)."),
    member<&Invoice::billing_reason>("billing_reason", "billing_reason",
                                     "Reason the invoice was generated (e.g. `subscription_cycle`)."),
    member<&Invoice::lines>("lines", "lines", "Line items contributing to the invoice total.", Presence::Defaulted),
    member<&Invoice::amount_due>("amount_due", "amount_due", "Amount due in the smallest currency unit."),
    member<&Invoice::amount_paid>("amount_paid", "amount_paid", "Amount already paid in the smallest currency unit."),
    member<&Invoice::period_start>("period_start", "period_start", "Start of the billing period (Unix timestamp)."),
    member<&Invoice::period_end>("period_end", "period_end", "End of the billing period (Unix timestamp)."),
    member<&Invoice::created>("created", "created", "Timestamp when the invoice was created (Unix timestamp)."),
    member<&Invoice::subtotal>("subtotal", "subtotal", "Subtotal before taxes and adjustments."),
};
// Only kInvoiceMembers is passed here, not kInvoiceLine. The link to the nested line record
// therefore comes through the lines field's element type, for which billing.h declares a
// trv_describe overload.
constexpr RecordDesc kInvoice =
    record_desc<Invoice>("Invoice", ClassKind::Plain, kInvoiceMembers, "An invoice issued to the account.");

// Invoice::lines and this invoices list both carry Presence::Defaulted, while the scalar members
// around them are given no Presence argument.
constexpr std::array kListInvoicesDataMembers{
    member<&ListInvoicesData::invoices>("invoices", "invoices", "Invoices on the account.", Presence::Defaulted),
};
// The invoice list sits two levels below the response: ListInvoicesResponse::data is an optional
// of this wrapper, and the wrapper's only member is the vector.
constexpr RecordDesc kListInvoicesData = record_desc<ListInvoicesData>(
    "ListInvoicesData", ClassKind::Plain, kListInvoicesDataMembers, "Invoice list wrapper.");

// Neither data nor error is marked Defaulted; both are std::optional in billing.h, so their
// absence can be represented without it.
constexpr std::array kListInvoicesResponseMembers{
    member<&ListInvoicesResponse::data>("data", "data", "Invoice data payload."),
    member<&ListInvoicesResponse::error>("error", "error", "Error message when the request did not succeed."),
};
// kListInvoicesOp names this record as its response, next to the string "ListInvoicesResponse". In
// every op here that has a response record, the type-name string repeats the record's display
// name, so renaming one means renaming the other.
constexpr RecordDesc kListInvoicesResponse = record_desc<ListInvoicesResponse>(
    "ListInvoicesResponse", ClassKind::Plain, kListInvoicesResponseMembers, "Response from `list_invoices`.");

// Unlike the invoice members, amount is a string, and card_last_4 and marketplace_amount are
// std::optional. The descriptor entries are written the same way regardless of the field types.
constexpr std::array kPaymentMembers{
    member<&Payment::amount>("amount", "amount", "Payment amount as a string in the account's currency."),
    member<&Payment::card_last_4>("card_last_4", "card_last_4", "Last four digits of the card used for the payment."),
    member<&Payment::created_at>("created_at", "created_at", "Timestamp when the payment was recorded."),
    member<&Payment::currency>("currency", "currency", "Currency code (e.g. `usd`)."),
    member<&Payment::status>("status", "status", "Payment status."),
    member<&Payment::marketplace_amount>("marketplace_amount", "marketplace_amount",
                                         "Portion of the payment attributed to marketplace spending."),
};
// Payment nests no other record, so no other descriptor has to exist for this one to be complete.
constexpr RecordDesc kPayment =
    record_desc<Payment>("Payment", ClassKind::Plain, kPaymentMembers, "A payment recorded on the account.");

// Mirrors kListInvoicesDataMembers: a single list member marked Defaulted.
constexpr std::array kListPaymentsDataMembers{
    member<&ListPaymentsData::payments>("payments", "payments", "Payments on the account.", Presence::Defaulted),
};
// Wrapper between ListPaymentsResponse::data and the payments vector, the same two-level layout as
// invoices.
constexpr RecordDesc kListPaymentsData = record_desc<ListPaymentsData>(
    "ListPaymentsData", ClassKind::Plain, kListPaymentsDataMembers, "Payment list wrapper.");

// The same data/error pair as the invoice response; neither member is Defaulted because both are
// optionals.
constexpr std::array kListPaymentsResponseMembers{
    member<&ListPaymentsResponse::data>("data", "data", "Payment data payload."),
    member<&ListPaymentsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
// kListPaymentsOp names this record together with the matching type string "ListPaymentsResponse".
constexpr RecordDesc kListPaymentsResponse = record_desc<ListPaymentsResponse>(
    "ListPaymentsResponse", ClassKind::Plain, kListPaymentsResponseMembers, "Response from `list_payments`.");

// OpDesc fields, in the order every op here uses them: method name, signature text, doc text, args
// record, response record (or nullptr), response type name, and a builder lambda that turns a
// const void* into a request. kNoArgs marks an op with no parameters beyond $self, and this lambda
// leaves its pointer unnamed because there is nothing to read. The request is a GET on the literal
// path billing/invoices with no segment, query or body.
constexpr OpDesc kListInvoicesOp{
    "list_invoices", "($self)",
    "Returns the account's invoices, including id, status, billing reason,\n"
    "amounts due and paid, line items with descriptions and billing periods,\n"
    "and creation timestamps.",
    &kNoArgs, &kListInvoicesResponse, "ListInvoicesResponse",
    [](const void*) { return RequestBuilder(Family::Admin, Method::Get).lit("billing/invoices").done(); }};

// Same shape as list_invoices. Only the literal path differs, billing/payments, so the two
// builders share nothing but the billing/ prefix.
constexpr OpDesc kListPaymentsOp{
    "list_payments", "($self)",
    "Returns all payments on the account, including amount, status, card\n"
    "last-four, timestamp, currency, and marketplace spending.",
    &kNoArgs, &kListPaymentsResponse, "ListPaymentsResponse",
    [](const void*) { return RequestBuilder(Family::Admin, Method::Get).lit("billing/payments").done(); }};

// ==== bulk.h ====

constexpr std::array kBulkOperationResultMembers{
    member<&BulkOperationResult::id>("id", "id", "Endpoint id the result refers to."),
    member<&BulkOperationResult::success>("success", "success", "Whether the operation succeeded for this endpoint."),
};
// Shared by the three bulk Data records below, each of which lists it under results, so changing
// it changes all three responses at once.
constexpr RecordDesc kBulkOperationResult =
    record_desc<BulkOperationResult>("BulkOperationResult", ClassKind::Plain, kBulkOperationResultMembers,
                                     "Per-endpoint result within a bulk response.");

// Plain member<> entries with no segment_param, since the bulk path holds no id; both members are
// sent in the body.
constexpr std::array kBulkUpdateEndpointStatusRequestMembers{
    member<&BulkUpdateEndpointStatusRequest::ids>("ids", "ids", "Endpoint ids to update."),
    member<&BulkUpdateEndpointStatusRequest::status>("status", "status", "Target status (`active` or `paused`)."),
};
// This Plain request record also serves as the op's argument record. kBulkUpdateEndpointStatusOp
// points at it and its builder reads the same type, with no Hidden *Args record in between.
constexpr RecordDesc kBulkUpdateEndpointStatusRequest = record_desc<BulkUpdateEndpointStatusRequest>(
    "BulkUpdateEndpointStatusRequest", ClassKind::Plain, kBulkUpdateEndpointStatusRequestMembers,
    "Parameters for `bulk_update_endpoint_status`.");

// total, updated_count and failed_count are listed as separate members; the descriptor relates
// them neither to each other nor to the size of results, which alone is Defaulted.
constexpr std::array kBulkUpdateEndpointStatusDataMembers{
    member<&BulkUpdateEndpointStatusData::total>("total", "total", "Total number of endpoints processed."),
    member<&BulkUpdateEndpointStatusData::updated_count>("updated_count", "updated_count",
                                                         "Number successfully updated."),
    member<&BulkUpdateEndpointStatusData::failed_count>("failed_count", "failed_count", "Number that failed."),
    member<&BulkUpdateEndpointStatusData::results>("results", "results", "Per-endpoint outcomes.",
                                                   Presence::Defaulted),
};
// Summary record sitting inside the optional data of the response record below.
constexpr RecordDesc kBulkUpdateEndpointStatusData = record_desc<BulkUpdateEndpointStatusData>(
    "BulkUpdateEndpointStatusData", ClassKind::Plain, kBulkUpdateEndpointStatusDataMembers,
    "Summary data for a `bulk_update_endpoint_status` response.");

// The usual data/error pair, with data as the optional summary record described just above.
constexpr std::array kBulkUpdateEndpointStatusResponseMembers{
    member<&BulkUpdateEndpointStatusResponse::data>("data", "data", "Bulk update summary."),
    member<&BulkUpdateEndpointStatusResponse::error>("error", "error",
                                                     "Error message when the request did not succeed."),
};
constexpr RecordDesc kBulkUpdateEndpointStatusResponse = record_desc<BulkUpdateEndpointStatusResponse>(
    "BulkUpdateEndpointStatusResponse", ClassKind::Plain, kBulkUpdateEndpointStatusResponseMembers,
    "Response from `bulk_update_endpoint_status`.");

// The same two members in the same order, tag_id then label, as kEndpointTagMembers later in the
// file, but kept as a separate record with its own name.
constexpr std::array kBulkTagMembers{
    member<&BulkTag::tag_id>("tag_id", "tag_id", "Tag identifier."),
    member<&BulkTag::label>("label", "label", "Tag label."),
};
constexpr RecordDesc kBulkTag = record_desc<BulkTag>("BulkTag", ClassKind::Plain, kBulkTagMembers,
                                                            "Tag reference returned on bulk tag operations.");

// The add request names the tag only by label, and the label's doc says an unknown label is
// created. Removal, by contrast, needs the integer tag_id.
constexpr std::array kBulkAddTagRequestMembers{
    member<&BulkAddTagRequest::ids>("ids", "ids", "Endpoint ids to tag."),
    member<&BulkAddTagRequest::label>("label", "label", "Label of the tag to apply (created if it doesn't exist)."),
};
constexpr RecordDesc kBulkAddTagRequest = record_desc<BulkAddTagRequest>(
    "BulkAddTagRequest", ClassKind::Plain, kBulkAddTagRequestMembers, "Parameters for `bulk_add_tag`.");

// Adds the applied tag after the counters and results. results is Defaulted; tag, a plain struct
// member, is not.
constexpr std::array kBulkAddTagDataMembers{
    member<&BulkAddTagData::total>("total", "total", "Total number of endpoints processed."),
    member<&BulkAddTagData::updated_count>("updated_count", "updated_count", "Number successfully tagged."),
    member<&BulkAddTagData::failed_count>("failed_count", "failed_count", "Number that failed."),
    member<&BulkAddTagData::results>("results", "results", "Per-endpoint outcomes.", Presence::Defaulted),
    member<&BulkAddTagData::tag>("tag", "tag", "The tag that was applied."),
};
constexpr RecordDesc kBulkAddTagData = record_desc<BulkAddTagData>(
    "BulkAddTagData", ClassKind::Plain, kBulkAddTagDataMembers, "Summary data for a `bulk_add_tag` response.");

constexpr std::array kBulkAddTagResponseMembers{
    member<&BulkAddTagResponse::data>("data", "data", "Bulk add-tag summary."),
    member<&BulkAddTagResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kBulkAddTagResponse = record_desc<BulkAddTagResponse>(
    "BulkAddTagResponse", ClassKind::Plain, kBulkAddTagResponseMembers, "Response from `bulk_add_tag`.");

// Removal identifies the tag by tag_id, so a caller that added by label takes the id from
// BulkAddTagData::tag.
constexpr std::array kBulkRemoveTagRequestMembers{
    member<&BulkRemoveTagRequest::ids>("ids", "ids", "Endpoint ids to untag."),
    member<&BulkRemoveTagRequest::tag_id>("tag_id", "tag_id", "Tag to remove."),
};
constexpr RecordDesc kBulkRemoveTagRequest = record_desc<BulkRemoveTagRequest>(
    "BulkRemoveTagRequest", ClassKind::Plain, kBulkRemoveTagRequestMembers, "Parameters for `bulk_remove_tag`.");

// The same members as the add data, minus tag.
constexpr std::array kBulkRemoveTagDataMembers{
    member<&BulkRemoveTagData::total>("total", "total", "Total number of endpoints processed."),
    member<&BulkRemoveTagData::updated_count>("updated_count", "updated_count", "Number successfully updated."),
    member<&BulkRemoveTagData::failed_count>("failed_count", "failed_count", "Number that failed."),
    member<&BulkRemoveTagData::results>("results", "results", "Per-endpoint outcomes.", Presence::Defaulted),
};
constexpr RecordDesc kBulkRemoveTagData = record_desc<BulkRemoveTagData>(
    "BulkRemoveTagData", ClassKind::Plain, kBulkRemoveTagDataMembers, "Summary data for a `bulk_remove_tag` response.");

// The data/error pair again; data is the optional BulkRemoveTagData.
constexpr std::array kBulkRemoveTagResponseMembers{
    member<&BulkRemoveTagResponse::data>("data", "data", "Bulk remove-tag summary."),
    member<&BulkRemoveTagResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kBulkRemoveTagResponse = record_desc<BulkRemoveTagResponse>(
    "BulkRemoveTagResponse", ClassKind::Plain, kBulkRemoveTagResponseMembers, "Response from `bulk_remove_tag`.");

// The signature lists the parameters in the request record's member order, ids then status, and
// gives neither a =None default.
constexpr OpDesc kBulkUpdateEndpointStatusOp{
    "bulk_update_endpoint_status", "($self, ids, status)",
    "Pauses or unpauses multiple endpoints in a single call. Accepts an\n"
    "array of endpoint ids and a target status (`active` or `paused`);\n"
    "returns per-endpoint success/failure results plus totals.",
    &kBulkUpdateEndpointStatusRequest, &kBulkUpdateEndpointStatusResponse, "BulkUpdateEndpointStatusResponse",
    [](const void* p) {
      // args_as reads the pointer as the type this op's args record describes, here
      // BulkUpdateEndpointStatusRequest. Pairing the lambda with a different args record would
      // make it read the same object as the wrong type.
      const auto& a = args_as<BulkUpdateEndpointStatusRequest>(p);
      // refuse_if runs first, before any path piece is added. With ids = {} the condition is true
      // and the builder is handed the refusal message; with ids = {"e1"} it is false and the chain
      // goes on. status is not tested, so an empty status passes this step. body(a) then sends the
      // whole record, ids and status together.
      return RequestBuilder(Family::Admin, Method::Post)
          .refuse_if(a.ids.empty(), "bulk_update_endpoint_status requires at least one id")
          .lit("endpoints/bulk/status")
          .body(a)
          .done();
    }};

// Same pattern as the status op, with label in place of status; the signature text follows the
// request record's member order.
constexpr OpDesc kBulkAddTagOp{
    "bulk_add_tag", "($self, ids, label)",
    "Applies a single tag label to multiple endpoints in one call. Returns\n"
    "totals for affected endpoints, successes, and failures, plus the tag\n"
    "that was applied.",
    &kBulkAddTagRequest, &kBulkAddTagResponse, "BulkAddTagResponse", [](const void* p) {
      // Reads a BulkAddTagRequest, matching the &kBulkAddTagRequest this op names as its args.
      const auto& a = args_as<BulkAddTagRequest>(p);
      // An empty id list is refused before the path is built. label is not checked, and both
      // members go together through body(a) to endpoints/bulk/tags.
      return RequestBuilder(Family::Admin, Method::Post)
          .refuse_if(a.ids.empty(), "bulk_add_tag requires at least one id")
          .lit("endpoints/bulk/tags")
          .body(a)
          .done();
    }};

// Identifies the tag by tag_id, unlike bulk_add_tag's label, yet targets the same literal path.
constexpr OpDesc kBulkRemoveTagOp{
    "bulk_remove_tag", "($self, ids, tag_id)",
    "Removes a tag from multiple endpoints in one call, identified by an\n"
    "array of endpoint ids and a tag id.",
    &kBulkRemoveTagRequest, &kBulkRemoveTagResponse, "BulkRemoveTagResponse", [](const void* p) {
      // Reads a BulkRemoveTagRequest, matching &kBulkRemoveTagRequest above.
      const auto& a = args_as<BulkRemoveTagRequest>(p);
      // Method::Delete still carries body(a), because ids and tag_id have nowhere else to go:
      // endpoints/bulk/tags has no segment. The HTTP method alone separates this request from
      // bulk_add_tag's Post to the same path.
      return RequestBuilder(Family::Admin, Method::Delete)
          .refuse_if(a.ids.empty(), "bulk_remove_tag requires at least one id")
          .lit("endpoints/bulk/tags")
          .body(a)
          .done();
    }};

// ==== chains.h ====

constexpr std::array kChainNetworkMembers{
    member<&ChainNetwork::slug>("slug", "slug", "Network slug (e.g. `mainnet`)."),
    member<&ChainNetwork::name>("name", "name", "Human-readable network name."),
    member<&ChainNetwork::chain_id>("chain_id", "chain_id", "Numeric chain id, when applicable."),
};
// chain_id is std::optional in chains.h, so a network without a numeric id can be represented.
constexpr RecordDesc kChainNetwork = record_desc<ChainNetwork>(
    "ChainNetwork", ClassKind::Plain, kChainNetworkMembers, "A network within a supported chain.");

// networks is Defaulted like the other response lists. is_select_chain is an optional bool and is
// given no Presence argument.
constexpr std::array kChainMembers{
    member<&Chain::slug>("slug", "slug", "Chain slug (e.g. `ethereum`)."),
    member<&Chain::networks>("networks", "networks", "Networks available on this chain.", Presence::Defaulted),
    member<&Chain::is_select_chain>("is_select_chain", "is_select_chain",
                                    "Whether the chain is shown in selection UIs."),
};
// Chain nests ChainNetwork through networks; only kChainMembers is passed here.
constexpr RecordDesc kChain = record_desc<Chain>(
    "Chain", ClassKind::Plain, kChainMembers, "A blockchain supported by Trelvane along with its networks.");

// data is the vector itself, marked Defaulted, rather than an optional wrapper record as in the
// billing responses.
constexpr std::array kListChainsResponseMembers{
    member<&ListChainsResponse::data>("data", "data", "Supported chains and their networks.", Presence::Defaulted),
    member<&ListChainsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kListChainsResponse = record_desc<ListChainsResponse>(
    "ListChainsResponse", ClassKind::Plain, kListChainsResponseMembers, "Response from `list_chains`.");

// A GET on the literal path chains with kNoArgs: no segment, query or body.
constexpr OpDesc kListChainsOp{
    "list_chains", "($self)",
    "Returns all chains supported by Trelvane along with their networks.\n"
    "Each entry includes the chain slug and its network slugs and names.",
    &kNoArgs, &kListChainsResponse, "ListChainsResponse",
    [](const void*) { return RequestBuilder(Family::Admin, Method::Get).lit("chains").done(); }};

// ==== endpoint_security.h ====

constexpr std::array kEndpointIpCustomHeaderOptionMembers{
    member<&EndpointIpCustomHeaderOption::value>("value", "value", "Header name (e.g. `X-Forwarded-For`)."),
};
// One-member record holding the header name that the IP-based features read.
constexpr RecordDesc kEndpointIpCustomHeaderOption = record_desc<EndpointIpCustomHeaderOption>(
    "EndpointIpCustomHeaderOption", ClassKind::Plain, kEndpointIpCustomHeaderOptionMembers,
    "Custom header option value for IP identification.");

// Three entries give a camelCase second name (domainMasks, requestFilters, ipCustomHeader) while
// keeping a snake_case first name. kEndpointSecurityMembers below spells its domain_masks and
// request_filters second names with underscores, so the spelling depends on which record a field
// sits in and has to be copied exactly.
constexpr std::array kEndpointSecurityOptionsMembers{
    member<&EndpointSecurityOptions::tokens>("tokens", "tokens", "Whether token authentication is enforced."),
    member<&EndpointSecurityOptions::jwts>("jwts", "jwts", "Whether JWT validation is enforced."),
    member<&EndpointSecurityOptions::domain_masks>("domain_masks", "domainMasks",
                                                   "Whether domain masking is enabled."),
    member<&EndpointSecurityOptions::ips>("ips", "ips", "Whether IP whitelisting is enforced."),
    member<&EndpointSecurityOptions::referrers>("referrers", "referrers", "Whether referrer validation is enforced."),
    member<&EndpointSecurityOptions::request_filters>("request_filters", "requestFilters",
                                                      "Whether request (method) filtering is enforced."),
    member<&EndpointSecurityOptions::ip_custom_header>("ip_custom_header", "ipCustomHeader",
                                                       "Custom header used to identify the client IP."),
};
// Describes the toggles that EndpointSecurity::options holds.
constexpr RecordDesc kEndpointSecurityOptions = record_desc<EndpointSecurityOptions>(
    "EndpointSecurityOptions", ClassKind::Plain, kEndpointSecurityOptionsMembers,
    "Boolean toggles controlling which security features are enabled.");

// Starts with an id, as does each security entry record that follows. The delete ops below take a
// per-entry id as their second path segment.
constexpr std::array kEndpointTokenMembers{
    member<&EndpointToken::id>("id", "id", "Token identifier."),
    member<&EndpointToken::token>("token", "token", "Token secret."),
};
constexpr RecordDesc kEndpointToken = record_desc<EndpointToken>(
    "EndpointToken", ClassKind::Plain, kEndpointTokenMembers, "Authentication token configured on an endpoint.");

// Four members. public_key, kid and name are also the three body members of CreateJwtRequest,
// while id is not.
constexpr std::array kEndpointJwtMembers{
    member<&EndpointJwt::id>("id", "id", "JWT identifier."),
    member<&EndpointJwt::public_key>("public_key", "public_key", "Public key used to verify signed JWTs."),
    member<&EndpointJwt::kid>("kid", "kid", "Key identifier (`kid`) embedded in JWT headers."),
    member<&EndpointJwt::name>("name", "name", "Human-readable name."),
};
constexpr RecordDesc kEndpointJwt =
    record_desc<EndpointJwt>("EndpointJwt", ClassKind::Plain, kEndpointJwtMembers,
                             "JWT configured on an endpoint for signed-request authentication.");

// id plus the allowed referrer.
constexpr std::array kEndpointReferrerMembers{
    member<&EndpointReferrer::id>("id", "id", "Referrer entry identifier."),
    member<&EndpointReferrer::referrer>("referrer", "referrer", "Allowed referrer URL or domain."),
};
constexpr RecordDesc kEndpointReferrer =
    record_desc<EndpointReferrer>("EndpointReferrer", ClassKind::Plain, kEndpointReferrerMembers,
                                  "Allowed referrer entry for request-origin validation.");

// id plus the masking domain.
constexpr std::array kEndpointDomainMaskMembers{
    member<&EndpointDomainMask::id>("id", "id", "Domain mask identifier."),
    member<&EndpointDomainMask::domain>("domain", "domain", "Masking domain."),
};
constexpr RecordDesc kEndpointDomainMask = record_desc<EndpointDomainMask>(
    "EndpointDomainMask", ClassKind::Plain, kEndpointDomainMaskMembers, "Domain mask configured on an endpoint.");

// id plus the whitelisted address.
constexpr std::array kEndpointIpMembers{
    member<&EndpointIp::id>("id", "id", "IP entry identifier."),
    member<&EndpointIp::ip>("ip", "ip", "Whitelisted IP address."),
};
constexpr RecordDesc kEndpointIp = record_desc<EndpointIp>("EndpointIp", ClassKind::Plain, kEndpointIpMembers,
                                                                  "Whitelisted IP address on an endpoint.");

// method is a list of RPC method names and is the only Defaulted member among the security entry
// records.
constexpr std::array kEndpointRequestFilterMembers{
    member<&EndpointRequestFilter::id>("id", "id", "Filter identifier."),
    member<&EndpointRequestFilter::method>("method", "method", "Whitelisted RPC methods.", Presence::Defaulted),
};
constexpr RecordDesc kEndpointRequestFilter =
    record_desc<EndpointRequestFilter>("EndpointRequestFilter", ClassKind::Plain, kEndpointRequestFilterMembers,
                                       "Request (method) filter configured on an endpoint.");

// Gathers the option toggles and six entry lists. Its domain_masks and request_filters use
// underscore second names, unlike the same-named toggles in kEndpointSecurityOptionsMembers.
constexpr std::array kEndpointSecurityMembers{
    member<&EndpointSecurity::options>("options", "options", "Per-feature enabled/disabled toggles."),
    member<&EndpointSecurity::tokens>("tokens", "tokens", "Authentication tokens configured on the endpoint."),
    member<&EndpointSecurity::jwts>("jwts", "jwts", "JWTs configured on the endpoint."),
    member<&EndpointSecurity::referrers>("referrers", "referrers", "Allowed referrer URLs/domains."),
    member<&EndpointSecurity::domain_masks>("domain_masks", "domain_masks", "Configured domain masks."),
    member<&EndpointSecurity::ips>("ips", "ips", "Whitelisted IP addresses."),
    member<&EndpointSecurity::request_filters>("request_filters", "request_filters", "Request (method) filters."),
};
// The doc text spans three literal pieces that the compiler joins, plus an escaped em dash;
// record_desc receives it as one string.
constexpr RecordDesc kEndpointSecurity = record_desc<EndpointSecurity>(
    "EndpointSecurity", ClassKind::Plain, kEndpointSecurityMembers,
    "Security configuration for an endpoint \u2014 the aggregate of tokens, JWTs,\n"
    "referrers, domain masks, IPs, and request filters plus their enabled\n"
    "toggles.");

// Response of get_endpoint_security; data holds the aggregate above.
constexpr std::array kGetEndpointSecurityResponseMembers{
    member<&GetEndpointSecurityResponse::data>("data", "data", "The endpoint's security configuration."),
    member<&GetEndpointSecurityResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kGetEndpointSecurityResponse =
    record_desc<GetEndpointSecurityResponse>("GetEndpointSecurityResponse", ClassKind::Plain,
                                             kGetEndpointSecurityResponseMembers,
                                             "Response from `get_endpoint_security`.");

// Body record for create_referrer, filled from CreateReferrerArgs::referrer; the args record
// carries the endpoint id separately for the path.
constexpr std::array kCreateReferrerRequestMembers{
    member<&CreateReferrerRequest::referrer>("referrer", "referrer", "Allowed referrer URL or domain."),
};
constexpr RecordDesc kCreateReferrerRequest = record_desc<CreateReferrerRequest>(
    "CreateReferrerRequest", ClassKind::Plain, kCreateReferrerRequestMembers, "Parameters for `create_referrer`.");

// Body record for create_ip, filled from CreateIpArgs::ip.
constexpr std::array kCreateIpRequestMembers{
    member<&CreateIpRequest::ip>("ip", "ip", "IP address to whitelist."),
};
constexpr RecordDesc kCreateIpRequest = record_desc<CreateIpRequest>(
    "CreateIpRequest", ClassKind::Plain, kCreateIpRequestMembers, "Parameters for `create_ip`.");

// Body record for create_domain_mask, filled from CreateDomainMaskArgs::domain_mask.
constexpr std::array kCreateDomainMaskRequestMembers{
    member<&CreateDomainMaskRequest::domain_mask>("domain_mask", "domain_mask",
                                                  "Custom domain that will mask the endpoint's Trelvane URL."),
};
constexpr RecordDesc kCreateDomainMaskRequest =
    record_desc<CreateDomainMaskRequest>("CreateDomainMaskRequest", ClassKind::Plain,
                                         kCreateDomainMaskRequestMembers, "Parameters for `create_domain_mask`.");

// Body record for create_jwt. The op fills it by aggregate initialization as {public_key, kid,
// name}, so that brace order has to follow CreateJwtRequest's declaration order.
constexpr std::array kCreateJwtRequestMembers{
    member<&CreateJwtRequest::public_key>("public_key", "public_key", "Public key used to verify signed JWTs."),
    member<&CreateJwtRequest::kid>("kid", "kid", "Key identifier (`kid`) embedded in JWT headers."),
    member<&CreateJwtRequest::name>("name", "name", "Human-readable name for the JWT configuration."),
};
constexpr RecordDesc kCreateJwtRequest = record_desc<CreateJwtRequest>(
    "CreateJwtRequest", ClassKind::Plain, kCreateJwtRequestMembers, "Parameters for `create_jwt`.");

// Shared response of exactly five ops in this file: delete_token, delete_referrer, delete_ip,
// delete_domain_mask and delete_ip_custom_header.
constexpr std::array kDeleteBoolResponseMembers{
    member<&DeleteBoolResponse::data>("data", "data", "`true` when the deletion succeeded."),
    member<&DeleteBoolResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kDeleteBoolResponse =
    record_desc<DeleteBoolResponse>("DeleteBoolResponse", ClassKind::Plain, kDeleteBoolResponseMembers,
                                    "Response wrapper for delete operations that return a boolean success flag.");

// segment_param takes only a name, with no second name or doc. The builders pass that same name as
// the first argument of seg(), as in seg("id", a.id), so the two strings must stay in step.
constexpr std::array kEndpointIdArgsMembers{segment_param<&EndpointIdArgs::id>("id")};
// Hidden argument records are built without a doc string, so record_desc gets three arguments here
// and four for the Plain records.
constexpr RecordDesc kEndpointIdArgs =
    record_desc<EndpointIdArgs>("EndpointIdArgs", ClassKind::Hidden, kEndpointIdArgsMembers);

// Two path segments, the endpoint id first and then the token id, in the order the delete_token
// path uses them.
constexpr std::array kDeleteTokenArgsMembers{
    segment_param<&DeleteTokenArgs::id>("id"),
    segment_param<&DeleteTokenArgs::token_id>("token_id"),
};
constexpr RecordDesc kDeleteTokenArgs =
    record_desc<DeleteTokenArgs>("DeleteTokenArgs", ClassKind::Hidden, kDeleteTokenArgsMembers);

// Mixes a path segment with an ordinary member: id goes into the path through seg(), and referrer
// is copied into a CreateReferrerRequest body.
constexpr std::array kCreateReferrerArgsMembers{
    segment_param<&CreateReferrerArgs::id>("id"),
    member<&CreateReferrerArgs::referrer>("referrer", "referrer"),
};
constexpr RecordDesc kCreateReferrerArgs =
    record_desc<CreateReferrerArgs>("CreateReferrerArgs", ClassKind::Hidden, kCreateReferrerArgsMembers);

// Both members are path segments, so delete_referrer sends no body.
constexpr std::array kDeleteReferrerArgsMembers{
    segment_param<&DeleteReferrerArgs::id>("id"),
    segment_param<&DeleteReferrerArgs::referrer_id>("referrer_id"),
};
constexpr RecordDesc kDeleteReferrerArgs =
    record_desc<DeleteReferrerArgs>("DeleteReferrerArgs", ClassKind::Hidden, kDeleteReferrerArgsMembers);

// id for the path, ip for the CreateIpRequest body.
constexpr std::array kCreateIpArgsMembers{
    segment_param<&CreateIpArgs::id>("id"),
    member<&CreateIpArgs::ip>("ip", "ip"),
};
constexpr RecordDesc kCreateIpArgs =
    record_desc<CreateIpArgs>("CreateIpArgs", ClassKind::Hidden, kCreateIpArgsMembers);

// Two segments, endpoint id then ip_id, and no body members.
constexpr std::array kDeleteIpArgsMembers{
    segment_param<&DeleteIpArgs::id>("id"),
    segment_param<&DeleteIpArgs::ip_id>("ip_id"),
};
constexpr RecordDesc kDeleteIpArgs =
    record_desc<DeleteIpArgs>("DeleteIpArgs", ClassKind::Hidden, kDeleteIpArgsMembers);

// id for the path, domain_mask for the CreateDomainMaskRequest body.
constexpr std::array kCreateDomainMaskArgsMembers{
    segment_param<&CreateDomainMaskArgs::id>("id"),
    member<&CreateDomainMaskArgs::domain_mask>("domain_mask", "domain_mask"),
};
constexpr RecordDesc kCreateDomainMaskArgs =
    record_desc<CreateDomainMaskArgs>("CreateDomainMaskArgs", ClassKind::Hidden, kCreateDomainMaskArgsMembers);

// Two segments, endpoint id then domain_mask_id.
constexpr std::array kDeleteDomainMaskArgsMembers{
    segment_param<&DeleteDomainMaskArgs::id>("id"),
    segment_param<&DeleteDomainMaskArgs::domain_mask_id>("domain_mask_id"),
};
constexpr RecordDesc kDeleteDomainMaskArgs =
    record_desc<DeleteDomainMaskArgs>("DeleteDomainMaskArgs", ClassKind::Hidden, kDeleteDomainMaskArgsMembers);

// One segment and three body members, in the order the create_jwt signature lists them and the op
// copies them into CreateJwtRequest.
constexpr std::array kCreateJwtArgsMembers{
    segment_param<&CreateJwtArgs::id>("id"),
    member<&CreateJwtArgs::public_key>("public_key", "public_key"),
    member<&CreateJwtArgs::kid>("kid", "kid"),
    member<&CreateJwtArgs::name>("name", "name"),
};
constexpr RecordDesc kCreateJwtArgs =
    record_desc<CreateJwtArgs>("CreateJwtArgs", ClassKind::Hidden, kCreateJwtArgsMembers);

// Two segments, endpoint id then jwt_id.
constexpr std::array kDeleteJwtArgsMembers{
    segment_param<&DeleteJwtArgs::id>("id"),
    segment_param<&DeleteJwtArgs::jwt_id>("jwt_id"),
};
constexpr RecordDesc kDeleteJwtArgs =
    record_desc<DeleteJwtArgs>("DeleteJwtArgs", ClassKind::Hidden, kDeleteJwtArgsMembers);

// No body and no response record: the request is a bare POST to endpoints/<id>/security/tokens,
// and the type string is "None" to match the nullptr. kEndpointIdArgs is shared with several other
// single-id ops in this file.
constexpr OpDesc kCreateTokenOp{
    "create_token", "($self, id)", "Generates a new authentication token for an endpoint.", &kEndpointIdArgs,
    nullptr, "None", [](const void* p) {
      // args_as<EndpointIdArgs> must match the &kEndpointIdArgs named above.
      const auto& a = args_as<EndpointIdArgs>(p);
      // The path is assembled from pieces in call order; for id e1 they are endpoints/, e1,
      // /security/tokens. The slashes live in the literals, so the lit pieces keep their leading
      // and trailing slashes exactly as written.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/tokens")
          .done();
    }};

// Names kDeleteBoolResponse rather than nullptr, so its type string is DeleteBoolResponse.
constexpr OpDesc kDeleteTokenOp{
    "delete_token", "($self, id, token_id)", "Revokes a token on an endpoint by token id.", &kDeleteTokenArgs,
    &kDeleteBoolResponse, "DeleteBoolResponse", [](const void* p) {
      const auto& a = args_as<DeleteTokenArgs>(p);
      // For id e1 and token_id t1 the pieces are endpoints/, e1, /security/tokens/, t1. Each seg
      // is named after the matching segment_param in kDeleteTokenArgsMembers.
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/tokens/").seg("token_id", a.token_id)
          .done();
    }};

// The signature gives referrer a =None default and gives id none.
constexpr OpDesc kCreateReferrerOp{
    "create_referrer", "($self, id, referrer=None)",
    "Adds a referrer to an endpoint's security settings, specifying which\n"
    "external URL or domain is permitted to call the endpoint.",
    &kCreateReferrerArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<CreateReferrerArgs>(p);
      // CreateReferrerRequest{a.referrer} copies the single body field out of the args record, so
      // the endpoint id never reaches the body.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/referrers")
          .body(CreateReferrerRequest{a.referrer})
          .done();
    }};

// Like delete_token: two segments and the shared boolean response.
constexpr OpDesc kDeleteReferrerOp{
    "delete_referrer", "($self, id, referrer_id)",
    "Removes a referrer from an endpoint's security settings by referrer id.", &kDeleteReferrerArgs,
    &kDeleteBoolResponse, "DeleteBoolResponse", [](const void* p) {
      const auto& a = args_as<DeleteReferrerArgs>(p);
      // Pieces: endpoints/, id, /security/referrers/, referrer_id.
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/referrers/").seg("referrer_id", a.referrer_id)
          .done();
    }};

// Same shape as create_referrer with ip in place of referrer, and no response record.
constexpr OpDesc kCreateIpOp{
    "create_ip", "($self, id, ip=None)", "Adds an IP address to an endpoint's security whitelist.", &kCreateIpArgs,
    nullptr, "None", [](const void* p) {
      const auto& a = args_as<CreateIpArgs>(p);
      // POST to endpoints/<id>/security/ips with body CreateIpRequest{a.ip}.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/ips")
          .body(CreateIpRequest{a.ip})
          .done();
    }};

constexpr OpDesc kDeleteIpOp{
    "delete_ip", "($self, id, ip_id)", "Removes an IP address from an endpoint's security whitelist by ip id.",
    &kDeleteIpArgs, &kDeleteBoolResponse, "DeleteBoolResponse", [](const void* p) {
      const auto& a = args_as<DeleteIpArgs>(p);
      // Pieces: endpoints/, id, /security/ips/, ip_id.
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/ips/").seg("ip_id", a.ip_id)
          .done();
    }};

// Same shape as create_referrer; the literal piece is domain_masks, spelled with an underscore.
constexpr OpDesc kCreateDomainMaskOp{
    "create_domain_mask", "($self, id, domain_mask=None)",
    "Adds a domain mask to an endpoint \u2014 a custom domain used to hide the\n"
    "endpoint's Trelvane URL so requests can be routed through your own\n"
    "domain.",
    &kCreateDomainMaskArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<CreateDomainMaskArgs>(p);
      // Body CreateDomainMaskRequest{a.domain_mask}; the args id stays in the path.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/domain_masks")
          .body(CreateDomainMaskRequest{a.domain_mask})
          .done();
    }};

constexpr OpDesc kDeleteDomainMaskOp{
    "delete_domain_mask", "($self, id, domain_mask_id)", "Removes a domain mask from an endpoint by domain mask id.",
    &kDeleteDomainMaskArgs, &kDeleteBoolResponse, "DeleteBoolResponse", [](const void* p) {
      const auto& a = args_as<DeleteDomainMaskArgs>(p);
      // Pieces: endpoints/, id, /security/domain_masks/, domain_mask_id.
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/domain_masks/").seg("domain_mask_id", a.domain_mask_id)
          .done();
    }};

// The signature lists public_key, kid and name with =None defaults, in CreateJwtArgs member order.
constexpr OpDesc kCreateJwtOp{
    "create_jwt", "($self, id, public_key=None, kid=None, name=None)",
    "Creates a new JWT for endpoint authentication. Accepts a public key,\n"
    "key id (`kid`), and token name.",
    &kCreateJwtArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<CreateJwtArgs>(p);
      // Copies three args members positionally into CreateJwtRequest. Swapping two same-typed
      // members in this brace list would still compile while sending the wrong values.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/jwts")
          .body(CreateJwtRequest{a.public_key, a.kid, a.name})
          .done();
    }};

// Names no response record, so the type string is "None".
constexpr OpDesc kDeleteJwtOp{
    "delete_jwt", "($self, id, jwt_id)",
    "Removes a JWT from an endpoint's security configuration by jwt id,\n"
    "revoking its access.",
    &kDeleteJwtArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<DeleteJwtArgs>(p);
      // Pieces: endpoints/, id, /security/jwts/, jwt_id; no body.
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/jwts/").seg("jwt_id", a.jwt_id)
          .done();
    }};

// GET on endpoints/<id>/security, reusing kEndpointIdArgs, the same args record create_token uses.
constexpr OpDesc kGetEndpointSecurityOp{
    "get_endpoint_security", "($self, id)",
    "Returns the full security configuration for an endpoint in a single\n"
    "call, without loading the entire endpoint object. The response includes\n"
    "tokens, JWTs, referrers, domain masks, IPs, and a security options\n"
    "object describing which features are enabled.",
    &kEndpointIdArgs, &kGetEndpointSecurityResponse, "GetEndpointSecurityResponse", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      // For id e1 the pieces are endpoints/, e1, /security, with no query or body.
      return RequestBuilder(Family::Admin, Method::Get).lit("endpoints/").seg("id", a.id).lit("/security").done();
    }};

// ==== endpoint_metrics.h ====

constexpr std::array kGetEndpointMetricsRequestMembers{
    member<&GetEndpointMetricsRequest::period>("period", "period", "Time period (`hour`, `day`, `week`, or `month`)."),
    member<&GetEndpointMetricsRequest::metric>(
        "metric", "metric", "Metric name (e.g. `method_calls_over_time`, `response_status_breakdown`)."),
};
// Plain parameter record listing period and metric. get_endpoint_metrics itself reads
// GetEndpointMetricsArgs, which adds the id segment.
constexpr RecordDesc kGetEndpointMetricsRequest =
    record_desc<GetEndpointMetricsRequest>("GetEndpointMetricsRequest", ClassKind::Plain,
                                           kGetEndpointMetricsRequestMembers, "Parameters for `get_endpoint_metrics`.");

// Three members with percentile last. This record is get_account_metrics' args record, since that
// op has no path segment.
constexpr std::array kGetAccountMetricsRequestMembers{
    member<&GetAccountMetricsRequest::period>("period", "period", "Time period (`hour`, `day`, `week`, or `month`)."),
    member<&GetAccountMetricsRequest::metric>("metric", "metric",
                                              "Metric name (e.g. `method_calls_over_time`, `credits_over_time`)."),
    member<&GetAccountMetricsRequest::percentile>(
        "percentile", "percentile", "Optional percentile for latency metrics (e.g. `p50`, `p95`, `p99`)."),
};
constexpr RecordDesc kGetAccountMetricsRequest =
    record_desc<GetAccountMetricsRequest>("GetAccountMetricsRequest", ClassKind::Plain,
                                          kGetAccountMetricsRequestMembers, "Parameters for `get_account_metrics`.");

// Two members: the list of points and the tag naming the series.
constexpr std::array kEndpointMetricMembers{
    member<&EndpointMetric::data>("data", "data", "Data points, each as `[timestamp, value]`."),
    member<&EndpointMetric::tag>("tag", "tag", "Human-readable tag identifying the series."),
};
constexpr RecordDesc kEndpointMetric = record_desc<EndpointMetric>(
    "EndpointMetric", ClassKind::Plain, kEndpointMetricMembers,
    "A single metric series, consisting of a descriptive tag and timestamped data points.");

// The response's data is the Defaulted list of series itself, with no wrapper record, as in
// ListChainsResponse.
constexpr std::array kGetEndpointMetricsResponseMembers{
    member<&GetEndpointMetricsResponse::data>("data", "data", "Metric series returned for the endpoint.",
                                              Presence::Defaulted),
    member<&GetEndpointMetricsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kGetEndpointMetricsResponse = record_desc<GetEndpointMetricsResponse>(
    "GetEndpointMetricsResponse", ClassKind::Plain, kGetEndpointMetricsResponseMembers,
    "Response from `get_endpoint_metrics`.");

// Same form as the endpoint metrics response.
constexpr std::array kGetAccountMetricsResponseMembers{
    member<&GetAccountMetricsResponse::data>("data", "data", "Metric series returned for the account.",
                                             Presence::Defaulted),
    member<&GetAccountMetricsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kGetAccountMetricsResponse = record_desc<GetAccountMetricsResponse>(
    "GetAccountMetricsResponse", ClassKind::Plain, kGetAccountMetricsResponseMembers,
    "Response from `get_account_metrics`.");

// id is a path segment. period and metric are plain members that the builder sends as query
// parameters, not as a body.
constexpr std::array kGetEndpointMetricsArgsMembers{
    segment_param<&GetEndpointMetricsArgs::id>("id"),
    member<&GetEndpointMetricsArgs::period>("period", "period"),
    member<&GetEndpointMetricsArgs::metric>("metric", "metric"),
};
constexpr RecordDesc kGetEndpointMetricsArgs = record_desc<GetEndpointMetricsArgs>(
    "GetEndpointMetricsArgs", ClassKind::Hidden, kGetEndpointMetricsArgsMembers);

// The signature ($self, id, period, metric) has no =None defaults and follows
// GetEndpointMetricsArgs member order.
constexpr OpDesc kGetEndpointMetricsOp{
    "get_endpoint_metrics", "($self, id, period, metric)",
    "Returns time-series metrics for a specific endpoint. Requires a\n"
    "`period` (`hour`, `day`, `week`, or `month`) and a metric type such as\n"
    "`method_calls_over_time` or `response_status_breakdown`.",
    &kGetEndpointMetricsArgs, &kGetEndpointMetricsResponse, "GetEndpointMetricsResponse", [](const void* p) {
      const auto& a = args_as<GetEndpointMetricsArgs>(p);
      // For id e1, period day and metric method_calls_over_time, the path pieces are endpoints/,
      // e1, /metrics. Two query parameters follow, named period and metric by the first argument
      // of each q call and carrying day and method_calls_over_time.
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints/").seg("id", a.id).lit("/metrics")
          .q("period", a.period)
          .q("metric", a.metric)
          .done();
    }};

// Only percentile gets a =None default in the signature.
constexpr OpDesc kGetAccountMetricsOp{
    "get_account_metrics", "($self, period, metric, percentile=None)",
    "Returns aggregated metrics across all endpoints on the account. Accepts\n"
    "a `period` (`hour`, `day`, `week`, or `month`) and a metric type such\n"
    "as `method_calls_over_time` or `credits_over_time`.",
    &kGetAccountMetricsRequest, &kGetAccountMetricsResponse, "GetAccountMetricsResponse", [](const void* p) {
      // The local is named q but holds the whole arguments record, a GetAccountMetricsRequest.
      const auto& q = args_as<GetAccountMetricsRequest>(p);
      // GET on metrics with three q calls. percentile is passed just like the other two, so how an
      // unset percentile is sent is decided inside q.
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("metrics")
          .q("period", q.period)
          .q("metric", q.metric)
          .q("percentile", q.percentile)
          .done();
    }};

// ==== endpoints.h ====

constexpr std::array kGetEndpointsRequestMembers{
    member<&GetEndpointsRequest::limit>("limit", "limit", "Maximum number of endpoints returned."),
    member<&GetEndpointsRequest::offset>("offset", "offset", "Starting index into the result set."),
    member<&GetEndpointsRequest::search>("search", "search", "Search by subdomain or label."),
    member<&GetEndpointsRequest::sort_by>("sort_by", "sort_by", "Field to sort results by."),
    member<&GetEndpointsRequest::sort_direction>("sort_direction", "sort_direction",
                                                 "Sort direction (`asc` or `desc`)."),
    member<&GetEndpointsRequest::networks>("networks", "networks", "Filter results to endpoints on these networks."),
    member<&GetEndpointsRequest::statuses>("statuses", "statuses", "Filter results to endpoints in these statuses."),
    member<&GetEndpointsRequest::labels>("labels", "labels", "Filter results by label."),
    member<&GetEndpointsRequest::dedicated>("dedicated", "dedicated", "When true, return only dedicated endpoints."),
    member<&GetEndpointsRequest::is_flat_rate>("is_flat_rate", "is_flat_rate",
                                               "When true, return only flat-rate endpoints."),
    member<&GetEndpointsRequest::tag_ids>("tag_ids", "tag_ids", "Filter results by associated tag ids."),
    member<&GetEndpointsRequest::tag_labels>("tag_labels", "tag_labels", "Filter results by associated tag labels."),
};
// GetEndpointsRequest is get_endpoints' args record directly; all twelve members become query
// parameters in its builder.
constexpr RecordDesc kGetEndpointsRequest = record_desc<GetEndpointsRequest>(
    "GetEndpointsRequest", ClassKind::Plain, kGetEndpointsRequestMembers, "Parameters for `get_endpoints`.");

// Same member layout as BulkTag: tag_id then label.
constexpr std::array kEndpointTagMembers{
    member<&EndpointTag::tag_id>("tag_id", "tag_id", "Tag identifier."),
    member<&EndpointTag::label>("label", "label", "Tag label."),
};
constexpr RecordDesc kEndpointTag = record_desc<EndpointTag>(
    "EndpointTag", ClassKind::Plain, kEndpointTagMembers, "Tag reference as returned on an endpoint.");

// Eleven members, of which only tags is Defaulted.
constexpr std::array kEndpointMembers{
    member<&Endpoint::id>("id", "id", "Unique endpoint identifier."),
    member<&Endpoint::name>("name", "name", "Trelvane-assigned subdomain."),
    member<&Endpoint::label>("label", "label", "Human-readable label."),
    member<&Endpoint::status>("status", "status", "Current operational status (e.g. `active`, `paused`)."),
    member<&Endpoint::chain>("chain", "chain", "Blockchain the endpoint serves (e.g. `ethereum`)."),
    member<&Endpoint::network>("network", "network", "Specific network within the chain (e.g. `mainnet`)."),
    member<&Endpoint::is_dedicated>("is_dedicated", "is_dedicated", "Whether the endpoint is dedicated."),
    member<&Endpoint::is_flat_rate>("is_flat_rate", "is_flat_rate", "Whether the endpoint is billed at a flat rate."),
    member<&Endpoint::http_url>("http_url", "http_url", "HTTP RPC URL."),
    member<&Endpoint::wss_url>("wss_url", "wss_url", "WebSocket RPC URL, when available."),
    member<&Endpoint::tags>("tags", "tags", "Tags applied to the endpoint.", Presence::Defaulted),
};
constexpr RecordDesc kEndpoint = record_desc<Endpoint>(
    "Endpoint", ClassKind::Plain, kEndpointMembers, "Summary representation of an endpoint in list responses.");

// Three page numbers from which a caller can tell whether more pages follow: with total 45, limit
// 20 and offset 40 the page covers items 40 to 44, so it is the last one.
constexpr std::array kPaginationMembers{
    member<&Pagination::total>("total", "total", "Total number of items matching the query across all pages."),
    member<&Pagination::limit>("limit", "limit", "Page size used for this response."),
    member<&Pagination::offset>("offset", "offset", "Starting index of this page within the full result set."),
};
constexpr RecordDesc kPagination = record_desc<Pagination>(
    "Pagination", ClassKind::Plain, kPaginationMembers, "Pagination metadata for admin list responses.");

// Unlike most responses, three members: the Defaulted endpoint list, pagination and error.
constexpr std::array kGetEndpointsResponseMembers{
    member<&GetEndpointsResponse::data>("data", "data", "Endpoints on the current page.", Presence::Defaulted),
    member<&GetEndpointsResponse::pagination>("pagination", "pagination", "Pagination metadata for the response."),
    member<&GetEndpointsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kGetEndpointsResponse = record_desc<GetEndpointsResponse>(
    "GetEndpointsResponse", ClassKind::Plain, kGetEndpointsResponseMembers, "Response from `get_endpoints`.");

// rate_limit_by_ip and account come before the three rates; the rps, rpm and rpd trio reappears in
// RateLimitSettings, which update_rate_limits sends.
constexpr std::array kEndpointRateLimitsMembers{
    member<&EndpointRateLimits::rate_limit_by_ip>("rate_limit_by_ip", "rate_limit_by_ip",
                                                  "Whether rate limits are applied per client IP instead of per "
                                                  "endpoint."),
    member<&EndpointRateLimits::account>("account", "account", "Account-level rate limit, when applicable."),
    member<&EndpointRateLimits::rps>("rps", "rps", "Requests per second."),
    member<&EndpointRateLimits::rpm>("rpm", "rpm", "Requests per minute."),
    member<&EndpointRateLimits::rpd>("rpd", "rpd", "Requests per day."),
};
constexpr RecordDesc kEndpointRateLimits = record_desc<EndpointRateLimits>(
    "EndpointRateLimits", ClassKind::Plain, kEndpointRateLimitsMembers, "Rate limits applied to an endpoint.");

// The single-endpoint view adds security and rate_limits and lacks Endpoint's name, is_dedicated
// and is_flat_rate members.
constexpr std::array kSingleEndpointMembers{
    member<&SingleEndpoint::id>("id", "id", "Unique endpoint identifier."),
    member<&SingleEndpoint::label>("label", "label", "Human-readable label."),
    member<&SingleEndpoint::status>("status", "status", "Current operational status."),
    member<&SingleEndpoint::chain>("chain", "chain", "Blockchain the endpoint serves."),
    member<&SingleEndpoint::network>("network", "network", "Specific network within the chain."),
    member<&SingleEndpoint::http_url>("http_url", "http_url", "HTTP RPC URL."),
    member<&SingleEndpoint::wss_url>("wss_url", "wss_url", "WebSocket RPC URL, when available."),
    member<&SingleEndpoint::security>("security", "security", "Endpoint security configuration."),
    member<&SingleEndpoint::rate_limits>("rate_limits", "rate_limits", "Endpoint rate limits."),
    member<&SingleEndpoint::tags>("tags", "tags", "Tags applied to the endpoint.", Presence::Defaulted),
};
constexpr RecordDesc kSingleEndpoint = record_desc<SingleEndpoint>(
    "SingleEndpoint", ClassKind::Plain, kSingleEndpointMembers,
    "Full representation of a single endpoint, including its security and rate limits.");

constexpr std::array kShowEndpointResponseMembers{
    member<&ShowEndpointResponse::data>("data", "data", "The endpoint, when found."),
    member<&ShowEndpointResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kShowEndpointResponse = record_desc<ShowEndpointResponse>(
    "ShowEndpointResponse", ClassKind::Plain, kShowEndpointResponseMembers, "Response from `show_endpoint`.");

// Response of create_endpoint; data describes the new endpoint.
constexpr std::array kCreateEndpointResponseMembers{
    member<&CreateEndpointResponse::data>("data", "data", "The newly created endpoint."),
    member<&CreateEndpointResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kCreateEndpointResponse = record_desc<CreateEndpointResponse>(
    "CreateEndpointResponse", ClassKind::Plain, kCreateEndpointResponseMembers, "Response from `create_endpoint`.");

// Response of the single-endpoint status change; the bulk variant uses
// BulkUpdateEndpointStatusResponse instead.
constexpr std::array kUpdateEndpointStatusResponseMembers{
    member<&UpdateEndpointStatusResponse::data>("data", "data", "Confirmation string returned by the API."),
    member<&UpdateEndpointStatusResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kUpdateEndpointStatusResponse =
    record_desc<UpdateEndpointStatusResponse>("UpdateEndpointStatusResponse", ClassKind::Plain,
                                              kUpdateEndpointStatusResponseMembers,
                                              "Response from `update_endpoint_status`.");

// chain then network. This record is both the args record and the body of create_endpoint.
constexpr std::array kCreateEndpointRequestMembers{
    member<&CreateEndpointRequest::chain>("chain", "chain", "Blockchain the endpoint should serve (e.g. `ethereum`)."),
    member<&CreateEndpointRequest::network>("network", "network",
                                            "Specific network within the chain (e.g. `mainnet`)."),
};
constexpr RecordDesc kCreateEndpointRequest = record_desc<CreateEndpointRequest>(
    "CreateEndpointRequest", ClassKind::Plain, kCreateEndpointRequestMembers, "Parameters for `create_endpoint`.");

// One-member body for update_endpoint, built from EndpointLabelArgs::label.
constexpr std::array kUpdateEndpointRequestMembers{
    member<&UpdateEndpointRequest::label>("label", "label", "New human-readable label."),
};
constexpr RecordDesc kUpdateEndpointRequest = record_desc<UpdateEndpointRequest>(
    "UpdateEndpointRequest", ClassKind::Plain, kUpdateEndpointRequestMembers, "Parameters for `update_endpoint`.");

// One-member body for update_endpoint_status, built from UpdateEndpointStatusArgs::status.
constexpr std::array kUpdateEndpointStatusRequestMembers{
    member<&UpdateEndpointStatusRequest::status>("status", "status", "New status (`active` or `paused`)."),
};
constexpr RecordDesc kUpdateEndpointStatusRequest =
    record_desc<UpdateEndpointStatusRequest>("UpdateEndpointStatusRequest", ClassKind::Plain,
                                             kUpdateEndpointStatusRequestMembers,
                                             "Parameters for `update_endpoint_status`.");

// One-member body for create_tag, also built from EndpointLabelArgs::label.
constexpr std::array kCreateTagRequestMembers{
    member<&CreateTagRequest::label>("label", "label", "Label for the new tag."),
};
constexpr RecordDesc kCreateTagRequest =
    record_desc<CreateTagRequest>("CreateTagRequest", ClassKind::Plain, kCreateTagRequestMembers,
                                  "Parameters for `create_tag` (on a specific endpoint).");

// Shared by update_endpoint and create_tag. Both put id into the path and copy label into their
// own one-member body record.
constexpr std::array kEndpointLabelArgsMembers{
    segment_param<&EndpointLabelArgs::id>("id"),
    member<&EndpointLabelArgs::label>("label", "label"),
};
constexpr RecordDesc kEndpointLabelArgs =
    record_desc<EndpointLabelArgs>("EndpointLabelArgs", ClassKind::Hidden, kEndpointLabelArgsMembers);

// id for the path, status for the body.
constexpr std::array kUpdateEndpointStatusArgsMembers{
    segment_param<&UpdateEndpointStatusArgs::id>("id"),
    member<&UpdateEndpointStatusArgs::status>("status", "status"),
};
constexpr RecordDesc kUpdateEndpointStatusArgs = record_desc<UpdateEndpointStatusArgs>(
    "UpdateEndpointStatusArgs", ClassKind::Hidden, kUpdateEndpointStatusArgsMembers);

// Two segments, endpoint id then tag_id. This is the per-endpoint tag removal, separate from
// account-level tag deletion.
constexpr std::array kDeleteTagArgsMembers{
    segment_param<&DeleteTagArgs::id>("id"),
    segment_param<&DeleteTagArgs::tag_id>("tag_id"),
};
constexpr RecordDesc kDeleteTagArgs =
    record_desc<DeleteTagArgs>("DeleteTagArgs", ClassKind::Hidden, kDeleteTagArgsMembers);

// The signature lists all twelve members with =None defaults, in GetEndpointsRequest member order.
constexpr OpDesc kGetEndpointsOp{
    "get_endpoints",
    "($self, limit=None, offset=None, search=None, sort_by=None, sort_direction=None, networks=None, "
    "statuses=None, labels=None, dedicated=None, is_flat_rate=None, tag_ids=None, tag_labels=None)",
    "Returns a paginated list of endpoints on the account. Supports searching\n"
    "by subdomain or label, filtering by networks, statuses, labels, and\n"
    "tags, and sorting. The response includes endpoint metadata (id, label,\n"
    "status, chain/network, HTTP and WebSocket URLs, tags) plus\n"
    "total/limit/offset pagination info.",
    &kGetEndpointsRequest, &kGetEndpointsResponse, "GetEndpointsResponse", [](const void* p) {
      const auto& a = args_as<GetEndpointsRequest>(p);
      // Only this builder calls query() before its q calls; the other builders that add query
      // parameters go straight to q. List members are sent under names ending in [], such as
      // networks[] and tag_ids[], while scalar members such as limit and dedicated use their plain
      // names. How each list is expanded is decided by q.
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints")
          .query()
          .q("limit", a.limit)
          .q("offset", a.offset)
          .q("search", a.search)
          .q("sort_by", a.sort_by)
          .q("sort_direction", a.sort_direction)
          .q("networks[]", a.networks)
          .q("statuses[]", a.statuses)
          .q("labels[]", a.labels)
          .q("dedicated", a.dedicated)
          .q("is_flat_rate", a.is_flat_rate)
          .q("tag_ids[]", a.tag_ids)
          .q("tag_labels[]", a.tag_labels)
          .done();
    }};

// create_endpoint's signature gives both chain and network =None defaults.
constexpr OpDesc kCreateEndpointOp{
    "create_endpoint", "($self, chain=None, network=None)",
    "Creates a new endpoint for a given blockchain and network. Requires\n"
    "`chain` and `network`; returns the new endpoint with its HTTP and\n"
    "WebSocket URLs, default security configuration (tokens, JWTs, IPs,\n"
    "domain masks, CORS), and rate limits.",
    &kCreateEndpointRequest, &kCreateEndpointResponse, "CreateEndpointResponse", [](const void* p) {
      // args_as<CreateEndpointRequest>(p) goes straight into body() without a named local, because
      // the whole args record is the body.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints")
          .body(args_as<CreateEndpointRequest>(p))
          .done();
    }};

// GET endpoints/<id>. The same path also serves update_endpoint (PATCH) and archive_endpoint
// (DELETE), so the method is what tells the three apart.
constexpr OpDesc kShowEndpointOp{
    "show_endpoint", "($self, id)", "Returns details for a specific endpoint by ID.", &kEndpointIdArgs,
    &kShowEndpointResponse, "ShowEndpointResponse", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      // For id e1 the path is built from endpoints/ and e1 alone.
      return RequestBuilder(Family::Admin, Method::Get).lit("endpoints/").seg("id", a.id).done();
    }};

// The response record is nullptr, so the type string is "None".
constexpr OpDesc kUpdateEndpointOp{
    "update_endpoint", "($self, id, label=None)",
    "Updates editable fields on an endpoint (e.g. its label). Returns a\n"
    "boolean indicating whether the update succeeded.",
    &kEndpointLabelArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<EndpointLabelArgs>(p);
      // PATCH on endpoints/<id> with body UpdateEndpointRequest{a.label}.
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/").seg("id", a.id)
          .body(UpdateEndpointRequest{a.label})
          .done();
    }};

// Same args and path as show_endpoint; only the DELETE method differs, and there is no body.
constexpr OpDesc kArchiveEndpointOp{
    "archive_endpoint", "($self, id)",
    "Archives an endpoint. The API uses `DELETE` but the effect is archival\n"
    "rather than permanent deletion.",
    &kEndpointIdArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete).lit("endpoints/").seg("id", a.id).done();
    }};

// Single-endpoint counterpart of bulk_update_endpoint_status: one id in the path instead of an id
// list in the body, and no empty-input refusal.
constexpr OpDesc kUpdateEndpointStatusOp{
    "update_endpoint_status", "($self, id, status)",
    "Pauses or unpauses an endpoint by setting its status to `active` or\n"
    "`paused`.",
    &kUpdateEndpointStatusArgs, &kUpdateEndpointStatusResponse, "UpdateEndpointStatusResponse", [](const void* p) {
      const auto& a = args_as<UpdateEndpointStatusArgs>(p);
      // PATCH on endpoints/<id>/status with body UpdateEndpointStatusRequest{a.status}.
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/").seg("id", a.id).lit("/status")
          .body(UpdateEndpointStatusRequest{a.status})
          .done();
    }};

// Shares EndpointLabelArgs with update_endpoint; the response record is nullptr.
constexpr OpDesc kCreateTagOp{
    "create_tag", "($self, id, label=None)",
    "Creates a new tag on a specific endpoint from a label. Returns the new\n"
    "tag with its id, account info, and timestamps.",
    &kEndpointLabelArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<EndpointLabelArgs>(p);
      // POST endpoints/<id>/tags with body CreateTagRequest{a.label}. The account-level tag ops
      // use endpoints/tags/... instead, with tags placed before any id.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/tags")
          .body(CreateTagRequest{a.label})
          .done();
    }};

constexpr OpDesc kDeleteTagOp{
    "delete_tag", "($self, id, tag_id)", "Removes a tag from a specific endpoint by tag id.", &kDeleteTagArgs, nullptr,
    "None", [](const void* p) {
      const auto& a = args_as<DeleteTagArgs>(p);
      // Pieces: endpoints/, id, /tags/, tag_id, with no body. bulk_remove_tag instead sends its
      // ids and tag_id in a body to endpoints/bulk/tags.
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/tags/").seg("tag_id", a.tag_id)
          .done();
    }};

// ==== logs.h ====

constexpr std::array kGetEndpointLogsRequestMembers{
    member<&GetEndpointLogsRequest::from>("from", "from", "Start of the query window (timestamp)."),
    member<&GetEndpointLogsRequest::to>("to", "to", "End of the query window (timestamp)."),
    member<&GetEndpointLogsRequest::include_details>(
        "include_details", "include_details", "When true, include full request/response payloads in each entry."),
    member<&GetEndpointLogsRequest::limit>("limit", "limit", "Maximum number of log entries returned."),
    member<&GetEndpointLogsRequest::next_at>("next_at", "next_at",
                                             "Cursor returned by a previous page; pass to fetch the next page."),
};
// The parameter record names its bounds from and to, while GetEndpointLogsArgs names them
// from_time and to_time. The builder sends from_time under the query name from and to_time under
// to.
constexpr RecordDesc kGetEndpointLogsRequest =
    record_desc<GetEndpointLogsRequest>("GetEndpointLogsRequest", ClassKind::Plain, kGetEndpointLogsRequestMembers,
                                        "Parameters for `get_endpoint_logs`.");

constexpr std::array kLogDetailsMembers{
    member<&LogDetails::request>("request", "request", "JSON-encoded request body (truncated at 2KB)."),
    member<&LogDetails::response>("response", "response", "JSON-encoded response body (truncated at 2KB)."),
};
constexpr RecordDesc kLogDetails = record_desc<LogDetails>(
    "LogDetails", ClassKind::Plain, kLogDetailsMembers, "Raw request/response payloads attached to a log entry.");

// request_id is the value get_log_details takes as its request_id query parameter.
constexpr std::array kEndpointLogMembers{
    member<&EndpointLog::timestamp>("timestamp", "timestamp", "Time the request was received."),
    member<&EndpointLog::method>("method", "method", "RPC method called (e.g. `eth_blockNumber`)."),
    member<&EndpointLog::network>("network", "network", "Network the request was routed to."),
    member<&EndpointLog::http_method>("http_method", "http_method", "HTTP verb (e.g. `POST`)."),
    member<&EndpointLog::status>("status", "status", "Response HTTP status code."),
    member<&EndpointLog::error_code>("error_code", "error_code", "JSON-RPC error code, when present."),
    member<&EndpointLog::url>("url", "url", "Request URL."),
    member<&EndpointLog::request_id>("request_id", "request_id", "Request UUID used to fetch full log details."),
    member<&EndpointLog::details>("details", "details", "Full payloads, included when requested."),
};
constexpr RecordDesc kEndpointLog =
    record_desc<EndpointLog>("EndpointLog", ClassKind::Plain, kEndpointLogMembers, "A single endpoint log entry.");

// Has data and next_at but no error member, unlike most responses in this file. A next_at that has
// a value goes into the next call's next_at argument to fetch the following page.
constexpr std::array kGetEndpointLogsResponseMembers{
    member<&GetEndpointLogsResponse::data>("data", "data", "Log entries on the current page.", Presence::Defaulted),
    member<&GetEndpointLogsResponse::next_at>("next_at", "next_at",
                                              "Cursor for the next page; `None` when there are no more entries."),
};
constexpr RecordDesc kGetEndpointLogsResponse =
    record_desc<GetEndpointLogsResponse>("GetEndpointLogsResponse", ClassKind::Plain,
                                         kGetEndpointLogsResponseMembers, "Response from `get_endpoint_logs`.");

// A single data member and no error member.
constexpr std::array kGetLogDetailsResponseMembers{
    member<&GetLogDetailsResponse::data>("data", "data", "Raw request and response payloads for the log entry."),
};
constexpr RecordDesc kGetLogDetailsResponse =
    record_desc<GetLogDetailsResponse>("GetLogDetailsResponse", ClassKind::Plain, kGetLogDetailsResponseMembers,
                                       "Response from `get_log_details`.");

// Only id is a segment; the other five members become query parameters in the builder.
constexpr std::array kGetEndpointLogsArgsMembers{
    segment_param<&GetEndpointLogsArgs::id>("id"),
    member<&GetEndpointLogsArgs::from_time>("from_time", "from_time"),
    member<&GetEndpointLogsArgs::to_time>("to_time", "to_time"),
    member<&GetEndpointLogsArgs::include_details>("include_details", "include_details"),
    member<&GetEndpointLogsArgs::limit>("limit", "limit"),
    member<&GetEndpointLogsArgs::next_at>("next_at", "next_at"),
};
constexpr RecordDesc kGetEndpointLogsArgs =
    record_desc<GetEndpointLogsArgs>("GetEndpointLogsArgs", ClassKind::Hidden, kGetEndpointLogsArgsMembers);

// request_id is a plain member and travels as a query parameter, not as a path segment.
constexpr std::array kGetLogDetailsArgsMembers{
    segment_param<&GetLogDetailsArgs::id>("id"),
    member<&GetLogDetailsArgs::request_id>("request_id", "request_id"),
};
constexpr RecordDesc kGetLogDetailsArgs =
    record_desc<GetLogDetailsArgs>("GetLogDetailsArgs", ClassKind::Hidden, kGetLogDetailsArgsMembers);

// The signature order is id, from_time, to_time, then three =None parameters, following
// GetEndpointLogsArgs member order.
constexpr OpDesc kGetEndpointLogsOp{
    "get_endpoint_logs",
    "($self, id, from_time, to_time, include_details=None, limit=None, next_at=None)",
    "Returns activity logs for a specific endpoint. Supports filtering by\n"
    "timestamp range and pagination. Each log entry includes timestamp,\n"
    "HTTP method, network, status code, and error data; full request/response\n"
    "bodies can be included when requested.",
    &kGetEndpointLogsArgs, &kGetEndpointLogsResponse, "GetEndpointLogsResponse", [](const void* p) {
      const auto& a = args_as<GetEndpointLogsArgs>(p);
      // Paging trace: a first call with next_at unset returns entries and a cursor. Passing that
      // cursor as next_at, with the same id and window, asks for the following page, and so on
      // until the response's next_at comes back without a value.
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints/").seg("id", a.id).lit("/logs")
          .q("from", a.from_time)
          .q("to", a.to_time)
          .q("include_details", a.include_details)
          .q("limit", a.limit)
          .q("next_at", a.next_at)
          .done();
    }};

constexpr OpDesc kGetLogDetailsOp{
    "get_log_details", "($self, id, request_id)",
    "Returns the raw request and response payloads for a specific log entry\n"
    "on an endpoint, identified by request UUID. Both payloads are\n"
    "JSON-encoded strings and are truncated at 2KB.",
    &kGetLogDetailsArgs, &kGetLogDetailsResponse, "GetLogDetailsResponse", [](const void* p) {
      const auto& a = args_as<GetLogDetailsArgs>(p);
      // GET endpoints/<id>/log_details with request_id as a query parameter; the literal uses an
      // underscore.
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints/").seg("id", a.id).lit("/log_details")
          .q("request_id", a.request_id)
          .done();
    }};

// ==== multichain.h ====

constexpr std::array kCreateOrUpdateIpCustomHeaderRequestMembers{
    member<&CreateOrUpdateIpCustomHeaderRequest::header_name>(
        "header_name", "header_name", "Header name used to identify the client IP (e.g. `X-Forwarded-For`)."),
};
// Body record for create_or_update_ip_custom_header.
constexpr RecordDesc kCreateOrUpdateIpCustomHeaderRequest =
    record_desc<CreateOrUpdateIpCustomHeaderRequest>("CreateOrUpdateIpCustomHeaderRequest", ClassKind::Plain,
                                                     kCreateOrUpdateIpCustomHeaderRequestMembers,
                                                     "Parameters for `create_or_update_ip_custom_header`.");

// Data wrapper holding the stored header name.
constexpr std::array kIpCustomHeaderDataMembers{
    member<&IpCustomHeaderData::header_name>("header_name", "header_name", "Configured header name."),
};
constexpr RecordDesc kIpCustomHeaderData =
    record_desc<IpCustomHeaderData>("IpCustomHeaderData", ClassKind::Plain, kIpCustomHeaderDataMembers,
                                    "Data wrapper for the IP custom header configuration.");

constexpr std::array kCreateOrUpdateIpCustomHeaderResponseMembers{
    member<&CreateOrUpdateIpCustomHeaderResponse::data>("data", "data", "Stored header configuration."),
    member<&CreateOrUpdateIpCustomHeaderResponse::error>("error", "error",
                                                         "Error message when the request did not succeed."),
};
constexpr RecordDesc kCreateOrUpdateIpCustomHeaderResponse =
    record_desc<CreateOrUpdateIpCustomHeaderResponse>("CreateOrUpdateIpCustomHeaderResponse", ClassKind::Plain,
                                                      kCreateOrUpdateIpCustomHeaderResponseMembers,
                                                      "Response from `create_or_update_ip_custom_header`.");

// id for the path, header_name for the body.
constexpr std::array kIpCustomHeaderArgsMembers{
    segment_param<&IpCustomHeaderArgs::id>("id"),
    member<&IpCustomHeaderArgs::header_name>("header_name", "header_name"),
};
constexpr RecordDesc kIpCustomHeaderArgs =
    record_desc<IpCustomHeaderArgs>("IpCustomHeaderArgs", ClassKind::Hidden, kIpCustomHeaderArgsMembers);

// Enable and disable share kEndpointIdArgs and send no body; the action is carried only by the
// final literal.
constexpr OpDesc kEnableMultichainOp{
    "enable_multichain", "($self, id)",
    "Enables multichain functionality on an endpoint, allowing a single\n"
    "endpoint to serve multiple chains.",
    &kEndpointIdArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      // POST endpoints/<id>/enable_multichain with no body.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/enable_multichain")
          .done();
    }};

constexpr OpDesc kDisableMultichainOp{
    "disable_multichain", "($self, id)", "Disables multichain functionality on an endpoint.", &kEndpointIdArgs,
    nullptr, "None", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      // POST endpoints/<id>/disable_multichain; disabling also uses POST rather than DELETE.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/disable_multichain")
          .done();
    }};

// The signature ($self, id, header_name) has no defaults.
constexpr OpDesc kCreateOrUpdateIpCustomHeaderOp{
    "create_or_update_ip_custom_header", "($self, id, header_name)",
    "Sets the custom HTTP header used to identify the client IP for an\n"
    "endpoint (for example, `X-Forwarded-For`). This header is used by\n"
    "IP-based security features to resolve the real client address when\n"
    "requests are proxied.",
    &kIpCustomHeaderArgs, &kCreateOrUpdateIpCustomHeaderResponse, "CreateOrUpdateIpCustomHeaderResponse",
    [](const void* p) {
      const auto& a = args_as<IpCustomHeaderArgs>(p);
      // PATCH endpoints/<id>/ip_custom_header with body
      // CreateOrUpdateIpCustomHeaderRequest{a.header_name}; delete_ip_custom_header uses the same
      // path with DELETE.
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/").seg("id", a.id).lit("/ip_custom_header")
          .body(CreateOrUpdateIpCustomHeaderRequest{a.header_name})
          .done();
    }};

constexpr OpDesc kDeleteIpCustomHeaderOp{
    "delete_ip_custom_header", "($self, id)", "Removes the custom IP header configuration from an endpoint.",
    &kEndpointIdArgs, &kDeleteBoolResponse, "DeleteBoolResponse", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      // Same path as the create-or-update op, with the DELETE method and no body; the response is
      // the shared kDeleteBoolResponse.
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/ip_custom_header")
          .done();
    }};

// ==== rate_limits.h ====

constexpr std::array kMethodRateLimiterMembers{
    member<&MethodRateLimiter::id>("id", "id", "Rate limiter identifier."),
    member<&MethodRateLimiter::interval>("interval", "interval",
                                         "Interval over which the rate applies (e.g. `second`, `minute`)."),
    member<&MethodRateLimiter::methods>("methods", "methods", "RPC methods the limiter applies to.",
                                        Presence::Defaulted),
    member<&MethodRateLimiter::rate>("rate", "rate", "Maximum number of calls allowed per interval."),
    member<&MethodRateLimiter::status>("status", "status", "Whether the limiter is `enabled` or `disabled`."),
    member<&MethodRateLimiter::created>("created", "created", "Creation timestamp."),
};
// methods is Defaulted; id, interval, rate, status and created are given no Presence argument.
constexpr RecordDesc kMethodRateLimiter =
    record_desc<MethodRateLimiter>("MethodRateLimiter", ClassKind::Plain, kMethodRateLimiterMembers,
                                   "A per-method rate limiter configured on an endpoint.");

constexpr std::array kGetMethodRateLimitsDataMembers{
    member<&GetMethodRateLimitsData::rate_limiters>("rate_limiters", "rate_limiters",
                                                    "Rate limiters configured on the endpoint.", Presence::Defaulted),
};
// Inner record between the response's data and the rate_limiters list.
constexpr RecordDesc kGetMethodRateLimitsData =
    record_desc<GetMethodRateLimitsData>("GetMethodRateLimitsData", ClassKind::Plain,
                                         kGetMethodRateLimitsDataMembers, "Inner data for `get_method_rate_limits`.");

constexpr std::array kGetMethodRateLimitsResponseMembers{
    member<&GetMethodRateLimitsResponse::data>("data", "data", "Rate limiters payload."),
    member<&GetMethodRateLimitsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kGetMethodRateLimitsResponse =
    record_desc<GetMethodRateLimitsResponse>("GetMethodRateLimitsResponse", ClassKind::Plain,
                                             kGetMethodRateLimitsResponseMembers,
                                             "Response from `get_method_rate_limits`.");

constexpr std::array kCreateMethodRateLimitResponseMembers{
    member<&CreateMethodRateLimitResponse::data>("data", "data", "The created rate limiter."),
    member<&CreateMethodRateLimitResponse::error>("error", "error",
                                                  "Error message when the request did not succeed."),
};
constexpr RecordDesc kCreateMethodRateLimitResponse =
    record_desc<CreateMethodRateLimitResponse>("CreateMethodRateLimitResponse", ClassKind::Plain,
                                               kCreateMethodRateLimitResponseMembers,
                                               "Response from `create_method_rate_limit`.");

constexpr std::array kUpdateMethodRateLimitResponseMembers{
    member<&UpdateMethodRateLimitResponse::data>("data", "data", "The updated rate limiter."),
    member<&UpdateMethodRateLimitResponse::error>("error", "error",
                                                  "Error message when the request did not succeed."),
};
constexpr RecordDesc kUpdateMethodRateLimitResponse =
    record_desc<UpdateMethodRateLimitResponse>("UpdateMethodRateLimitResponse", ClassKind::Plain,
                                               kUpdateMethodRateLimitResponseMembers,
                                               "Response from `update_method_rate_limit`.");

// Member order interval, methods, rate; create_method_rate_limit fills the struct positionally in
// that order.
constexpr std::array kCreateMethodRateLimitRequestMembers{
    member<&CreateMethodRateLimitRequest::interval>("interval", "interval",
                                                    "Interval over which the rate applies (e.g. `second`)."),
    member<&CreateMethodRateLimitRequest::methods>("methods", "methods", "RPC methods the limiter applies to."),
    member<&CreateMethodRateLimitRequest::rate>("rate", "rate", "Maximum number of calls allowed per interval."),
};
constexpr RecordDesc kCreateMethodRateLimitRequest =
    record_desc<CreateMethodRateLimitRequest>("CreateMethodRateLimitRequest", ClassKind::Plain,
                                              kCreateMethodRateLimitRequestMembers,
                                              "Parameters for `create_method_rate_limit`.");

// Member order methods, status, rate; update_method_rate_limit fills the struct positionally in
// that order.
constexpr std::array kUpdateMethodRateLimitRequestMembers{
    member<&UpdateMethodRateLimitRequest::methods>("methods", "methods",
                                                   "New set of RPC methods the limiter applies to."),
    member<&UpdateMethodRateLimitRequest::status>("status", "status", "New status (`enabled` or `disabled`)."),
    member<&UpdateMethodRateLimitRequest::rate>("rate", "rate", "New rate value."),
};
constexpr RecordDesc kUpdateMethodRateLimitRequest =
    record_desc<UpdateMethodRateLimitRequest>("UpdateMethodRateLimitRequest", ClassKind::Plain,
                                              kUpdateMethodRateLimitRequestMembers,
                                              "Parameters for `update_method_rate_limit`. Only provided fields are "
                                              "changed.");

// rps, rpm and rpd, in that order; update_rate_limits builds this struct positionally from its
// args.
constexpr std::array kRateLimitSettingsMembers{
    member<&RateLimitSettings::rps>("rps", "rps", "Requests per second."),
    member<&RateLimitSettings::rpm>("rpm", "rpm", "Requests per minute."),
    member<&RateLimitSettings::rpd>("rpd", "rpd", "Requests per day."),
};
constexpr RecordDesc kRateLimitSettings = record_desc<RateLimitSettings>(
    "RateLimitSettings", ClassKind::Plain, kRateLimitSettingsMembers, "Endpoint-wide rate limit settings.");

// Wraps the settings under a single rate_limits member, so the three rates sit one level below the
// body.
constexpr std::array kUpdateRateLimitsRequestMembers{
    member<&UpdateRateLimitsRequest::rate_limits>("rate_limits", "rate_limits", "Rate limit values to apply."),
};
constexpr RecordDesc kUpdateRateLimitsRequest =
    record_desc<UpdateRateLimitsRequest>("UpdateRateLimitsRequest", ClassKind::Plain,
                                         kUpdateRateLimitsRequestMembers, "Parameters for `update_rate_limits`.");

// id for the path; interval, methods and rate for the body.
constexpr std::array kCreateMethodRateLimitArgsMembers{
    segment_param<&CreateMethodRateLimitArgs::id>("id"),
    member<&CreateMethodRateLimitArgs::interval>("interval", "interval"),
    member<&CreateMethodRateLimitArgs::methods>("methods", "methods"),
    member<&CreateMethodRateLimitArgs::rate>("rate", "rate"),
};
constexpr RecordDesc kCreateMethodRateLimitArgs = record_desc<CreateMethodRateLimitArgs>(
    "CreateMethodRateLimitArgs", ClassKind::Hidden, kCreateMethodRateLimitArgsMembers);

// Two segments, endpoint id then method_rate_limit_id, plus three body members.
constexpr std::array kUpdateMethodRateLimitArgsMembers{
    segment_param<&UpdateMethodRateLimitArgs::id>("id"),
    segment_param<&UpdateMethodRateLimitArgs::method_rate_limit_id>("method_rate_limit_id"),
    member<&UpdateMethodRateLimitArgs::methods>("methods", "methods"),
    member<&UpdateMethodRateLimitArgs::status>("status", "status"),
    member<&UpdateMethodRateLimitArgs::rate>("rate", "rate"),
};
constexpr RecordDesc kUpdateMethodRateLimitArgs = record_desc<UpdateMethodRateLimitArgs>(
    "UpdateMethodRateLimitArgs", ClassKind::Hidden, kUpdateMethodRateLimitArgsMembers);

constexpr std::array kDeleteMethodRateLimitArgsMembers{
    segment_param<&DeleteMethodRateLimitArgs::id>("id"),
    segment_param<&DeleteMethodRateLimitArgs::method_rate_limit_id>("method_rate_limit_id"),
};
constexpr RecordDesc kDeleteMethodRateLimitArgs = record_desc<DeleteMethodRateLimitArgs>(
    "DeleteMethodRateLimitArgs", ClassKind::Hidden, kDeleteMethodRateLimitArgsMembers);

// id for the path; rps, rpm and rpd become a RateLimitSettings inside the body.
constexpr std::array kUpdateRateLimitsArgsMembers{
    segment_param<&UpdateRateLimitsArgs::id>("id"),
    member<&UpdateRateLimitsArgs::rps>("rps", "rps"),
    member<&UpdateRateLimitsArgs::rpm>("rpm", "rpm"),
    member<&UpdateRateLimitsArgs::rpd>("rpd", "rpd"),
};
constexpr RecordDesc kUpdateRateLimitsArgs =
    record_desc<UpdateRateLimitsArgs>("UpdateRateLimitsArgs", ClassKind::Hidden, kUpdateRateLimitsArgsMembers);

// GET endpoints/<id>/method-rate-limits. The rate-limit paths use hyphens, unlike the underscored
// security paths, and each literal must keep its own spelling.
constexpr OpDesc kGetMethodRateLimitsOp{
    "get_method_rate_limits", "($self, id)",
    "Returns the method rate limits configured on an endpoint, including\n"
    "each limiter's interval, methods, rate, and status.",
    &kEndpointIdArgs, &kGetMethodRateLimitsResponse, "GetMethodRateLimitsResponse", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      // For id e1 the pieces are endpoints/, e1, /method-rate-limits.
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints/").seg("id", a.id).lit("/method-rate-limits")
          .done();
    }};

constexpr OpDesc kCreateMethodRateLimitOp{
    "create_method_rate_limit", "($self, id, interval, methods, rate)",
    "Creates a per-method rate limit on an endpoint. A method rate limit\n"
    "caps specific RPC methods rather than the endpoint as a whole, defined\n"
    "by an `interval` (e.g. `second`), the target `methods`, and a `rate`.",
    &kCreateMethodRateLimitArgs, &kCreateMethodRateLimitResponse, "CreateMethodRateLimitResponse",
    [](const void* p) {
      const auto& a = args_as<CreateMethodRateLimitArgs>(p);
      // POST with body CreateMethodRateLimitRequest{a.interval, a.methods, a.rate}, the brace
      // order following that record's members.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/method-rate-limits")
          .body(CreateMethodRateLimitRequest{a.interval, a.methods, a.rate})
          .done();
    }};

// The signature gives methods, status and rate =None defaults; only the two ids have none.
constexpr OpDesc kUpdateMethodRateLimitOp{
    "update_method_rate_limit", "($self, id, method_rate_limit_id, methods=None, status=None, rate=None)",
    "Updates an existing method rate limit on an endpoint. Accepts the\n"
    "methods to apply the limit to, the desired `status`, and the `rate`.",
    &kUpdateMethodRateLimitArgs, &kUpdateMethodRateLimitResponse, "UpdateMethodRateLimitResponse",
    [](const void* p) {
      const auto& a = args_as<UpdateMethodRateLimitArgs>(p);
      // PATCH on endpoints/, id, /method-rate-limits/, method_rate_limit_id, with body {methods,
      // status, rate}.
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/").seg("id", a.id).lit("/method-rate-limits/")
          .seg("method_rate_limit_id", a.method_rate_limit_id)
          .body(UpdateMethodRateLimitRequest{a.methods, a.status, a.rate})
          .done();
    }};

// The response record is nullptr; two segments and no body.
constexpr OpDesc kDeleteMethodRateLimitOp{
    "delete_method_rate_limit", "($self, id, method_rate_limit_id)",
    "Removes a method rate limit from an endpoint by method rate limit id.", &kDeleteMethodRateLimitArgs, nullptr,
    "None", [](const void* p) {
      const auto& a = args_as<DeleteMethodRateLimitArgs>(p);
      // DELETE on the same two-segment path the update uses.
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/method-rate-limits/")
          .seg("method_rate_limit_id", a.method_rate_limit_id)
          .done();
    }};

// One of only two ops here sent with Method::Put, the other being update_request_filter.
constexpr OpDesc kUpdateRateLimitsOp{
    "update_rate_limits", "($self, id, rps=None, rpm=None, rpd=None)",
    "Updates the overall rate limits on an endpoint. Accepts `rps`\n"
    "(requests per second), `rpm` (requests per minute), and `rpd` (requests\n"
    "per day).",
    &kUpdateRateLimitsArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<UpdateRateLimitsArgs>(p);
      // Nests two aggregates: the args' rps, rpm and rpd fill RateLimitSettings in that order, and
      // that struct becomes the rate_limits member of UpdateRateLimitsRequest. For rps 10, rpm 500
      // and rpd 20000, the body's rate_limits member holds those three values in that order. The
      // request is a PUT to endpoints/<id>/rate-limits.
      return RequestBuilder(Family::Admin, Method::Put)
          .lit("endpoints/").seg("id", a.id).lit("/rate-limits")
          .body(UpdateRateLimitsRequest{RateLimitSettings{a.rps, a.rpm, a.rpd}})
          .done();
    }};

// ==== request_filters.h ====

constexpr std::array kCreateRequestFilterRequestMembers{
    member<&CreateRequestFilterRequest::method>("method", "method",
                                                "Whitelisted RPC methods; other methods will be blocked."),
};
// Body record for create_request_filter, holding the single method list.
constexpr RecordDesc kCreateRequestFilterRequest =
    record_desc<CreateRequestFilterRequest>("CreateRequestFilterRequest", ClassKind::Plain,
                                            kCreateRequestFilterRequestMembers,
                                            "Parameters for `create_request_filter`.");

// Inner data carrying only the new filter's id.
constexpr std::array kCreateRequestFilterDataMembers{
    member<&CreateRequestFilterData::id>("id", "id", "Identifier of the newly created request filter."),
};
constexpr RecordDesc kCreateRequestFilterData =
    record_desc<CreateRequestFilterData>("CreateRequestFilterData", ClassKind::Plain,
                                         kCreateRequestFilterDataMembers, "Data wrapper for a created request filter.");

constexpr std::array kCreateRequestFilterResponseMembers{
    member<&CreateRequestFilterResponse::data>("data", "data", "The created filter payload."),
    member<&CreateRequestFilterResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kCreateRequestFilterResponse =
    record_desc<CreateRequestFilterResponse>("CreateRequestFilterResponse", ClassKind::Plain,
                                             kCreateRequestFilterResponseMembers,
                                             "Response from `create_request_filter`.");

// Body record for update_request_filter, with the same single member as the create body.
constexpr std::array kUpdateRequestFilterRequestMembers{
    member<&UpdateRequestFilterRequest::method>("method", "method", "New set of whitelisted RPC methods."),
};
constexpr RecordDesc kUpdateRequestFilterRequest =
    record_desc<UpdateRequestFilterRequest>("UpdateRequestFilterRequest", ClassKind::Plain,
                                            kUpdateRequestFilterRequestMembers,
                                            "Parameters for `update_request_filter`.");

// id for the path, method for the body.
constexpr std::array kCreateRequestFilterArgsMembers{
    segment_param<&CreateRequestFilterArgs::id>("id"),
    member<&CreateRequestFilterArgs::method>("method", "method"),
};
constexpr RecordDesc kCreateRequestFilterArgs = record_desc<CreateRequestFilterArgs>(
    "CreateRequestFilterArgs", ClassKind::Hidden, kCreateRequestFilterArgsMembers);

// Two segments, endpoint id then request_filter_id, plus the method list.
constexpr std::array kUpdateRequestFilterArgsMembers{
    segment_param<&UpdateRequestFilterArgs::id>("id"),
    segment_param<&UpdateRequestFilterArgs::request_filter_id>("request_filter_id"),
    member<&UpdateRequestFilterArgs::method>("method", "method"),
};
constexpr RecordDesc kUpdateRequestFilterArgs = record_desc<UpdateRequestFilterArgs>(
    "UpdateRequestFilterArgs", ClassKind::Hidden, kUpdateRequestFilterArgsMembers);

constexpr std::array kDeleteRequestFilterArgsMembers{
    segment_param<&DeleteRequestFilterArgs::id>("id"),
    segment_param<&DeleteRequestFilterArgs::request_filter_id>("request_filter_id"),
};
constexpr RecordDesc kDeleteRequestFilterArgs = record_desc<DeleteRequestFilterArgs>(
    "DeleteRequestFilterArgs", ClassKind::Hidden, kDeleteRequestFilterArgsMembers);

// Unlike the other security entry creates, this one names a response record,
// CreateRequestFilterResponse.
constexpr OpDesc kCreateRequestFilterOp{
    "create_request_filter", "($self, id, method=None)",
    "Creates a request filter on an endpoint \u2014 a method whitelist that\n"
    "restricts which RPC methods may be called. Accepts an array of method\n"
    "names; other methods are blocked.",
    &kCreateRequestFilterArgs, &kCreateRequestFilterResponse, "CreateRequestFilterResponse", [](const void* p) {
      const auto& a = args_as<CreateRequestFilterArgs>(p);
      // POST endpoints/<id>/security/request_filters with body
      // CreateRequestFilterRequest{a.method}.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/request_filters")
          .body(CreateRequestFilterRequest{a.method})
          .done();
    }};

// The response record is nullptr.
constexpr OpDesc kUpdateRequestFilterOp{
    "update_request_filter", "($self, id, request_filter_id, method=None)",
    "Updates an existing request filter on an endpoint, replacing the\n"
    "whitelisted method list.",
    &kUpdateRequestFilterArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<UpdateRequestFilterArgs>(p);
      // PUT, not PATCH, on endpoints/, id, /security/request_filters/, request_filter_id; the
      // body's method list is sent whole.
      return RequestBuilder(Family::Admin, Method::Put)
          .lit("endpoints/").seg("id", a.id).lit("/security/request_filters/")
          .seg("request_filter_id", a.request_filter_id)
          .body(UpdateRequestFilterRequest{a.method})
          .done();
    }};

constexpr OpDesc kDeleteRequestFilterOp{
    "delete_request_filter", "($self, id, request_filter_id)",
    "Removes a request filter from an endpoint's security configuration by\n"
    "request filter id.",
    &kDeleteRequestFilterArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<DeleteRequestFilterArgs>(p);
      // DELETE on the same two-segment path as the update, with no body.
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/request_filters/")
          .seg("request_filter_id", a.request_filter_id)
          .done();
    }};

// ==== security_options.h ====

constexpr std::array kSecurityOptionMembers{
    member<&SecurityOption::option>("option", "option",
                                    "Name of the security feature (e.g. `tokens`, `jwts`, `ips`)."),
    member<&SecurityOption::status>("status", "status", "Whether the feature is `enabled` or `disabled`."),
    member<&SecurityOption::value>("value", "value", "Optional configuration value associated with the feature."),
};
// option, status and value form one row of get_security_options' response list.
constexpr RecordDesc kSecurityOption =
    record_desc<SecurityOption>("SecurityOption", ClassKind::Plain, kSecurityOptionMembers,
                                "A single security feature's name, status, and optional value.");

constexpr std::array kGetSecurityOptionsResponseMembers{
    member<&GetSecurityOptionsResponse::data>("data", "data", "Security options on the endpoint.",
                                              Presence::Defaulted),
    member<&GetSecurityOptionsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kGetSecurityOptionsResponse =
    record_desc<GetSecurityOptionsResponse>("GetSecurityOptionsResponse", ClassKind::Plain,
                                            kGetSecurityOptionsResponseMembers,
                                            "Response from `get_security_options`.");

// Nine toggles, including hsts and cors, which EndpointSecurityOptions lacks; domainMasks,
// requestFilters and ipCustomHeader are the camelCase second names here.
constexpr std::array kSecurityOptionsUpdateMembers{
    member<&SecurityOptionsUpdate::tokens>("tokens", "tokens", "Token authentication toggle."),
    member<&SecurityOptionsUpdate::referrers>("referrers", "referrers", "Referrer validation toggle."),
    member<&SecurityOptionsUpdate::jwts>("jwts", "jwts", "JWT validation toggle."),
    member<&SecurityOptionsUpdate::ips>("ips", "ips", "IP whitelist toggle."),
    member<&SecurityOptionsUpdate::domain_masks>("domain_masks", "domainMasks", "Domain masking toggle."),
    member<&SecurityOptionsUpdate::hsts>("hsts", "hsts", "HSTS (HTTP Strict Transport Security) toggle."),
    member<&SecurityOptionsUpdate::cors>("cors", "cors", "CORS toggle."),
    member<&SecurityOptionsUpdate::request_filters>("request_filters", "requestFilters",
                                                    "Request (method) filter toggle."),
    member<&SecurityOptionsUpdate::ip_custom_header>("ip_custom_header", "ipCustomHeader",
                                                     "Custom IP header toggle."),
};
constexpr RecordDesc kSecurityOptionsUpdate = record_desc<SecurityOptionsUpdate>(
    "SecurityOptionsUpdate", ClassKind::Plain, kSecurityOptionsUpdateMembers,
    "Per-feature toggles for `update_security_options`. Each field accepts\n"
    "`enabled` or `disabled`.");

// Wraps the toggles under a single options member, so they sit one level below the body.
constexpr std::array kUpdateSecurityOptionsRequestMembers{
    member<&UpdateSecurityOptionsRequest::options>("options", "options", "Security toggles to apply."),
};
constexpr RecordDesc kUpdateSecurityOptionsRequest =
    record_desc<UpdateSecurityOptionsRequest>("UpdateSecurityOptionsRequest", ClassKind::Plain,
                                              kUpdateSecurityOptionsRequestMembers,
                                              "Parameters for `update_security_options`.");

// data is the Defaulted list of SecurityOption rows itself.
constexpr std::array kUpdateSecurityOptionsResponseMembers{
    member<&UpdateSecurityOptionsResponse::data>("data", "data", "Updated security options.", Presence::Defaulted),
    member<&UpdateSecurityOptionsResponse::error>("error", "error",
                                                  "Error message when the request did not succeed."),
};
constexpr RecordDesc kUpdateSecurityOptionsResponse =
    record_desc<UpdateSecurityOptionsResponse>("UpdateSecurityOptionsResponse", ClassKind::Plain,
                                               kUpdateSecurityOptionsResponseMembers,
                                               "Response from `update_security_options`.");

// An id segment plus nine toggles. Unlike SecurityOptionsUpdate, every second name here uses the
// snake_case spelling.
constexpr std::array kUpdateSecurityOptionsArgsMembers{
    segment_param<&UpdateSecurityOptionsArgs::id>("id"),
    member<&UpdateSecurityOptionsArgs::tokens>("tokens", "tokens"),
    member<&UpdateSecurityOptionsArgs::referrers>("referrers", "referrers"),
    member<&UpdateSecurityOptionsArgs::jwts>("jwts", "jwts"),
    member<&UpdateSecurityOptionsArgs::ips>("ips", "ips"),
    member<&UpdateSecurityOptionsArgs::domain_masks>("domain_masks", "domain_masks"),
    member<&UpdateSecurityOptionsArgs::hsts>("hsts", "hsts"),
    member<&UpdateSecurityOptionsArgs::cors>("cors", "cors"),
    member<&UpdateSecurityOptionsArgs::request_filters>("request_filters", "request_filters"),
    member<&UpdateSecurityOptionsArgs::ip_custom_header>("ip_custom_header", "ip_custom_header"),
};
constexpr RecordDesc kUpdateSecurityOptionsArgs = record_desc<UpdateSecurityOptionsArgs>(
    "UpdateSecurityOptionsArgs", ClassKind::Hidden, kUpdateSecurityOptionsArgsMembers);

// GET endpoints/<id>/security_options with kEndpointIdArgs.
constexpr OpDesc kGetSecurityOptionsOp{
    "get_security_options", "($self, id)",
    "Returns the security options for an endpoint \u2014 an object of security\n"
    "feature toggles with their current enabled/disabled status.",
    &kEndpointIdArgs, &kGetSecurityOptionsResponse, "GetSecurityOptionsResponse", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints/").seg("id", a.id).lit("/security_options")
          .done();
    }};

// The signature lists the nine toggles with =None defaults, in UpdateSecurityOptionsArgs member
// order.
constexpr OpDesc kUpdateSecurityOptionsOp{
    "update_security_options",
    "($self, id, tokens=None, referrers=None, jwts=None, ips=None, domain_masks=None, hsts=None, cors=None, "
    "request_filters=None, ip_custom_header=None)",
    "Updates which security features are enabled on an endpoint. Each option\n"
    "in the submitted object can be toggled `enabled` or `disabled` \u2014\n"
    "examples include token auth, JWT validation, IP restrictions, CORS,\n"
    "HSTS, referrer validation, and domain masking.",
    &kUpdateSecurityOptionsArgs, &kUpdateSecurityOptionsResponse, "UpdateSecurityOptionsResponse",
    [](const void* p) {
      const auto& a = args_as<UpdateSecurityOptionsArgs>(p);
      // The body is built as a named local before the chain. Its braces fill SecurityOptionsUpdate
      // in declaration order: tokens, referrers, jwts, ips, domain_masks, hsts, cors,
      // request_filters, ip_custom_header, matching the member array. Toggles of one type would
      // compile in any order, so this list and the struct must be kept in the same order by hand.
      UpdateSecurityOptionsRequest body{SecurityOptionsUpdate{a.tokens, a.referrers, a.jwts, a.ips, a.domain_masks,
                                                              a.hsts, a.cors, a.request_filters, a.ip_custom_header}};
      // PATCH endpoints/<id>/security_options with that body.
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/").seg("id", a.id).lit("/security_options")
          .body(body)
          .done();
    }};

// ==== tags.h ====

constexpr std::array kAccountTagMembers{
    member<&AccountTag::id>("id", "id", "Tag identifier."),
    member<&AccountTag::label>("label", "label", "Tag label."),
    member<&AccountTag::usage_count>("usage_count", "usage_count", "Number of endpoints the tag is applied to."),
};
// Account-level tag with an id and a usage_count; that id is what rename_tag and
// delete_account_tag place after endpoints/tags/.
constexpr RecordDesc kAccountTag = record_desc<AccountTag>(
    "AccountTag", ClassKind::Plain, kAccountTagMembers, "An account-level tag, shared across endpoints.");

constexpr std::array kListTagsDataMembers{
    member<&ListTagsData::tags>("tags", "tags", "Tags on the account.", Presence::Defaulted),
};
constexpr RecordDesc kListTagsData = record_desc<ListTagsData>(
    "ListTagsData", ClassKind::Plain, kListTagsDataMembers, "Inner data wrapper for `list_tags`.");

constexpr std::array kListTagsResponseMembers{
    member<&ListTagsResponse::data>("data", "data", "Account tags payload."),
    member<&ListTagsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kListTagsResponse = record_desc<ListTagsResponse>(
    "ListTagsResponse", ClassKind::Plain, kListTagsResponseMembers, "Response from `list_tags`.");

// One-member body for rename_tag.
constexpr std::array kRenameTagRequestMembers{
    member<&RenameTagRequest::label>("label", "label", "New label for the tag."),
};
constexpr RecordDesc kRenameTagRequest = record_desc<RenameTagRequest>(
    "RenameTagRequest", ClassKind::Plain, kRenameTagRequestMembers, "Parameters for `rename_tag`.");

constexpr std::array kRenameTagResponseMembers{
    member<&RenameTagResponse::data>("data", "data", "The renamed tag."),
    member<&RenameTagResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kRenameTagResponse = record_desc<RenameTagResponse>(
    "RenameTagResponse", ClassKind::Plain, kRenameTagResponseMembers, "Response from `rename_tag`.");

// Inner data holding a single success flag.
constexpr std::array kDeleteAccountTagDataMembers{
    member<&DeleteAccountTagData::success>("success", "success", "`true` when the tag was deleted."),
};
constexpr RecordDesc kDeleteAccountTagData = record_desc<DeleteAccountTagData>(
    "DeleteAccountTagData", ClassKind::Plain, kDeleteAccountTagDataMembers, "Inner data for `delete_account_tag`.");

constexpr std::array kDeleteAccountTagResponseMembers{
    member<&DeleteAccountTagResponse::data>("data", "data", "Deletion result."),
    member<&DeleteAccountTagResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kDeleteAccountTagResponse =
    record_desc<DeleteAccountTagResponse>("DeleteAccountTagResponse", ClassKind::Plain,
                                          kDeleteAccountTagResponseMembers, "Response from `delete_account_tag`.");

// A single id member, which the builder places into the path with seg.
constexpr std::array kAccountTagIdArgsMembers{
    member<&AccountTagIdArgs::id>("id", "id"),
};
constexpr RecordDesc kAccountTagIdArgs =
    record_desc<AccountTagIdArgs>("AccountTagIdArgs", ClassKind::Hidden, kAccountTagIdArgsMembers);

// id and label; the builder puts id into the path and label into RenameTagRequest.
constexpr std::array kRenameTagArgsMembers{
    member<&RenameTagArgs::id>("id", "id"),
    member<&RenameTagArgs::label>("label", "label"),
};
constexpr RecordDesc kRenameTagArgs =
    record_desc<RenameTagArgs>("RenameTagArgs", ClassKind::Hidden, kRenameTagArgsMembers);

// GET endpoints/tags with kNoArgs. Here tags comes right after endpoints/, where the per-endpoint
// tag ops put an id first.
constexpr OpDesc kListTagsOp{
    "list_tags", "($self)",
    "Returns all account-level tags, including tags with zero associated\n"
    "endpoints. Each tag includes its id, label, and endpoint usage count.",
    &kNoArgs, &kListTagsResponse, "ListTagsResponse",
    [](const void*) { return RequestBuilder(Family::Admin, Method::Get).lit("endpoints/tags").done(); }};

constexpr OpDesc kRenameTagOp{
    "rename_tag", "($self, id, label)",
    "Updates the label of an account tag. Because the tag is shared across\n"
    "endpoints, all associated endpoints reflect the new label immediately.",
    &kRenameTagArgs, &kRenameTagResponse, "RenameTagResponse", [](const void* p) {
      const auto& a = args_as<RenameTagArgs>(p);
      // PATCH endpoints/tags/<id> with body RenameTagRequest{a.label}.
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/tags/").seg("id", a.id)
          .body(RenameTagRequest{a.label})
          .done();
    }};

constexpr OpDesc kDeleteAccountTagOp{
    "delete_account_tag", "($self, id)",
    "Deletes an account-level tag. The tag must first be removed from all\n"
    "endpoints before it can be deleted.",
    &kAccountTagIdArgs, &kDeleteAccountTagResponse, "DeleteAccountTagResponse", [](const void* p) {
      const auto& a = args_as<AccountTagIdArgs>(p);
      // DELETE on endpoints/tags/<id> with no body; nothing in this builder checks whether the tag
      // is still on any endpoint before sending.
      return RequestBuilder(Family::Admin, Method::Delete).lit("endpoints/tags/").seg("id", a.id).done();
    }};

// ==== teams.h ====

constexpr std::array kTeamUserMembers{
    member<&TeamUser::id>("id", "id", "User identifier."),
    member<&TeamUser::full_name>("full_name", "full_name", "Display name."),
    member<&TeamUser::email>("email", "email", "Email address."),
    member<&TeamUser::role>("role", "role", "Team role (e.g. `admin`, `viewer`, `billing`)."),
    member<&TeamUser::status>("status", "status", "Membership status (e.g. `active`, `pending`)."),
    member<&TeamUser::created_at>("created_at", "created_at", "When the user was added."),
    member<&TeamUser::photo_url>("photo_url", "photo_url", "Profile photo URL."),
    member<&TeamUser::account_primary_user>("account_primary_user", "account_primary_user",
                                            "Whether this user is the primary user on the account."),
};
constexpr RecordDesc kTeamUser = record_desc<TeamUser>("TeamUser", ClassKind::Plain, kTeamUserMembers,
                                                              "A team member or pending invitee.");

// users is Defaulted; TeamDetail below adds default_role and pending_invites to the same id, name,
// members_count and users.
constexpr std::array kTeamSummaryMembers{
    member<&TeamSummary::id>("id", "id", "Team identifier."),
    member<&TeamSummary::name>("name", "name", "Team name."),
    member<&TeamSummary::members_count>("members_count", "members_count", "Current member count."),
    member<&TeamSummary::users>("users", "users", "Active team members.", Presence::Defaulted),
};
constexpr RecordDesc kTeamSummary =
    record_desc<TeamSummary>("TeamSummary", ClassKind::Plain, kTeamSummaryMembers,
                             "Summary representation of a team in list responses.");

// Both lists, users and pending_invites, are Defaulted.
constexpr std::array kTeamDetailMembers{
    member<&TeamDetail::id>("id", "id", "Team identifier."),
    member<&TeamDetail::name>("name", "name", "Team name."),
    member<&TeamDetail::default_role>("default_role", "default_role",
                                      "Default role assigned to newly invited members."),
    member<&TeamDetail::members_count>("members_count", "members_count", "Current member count."),
    member<&TeamDetail::users>("users", "users", "Active team members.", Presence::Defaulted),
    member<&TeamDetail::pending_invites>("pending_invites", "pending_invites",
                                         "Invites that have not yet been accepted.", Presence::Defaulted),
};
constexpr RecordDesc kTeamDetail = record_desc<TeamDetail>(
    "TeamDetail", ClassKind::Plain, kTeamDetailMembers, "Full team detail including pending invites.");

// Four-member row returned by list_team_endpoints.
constexpr std::array kTeamEndpointMembers{
    member<&TeamEndpoint::id>("id", "id", "Endpoint identifier."),
    member<&TeamEndpoint::subdomain>("subdomain", "subdomain", "Endpoint subdomain."),
    member<&TeamEndpoint::chain>("chain", "chain", "Blockchain the endpoint serves."),
    member<&TeamEndpoint::network>("network", "network", "Network within the chain."),
};
constexpr RecordDesc kTeamEndpoint = record_desc<TeamEndpoint>(
    "TeamEndpoint", ClassKind::Plain, kTeamEndpointMembers, "A team's endpoint association.");

// The same id, name, default_role and members_count as TeamDetail, but without users or
// pending_invites.
constexpr std::array kCreateTeamDataMembers{
    member<&CreateTeamData::id>("id", "id", "Team identifier."),
    member<&CreateTeamData::name>("name", "name", "Team name."),
    member<&CreateTeamData::default_role>("default_role", "default_role", "Default role for newly invited members."),
    member<&CreateTeamData::members_count>("members_count", "members_count", "Initial member count."),
};
constexpr RecordDesc kCreateTeamData = record_desc<CreateTeamData>(
    "CreateTeamData", ClassKind::Plain, kCreateTeamDataMembers, "Inner data for `create_team` responses.");

// DeleteTeamData and TeamMessageData have the same single message member but stay separate records
// with their own names.
constexpr std::array kDeleteTeamDataMembers{
    member<&DeleteTeamData::message>("message", "message", "Human-readable confirmation message."),
};
constexpr RecordDesc kDeleteTeamData = record_desc<DeleteTeamData>(
    "DeleteTeamData", ClassKind::Plain, kDeleteTeamDataMembers, "Inner data for `delete_team` responses.");

constexpr std::array kTeamMessageDataMembers{
    member<&TeamMessageData::message>("message", "message", "Human-readable confirmation message."),
};
constexpr RecordDesc kTeamMessageData =
    record_desc<TeamMessageData>("TeamMessageData", ClassKind::Plain, kTeamMessageDataMembers,
                                 "Shared message-shaped data wrapper for team operations.");

// A single success flag.
constexpr std::array kUpdateTeamEndpointsDataMembers{
    member<&UpdateTeamEndpointsData::success>("success", "success",
                                              "`true` when the association update succeeded."),
};
constexpr RecordDesc kUpdateTeamEndpointsData =
    record_desc<UpdateTeamEndpointsData>("UpdateTeamEndpointsData", ClassKind::Plain,
                                         kUpdateTeamEndpointsDataMembers,
                                         "Inner data for `update_team_endpoints` responses.");

// The team responses take their error doc from the shared kTeamErrorDoc rather than from a
// literal, so editing that constant changes every team response's error text at once.
constexpr std::array kListTeamsResponseMembers{
    member<&ListTeamsResponse::data>("data", "data", "Teams on the account.", Presence::Defaulted),
    member<&ListTeamsResponse::error>("error", "error", kTeamErrorDoc),
};
constexpr RecordDesc kListTeamsResponse = record_desc<ListTeamsResponse>(
    "ListTeamsResponse", ClassKind::Plain, kListTeamsResponseMembers, "Response from `list_teams`.");

constexpr std::array kCreateTeamResponseMembers{
    member<&CreateTeamResponse::data>("data", "data", "The newly created team."),
    member<&CreateTeamResponse::error>("error", "error", kTeamErrorDoc),
};
constexpr RecordDesc kCreateTeamResponse = record_desc<CreateTeamResponse>(
    "CreateTeamResponse", ClassKind::Plain, kCreateTeamResponseMembers, "Response from `create_team`.");

constexpr std::array kGetTeamResponseMembers{
    member<&GetTeamResponse::data>("data", "data", "The team's full detail."),
    member<&GetTeamResponse::error>("error", "error", kTeamErrorDoc),
};
constexpr RecordDesc kGetTeamResponse = record_desc<GetTeamResponse>(
    "GetTeamResponse", ClassKind::Plain, kGetTeamResponseMembers, "Response from `get_team`.");

constexpr std::array kDeleteTeamResponseMembers{
    member<&DeleteTeamResponse::data>("data", "data", "Deletion result payload."),
    member<&DeleteTeamResponse::error>("error", "error", kTeamErrorDoc),
};
constexpr RecordDesc kDeleteTeamResponse = record_desc<DeleteTeamResponse>(
    "DeleteTeamResponse", ClassKind::Plain, kDeleteTeamResponseMembers, "Response from `delete_team`.");

constexpr std::array kListTeamEndpointsResponseMembers{
    member<&ListTeamEndpointsResponse::data>("data", "data", "Endpoints accessible to the team.",
                                             Presence::Defaulted),
    member<&ListTeamEndpointsResponse::error>("error", "error", kTeamErrorDoc),
};
constexpr RecordDesc kListTeamEndpointsResponse =
    record_desc<ListTeamEndpointsResponse>("ListTeamEndpointsResponse", ClassKind::Plain,
                                           kListTeamEndpointsResponseMembers,
                                           "Response from `list_team_endpoints`.");

constexpr std::array kUpdateTeamEndpointsResponseMembers{
    member<&UpdateTeamEndpointsResponse::data>("data", "data", "Update result."),
    member<&UpdateTeamEndpointsResponse::error>("error", "error", kTeamErrorDoc),
};
constexpr RecordDesc kUpdateTeamEndpointsResponse =
    record_desc<UpdateTeamEndpointsResponse>("UpdateTeamEndpointsResponse", ClassKind::Plain,
                                             kUpdateTeamEndpointsResponseMembers,
                                             "Response from `update_team_endpoints`.");

constexpr std::array kInviteTeamMemberResponseMembers{
    member<&InviteTeamMemberResponse::data>("data", "data", "The invited user and their invitation status."),
    member<&InviteTeamMemberResponse::error>("error", "error", kTeamErrorDoc),
};
constexpr RecordDesc kInviteTeamMemberResponse =
    record_desc<InviteTeamMemberResponse>("InviteTeamMemberResponse", ClassKind::Plain,
                                          kInviteTeamMemberResponseMembers, "Response from `invite_team_member`.");

// remove_team_member and resend_team_invite responses both describe their data as a result
// message.
constexpr std::array kRemoveTeamMemberResponseMembers{
    member<&RemoveTeamMemberResponse::data>("data", "data", "Operation result message."),
    member<&RemoveTeamMemberResponse::error>("error", "error", kTeamErrorDoc),
};
constexpr RecordDesc kRemoveTeamMemberResponse =
    record_desc<RemoveTeamMemberResponse>("RemoveTeamMemberResponse", ClassKind::Plain,
                                          kRemoveTeamMemberResponseMembers, "Response from `remove_team_member`.");

constexpr std::array kResendTeamInviteResponseMembers{
    member<&ResendTeamInviteResponse::data>("data", "data", "Operation result message."),
    member<&ResendTeamInviteResponse::error>("error", "error", kTeamErrorDoc),
};
constexpr RecordDesc kResendTeamInviteResponse =
    record_desc<ResendTeamInviteResponse>("ResendTeamInviteResponse", ClassKind::Plain,
                                          kResendTeamInviteResponseMembers, "Response from `resend_team_invite`.");

// One-member request used as both the args record and the body of create_team.
constexpr std::array kCreateTeamRequestMembers{
    member<&CreateTeamRequest::name>("name", "name", "Team name."),
};
constexpr RecordDesc kCreateTeamRequest = record_desc<CreateTeamRequest>(
    "CreateTeamRequest", ClassKind::Plain, kCreateTeamRequestMembers, "Parameters for `create_team`.");

// A list whose doc says an empty array removes every association; update_team_endpoints has no
// refuse_if, so an empty list is sent as is.
constexpr std::array kUpdateTeamEndpointsRequestMembers{
    member<&UpdateTeamEndpointsRequest::endpoint_ids>(
        "endpoint_ids", "endpoint_ids",
        "Endpoint ids to associate with the team; pass an empty array to remove all."),
};
constexpr RecordDesc kUpdateTeamEndpointsRequest =
    record_desc<UpdateTeamEndpointsRequest>("UpdateTeamEndpointsRequest", ClassKind::Plain,
                                            kUpdateTeamEndpointsRequestMembers,
                                            "Parameters for `update_team_endpoints`.");

// email, full_name, role; invite_team_member fills the struct positionally in that order.
constexpr std::array kInviteTeamMemberRequestMembers{
    member<&InviteTeamMemberRequest::email>("email", "email", "Email address to invite."),
    member<&InviteTeamMemberRequest::full_name>("full_name", "full_name", "Full name (required for new users)."),
    member<&InviteTeamMemberRequest::role>("role", "role",
                                           "Team role (`admin`, `viewer`, or `billing`); required for new users."),
};
constexpr RecordDesc kInviteTeamMemberRequest =
    record_desc<InviteTeamMemberRequest>("InviteTeamMemberRequest", ClassKind::Plain,
                                         kInviteTeamMemberRequestMembers, "Parameters for `invite_team_member`.");

// One-member body for remove_team_member, carrying destroy_user.
constexpr std::array kRemoveTeamMemberRequestMembers{
    member<&RemoveTeamMemberRequest::destroy_user>(
        "destroy_user", "destroy_user",
        "When true, also delete the user entirely rather than just removing them from the team."),
};
constexpr RecordDesc kRemoveTeamMemberRequest =
    record_desc<RemoveTeamMemberRequest>("RemoveTeamMemberRequest", ClassKind::Plain,
                                         kRemoveTeamMemberRequestMembers, "Parameters for `remove_team_member`.");

// The single team id read by get_team, delete_team and list_team_endpoints.
constexpr std::array kTeamIdArgsMembers{member<&TeamIdArgs::id>("id", "id")};
constexpr RecordDesc kTeamIdArgs =
    record_desc<TeamIdArgs>("TeamIdArgs", ClassKind::Hidden, kTeamIdArgsMembers);

// id for the path, endpoint_ids for the body.
constexpr std::array kUpdateTeamEndpointsArgsMembers{
    member<&UpdateTeamEndpointsArgs::id>("id", "id"),
    member<&UpdateTeamEndpointsArgs::endpoint_ids>("endpoint_ids", "endpoint_ids"),
};
constexpr RecordDesc kUpdateTeamEndpointsArgs = record_desc<UpdateTeamEndpointsArgs>(
    "UpdateTeamEndpointsArgs", ClassKind::Hidden, kUpdateTeamEndpointsArgsMembers);

// id for the path; email, full_name and role for the body.
constexpr std::array kInviteTeamMemberArgsMembers{
    member<&InviteTeamMemberArgs::id>("id", "id"),
    member<&InviteTeamMemberArgs::email>("email", "email"),
    member<&InviteTeamMemberArgs::full_name>("full_name", "full_name"),
    member<&InviteTeamMemberArgs::role>("role", "role"),
};
constexpr RecordDesc kInviteTeamMemberArgs =
    record_desc<InviteTeamMemberArgs>("InviteTeamMemberArgs", ClassKind::Hidden, kInviteTeamMemberArgsMembers);

// id and user_id for the path; destroy_user for the body.
constexpr std::array kRemoveTeamMemberArgsMembers{
    member<&RemoveTeamMemberArgs::id>("id", "id"),
    member<&RemoveTeamMemberArgs::user_id>("user_id", "user_id"),
    member<&RemoveTeamMemberArgs::destroy_user>("destroy_user", "destroy_user"),
};
constexpr RecordDesc kRemoveTeamMemberArgs =
    record_desc<RemoveTeamMemberArgs>("RemoveTeamMemberArgs", ClassKind::Hidden, kRemoveTeamMemberArgsMembers);

// id and user_id, both used as path pieces by resend_team_invite.
constexpr std::array kTeamUserIdArgsMembers{
    member<&TeamUserIdArgs::id>("id", "id"),
    member<&TeamUserIdArgs::user_id>("user_id", "user_id"),
};
constexpr RecordDesc kTeamUserIdArgs =
    record_desc<TeamUserIdArgs>("TeamUserIdArgs", ClassKind::Hidden, kTeamUserIdArgsMembers);

// GET teams with kNoArgs.
constexpr OpDesc kListTeamsOp{
    "list_teams", "($self)",
    "Returns all teams on the account. Each team includes its id, name,\n"
    "member count, and member details (roles, contact info, account status).",
    &kNoArgs, &kListTeamsResponse, "ListTeamsResponse",
    [](const void*) { return RequestBuilder(Family::Admin, Method::Get).lit("teams").done(); }};

constexpr OpDesc kCreateTeamOp{
    "create_team", "($self, name)",
    "Creates a new team. Requires a `name`; returns the new team with its\n"
    "id, name, default role, and member count.",
    &kCreateTeamRequest, &kCreateTeamResponse, "CreateTeamResponse", [](const void* p) {
      // The args record is the body: a POST to teams with body args_as<CreateTeamRequest>(p).
      return RequestBuilder(Family::Admin, Method::Post).lit("teams").body(args_as<CreateTeamRequest>(p)).done();
    }};

constexpr OpDesc kGetTeamOp{
    "get_team", "($self, id)",
    "Returns a specific team by id, including active members with their\n"
    "roles and contact info plus any pending invites.",
    &kTeamIdArgs, &kGetTeamResponse, "GetTeamResponse", [](const void* p) {
      const auto& a = args_as<TeamIdArgs>(p);
      // GET teams/<id>; delete_team uses the same path with DELETE.
      return RequestBuilder(Family::Admin, Method::Get).lit("teams/").seg("id", a.id).done();
    }};

constexpr OpDesc kDeleteTeamOp{
    "delete_team", "($self, id)",
    "Deletes a team by id. The team must have no members before it can be\n"
    "deleted.",
    &kTeamIdArgs, &kDeleteTeamResponse, "DeleteTeamResponse", [](const void* p) {
      const auto& a = args_as<TeamIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete).lit("teams/").seg("id", a.id).done();
    }};

constexpr OpDesc kListTeamEndpointsOp{
    "list_team_endpoints", "($self, id)",
    "Returns the endpoints accessible to a given team. Each entry includes\n"
    "the endpoint id, subdomain, chain, and network.",
    &kTeamIdArgs, &kListTeamEndpointsResponse, "ListTeamEndpointsResponse", [](const void* p) {
      const auto& a = args_as<TeamIdArgs>(p);
      // GET teams/<id>/endpoints; update_team_endpoints uses the same path with PATCH.
      return RequestBuilder(Family::Admin, Method::Get).lit("teams/").seg("id", a.id).lit("/endpoints").done();
    }};

constexpr OpDesc kUpdateTeamEndpointsOp{
    "update_team_endpoints", "($self, id, endpoint_ids)",
    "Assigns or unassigns endpoints for a team. Pass an array of endpoint ids\n"
    "to set the team's accessible endpoints; pass an empty array to remove\n"
    "all associations.",
    &kUpdateTeamEndpointsArgs, &kUpdateTeamEndpointsResponse, "UpdateTeamEndpointsResponse", [](const void* p) {
      const auto& a = args_as<UpdateTeamEndpointsArgs>(p);
      // PATCH with body UpdateTeamEndpointsRequest{a.endpoint_ids}. An empty list is passed
      // through, because this builder has no refuse_if.
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("teams/").seg("id", a.id).lit("/endpoints")
          .body(UpdateTeamEndpointsRequest{a.endpoint_ids})
          .done();
    }};

// email has no default, while full_name and role have =None.
constexpr OpDesc kInviteTeamMemberOp{
    "invite_team_member", "($self, id, email, full_name=None, role=None)",
    "Invites a user to a team by email. For new users, `full_name` and\n"
    "`role` (`admin`, `viewer`, or `billing`) are also required. Returns the\n"
    "invited user's profile and invitation status.",
    &kInviteTeamMemberArgs, &kInviteTeamMemberResponse, "InviteTeamMemberResponse", [](const void* p) {
      const auto& a = args_as<InviteTeamMemberArgs>(p);
      // POST teams/<id>/members with body {email, full_name, role}.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("teams/").seg("id", a.id).lit("/members")
          .body(InviteTeamMemberRequest{a.email, a.full_name, a.role})
          .done();
    }};

constexpr OpDesc kRemoveTeamMemberOp{
    "remove_team_member", "($self, id, user_id, destroy_user=None)",
    "Removes a user from a team by team id and user id.",
    &kRemoveTeamMemberArgs, &kRemoveTeamMemberResponse, "RemoveTeamMemberResponse", [](const void* p) {
      const auto& a = args_as<RemoveTeamMemberArgs>(p);
      // DELETE on teams/, id, /members/, user_id that still carries a body holding destroy_user.
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("teams/").seg("id", a.id).lit("/members/").seg("user_id", a.user_id)
          .body(RemoveTeamMemberRequest{a.destroy_user})
          .done();
    }};

constexpr OpDesc kResendTeamInviteOp{
    "resend_team_invite", "($self, id, user_id)",
    "Resends the invitation email to a pending team member, identified by\n"
    "team id and user id.",
    &kTeamUserIdArgs, &kResendTeamInviteResponse, "ResendTeamInviteResponse", [](const void* p) {
      const auto& a = args_as<TeamUserIdArgs>(p);
      // POST on teams/, id, /members/, user_id, /resend_invite, with no body.
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("teams/").seg("id", a.id).lit("/members/").seg("user_id", a.user_id).lit("/resend_invite")
          .done();
    }};

// ==== usage.h ====

constexpr std::array kGetUsageRequestMembers{
    member<&GetUsageRequest::start_time>("start_time", "start_time", "Start of the query window (Unix timestamp)."),
    member<&GetUsageRequest::end_time>("end_time", "end_time", "End of the query window (Unix timestamp)."),
};
// The shared args record of all five usage ops: get_usage and the by-endpoint, by-method, by-chain
// and by-tag variants.
constexpr RecordDesc kGetUsageRequest = record_desc<GetUsageRequest>(
    "GetUsageRequest", ClassKind::Plain, kGetUsageRequestMembers,
    "Parameters for the account usage methods (`get_usage`, `get_usage_by_*`).\n"
    "Both bounds are optional; omit for account-to-date totals.");

// start_time and end_time echo the queried window back alongside the credit figures.
constexpr std::array kUsageDataMembers{
    member<&UsageData::credits_used>("credits_used", "credits_used", "Credits consumed during the window."),
    member<&UsageData::credits_remaining>("credits_remaining", "credits_remaining",
                                          "Credits still available, when the plan has a finite limit."),
    member<&UsageData::limit>("limit", "limit", "Plan's credit limit, when applicable."),
    member<&UsageData::overages>("overages", "overages", "Credits consumed beyond the plan limit."),
    member<&UsageData::start_time>("start_time", "start_time", "Start of the queried window."),
    member<&UsageData::end_time>("end_time", "end_time", "End of the queried window."),
};
constexpr RecordDesc kUsageData = record_desc<UsageData>(
    "UsageData", ClassKind::Plain, kUsageDataMembers, "Aggregate account usage for a time window.");

constexpr std::array kGetUsageResponseMembers{
    member<&GetUsageResponse::data>("data", "data", "Aggregate usage payload."),
    member<&GetUsageResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kGetUsageResponse = record_desc<GetUsageResponse>(
    "GetUsageResponse", ClassKind::Plain, kGetUsageResponseMembers, "Response from `get_usage`.");

// Per-method row with chain and network, listed under UsageByMethodData::methods.
constexpr std::array kMethodUsageMembers{
    member<&MethodUsage::method_name>("method_name", "method_name", "RPC method name."),
    member<&MethodUsage::credits_used>("credits_used", "credits_used", "Credits consumed by this method."),
    member<&MethodUsage::archive>("archive", "archive", "Whether the call required an archival node."),
    member<&MethodUsage::network>("network", "network", "Network the calls targeted."),
    member<&MethodUsage::chain>("chain", "chain", "Chain the calls targeted."),
};
constexpr RecordDesc kMethodUsage =
    record_desc<MethodUsage>("MethodUsage", ClassKind::Plain, kMethodUsageMembers, "Per-method usage row.");

// A row list plus the window bounds; the endpoint, chain and tag usage data records share this
// three-member shape.
constexpr std::array kUsageByMethodDataMembers{
    member<&UsageByMethodData::methods>("methods", "methods", "Per-method rows.", Presence::Defaulted),
    member<&UsageByMethodData::start_time>("start_time", "start_time", "Start of the queried window."),
    member<&UsageByMethodData::end_time>("end_time", "end_time", "End of the queried window."),
};
constexpr RecordDesc kUsageByMethodData = record_desc<UsageByMethodData>(
    "UsageByMethodData", ClassKind::Plain, kUsageByMethodDataMembers, "Inner data for `get_usage_by_method`.");

constexpr std::array kGetUsageByMethodResponseMembers{
    member<&GetUsageByMethodResponse::data>("data", "data", "Per-method usage payload."),
    member<&GetUsageByMethodResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kGetUsageByMethodResponse =
    record_desc<GetUsageByMethodResponse>("GetUsageByMethodResponse", ClassKind::Plain,
                                          kGetUsageByMethodResponseMembers, "Response from `get_usage_by_method`.");

// Eight members; methods_breakdown is the only Defaulted one.
constexpr std::array kEndpointUsageMembers{
    member<&EndpointUsage::name>("name", "name", "Endpoint subdomain."),
    member<&EndpointUsage::chain>("chain", "chain", "Blockchain the endpoint serves."),
    member<&EndpointUsage::network>("network", "network", "Network within the chain."),
    member<&EndpointUsage::status>("status", "status", "Operational status during the window."),
    member<&EndpointUsage::credits_used>("credits_used", "credits_used", "Total credits consumed by this endpoint."),
    member<&EndpointUsage::label>("label", "label", "Human-readable label."),
    member<&EndpointUsage::methods_breakdown>("methods_breakdown", "methods_breakdown",
                                              "Per-method credit breakdown.", Presence::Defaulted),
    member<&EndpointUsage::requests>("requests", "requests", "Request count during the window."),
};
constexpr RecordDesc kEndpointUsage =
    record_desc<EndpointUsage>("EndpointUsage", ClassKind::Plain, kEndpointUsageMembers, "Per-endpoint usage row.");

constexpr std::array kUsageByEndpointDataMembers{
    member<&UsageByEndpointData::endpoints>("endpoints", "endpoints", "Per-endpoint rows.", Presence::Defaulted),
    member<&UsageByEndpointData::start_time>("start_time", "start_time", "Start of the queried window."),
    member<&UsageByEndpointData::end_time>("end_time", "end_time", "End of the queried window."),
};
constexpr RecordDesc kUsageByEndpointData =
    record_desc<UsageByEndpointData>("UsageByEndpointData", ClassKind::Plain, kUsageByEndpointDataMembers,
                                     "Inner data for `get_usage_by_endpoint`.");

constexpr std::array kGetUsageByEndpointResponseMembers{
    member<&GetUsageByEndpointResponse::data>("data", "data", "Per-endpoint usage payload."),
    member<&GetUsageByEndpointResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kGetUsageByEndpointResponse = record_desc<GetUsageByEndpointResponse>(
    "GetUsageByEndpointResponse", ClassKind::Plain, kGetUsageByEndpointResponseMembers,
    "Response from `get_usage_by_endpoint`.");

// Only two members, name and credits_used.
constexpr std::array kChainUsageMembers{
    member<&ChainUsage::name>("name", "name", "Chain name or slug."),
    member<&ChainUsage::credits_used>("credits_used", "credits_used", "Credits consumed on the chain."),
};
constexpr RecordDesc kChainUsage =
    record_desc<ChainUsage>("ChainUsage", ClassKind::Plain, kChainUsageMembers, "Per-chain usage row.");

constexpr std::array kUsageByChainDataMembers{
    member<&UsageByChainData::chains>("chains", "chains", "Per-chain rows.", Presence::Defaulted),
    member<&UsageByChainData::start_time>("start_time", "start_time", "Start of the queried window."),
    member<&UsageByChainData::end_time>("end_time", "end_time", "End of the queried window."),
};
constexpr RecordDesc kUsageByChainData = record_desc<UsageByChainData>(
    "UsageByChainData", ClassKind::Plain, kUsageByChainDataMembers, "Inner data for `get_usage_by_chain`.");

constexpr std::array kGetUsageByChainResponseMembers{
    member<&GetUsageByChainResponse::data>("data", "data", "Per-chain usage payload."),
    member<&GetUsageByChainResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kGetUsageByChainResponse =
    record_desc<GetUsageByChainResponse>("GetUsageByChainResponse", ClassKind::Plain,
                                         kGetUsageByChainResponseMembers, "Response from `get_usage_by_chain`.");

// tag_id, label, credits_used and requests.
constexpr std::array kTagUsageMembers{
    member<&TagUsage::tag_id>("tag_id", "tag_id", "Tag identifier."),
    member<&TagUsage::label>("label", "label", "Tag label."),
    member<&TagUsage::credits_used>("credits_used", "credits_used", "Credits consumed by endpoints with this tag."),
    member<&TagUsage::requests>("requests", "requests", "Request count during the window."),
};
constexpr RecordDesc kTagUsage =
    record_desc<TagUsage>("TagUsage", ClassKind::Plain, kTagUsageMembers, "Per-tag usage row.");

constexpr std::array kUsageByTagDataMembers{
    member<&UsageByTagData::tags>("tags", "tags", "Per-tag rows.", Presence::Defaulted),
    member<&UsageByTagData::start_time>("start_time", "start_time", "Start of the queried window."),
    member<&UsageByTagData::end_time>("end_time", "end_time", "End of the queried window."),
};
constexpr RecordDesc kUsageByTagData = record_desc<UsageByTagData>(
    "UsageByTagData", ClassKind::Plain, kUsageByTagDataMembers, "Inner data for `get_usage_by_tag`.");

constexpr std::array kGetUsageByTagResponseMembers{
    member<&GetUsageByTagResponse::data>("data", "data", "Per-tag usage payload."),
    member<&GetUsageByTagResponse::error>("error", "error", "Error message when the request did not succeed."),
};
constexpr RecordDesc kGetUsageByTagResponse = record_desc<GetUsageByTagResponse>(
    "GetUsageByTagResponse", ClassKind::Plain, kGetUsageByTagResponseMembers, "Response from `get_usage_by_tag`.");

// The five usage ops share kUsageSignature and kGetUsageRequest. Each builder hands usage_request
// its own literal path plus the raw pointer, so reading the arguments happens inside
// usage_request.
constexpr OpDesc kGetUsageOp{
    "get_usage", kUsageSignature,
    "Returns account RPC usage totals for an optional time range. The\n"
    "response includes `credits_used`, `credits_remaining`, the account\n"
    "`limit`, any `overages`, and the queried time window.",
    &kGetUsageRequest, &kGetUsageResponse, "GetUsageResponse",
    [](const void* p) { return usage_request("usage/rpc", p); }};

// Path usage/rpc/by-endpoint.
constexpr OpDesc kGetUsageByEndpointOp{
    "get_usage_by_endpoint", kUsageSignature,
    "Returns RPC usage broken down per endpoint over an optional time range.\n"
    "Each entry includes endpoint metadata, aggregate `credits_used` and\n"
    "`requests`, and a per-method credit breakdown.",
    &kGetUsageRequest, &kGetUsageByEndpointResponse, "GetUsageByEndpointResponse",
    [](const void* p) { return usage_request("usage/rpc/by-endpoint", p); }};

// Path usage/rpc/by-method.
constexpr OpDesc kGetUsageByMethodOp{
    "get_usage_by_method", kUsageSignature,
    "Returns RPC usage grouped by method over an optional time range. Each\n"
    "entry includes the method name, credits consumed, and archival status.\n"
    "Ranges longer than one week are rounded to midnight UTC.",
    &kGetUsageRequest, &kGetUsageByMethodResponse, "GetUsageByMethodResponse",
    [](const void* p) { return usage_request("usage/rpc/by-method", p); }};

// Path usage/rpc/by-chain.
constexpr OpDesc kGetUsageByChainOp{
    "get_usage_by_chain", kUsageSignature,
    "Returns RPC usage grouped by chain over an optional time range. Each\n"
    "entry includes the chain and its credit consumption.",
    &kGetUsageRequest, &kGetUsageByChainResponse, "GetUsageByChainResponse",
    [](const void* p) { return usage_request("usage/rpc/by-chain", p); }};

// Path usage/rpc/by-tag. This op sits at place 59 of kAdminOps, after the tag ops rather than
// beside the other usage ops.
constexpr OpDesc kGetUsageByTagOp{
    "get_usage_by_tag", kUsageSignature,
    "Returns RPC usage grouped by endpoint tag over an optional time range.\n"
    "Each entry includes the tag id, label, credits consumed, and request\n"
    "count.",
    &kGetUsageRequest, &kGetUsageByTagResponse, "GetUsageByTagResponse",
    [](const void* p) { return usage_request("usage/rpc/by-tag", p); }};

// ==== client.h ====

/// The admin operations defined here, in method-table order (the number is the method's place in the table).
constexpr std::array kAdminOps{
    kGetEndpointsOp,                  // 1
    kCreateEndpointOp,                // 2
    kShowEndpointOp,                  // 3
    kUpdateEndpointOp,                // 4
    kArchiveEndpointOp,               // 5
    kUpdateEndpointStatusOp,          // 6
    kCreateTagOp,                     // 7
    kDeleteTagOp,                     // 8
    kGetUsageOp,                      // 9
    kGetUsageByEndpointOp,            // 10
    kGetUsageByMethodOp,              // 11
    kGetUsageByChainOp,               // 12
    kGetEndpointLogsOp,               // 13
    kGetLogDetailsOp,                 // 14
    kGetSecurityOptionsOp,            // 15
    kUpdateSecurityOptionsOp,         // 16
    kCreateTokenOp,                   // 17
    kDeleteTokenOp,                   // 18
    kCreateReferrerOp,                // 19
    kDeleteReferrerOp,                // 20
    kCreateIpOp,                      // 21
    kDeleteIpOp,                      // 22
    kCreateDomainMaskOp,              // 23
    kDeleteDomainMaskOp,              // 24
    kCreateJwtOp,                     // 25
    kDeleteJwtOp,                     // 26
    kCreateRequestFilterOp,           // 27
    kUpdateRequestFilterOp,           // 28
    kDeleteRequestFilterOp,           // 29
    kEnableMultichainOp,              // 30
    kDisableMultichainOp,             // 31
    kCreateOrUpdateIpCustomHeaderOp,  // 32
    kDeleteIpCustomHeaderOp,          // 33
    kGetMethodRateLimitsOp,           // 34
    kCreateMethodRateLimitOp,         // 35
    kUpdateMethodRateLimitOp,         // 36
    kDeleteMethodRateLimitOp,         // 37
    kUpdateRateLimitsOp,              // 38
    kGetEndpointMetricsOp,            // 39
    kGetAccountMetricsOp,             // 40
    kListChainsOp,                    // 41
    kListInvoicesOp,                  // 42
    kListPaymentsOp,                  // 43
    kListTeamsOp,                     // 44
    kCreateTeamOp,                    // 45
    kGetTeamOp,                       // 46
    kDeleteTeamOp,                    // 47
    kListTeamEndpointsOp,             // 48
    kUpdateTeamEndpointsOp,           // 49
    kInviteTeamMemberOp,              // 50
    kRemoveTeamMemberOp,              // 51
    kResendTeamInviteOp,              // 52
    kBulkUpdateEndpointStatusOp,      // 53
    kBulkAddTagOp,                    // 54
    kBulkRemoveTagOp,                 // 55
    kListTagsOp,                      // 56
    kRenameTagOp,                     // 57
    kDeleteAccountTagOp,              // 58
    kGetUsageByTagOp,                 // 59
    kGetEndpointSecurityOp,           // 60
};

// Binds the display name AdminApiClient to kAdminOps. std::array deduced OpDesc from the
// initializers, so the table holds copies of the op descriptors.
constexpr ClientDesc kAdminClient{"AdminApiClient", kAdminOps};
// Compilation fails unless the table has exactly kAdminOpCount entries, currently 60, so adding or
// removing an op means changing kAdminOpCount too. Because each op's number is its place, adding
// at the end leaves existing numbers unchanged.
static_assert(kAdminOps.size() == kAdminOpCount);

}  // namespace trv::admin
