// src/core/webhooks/client.h — the webhooks client and its record classes in registration order (client.cc defines
// the descriptions of every webhooks header).
#pragma once

#include <array>
#include <cstddef>

#include "operation.h"
#include "record.h"
#include "webhooks/operations.h"
#include "webhooks/templates.h"
#include "webhooks/webhook.h"

namespace trv::webhooks {

/// The client: its name and its operations in method-table order.
extern const ClientDesc kWebhooksClient;
/// The number of its operations (the Python binding makes one entry point per operation).
inline constexpr std::size_t kWebhooksOpCount = 10;

/// The record classes registered after the client, in module registration order (the number is the class's
/// position in the module's registration list).
inline constexpr std::array kWebhooksClasses{
    static_cast<const RecordDesc*>(&kEvmWalletFilterArgs),  // 161
    &kEvmContractEventsArgs,                    // 162
    &kEvmAbiFilterArgs,                         // 163
    &kSolanaWalletFilterArgs,                   // 164
    &kBitcoinWalletFilterArgs,                  // 165
    &kXrplWalletFilterArgs,                     // 166
    &kHyperliquidWalletEventsFilterArgs,        // 167
    &kStellarWalletTransactionsFilterArgs,      // 168
    &kWebhookDestinationAttributes,             // 169
    &kWebhook,                                  // 170
    &kListWebhooksResponse,                     // 171
    &kWebhookPageInfo,                          // 172
    &kWebhookEnabledCountResponse,              // 173
    &kGetWebhooksParams,                        // 174
    &kUpdateWebhookParams,                      // 175
    &kEvmWalletFilterTemplate,                  // 176
    &kEvmContractEventsTemplate,                // 177
    &kEvmAbiFilterTemplate,                     // 178
    &kSolanaWalletFilterTemplate,               // 179
    &kBitcoinWalletFilterTemplate,              // 180
    &kXrplWalletFilterTemplate,                 // 181
    &kHyperliquidWalletEventsFilterTemplate,    // 182
    &kStellarWalletTransactionsFilterTemplate,  // 183
};

}  // namespace trv::webhooks
