// src/core/webhooks/webhook.h — the webhook records: what the service sends back (one webhook, a page, the
// enabled count) and the request records and bodies the webhooks client sends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record.h"
#include "webhooks/templates.h"

namespace trv::webhooks {

// ==== Destination ====

struct WebhookDestinationAttributes {
  // Only the URL is required; the security token and the compression setting may each be left
  // unset.
  std::string url;
  std::optional<std::string> security_token;
  std::optional<std::string> compression;
};

// Each record type gets a trv_describe overload chosen by the static type of its pointer argument.
// A null pointer of that type is enough to find the descriptor, because the pointer itself is
// never read.
extern const RecordDesc kWebhookDestinationAttributes;
constexpr const RecordDesc* trv_describe(const WebhookDestinationAttributes*) {
  return &kWebhookDestinationAttributes;
}

// ==== Replies ====

struct Webhook {
  std::string id;
  std::string name;
  std::string status;
  std::string network;
  std::string created_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> template_id;
  std::optional<std::string> notification_email;
  std::optional<JsonText> destination_attributes;  // compact JSON text of whatever the service sent
};

extern const RecordDesc kWebhook;
constexpr const RecordDesc* trv_describe(const Webhook*) { return &kWebhook; }

struct WebhookPageInfo {
  // All three counts start at zero, so a page whose info was never filled in reads as empty.
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  std::int64_t total = 0;
};

extern const RecordDesc kWebhookPageInfo;
constexpr const RecordDesc* trv_describe(const WebhookPageInfo*) { return &kWebhookPageInfo; }

struct ListWebhooksResponse {
  // The webhooks of one page, in the order the service sent them.
  std::vector<Webhook> data;
  WebhookPageInfo page_info;
};

extern const RecordDesc kListWebhooksResponse;
constexpr const RecordDesc* trv_describe(const ListWebhooksResponse*) { return &kListWebhooksResponse; }

struct WebhookEnabledCountResponse {
  // The number of enabled webhooks as the service reports it, zero until it is filled in.
  std::int64_t total = 0;
};

extern const RecordDesc kWebhookEnabledCountResponse;
constexpr const RecordDesc* trv_describe(const WebhookEnabledCountResponse*) {
  return &kWebhookEnabledCountResponse;
}

// ==== Request records ====

struct GetWebhooksParams {
  // Both paging values are optional, so either or both can be left unset.
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
};

extern const RecordDesc kGetWebhooksParams;
constexpr const RecordDesc* trv_describe(const GetWebhooksParams*) { return &kGetWebhooksParams; }

struct UpdateWebhookParams {
  std::optional<std::string> name;
  std::optional<std::string> notification_email;
  // The whole destination is optional here. When it is given, its URL is required, as in
  // WebhookDestinationAttributes.
  std::optional<WebhookDestinationAttributes> destination_attributes;
};

extern const RecordDesc kUpdateWebhookParams;
constexpr const RecordDesc* trv_describe(const UpdateWebhookParams*) { return &kUpdateWebhookParams; }

/// Where an activated webhook starts delivering from.
enum class WebhookStartFrom : std::uint8_t { Last, Latest };

// The words are listed in the same order as the enumerators, Last then Latest.
inline constexpr std::array<std::string_view, 2> kWebhookStartFromWords{"last", "latest"};
inline constexpr WordsDesc kWebhookStartFrom{"WebhookStartFrom", kWebhookStartFromWords};
// This works like trv_describe but for word-valued enums: the overload is picked by pointer type
// and returns the enum's word table.
constexpr const WordsDesc* trv_words(const WebhookStartFrom*) { return &kWebhookStartFrom; }

struct ActivateWebhookParams {
  // A default-built request starts from Last, the "last" word.
  WebhookStartFrom start_from = WebhookStartFrom::Last;
};

extern const RecordDesc kActivateWebhookParams;
constexpr const RecordDesc* trv_describe(const ActivateWebhookParams*) { return &kActivateWebhookParams; }

/// Body of create_webhook_from_template; the template goes last, as "templateId" and "templateArgs".
struct CreateWebhookFromTemplateParams {
  // Name and network are required. The notification email is optional.
  std::string name;
  std::string network;
  std::optional<std::string> notification_email;
  // Unlike the update bodies, creation requires a full destination, including its URL.
  WebhookDestinationAttributes destination_attributes;
  TemplateArgs template_args;
};

extern const RecordDesc kCreateWebhookFromTemplateParams;
constexpr const RecordDesc* trv_describe(const CreateWebhookFromTemplateParams*) {
  return &kCreateWebhookFromTemplateParams;
}

/// Body of update_webhook_template; the template goes last, as "templateId" and "templateArgs".
struct UpdateWebhookTemplateParams {
  // Every field except the template is optional, so an update can change the template alone.
  std::optional<std::string> name;
  std::optional<std::string> notification_email;
  std::optional<WebhookDestinationAttributes> destination_attributes;
  TemplateArgs template_args;
};

extern const RecordDesc kUpdateWebhookTemplateParams;
constexpr const RecordDesc* trv_describe(const UpdateWebhookTemplateParams*) { return &kUpdateWebhookTemplateParams; }

}  // namespace trv::webhooks
