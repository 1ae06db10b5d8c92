// src/core/webhooks/templates.h — the eight webhook filter templates, the argument wrapper records Python names
// them by, and the tagged union `TemplateArgs` that carries one template into a request body.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "record.h"

namespace trv::webhooks {

// ==== Template records ====

struct EvmWalletFilterTemplate {
  // The list goes into the body unchanged through the union.
  std::vector<std::string> wallets;
};

// Defined in client.cc, which holds the member list for it.
extern const RecordDesc kEvmWalletFilterTemplate;
// The pointer only selects this overload by type and is never read. The result is the
// description's address, available at compile time.
constexpr const RecordDesc* trv_describe(const EvmWalletFilterTemplate*) { return &kEvmWalletFilterTemplate; }

struct EvmContractEventsTemplate {
  std::vector<std::string> contracts;
  // Optional, so the filter is scoped to specific topic hashes only when given. The signature text
  // gives it the default None.
  std::optional<std::vector<std::string>> event_hashes;
};

extern const RecordDesc kEvmContractEventsTemplate;
constexpr const RecordDesc* trv_describe(const EvmContractEventsTemplate*) { return &kEvmContractEventsTemplate; }

struct EvmAbiFilterTemplate {
  // The ABI is carried as one JSON-encoded string, not as parsed structure.
  std::string abi;
  std::vector<std::string> contracts;
};

extern const RecordDesc kEvmAbiFilterTemplate;
constexpr const RecordDesc* trv_describe(const EvmAbiFilterTemplate*) { return &kEvmAbiFilterTemplate; }

struct SolanaWalletFilterTemplate {
  // Named accounts rather than wallets, unlike the other single-list templates.
  std::vector<std::string> accounts;
};

extern const RecordDesc kSolanaWalletFilterTemplate;
constexpr const RecordDesc* trv_describe(const SolanaWalletFilterTemplate*) { return &kSolanaWalletFilterTemplate; }

struct BitcoinWalletFilterTemplate {
  std::vector<std::string> wallets;
};

extern const RecordDesc kBitcoinWalletFilterTemplate;
constexpr const RecordDesc* trv_describe(const BitcoinWalletFilterTemplate*) { return &kBitcoinWalletFilterTemplate; }

struct XrplWalletFilterTemplate {
  std::vector<std::string> wallets;
};

extern const RecordDesc kXrplWalletFilterTemplate;
constexpr const RecordDesc* trv_describe(const XrplWalletFilterTemplate*) { return &kXrplWalletFilterTemplate; }

struct HyperliquidWalletEventsFilterTemplate {
  std::vector<std::string> wallets;
};

extern const RecordDesc kHyperliquidWalletEventsFilterTemplate;
constexpr const RecordDesc* trv_describe(const HyperliquidWalletEventsFilterTemplate*) {
  return &kHyperliquidWalletEventsFilterTemplate;
}

// The only template whose tag in kTemplateArgsVariants adds SourceAccount, as its doc describes.
struct StellarWalletTransactionsFilterTemplate {
  std::vector<std::string> wallets;
};

extern const RecordDesc kStellarWalletTransactionsFilterTemplate;
constexpr const RecordDesc* trv_describe(const StellarWalletTransactionsFilterTemplate*) {
  return &kStellarWalletTransactionsFilterTemplate;
}

// ==== Argument wrapper records: one template each, the Python classes of the union's variants ====

struct EvmWalletFilterArgs {
  // Each wrapper holds exactly one template. kTemplateArgsVariants pairs the wrapper's description
  // with its template's, and the wrapper classes are what the union's type stub names.
  EvmWalletFilterTemplate attributes;
};

extern const RecordDesc kEvmWalletFilterArgs;
constexpr const RecordDesc* trv_describe(const EvmWalletFilterArgs*) { return &kEvmWalletFilterArgs; }

struct EvmContractEventsArgs {
  EvmContractEventsTemplate attributes;
};

extern const RecordDesc kEvmContractEventsArgs;
constexpr const RecordDesc* trv_describe(const EvmContractEventsArgs*) { return &kEvmContractEventsArgs; }

struct EvmAbiFilterArgs {
  EvmAbiFilterTemplate attributes;
};

extern const RecordDesc kEvmAbiFilterArgs;
constexpr const RecordDesc* trv_describe(const EvmAbiFilterArgs*) { return &kEvmAbiFilterArgs; }

struct SolanaWalletFilterArgs {
  SolanaWalletFilterTemplate attributes;
};

extern const RecordDesc kSolanaWalletFilterArgs;
constexpr const RecordDesc* trv_describe(const SolanaWalletFilterArgs*) { return &kSolanaWalletFilterArgs; }

struct BitcoinWalletFilterArgs {
  BitcoinWalletFilterTemplate attributes;
};

extern const RecordDesc kBitcoinWalletFilterArgs;
constexpr const RecordDesc* trv_describe(const BitcoinWalletFilterArgs*) { return &kBitcoinWalletFilterArgs; }

struct XrplWalletFilterArgs {
  XrplWalletFilterTemplate attributes;
};

extern const RecordDesc kXrplWalletFilterArgs;
constexpr const RecordDesc* trv_describe(const XrplWalletFilterArgs*) { return &kXrplWalletFilterArgs; }

struct HyperliquidWalletEventsFilterArgs {
  // Like each wrapper, its only field is the template it wraps, under the name attributes.
  HyperliquidWalletEventsFilterTemplate attributes;
};

extern const RecordDesc kHyperliquidWalletEventsFilterArgs;
constexpr const RecordDesc* trv_describe(const HyperliquidWalletEventsFilterArgs*) {
  return &kHyperliquidWalletEventsFilterArgs;
}

struct StellarWalletTransactionsFilterArgs {
  StellarWalletTransactionsFilterTemplate attributes;
};

extern const RecordDesc kStellarWalletTransactionsFilterArgs;
constexpr const RecordDesc* trv_describe(const StellarWalletTransactionsFilterArgs*) {
  return &kStellarWalletTransactionsFilterArgs;
}

// ==== The union ====

/// The template of a template-backed webhook: exactly one of the eight, tagged by its template identifier.
struct TemplateArgs
    : std::variant<EvmWalletFilterTemplate, EvmContractEventsTemplate, EvmAbiFilterTemplate, SolanaWalletFilterTemplate,
                   BitcoinWalletFilterTemplate, XrplWalletFilterTemplate, HyperliquidWalletEventsFilterTemplate,
                   StellarWalletTransactionsFilterTemplate> {
  using variant::variant;
};

// Entry i describes alternative i of TemplateArgs, because template_id reads the tag through
// t.index(); the table order must follow the variant's type list. For example, a
// BitcoinWalletFilterTemplate has index 4 and tag bitcoinWalletFilter. Each entry pairs a template
// record with its wrapper record.
inline constexpr std::array kTemplateArgsVariants{
    UnionVariant{"evmWalletFilter", &kEvmWalletFilterTemplate, &kEvmWalletFilterArgs},
    UnionVariant{"evmContractEvents", &kEvmContractEventsTemplate, &kEvmContractEventsArgs},
    UnionVariant{"evmAbiFilter", &kEvmAbiFilterTemplate, &kEvmAbiFilterArgs},
    UnionVariant{"solanaWalletFilter", &kSolanaWalletFilterTemplate, &kSolanaWalletFilterArgs},
    UnionVariant{"bitcoinWalletFilter", &kBitcoinWalletFilterTemplate, &kBitcoinWalletFilterArgs},
    UnionVariant{"xrplWalletFilter", &kXrplWalletFilterTemplate, &kXrplWalletFilterArgs},
    UnionVariant{"hyperliquidWalletEventsFilter", &kHyperliquidWalletEventsFilterTemplate,
                 &kHyperliquidWalletEventsFilterArgs},
    UnionVariant{"stellarWalletTransactionsSourceAccountFilter", &kStellarWalletTransactionsFilterTemplate,
                 &kStellarWalletTransactionsFilterArgs},
};
// Defined in client.cc from the table above.
extern const UnionDesc kTemplateArgs;
// Union counterpart of trv_describe: chosen by overload on a TemplateArgs pointer, which is never
// read.
constexpr const UnionDesc* trv_union(const TemplateArgs*) { return &kTemplateArgs; }

/// The template identifier of `t`: the last path segment of the template operations.
inline std::string_view template_id(const TemplateArgs& t) { return kTemplateArgsVariants[t.index()].tag; }

}  // namespace trv::webhooks
