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

// Arguments for each operation that needs only the id: get, delete and pause.
struct WebhookIdArgs {
  // Filled into the request path through seg under the name id, never into a body.
  std::string id;
};

extern const RecordDesc kWebhookIdArgs;
// The pointer parameter only selects this overload by type and is never read. kWebhookIdArgs is
// defined in client.cc.
constexpr const RecordDesc* trv_describe(const WebhookIdArgs*) { return &kWebhookIdArgs; }

struct UpdateWebhookArgs {
  std::string id;
  // The three optionals correspond to the None defaults in update_webhook's signature text.
  std::optional<std::string> name;
  std::optional<std::string> notification_email;
  std::optional<WebhookDestinationAttributes> destination_attributes;
};

extern const RecordDesc kUpdateWebhookArgs;
constexpr const RecordDesc* trv_describe(const UpdateWebhookArgs*) { return &kUpdateWebhookArgs; }

struct ActivateWebhookArgs {
  std::string id;
  // When a caller leaves start_from unset, it stays WebhookStartFrom::Last.
  WebhookStartFrom start_from = WebhookStartFrom::Last;
};

extern const RecordDesc kActivateWebhookArgs;
constexpr const RecordDesc* trv_describe(const ActivateWebhookArgs*) { return &kActivateWebhookArgs; }

struct CreateWebhookFromTemplateArgs {
  std::string name;
  std::string network;
  WebhookDestinationAttributes destination_attributes;
  // The active alternative picks the path word through template_id, so it decides the endpoint as
  // well as the body content.
  TemplateArgs template_args;
  std::optional<std::string> notification_email;
};

extern const RecordDesc kCreateWebhookFromTemplateArgs;
constexpr const RecordDesc* trv_describe(const CreateWebhookFromTemplateArgs*) {
  return &kCreateWebhookFromTemplateArgs;
}

struct UpdateWebhookTemplateArgs {
  // Named webhook_id, not id. The builder passes this same name to seg.
  std::string webhook_id;
  TemplateArgs template_args;
  std::optional<std::string> name;
  std::optional<std::string> notification_email;
  std::optional<WebhookDestinationAttributes> destination_attributes;
};

extern const RecordDesc kUpdateWebhookTemplateArgs;
constexpr const RecordDesc* trv_describe(const UpdateWebhookTemplateArgs*) { return &kUpdateWebhookTemplateArgs; }

// ==== Operations ====

extern const OpDesc kListWebhooksOp;
// Each is defined in client.cc and listed there in kWebhooksOps.
extern const OpDesc kDeleteAllWebhooksOp;
extern const OpDesc kGetWebhookOp;
extern const OpDesc kUpdateWebhookOp;
extern const OpDesc kDeleteWebhookOp;
extern const OpDesc kPauseWebhookOp;
extern const OpDesc kActivateWebhookOp;
extern const OpDesc kGetEnabledCountOp;
extern const OpDesc kCreateWebhookFromTemplateOp;
extern const OpDesc kUpdateWebhookTemplateOp;

}  // namespace trv::webhooks
