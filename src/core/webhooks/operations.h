// src/core/webhooks/operations.h — the ten webhooks operations: their arguments and the request each one sends.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "operation.h"
#include "record.h"
#include "webhooks/templates.h"
#include "webhooks/webhook.h"

namespace trv::webhooks {

// ==== Operation arguments ====

inline constexpr std::string_view kTemplateArgsStub =
    "typing.Union[EvmWalletFilterArgs, EvmContractEventsArgs, EvmAbiFilterArgs, SolanaWalletFilterArgs, "
    "BitcoinWalletFilterArgs, XrplWalletFilterArgs, HyperliquidWalletEventsFilterArgs, "
    "StellarWalletTransactionsFilterArgs]";

struct WebhookIdArgs {
  std::string id;
};

inline constexpr std::array kWebhookIdArgsMembers{segment_param<&WebhookIdArgs::id>("id")};
inline constexpr RecordDesc kWebhookIdArgs =
    record_desc<WebhookIdArgs>("WebhookIdArgs", ClassKind::Hidden, kWebhookIdArgsMembers);
constexpr const RecordDesc* trv_describe(const WebhookIdArgs*) { return &kWebhookIdArgs; }

struct UpdateWebhookArgs {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> notification_email;
  std::optional<WebhookDestinationAttributes> destination_attributes;
};

inline constexpr std::array kUpdateWebhookArgsMembers{
    segment_param<&UpdateWebhookArgs::id>("id"),
    member<&UpdateWebhookArgs::name>("name", "name"),
    member<&UpdateWebhookArgs::notification_email>("notification_email", "notification_email"),
    member<&UpdateWebhookArgs::destination_attributes>("destination_attributes", "destination_attributes"),
};
inline constexpr RecordDesc kUpdateWebhookArgs =
    record_desc<UpdateWebhookArgs>("UpdateWebhookArgs", ClassKind::Hidden, kUpdateWebhookArgsMembers);
constexpr const RecordDesc* trv_describe(const UpdateWebhookArgs*) { return &kUpdateWebhookArgs; }

struct ActivateWebhookArgs {
  std::string id;
  WebhookStartFrom start_from = WebhookStartFrom::Last;
};

inline constexpr std::array kActivateWebhookArgsMembers{
    segment_param<&ActivateWebhookArgs::id>("id"),
    member<&ActivateWebhookArgs::start_from>("start_from", "start_from"),
};
inline constexpr RecordDesc kActivateWebhookArgs =
    record_desc<ActivateWebhookArgs>("ActivateWebhookArgs", ClassKind::Hidden, kActivateWebhookArgsMembers);
constexpr const RecordDesc* trv_describe(const ActivateWebhookArgs*) { return &kActivateWebhookArgs; }

struct CreateWebhookFromTemplateArgs {
  std::string name;
  std::string network;
  WebhookDestinationAttributes destination_attributes;
  TemplateArgs template_args;
  std::optional<std::string> notification_email;
};

inline constexpr std::array kCreateWebhookFromTemplateArgsMembers{
    member<&CreateWebhookFromTemplateArgs::name>("name", "name"),
    member<&CreateWebhookFromTemplateArgs::network>("network", "network"),
    member<&CreateWebhookFromTemplateArgs::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&CreateWebhookFromTemplateArgs::template_args>("template_args", "template_args", {}, Presence::Required,
                                                          kTemplateArgsStub),
    member<&CreateWebhookFromTemplateArgs::notification_email>("notification_email", "notification_email"),
};
inline constexpr RecordDesc kCreateWebhookFromTemplateArgs = record_desc<CreateWebhookFromTemplateArgs>(
    "CreateWebhookFromTemplateArgs", ClassKind::Hidden, kCreateWebhookFromTemplateArgsMembers);
constexpr const RecordDesc* trv_describe(const CreateWebhookFromTemplateArgs*) {
  return &kCreateWebhookFromTemplateArgs;
}

struct UpdateWebhookTemplateArgs {
  std::string webhook_id;
  TemplateArgs template_args;
  std::optional<std::string> name;
  std::optional<std::string> notification_email;
  std::optional<WebhookDestinationAttributes> destination_attributes;
};

inline constexpr std::array kUpdateWebhookTemplateArgsMembers{
    segment_param<&UpdateWebhookTemplateArgs::webhook_id>("webhook_id"),
    member<&UpdateWebhookTemplateArgs::template_args>("template_args", "template_args", {}, Presence::Required,
                                                      kTemplateArgsStub),
    member<&UpdateWebhookTemplateArgs::name>("name", "name"),
    member<&UpdateWebhookTemplateArgs::notification_email>("notification_email", "notification_email"),
    member<&UpdateWebhookTemplateArgs::destination_attributes>("destination_attributes", "destination_attributes"),
};
inline constexpr RecordDesc kUpdateWebhookTemplateArgs = record_desc<UpdateWebhookTemplateArgs>(
    "UpdateWebhookTemplateArgs", ClassKind::Hidden, kUpdateWebhookTemplateArgsMembers);
constexpr const RecordDesc* trv_describe(const UpdateWebhookTemplateArgs*) { return &kUpdateWebhookTemplateArgs; }

// ==== Operations ====

inline constexpr OpDesc kListWebhooksOp{
    "list_webhooks", "($self, limit=None, offset=None)",
    "Returns a paginated list of webhooks on the account. Each entry includes\n"
    "the webhook's identifier, creation timestamp, name, network, notification\n"
    "email, destination configuration (URL, security token, compression),\n"
    "current status, and any associated template. The response also includes\n"
    "a `pageInfo` object with the applied limit, offset, and total count.",
    &kGetWebhooksParams, &kListWebhooksResponse, "ListWebhooksResponse", [](const void* p) {
      const auto& a = args_as<GetWebhooksParams>(p);
      return RequestBuilder(Family::Webhooks, Method::Get)
          .lit("webhooks")
          .query()
          .q("limit", a.limit)
          .q("offset", a.offset)
          .done();
    }};

inline constexpr OpDesc kDeleteAllWebhooksOp{
    "delete_all_webhooks", "($self)",
    "Removes every webhook on the account. Destructive and takes no\n"
    "parameters.",
    &kNoArgs, nullptr, "None", [](const void*) {
      return RequestBuilder(Family::Webhooks, Method::Delete).lit("webhooks").done();
    }};

inline constexpr OpDesc kGetWebhookOp{
    "get_webhook", "($self, id)",
    "Fetches a single webhook's full configuration and status by ID. Returns\n"
    "creation timestamp, name, network, notification email, destination\n"
    "configuration (URL, security token, compression), the sequence number\n"
    "of the last successfully delivered block, the current status, and the\n"
    "associated template with its arguments.",
    &kWebhookIdArgs, &kWebhook, "Webhook", [](const void* p) {
      const auto& a = args_as<WebhookIdArgs>(p);
      return RequestBuilder(Family::Webhooks, Method::Get).lit("webhooks/").seg("id", a.id).done();
    }};

inline constexpr OpDesc kUpdateWebhookOp{
    "update_webhook", "($self, id, name=None, notification_email=None, destination_attributes=None)",
    "Modifies an existing webhook's configuration. Supports updating the\n"
    "webhook's name, notification email, and destination attributes (URL,\n"
    "security token, and compression \u2014 `none` or `gzip`). All fields are\n"
    "optional, so partial updates are supported; if the security token is\n"
    "omitted on update, one is generated automatically. Returns the\n"
    "webhook's full updated configuration.",
    &kUpdateWebhookArgs, &kWebhook, "Webhook", [](const void* p) {
      const auto& a = args_as<UpdateWebhookArgs>(p);
      return RequestBuilder(Family::Webhooks, Method::Patch)
          .lit("webhooks/").seg("id", a.id)
          .body(UpdateWebhookParams{a.name, a.notification_email, a.destination_attributes})
          .done();
    }};

inline constexpr OpDesc kDeleteWebhookOp{
    "delete_webhook", "($self, id)", "Permanently removes a single webhook by ID.", &kWebhookIdArgs, nullptr, "None",
    [](const void* p) {
      const auto& a = args_as<WebhookIdArgs>(p);
      return RequestBuilder(Family::Webhooks, Method::Delete).lit("webhooks/").seg("id", a.id).done();
    }};

inline constexpr OpDesc kPauseWebhookOp{
    "pause_webhook", "($self, id)", "Pauses a webhook by ID so it stops delivering events until reactivated.",
    &kWebhookIdArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<WebhookIdArgs>(p);
      return RequestBuilder(Family::Webhooks, Method::Post).lit("webhooks/").seg("id", a.id).lit("/pause").done();
    }};

