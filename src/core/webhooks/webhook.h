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
  std::string url;
  std::optional<std::string> security_token;
  std::optional<std::string> compression;
};

inline constexpr std::array kWebhookDestinationAttributesMembers{
    member<&WebhookDestinationAttributes::url>("url", "url", "Target URL that receives webhook payloads."),
    member<&WebhookDestinationAttributes::security_token>(
        "security_token", "security_token",
        "Optional token sent with each payload so the receiver can verify authenticity; generated automatically "
        "when omitted."),
    member<&WebhookDestinationAttributes::compression>("compression", "compression",
                                                       "Optional payload compression (`gzip` or `none`)."),
};
inline constexpr RecordDesc kWebhookDestinationAttributes = record_desc<WebhookDestinationAttributes>(
    "WebhookDestinationAttributes", ClassKind::WithCtor, kWebhookDestinationAttributesMembers,
    "Destination configuration for a webhook.", "(url, security_token=None, compression=None)");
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

// updated_at and destination_attributes are defaulted: a reply in array form may end before either.
inline constexpr std::array kWebhookMembers{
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
inline constexpr RecordDesc kWebhook = record_desc<Webhook>("Webhook", ClassKind::Plain, kWebhookMembers,
                                                            "A webhook's full configuration and current state.");
constexpr const RecordDesc* trv_describe(const Webhook*) { return &kWebhook; }

struct WebhookPageInfo {
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  std::int64_t total = 0;
};

inline constexpr std::array kWebhookPageInfoMembers{
    member<&WebhookPageInfo::limit>("limit", "limit", "Page size used for this response."),
    member<&WebhookPageInfo::offset>("offset", "offset", "Starting index of this page within the full result set."),
    member<&WebhookPageInfo::total>("total", "total", "Total number of webhooks matching the query across all pages."),
};
inline constexpr RecordDesc kWebhookPageInfo =
    record_desc<WebhookPageInfo>("WebhookPageInfo", ClassKind::Plain, kWebhookPageInfoMembers,
                                 "Pagination metadata returned alongside a paginated webhooks list.");
constexpr const RecordDesc* trv_describe(const WebhookPageInfo*) { return &kWebhookPageInfo; }

struct ListWebhooksResponse {
  std::vector<Webhook> data;
  WebhookPageInfo page_info;
};

inline constexpr std::array kListWebhooksResponseMembers{
    member<&ListWebhooksResponse::data>("data", "data", "Webhooks on the current page."),
    member<&ListWebhooksResponse::page_info>("page_info", "pageInfo", "Pagination metadata for the response."),
};
inline constexpr RecordDesc kListWebhooksResponse = record_desc<ListWebhooksResponse>(
    "ListWebhooksResponse", ClassKind::Plain, kListWebhooksResponseMembers, "Response from `list_webhooks`.");
constexpr const RecordDesc* trv_describe(const ListWebhooksResponse*) { return &kListWebhooksResponse; }

struct WebhookEnabledCountResponse {
  std::int64_t total = 0;
};

inline constexpr std::array kWebhookEnabledCountResponseMembers{
    member<&WebhookEnabledCountResponse::total>("total", "total", "Total count of enabled webhooks on the account."),
};
inline constexpr RecordDesc kWebhookEnabledCountResponse =
    record_desc<WebhookEnabledCountResponse>("WebhookEnabledCountResponse", ClassKind::Plain,
                                             kWebhookEnabledCountResponseMembers,
                                             "Response from `get_enabled_count` for webhooks.");
constexpr const RecordDesc* trv_describe(const WebhookEnabledCountResponse*) {
  return &kWebhookEnabledCountResponse;
}

// ==== Request records ====

struct GetWebhooksParams {
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
};

inline constexpr std::array kGetWebhooksParamsMembers{
    member<&GetWebhooksParams::limit>("limit", "limit", "Maximum number of webhooks returned."),
    member<&GetWebhooksParams::offset>("offset", "offset", "Starting index into the result set."),
};
inline constexpr RecordDesc kGetWebhooksParams =
    record_desc<GetWebhooksParams>("GetWebhooksParams", ClassKind::WithCtor, kGetWebhooksParamsMembers,
                                   "Parameters for `list_webhooks`.", "(limit=None, offset=None)");
constexpr const RecordDesc* trv_describe(const GetWebhooksParams*) { return &kGetWebhooksParams; }

struct UpdateWebhookParams {
  std::optional<std::string> name;
  std::optional<std::string> notification_email;
  std::optional<WebhookDestinationAttributes> destination_attributes;
};

inline constexpr std::array kUpdateWebhookParamsMembers{
    member<&UpdateWebhookParams::name>("name", "name", "New human-readable name."),
    member<&UpdateWebhookParams::notification_email>("notification_email", "notification_email",
                                                     "New notification email."),
    member<&UpdateWebhookParams::destination_attributes>("destination_attributes", "destination_attributes",
                                                         "New destination configuration."),
};
inline constexpr RecordDesc kUpdateWebhookParams = record_desc<UpdateWebhookParams>(
    "UpdateWebhookParams", ClassKind::WithCtor, kUpdateWebhookParamsMembers,
    "Parameters for `update_webhook`. All fields are optional; only set fields\nare modified.",
    "(name=None, notification_email=None, destination_attributes=None)");
constexpr const RecordDesc* trv_describe(const UpdateWebhookParams*) { return &kUpdateWebhookParams; }

/// Where an activated webhook starts delivering from.
enum class WebhookStartFrom : std::uint8_t { Last, Latest };

inline constexpr std::array<std::string_view, 2> kWebhookStartFromWords{"last", "latest"};
inline constexpr WordsDesc kWebhookStartFrom{"WebhookStartFrom", kWebhookStartFromWords};
constexpr const WordsDesc* trv_words(const WebhookStartFrom*) { return &kWebhookStartFrom; }

struct ActivateWebhookParams {
  WebhookStartFrom start_from = WebhookStartFrom::Last;
};

inline constexpr std::array kActivateWebhookParamsMembers{
    member<&ActivateWebhookParams::start_from>("start_from", "startFrom"),
};
inline constexpr RecordDesc kActivateWebhookParams = record_desc<ActivateWebhookParams>(
    "ActivateWebhookParams", ClassKind::Hidden, kActivateWebhookParamsMembers);
constexpr const RecordDesc* trv_describe(const ActivateWebhookParams*) { return &kActivateWebhookParams; }

/// Body of create_webhook_from_template; the template goes last, as "templateId" and "templateArgs".
struct CreateWebhookFromTemplateParams {
  std::string name;
  std::string network;
  std::optional<std::string> notification_email;
  WebhookDestinationAttributes destination_attributes;
  TemplateArgs template_args;
};

inline constexpr std::array kCreateWebhookFromTemplateParamsMembers{
    member<&CreateWebhookFromTemplateParams::name>("name", "name"),
    member<&CreateWebhookFromTemplateParams::network>("network", "network"),
    member<&CreateWebhookFromTemplateParams::notification_email>("notification_email", "notification_email"),
    member<&CreateWebhookFromTemplateParams::destination_attributes>("destination_attributes",
                                                                     "destination_attributes"),
    member<&CreateWebhookFromTemplateParams::template_args>("template_args", "templateArgs"),
};
inline constexpr RecordDesc kCreateWebhookFromTemplateParams = record_desc<CreateWebhookFromTemplateParams>(
    "CreateWebhookFromTemplateParams", ClassKind::Hidden, kCreateWebhookFromTemplateParamsMembers);
constexpr const RecordDesc* trv_describe(const CreateWebhookFromTemplateParams*) {
  return &kCreateWebhookFromTemplateParams;
}

/// Body of update_webhook_template; the template goes last, as "templateId" and "templateArgs".
struct UpdateWebhookTemplateParams {
  std::optional<std::string> name;
  std::optional<std::string> notification_email;
  std::optional<WebhookDestinationAttributes> destination_attributes;
  TemplateArgs template_args;
};

inline constexpr std::array kUpdateWebhookTemplateParamsMembers{
    member<&UpdateWebhookTemplateParams::name>("name", "name"),
    member<&UpdateWebhookTemplateParams::notification_email>("notification_email", "notification_email"),
    member<&UpdateWebhookTemplateParams::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&UpdateWebhookTemplateParams::template_args>("template_args", "templateArgs"),
};
inline constexpr RecordDesc kUpdateWebhookTemplateParams = record_desc<UpdateWebhookTemplateParams>(
    "UpdateWebhookTemplateParams", ClassKind::Hidden, kUpdateWebhookTemplateParamsMembers);
constexpr const RecordDesc* trv_describe(const UpdateWebhookTemplateParams*) { return &kUpdateWebhookTemplateParams; }

}  // namespace trv::webhooks
