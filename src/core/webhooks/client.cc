// src/core/webhooks/client.cc — the webhooks descriptions: member lists, records, operations and the
// client's method table, compiled once here.
#include "webhooks/client.h"

namespace trv::webhooks {

// ==== operations.h ====

constexpr std::array kWebhookIdArgsMembers{segment_param<&WebhookIdArgs::id>("id")};
// Hidden argument record with no doc string or signature. get_webhook, delete_webhook and
// pause_webhook all take it, so a change to its one member affects all three operations.
constexpr RecordDesc kWebhookIdArgs =
    record_desc<WebhookIdArgs>("WebhookIdArgs", ClassKind::Hidden, kWebhookIdArgsMembers);

// id is marked as a path segment rather than a body member, and its name here is the one the
// update builder passes to seg. The other three members follow the optional parameters of
// update_webhook in signature order.
constexpr std::array kUpdateWebhookArgsMembers{
    segment_param<&UpdateWebhookArgs::id>("id"),
    member<&UpdateWebhookArgs::name>("name", "name"),
    member<&UpdateWebhookArgs::notification_email>("notification_email", "notification_email"),
    member<&UpdateWebhookArgs::destination_attributes>("destination_attributes", "destination_attributes"),
};
// Hidden like the other argument records: no doc and no signature text, only the members above.
constexpr RecordDesc kUpdateWebhookArgs =
    record_desc<UpdateWebhookArgs>("UpdateWebhookArgs", ClassKind::Hidden, kUpdateWebhookArgsMembers);

// start_from is an ordinary member here under its own name. The activate builder copies it into
// ActivateWebhookParams, whose description gives it the name startFrom instead.
constexpr std::array kActivateWebhookArgsMembers{
    segment_param<&ActivateWebhookArgs::id>("id"),
    member<&ActivateWebhookArgs::start_from>("start_from", "start_from"),
};
// Read by activate_webhook only, whose signature text lists id and start_from in this member
// order.
constexpr RecordDesc kActivateWebhookArgs =
    record_desc<ActivateWebhookArgs>("ActivateWebhookArgs", ClassKind::Hidden, kActivateWebhookArgsMembers);

// Members follow the signature text of create_webhook_from_template: name, network,
// destination_attributes, template_args, then the optional notification_email. Only template_args
// is marked Required; it has an empty doc and kTemplateArgsStub as its type text, which names the
// eight wrapper classes.
constexpr std::array kCreateWebhookFromTemplateArgsMembers{
    member<&CreateWebhookFromTemplateArgs::name>("name", "name"),
    member<&CreateWebhookFromTemplateArgs::network>("network", "network"),
    member<&CreateWebhookFromTemplateArgs::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&CreateWebhookFromTemplateArgs::template_args>("template_args", "template_args", {}, Presence::Required,
                                                          kTemplateArgsStub),
    member<&CreateWebhookFromTemplateArgs::notification_email>("notification_email", "notification_email"),
};
// Has no path segment member: the path of this operation comes from the template alone, not from a
// caller id.
constexpr RecordDesc kCreateWebhookFromTemplateArgs = record_desc<CreateWebhookFromTemplateArgs>(
    "CreateWebhookFromTemplateArgs", ClassKind::Hidden, kCreateWebhookFromTemplateArgsMembers);

// webhook_id is the path segment here, under a different name than the id used by the other
// argument records. template_args again carries Required and the stub, and sits ahead of the three
// optional fields as in the signature text.
constexpr std::array kUpdateWebhookTemplateArgsMembers{
    segment_param<&UpdateWebhookTemplateArgs::webhook_id>("webhook_id"),
    member<&UpdateWebhookTemplateArgs::template_args>("template_args", "template_args", {}, Presence::Required,
                                                      kTemplateArgsStub),
    member<&UpdateWebhookTemplateArgs::name>("name", "name"),
    member<&UpdateWebhookTemplateArgs::notification_email>("notification_email", "notification_email"),
    member<&UpdateWebhookTemplateArgs::destination_attributes>("destination_attributes", "destination_attributes"),
};
// Read by update_webhook_template only. Its webhook_id never reaches the body record.
constexpr RecordDesc kUpdateWebhookTemplateArgs = record_desc<UpdateWebhookTemplateArgs>(
    "UpdateWebhookTemplateArgs", ClassKind::Hidden, kUpdateWebhookTemplateArgsMembers);

// Each OpDesc lists the method name, its signature text, its doc string, the arguments
// description, the response description, the return type name, and a builder taking an untyped
// pointer to the arguments. The arguments description here is the public kGetWebhooksParams record
// itself, not a hidden argument record.
constexpr OpDesc kListWebhooksOp{
    "list_webhooks", "($self, limit=None, offset=None)",
    "Returns a paginated list of webhooks on the account. Each entry includes\n"
    "the webhook's identifier, creation timestamp, name, network, notification\n"
    "email, destination configuration (URL, security token, compression),\n"
    "current status, and any associated template. The response also includes\n"
    "a `pageInfo` object with the applied limit, offset, and total count.",
    &kGetWebhooksParams, &kListWebhooksResponse, "ListWebhooksResponse", [](const void* p) {
      // The type given to args_as has to be the one behind the arguments description above
      // (GetWebhooksParams for kGetWebhooksParams). The builder receives only a void pointer, so
      // nothing here checks that pairing.
      const auto& a = args_as<GetWebhooksParams>(p);
      // GET on webhooks, with limit and offset added by q under the same names their members carry
      // in kGetWebhooksParams. query() is called before the q calls.
      return RequestBuilder(Family::Webhooks, Method::Get)
          .lit("webhooks")
          .query()
          .q("limit", a.limit)
          .q("offset", a.offset)
          .done();
    }};

// The response description is nullptr and the return name is None. delete_webhook, pause_webhook
// and activate_webhook use the same pair.
constexpr OpDesc kDeleteAllWebhooksOp{
    "delete_all_webhooks", "($self)",
    "Removes every webhook on the account. Destructive and takes no\n"
    "parameters.",
    &kNoArgs, nullptr, "None", [](const void*) {
      // kNoArgs carries no caller values, so the lambda ignores its pointer and the whole path is
      // the literal webhooks.
      return RequestBuilder(Family::Webhooks, Method::Delete).lit("webhooks").done();
    }};

// get_webhook, update_webhook and both template operations answer with kWebhook, so an edit to
// that description changes all four replies.
constexpr OpDesc kGetWebhookOp{
    "get_webhook", "($self, id)",
    "Fetches a single webhook's full configuration and status by ID. Returns\n"
    "creation timestamp, name, network, notification email, destination\n"
    "configuration (URL, security token, compression), the sequence number\n"
    "of the last successfully delivered block, the current status, and the\n"
    "associated template with its arguments.",
    &kWebhookIdArgs, &kWebhook, "Webhook", [](const void* p) {
      // The cast must stay WebhookIdArgs to match kWebhookIdArgs above.
      const auto& a = args_as<WebhookIdArgs>(p);
      // lit adds fixed text and seg adds the caller's id under the name id. For id w1 the path is
      // webhooks/ followed by w1; the slash belongs to the literal, not to seg.
      return RequestBuilder(Family::Webhooks, Method::Get).lit("webhooks/").seg("id", a.id).done();
    }};

// The signature text lists id first, then the three optional parameters with None defaults, the
// order of kUpdateWebhookArgsMembers.
constexpr OpDesc kUpdateWebhookOp{
    "update_webhook", "($self, id, name=None, notification_email=None, destination_attributes=None)",
    "Modifies an existing webhook's configuration. Supports updating the\n"
    "webhook's name, notification email, and destination attributes (URL,\n"
    "security token, and compression \u2014 `none` or `gzip`). All fields are\n"
    "optional, so partial updates are supported; if the security token is\n"
    "omitted on update, one is generated automatically. Returns the\n"
    "webhook's full updated configuration.",
    &kUpdateWebhookArgs, &kWebhook, "Webhook", [](const void* p) {
      // The cast must stay UpdateWebhookArgs to match kUpdateWebhookArgs.
      const auto& a = args_as<UpdateWebhookArgs>(p);
      // PATCH with the id in the path and the three optional fields as the body; the id is not
      // repeated in the body. The braces fill UpdateWebhookParams by position, in the order
      // kUpdateWebhookParamsMembers lists. name and notification_email are both optional strings
      // in the arguments, so a reordered Params struct could swap them without a type error.
      return RequestBuilder(Family::Webhooks, Method::Patch)
          .lit("webhooks/").seg("id", a.id)
          .body(UpdateWebhookParams{a.name, a.notification_email, a.destination_attributes})
          .done();
    }};

constexpr OpDesc kDeleteWebhookOp{
    "delete_webhook", "($self, id)", "Permanently removes a single webhook by ID.", &kWebhookIdArgs, nullptr, "None",
    [](const void* p) {
      // The cast must stay WebhookIdArgs, the record shared with get and pause.
      const auto& a = args_as<WebhookIdArgs>(p);
      // Same path as get_webhook, with DELETE instead of GET, and no body.
      return RequestBuilder(Family::Webhooks, Method::Delete).lit("webhooks/").seg("id", a.id).done();
    }};

constexpr OpDesc kPauseWebhookOp{
    "pause_webhook", "($self, id)", "Pauses a webhook by ID so it stops delivering events until reactivated.",
    &kWebhookIdArgs, nullptr, "None", [](const void* p) {
      // The cast must stay WebhookIdArgs, the record shared with get and delete.
      const auto& a = args_as<WebhookIdArgs>(p);
      // POST to webhooks/<id>/pause with no body. The leading slash of /pause is in the second
      // literal, matching the trailing slash already in webhooks/.
      return RequestBuilder(Family::Webhooks, Method::Post).lit("webhooks/").seg("id", a.id).lit("/pause").done();
    }};

// Unlike the other parameters, start_from has no default in this signature text, though
// ActivateWebhookArgs gives the field a default value.
constexpr OpDesc kActivateWebhookOp{
    "activate_webhook", "($self, id, start_from)",
    "Activates a previously created or paused webhook so it begins (or\n"
    "resumes) delivering events. `start_from` determines where processing\n"
    "resumes: `Latest` begins from the newest available block; other values\n"
    "replay from an earlier point.",
    &kActivateWebhookArgs, nullptr, "None", [](const void* p) {
      // The cast must stay ActivateWebhookArgs to match kActivateWebhookArgs.
      const auto& a = args_as<ActivateWebhookArgs>(p);
      // POST to webhooks/<id>/activate. start_from is the only body field, and the id stays in the
      // path.
      return RequestBuilder(Family::Webhooks, Method::Post)
          .lit("webhooks/").seg("id", a.id).lit("/activate")
          .body(ActivateWebhookParams{a.start_from})
          .done();
    }};

constexpr OpDesc kGetEnabledCountOp{
    "get_enabled_count", "($self)",
    "Returns the total number of enabled webhooks currently configured on\n"
    "the account.",
    &kNoArgs, &kWebhookEnabledCountResponse, "WebhookEnabledCountResponse", [](const void*) {
      // The path is the single literal webhooks/enabled_count, with no segment and no query.
      return RequestBuilder(Family::Webhooks, Method::Get).lit("webhooks/enabled_count").done();
    }};

// Signature parameters follow kCreateWebhookFromTemplateArgsMembers in order; only
// notification_email has a default.
constexpr OpDesc kCreateWebhookFromTemplateOp{
    "create_webhook_from_template",
    "($self, name, network, destination_attributes, template_args, notification_email=None)",
    "Creates a new webhook from a predefined filter template. Requires a\n"
    "descriptive name, a target blockchain network, and destination\n"
    "attributes (URL, optional security token \u2014 auto-generated when omitted,\n"
    "and optional compression \u2014 `gzip` or `none`). `template_args` carries\n"
    "template-specific configuration such as wallet addresses or contract\n"
    "filters. An optional `notification_email` receives alerts if the\n"
    "webhook terminates.",
    &kCreateWebhookFromTemplateArgs, &kWebhook, "Webhook", [](const void* p) {
      // For a SolanaWalletFilterTemplate, t.index() is 3, template_id yields solanaWalletFilter,
      // and the path becomes webhooks/template/solanaWalletFilter. The body fields go in Params
      // order (name, network, notification_email, destination_attributes, template_args), which
      // differs from the argument order. template_args is also sent whole in the body, not only as
      // the path word.
      const auto& a = args_as<CreateWebhookFromTemplateArgs>(p);
      // The template identifier is a fixed word of the union, never caller text.
      return RequestBuilder(Family::Webhooks, Method::Post)
          .lit("webhooks/template/").lit(template_id(a.template_args))
          .body(CreateWebhookFromTemplateParams{a.name, a.network, a.notification_email, a.destination_attributes,
                                                a.template_args})
          .done();
    }};

// Signature parameters follow kUpdateWebhookTemplateArgsMembers in order: webhook_id and
// template_args are required, and the three optional fields default to None.
constexpr OpDesc kUpdateWebhookTemplateOp{
    "update_webhook_template",
    "($self, webhook_id, template_args, name=None, notification_email=None, destination_attributes=None)",
    "Updates an existing template-backed webhook, modifying its template\n"
    "arguments and optionally its name, notification email, and destination\n"
    "attributes (URL, security token, compression \u2014 `none` or `gzip`).\n"
    "All optional fields support partial updates; a security token is\n"
    "generated automatically if not provided. Templates cover EVM chains,\n"
    "Solana, Bitcoin, XRPL, Hyperliquid, and Stellar.",
    &kUpdateWebhookTemplateArgs, &kWebhook, "Webhook", [](const void* p) {
      // The cast must stay UpdateWebhookTemplateArgs to match kUpdateWebhookTemplateArgs.
      const auto& a = args_as<UpdateWebhookTemplateArgs>(p);
      // webhook_id goes into the path under its own name and is left out of the body. For an
      // EvmAbiFilterTemplate (index 2) the path is webhooks/<webhook_id>/template/evmAbiFilter.
      // Body fields follow kUpdateWebhookTemplateParamsMembers: name, notification_email,
      // destination_attributes, template_args.
      return RequestBuilder(Family::Webhooks, Method::Patch)
          .lit("webhooks/").seg("webhook_id", a.webhook_id).lit("/template/").lit(template_id(a.template_args))
          .body(UpdateWebhookTemplateParams{a.name, a.notification_email, a.destination_attributes, a.template_args})
          .done();
    }};

// ==== templates.h ====

constexpr std::array kEvmWalletFilterTemplateMembers{
    member<&EvmWalletFilterTemplate::wallets>("wallets", "wallets", "Wallet addresses to match against."),
};
// Template records are WithCtor: they carry a doc and a signature text, here (wallets), naming the
// one member.
constexpr RecordDesc kEvmWalletFilterTemplate = record_desc<EvmWalletFilterTemplate>(
    "EvmWalletFilterTemplate", ClassKind::WithCtor, kEvmWalletFilterTemplateMembers,
    "Template arguments for an EVM wallet filter: matches activity for a list of\nwallet addresses.", "(wallets)");

// event_hashes is the only optional template field, matching event_hashes=None in the signature
// text below.
constexpr std::array kEvmContractEventsTemplateMembers{
    member<&EvmContractEventsTemplate::contracts>("contracts", "contracts", "Contract addresses to watch for events."),
    member<&EvmContractEventsTemplate::event_hashes>(
        "event_hashes", "event_hashes", "Optional list of event topic hashes to restrict the filter to specific events."),
};
// Its signature text lists contracts then event_hashes, the member order above.
constexpr RecordDesc kEvmContractEventsTemplate = record_desc<EvmContractEventsTemplate>(
    "EvmContractEventsTemplate", ClassKind::WithCtor, kEvmContractEventsTemplateMembers,
    "Template arguments for filtering EVM contract events, optionally scoped to\na specific set of event topic "
    "hashes.",
    "(contracts, event_hashes=None)");

// Members are abi then contracts, the order the signature text (abi, contracts) uses.
constexpr std::array kEvmAbiFilterTemplateMembers{
    member<&EvmAbiFilterTemplate::abi>("abi", "abi", "JSON-encoded contract ABI used to decode event data."),
    member<&EvmAbiFilterTemplate::contracts>("contracts", "contracts", "Contract addresses to watch for events."),
};
constexpr RecordDesc kEvmAbiFilterTemplate = record_desc<EvmAbiFilterTemplate>(
    "EvmAbiFilterTemplate", ClassKind::WithCtor, kEvmAbiFilterTemplateMembers,
    "Template arguments for an EVM ABI filter: decodes and filters events for a\nset of contracts using a provided "
    "ABI.",
    "(abi, contracts)");

// The Solana template names its one member accounts, where the other single-list templates use
// wallets.
constexpr std::array kSolanaWalletFilterTemplateMembers{
    member<&SolanaWalletFilterTemplate::accounts>("accounts", "accounts", "Solana account addresses to match against."),
};
constexpr RecordDesc kSolanaWalletFilterTemplate = record_desc<SolanaWalletFilterTemplate>(
    "SolanaWalletFilterTemplate", ClassKind::WithCtor, kSolanaWalletFilterTemplateMembers,
    "Template arguments for a Solana wallet filter: matches activity for a list\nof Solana account addresses.",
    "(accounts)");

constexpr std::array kBitcoinWalletFilterTemplateMembers{
    member<&BitcoinWalletFilterTemplate::wallets>("wallets", "wallets", "Bitcoin wallet addresses to match against."),
};
constexpr RecordDesc kBitcoinWalletFilterTemplate = record_desc<BitcoinWalletFilterTemplate>(
    "BitcoinWalletFilterTemplate", ClassKind::WithCtor, kBitcoinWalletFilterTemplateMembers,
    "Template arguments for a Bitcoin wallet filter.", "(wallets)");

constexpr std::array kXrplWalletFilterTemplateMembers{
    member<&XrplWalletFilterTemplate::wallets>("wallets", "wallets", "XRPL wallet addresses to match against."),
};
constexpr RecordDesc kXrplWalletFilterTemplate = record_desc<XrplWalletFilterTemplate>(
    "XrplWalletFilterTemplate", ClassKind::WithCtor, kXrplWalletFilterTemplateMembers,
    "Template arguments for an XRPL wallet filter.", "(wallets)");

constexpr std::array kHyperliquidWalletEventsFilterTemplateMembers{
    member<&HyperliquidWalletEventsFilterTemplate::wallets>("wallets", "wallets",
                                                            "Hyperliquid wallet addresses to match against."),
};
constexpr RecordDesc kHyperliquidWalletEventsFilterTemplate = record_desc<HyperliquidWalletEventsFilterTemplate>(
    "HyperliquidWalletEventsFilterTemplate", ClassKind::WithCtor, kHyperliquidWalletEventsFilterTemplateMembers,
    "Template arguments for a Hyperliquid wallet-events filter.", "(wallets)");

constexpr std::array kStellarWalletTransactionsFilterTemplateMembers{
    member<&StellarWalletTransactionsFilterTemplate::wallets>("wallets", "wallets",
                                                              "Stellar wallet addresses to match against."),
};
// Its tag in kTemplateArgsVariants is stellarWalletTransactionsSourceAccountFilter, so the path
// word for this template is longer than its class name suggests.
constexpr RecordDesc kStellarWalletTransactionsFilterTemplate =
    record_desc<StellarWalletTransactionsFilterTemplate>(
        "StellarWalletTransactionsFilterTemplate", ClassKind::WithCtor, kStellarWalletTransactionsFilterTemplateMembers,
        "Template arguments for a Stellar wallet-transactions filter, matching\ntransactions where the given wallets "
        "are the source account.",
        "(wallets)");

// Each wrapper record holds one template under attributes, is of Wrapper kind, and has an empty
// doc. Its signature text names the argument attrs while the member is called attributes.
constexpr std::array kEvmWalletFilterArgsMembers{
    member<&EvmWalletFilterArgs::attributes>("attributes", "attributes"),
};
constexpr RecordDesc kEvmWalletFilterArgs = record_desc<EvmWalletFilterArgs>(
    "EvmWalletFilterArgs", ClassKind::Wrapper, kEvmWalletFilterArgsMembers, {}, "(attrs)");

constexpr std::array kEvmContractEventsArgsMembers{
    member<&EvmContractEventsArgs::attributes>("attributes", "attributes"),
};
constexpr RecordDesc kEvmContractEventsArgs = record_desc<EvmContractEventsArgs>(
    "EvmContractEventsArgs", ClassKind::Wrapper, kEvmContractEventsArgsMembers, {}, "(attrs)");

constexpr std::array kEvmAbiFilterArgsMembers{
    member<&EvmAbiFilterArgs::attributes>("attributes", "attributes"),
};
constexpr RecordDesc kEvmAbiFilterArgs = record_desc<EvmAbiFilterArgs>(
    "EvmAbiFilterArgs", ClassKind::Wrapper, kEvmAbiFilterArgsMembers, {}, "(attrs)");

constexpr std::array kSolanaWalletFilterArgsMembers{
    member<&SolanaWalletFilterArgs::attributes>("attributes", "attributes"),
};
constexpr RecordDesc kSolanaWalletFilterArgs = record_desc<SolanaWalletFilterArgs>(
    "SolanaWalletFilterArgs", ClassKind::Wrapper, kSolanaWalletFilterArgsMembers, {}, "(attrs)");

constexpr std::array kBitcoinWalletFilterArgsMembers{
    member<&BitcoinWalletFilterArgs::attributes>("attributes", "attributes"),
};
constexpr RecordDesc kBitcoinWalletFilterArgs = record_desc<BitcoinWalletFilterArgs>(
    "BitcoinWalletFilterArgs", ClassKind::Wrapper, kBitcoinWalletFilterArgsMembers, {}, "(attrs)");

constexpr std::array kXrplWalletFilterArgsMembers{
    member<&XrplWalletFilterArgs::attributes>("attributes", "attributes"),
};
constexpr RecordDesc kXrplWalletFilterArgs = record_desc<XrplWalletFilterArgs>(
    "XrplWalletFilterArgs", ClassKind::Wrapper, kXrplWalletFilterArgsMembers, {}, "(attrs)");

constexpr std::array kHyperliquidWalletEventsFilterArgsMembers{
    member<&HyperliquidWalletEventsFilterArgs::attributes>("attributes", "attributes"),
};
constexpr RecordDesc kHyperliquidWalletEventsFilterArgs = record_desc<HyperliquidWalletEventsFilterArgs>(
    "HyperliquidWalletEventsFilterArgs", ClassKind::Wrapper, kHyperliquidWalletEventsFilterArgsMembers, {}, "(attrs)");

constexpr std::array kStellarWalletTransactionsFilterArgsMembers{
    member<&StellarWalletTransactionsFilterArgs::attributes>("attributes", "attributes"),
};
// This is the last of the eight wrappers, in the same order as the eight templates and the variant
// table.
constexpr RecordDesc kStellarWalletTransactionsFilterArgs = record_desc<StellarWalletTransactionsFilterArgs>(
    "StellarWalletTransactionsFilterArgs", ClassKind::Wrapper, kStellarWalletTransactionsFilterArgsMembers, {},
    "(attrs)");

// Besides the variant table, the union description gets three names: templateId, templateArgs and
// template_args. template_args is the member name both template argument records use, and
// templateArgs is the second name their Params records give the same field.
constexpr UnionDesc kTemplateArgs = union_desc<TemplateArgs::variant>(
    "TemplateArgs", "templateId", "templateArgs", kTemplateArgsVariants, "template_args");

// ==== webhook.h ====

constexpr std::array kWebhookDestinationAttributesMembers{
    member<&WebhookDestinationAttributes::url>("url", "url", "Target URL that receives webhook payloads."),
    member<&WebhookDestinationAttributes::security_token>(
        "security_token", "security_token",
        "Optional token sent with each payload so the receiver can verify authenticity; generated automatically "
        "when omitted."),
    member<&WebhookDestinationAttributes::compression>("compression", "compression",
                                                       "Optional payload compression (`gzip` or `none`)."),
};
// Signature (url, security_token=None, compression=None): only url is required, and the docs state
// the token is generated when omitted.
constexpr RecordDesc kWebhookDestinationAttributes = record_desc<WebhookDestinationAttributes>(
    "WebhookDestinationAttributes", ClassKind::WithCtor, kWebhookDestinationAttributesMembers,
    "Destination configuration for a webhook.", "(url, security_token=None, compression=None)");

// updated_at and destination_attributes are defaulted: a reply in array form may end before either.
constexpr std::array kWebhookMembers{
    member<&Webhook::id>("id", "id", "Unique webhook identifier."),
    member<&Webhook::name>("name", "name", "Human-readable webhook name."),
    member<&Webhook::status>("status", "status", "Current operational state (e.g. `active`, `paused`)."),
    member<&Webhook::network>("network", "network", "Blockchain network the webhook is watching."),
    member<&Webhook::created_at>("created_at", "created_at", "Timestamp when the webhook was created."),
    member<&Webhook::updated_at>("updated_at", "updated_at", "Timestamp of the most recent modification.",
                                 Presence::Defaulted),
    member<&Webhook::template_id>("template_id", "template_id",
                                  "Template identifier used to create the webhook, if any."),
    member<&Webhook::notification_email>("notification_email", "notification_email",
                                         "Email address notified of webhook terminations or failures."),
    member<&Webhook::destination_attributes>("destination_attributes", "destination_attributes",
                                             "Destination-specific configuration as a JSON string.",
                                             Presence::Defaulted),
};
// Plain records carry a doc but no signature text; all four response records in this section are
// Plain.
constexpr RecordDesc kWebhook = record_desc<Webhook>("Webhook", ClassKind::Plain, kWebhookMembers,
                                                            "A webhook's full configuration and current state.");

constexpr std::array kWebhookPageInfoMembers{
    member<&WebhookPageInfo::limit>("limit", "limit", "Page size used for this response."),
    member<&WebhookPageInfo::offset>("offset", "offset", "Starting index of this page within the full result set."),
    member<&WebhookPageInfo::total>("total", "total", "Total number of webhooks matching the query across all pages."),
};
constexpr RecordDesc kWebhookPageInfo =
    record_desc<WebhookPageInfo>("WebhookPageInfo", ClassKind::Plain, kWebhookPageInfoMembers,
                                 "Pagination metadata returned alongside a paginated webhooks list.");

// page_info is the one member here whose second name differs, pageInfo, the key the list_webhooks
// doc names.
constexpr std::array kListWebhooksResponseMembers{
    member<&ListWebhooksResponse::data>("data", "data", "Webhooks on the current page."),
    member<&ListWebhooksResponse::page_info>("page_info", "pageInfo", "Pagination metadata for the response."),
};
// list_webhooks returns this record; its data members are described by kWebhook.
constexpr RecordDesc kListWebhooksResponse = record_desc<ListWebhooksResponse>(
    "ListWebhooksResponse", ClassKind::Plain, kListWebhooksResponseMembers, "Response from `list_webhooks`.");

constexpr std::array kWebhookEnabledCountResponseMembers{
    member<&WebhookEnabledCountResponse::total>("total", "total", "Total count of enabled webhooks on the account."),
};
// get_enabled_count returns this record; its one member is total.
constexpr RecordDesc kWebhookEnabledCountResponse =
    record_desc<WebhookEnabledCountResponse>("WebhookEnabledCountResponse", ClassKind::Plain,
                                             kWebhookEnabledCountResponseMembers,
                                             "Response from `get_enabled_count` for webhooks.");

// The list_webhooks builder reads these two members and passes them to q under the same names.
constexpr std::array kGetWebhooksParamsMembers{
    member<&GetWebhooksParams::limit>("limit", "limit", "Maximum number of webhooks returned."),
    member<&GetWebhooksParams::offset>("offset", "offset", "Starting index into the result set."),
};
// WithCtor, with both parameters defaulting to None, unlike the hidden argument records of the
// other operations.
constexpr RecordDesc kGetWebhooksParams =
    record_desc<GetWebhooksParams>("GetWebhooksParams", ClassKind::WithCtor, kGetWebhooksParamsMembers,
                                   "Parameters for `list_webhooks`.", "(limit=None, offset=None)");

// Body of update_webhook. The members are listed in the same order the builder's braces fill them.
constexpr std::array kUpdateWebhookParamsMembers{
    member<&UpdateWebhookParams::name>("name", "name", "New human-readable name."),
    member<&UpdateWebhookParams::notification_email>("notification_email", "notification_email",
                                                     "New notification email."),
    member<&UpdateWebhookParams::destination_attributes>("destination_attributes", "destination_attributes",
                                                         "New destination configuration."),
};
constexpr RecordDesc kUpdateWebhookParams = record_desc<UpdateWebhookParams>(
    "UpdateWebhookParams", ClassKind::WithCtor, kUpdateWebhookParamsMembers,
    "Parameters for `update_webhook`. All fields are optional; only set fields\nare modified.",
    "(name=None, notification_email=None, destination_attributes=None)");

// start_from takes the second name startFrom here, while ActivateWebhookArgs keeps start_from for
// both names.
constexpr std::array kActivateWebhookParamsMembers{
    member<&ActivateWebhookParams::start_from>("start_from", "startFrom"),
};
// Hidden, with no doc or signature text, unlike the public update_webhook body record.
constexpr RecordDesc kActivateWebhookParams = record_desc<ActivateWebhookParams>(
    "ActivateWebhookParams", ClassKind::Hidden, kActivateWebhookParamsMembers);

// The order here matches the create builder's braces, with notification_email before
// destination_attributes. template_args takes the second name templateArgs.
constexpr std::array kCreateWebhookFromTemplateParamsMembers{
    member<&CreateWebhookFromTemplateParams::name>("name", "name"),
    member<&CreateWebhookFromTemplateParams::network>("network", "network"),
    member<&CreateWebhookFromTemplateParams::notification_email>("notification_email", "notification_email"),
    member<&CreateWebhookFromTemplateParams::destination_attributes>("destination_attributes",
                                                                     "destination_attributes"),
    member<&CreateWebhookFromTemplateParams::template_args>("template_args", "templateArgs"),
};
constexpr RecordDesc kCreateWebhookFromTemplateParams = record_desc<CreateWebhookFromTemplateParams>(
    "CreateWebhookFromTemplateParams", ClassKind::Hidden, kCreateWebhookFromTemplateParamsMembers);

// Same layout as the create body, minus network. There is no webhook_id member because it travels
// in the path.
constexpr std::array kUpdateWebhookTemplateParamsMembers{
    member<&UpdateWebhookTemplateParams::name>("name", "name"),
    member<&UpdateWebhookTemplateParams::notification_email>("notification_email", "notification_email"),
    member<&UpdateWebhookTemplateParams::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&UpdateWebhookTemplateParams::template_args>("template_args", "templateArgs"),
};
// Hidden like the create body record.
constexpr RecordDesc kUpdateWebhookTemplateParams = record_desc<UpdateWebhookTemplateParams>(
    "UpdateWebhookTemplateParams", ClassKind::Hidden, kUpdateWebhookTemplateParamsMembers);

// ==== client.h ====

/// The operations of the client, in method-table order.
constexpr std::array kWebhooksOps{
    kListWebhooksOp,               // 1
    kDeleteAllWebhooksOp,          // 2
    kGetWebhookOp,                 // 3
    kUpdateWebhookOp,              // 4
    kDeleteWebhookOp,              // 5
    kPauseWebhookOp,               // 6
    kActivateWebhookOp,            // 7
    kGetEnabledCountOp,            // 8
    kCreateWebhookFromTemplateOp,  // 9
    kUpdateWebhookTemplateOp,      // 10
};

// Pairs the client name with kWebhooksOps in table order.
constexpr ClientDesc kWebhooksClient{"WebhooksApiClient", kWebhooksOps};
// Adding or removing an operation means editing kWebhooksOps and kWebhooksOpCount together, or
// this assertion fails at compile time.
static_assert(kWebhooksOps.size() == kWebhooksOpCount);

}  // namespace trv::webhooks