inline constexpr OpDesc kActivateWebhookOp{
    "activate_webhook", "($self, id, start_from)",
    "Activates a previously created or paused webhook so it begins (or\n"
    "resumes) delivering events. `start_from` determines where processing\n"
    "resumes: `Latest` begins from the newest available block; other values\n"
    "replay from an earlier point.",
    &kActivateWebhookArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<ActivateWebhookArgs>(p);
      return RequestBuilder(Family::Webhooks, Method::Post)
          .lit("webhooks/").seg("id", a.id).lit("/activate")
          .body(ActivateWebhookParams{a.start_from})
          .done();
    }};

inline constexpr OpDesc kGetEnabledCountOp{
    "get_enabled_count", "($self)",
    "Returns the total number of enabled webhooks currently configured on\n"
    "the account.",
    &kNoArgs, &kWebhookEnabledCountResponse, "WebhookEnabledCountResponse", [](const void*) {
      return RequestBuilder(Family::Webhooks, Method::Get).lit("webhooks/enabled_count").done();
    }};

inline constexpr OpDesc kCreateWebhookFromTemplateOp{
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
      const auto& a = args_as<CreateWebhookFromTemplateArgs>(p);
      // The template identifier is a fixed word of the union, never caller text.
      return RequestBuilder(Family::Webhooks, Method::Post)
          .lit("webhooks/template/").lit(template_id(a.template_args))
          .body(CreateWebhookFromTemplateParams{a.name, a.network, a.notification_email, a.destination_attributes,
                                                a.template_args})
          .done();
    }};

inline constexpr OpDesc kUpdateWebhookTemplateOp{
    "update_webhook_template",
    "($self, webhook_id, template_args, name=None, notification_email=None, destination_attributes=None)",
    "Updates an existing template-backed webhook, modifying its template\n"
    "arguments and optionally its name, notification email, and destination\n"
    "attributes (URL, security token, compression \u2014 `none` or `gzip`).\n"
    "All optional fields support partial updates; a security token is\n"
    "generated automatically if not provided. Templates cover EVM chains,\n"
    "Solana, Bitcoin, XRPL, Hyperliquid, and Stellar.",
    &kUpdateWebhookTemplateArgs, &kWebhook, "Webhook", [](const void* p) {
      const auto& a = args_as<UpdateWebhookTemplateArgs>(p);
      return RequestBuilder(Family::Webhooks, Method::Patch)
          .lit("webhooks/").seg("webhook_id", a.webhook_id).lit("/template/").lit(template_id(a.template_args))
          .body(UpdateWebhookTemplateParams{a.name, a.notification_email, a.destination_attributes, a.template_args})
          .done();
    }};

}  // namespace trv::webhooks
