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
  std::vector<std::string> wallets;
};

inline constexpr std::array kEvmWalletFilterTemplateMembers{
    member<&EvmWalletFilterTemplate::wallets>("wallets", "wallets", "Wallet addresses to match against."),
};
inline constexpr RecordDesc kEvmWalletFilterTemplate = record_desc<EvmWalletFilterTemplate>(
    "EvmWalletFilterTemplate", ClassKind::WithCtor, kEvmWalletFilterTemplateMembers,
    "Template arguments for an EVM wallet filter: matches activity for a list of\nwallet addresses.", "(wallets)");
constexpr const RecordDesc* trv_describe(const EvmWalletFilterTemplate*) { return &kEvmWalletFilterTemplate; }

struct EvmContractEventsTemplate {
  std::vector<std::string> contracts;
  std::optional<std::vector<std::string>> event_hashes;
};

inline constexpr std::array kEvmContractEventsTemplateMembers{
    member<&EvmContractEventsTemplate::contracts>("contracts", "contracts", "Contract addresses to watch for events."),
    member<&EvmContractEventsTemplate::event_hashes>(
        "event_hashes", "event_hashes", "Optional list of event topic hashes to restrict the filter to specific events."),
};
inline constexpr RecordDesc kEvmContractEventsTemplate = record_desc<EvmContractEventsTemplate>(
    "EvmContractEventsTemplate", ClassKind::WithCtor, kEvmContractEventsTemplateMembers,
    "Template arguments for filtering EVM contract events, optionally scoped to\na specific set of event topic "
    "hashes.",
    "(contracts, event_hashes=None)");
constexpr const RecordDesc* trv_describe(const EvmContractEventsTemplate*) { return &kEvmContractEventsTemplate; }

struct EvmAbiFilterTemplate {
  std::string abi;
  std::vector<std::string> contracts;
};

inline constexpr std::array kEvmAbiFilterTemplateMembers{
    member<&EvmAbiFilterTemplate::abi>("abi", "abi", "JSON-encoded contract ABI used to decode event data."),
    member<&EvmAbiFilterTemplate::contracts>("contracts", "contracts", "Contract addresses to watch for events."),
};
inline constexpr RecordDesc kEvmAbiFilterTemplate = record_desc<EvmAbiFilterTemplate>(
    "EvmAbiFilterTemplate", ClassKind::WithCtor, kEvmAbiFilterTemplateMembers,
    "Template arguments for an EVM ABI filter: decodes and filters events for a\nset of contracts using a provided "
    "ABI.",
    "(abi, contracts)");
constexpr const RecordDesc* trv_describe(const EvmAbiFilterTemplate*) { return &kEvmAbiFilterTemplate; }

struct SolanaWalletFilterTemplate {
  std::vector<std::string> accounts;
};

inline constexpr std::array kSolanaWalletFilterTemplateMembers{
    member<&SolanaWalletFilterTemplate::accounts>("accounts", "accounts", "Solana account addresses to match against."),
};
inline constexpr RecordDesc kSolanaWalletFilterTemplate = record_desc<SolanaWalletFilterTemplate>(
    "SolanaWalletFilterTemplate", ClassKind::WithCtor, kSolanaWalletFilterTemplateMembers,
    "Template arguments for a Solana wallet filter: matches activity for a list\nof Solana account addresses.",
    "(accounts)");
constexpr const RecordDesc* trv_describe(const SolanaWalletFilterTemplate*) { return &kSolanaWalletFilterTemplate; }

struct BitcoinWalletFilterTemplate {
  std::vector<std::string> wallets;
};

inline constexpr std::array kBitcoinWalletFilterTemplateMembers{
    member<&BitcoinWalletFilterTemplate::wallets>("wallets", "wallets", "Bitcoin wallet addresses to match against."),
};
inline constexpr RecordDesc kBitcoinWalletFilterTemplate = record_desc<BitcoinWalletFilterTemplate>(
    "BitcoinWalletFilterTemplate", ClassKind::WithCtor, kBitcoinWalletFilterTemplateMembers,
    "Template arguments for a Bitcoin wallet filter.", "(wallets)");
constexpr const RecordDesc* trv_describe(const BitcoinWalletFilterTemplate*) { return &kBitcoinWalletFilterTemplate; }

struct XrplWalletFilterTemplate {
  std::vector<std::string> wallets;
};

inline constexpr std::array kXrplWalletFilterTemplateMembers{
    member<&XrplWalletFilterTemplate::wallets>("wallets", "wallets", "XRPL wallet addresses to match against."),
};
inline constexpr RecordDesc kXrplWalletFilterTemplate = record_desc<XrplWalletFilterTemplate>(
    "XrplWalletFilterTemplate", ClassKind::WithCtor, kXrplWalletFilterTemplateMembers,
    "Template arguments for an XRPL wallet filter.", "(wallets)");
constexpr const RecordDesc* trv_describe(const XrplWalletFilterTemplate*) { return &kXrplWalletFilterTemplate; }

struct HyperliquidWalletEventsFilterTemplate {
  std::vector<std::string> wallets;
};

inline constexpr std::array kHyperliquidWalletEventsFilterTemplateMembers{
    member<&HyperliquidWalletEventsFilterTemplate::wallets>("wallets", "wallets",
                                                            "Hyperliquid wallet addresses to match against."),
};
inline constexpr RecordDesc kHyperliquidWalletEventsFilterTemplate = record_desc<HyperliquidWalletEventsFilterTemplate>(
    "HyperliquidWalletEventsFilterTemplate", ClassKind::WithCtor, kHyperliquidWalletEventsFilterTemplateMembers,
    "Template arguments for a Hyperliquid wallet-events filter.", "(wallets)");
constexpr const RecordDesc* trv_describe(const HyperliquidWalletEventsFilterTemplate*) {
  return &kHyperliquidWalletEventsFilterTemplate;
}

struct StellarWalletTransactionsFilterTemplate {
  std::vector<std::string> wallets;
};

inline constexpr std::array kStellarWalletTransactionsFilterTemplateMembers{
    member<&StellarWalletTransactionsFilterTemplate::wallets>("wallets", "wallets",
                                                              "Stellar wallet addresses to match against."),
};
inline constexpr RecordDesc kStellarWalletTransactionsFilterTemplate =
    record_desc<StellarWalletTransactionsFilterTemplate>(
        "StellarWalletTransactionsFilterTemplate", ClassKind::WithCtor, kStellarWalletTransactionsFilterTemplateMembers,
        "Template arguments for a Stellar wallet-transactions filter, matching\ntransactions where the given wallets "
        "are the source account.",
        "(wallets)");
constexpr const RecordDesc* trv_describe(const StellarWalletTransactionsFilterTemplate*) {
  return &kStellarWalletTransactionsFilterTemplate;
}

// ==== Argument wrapper records: one template each, the Python classes of the union's variants ====

struct EvmWalletFilterArgs {
  EvmWalletFilterTemplate attributes;
};

inline constexpr std::array kEvmWalletFilterArgsMembers{
    member<&EvmWalletFilterArgs::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kEvmWalletFilterArgs = record_desc<EvmWalletFilterArgs>(
    "EvmWalletFilterArgs", ClassKind::Wrapper, kEvmWalletFilterArgsMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const EvmWalletFilterArgs*) { return &kEvmWalletFilterArgs; }

struct EvmContractEventsArgs {
  EvmContractEventsTemplate attributes;
};

inline constexpr std::array kEvmContractEventsArgsMembers{
    member<&EvmContractEventsArgs::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kEvmContractEventsArgs = record_desc<EvmContractEventsArgs>(
    "EvmContractEventsArgs", ClassKind::Wrapper, kEvmContractEventsArgsMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const EvmContractEventsArgs*) { return &kEvmContractEventsArgs; }

struct EvmAbiFilterArgs {
  EvmAbiFilterTemplate attributes;
};

inline constexpr std::array kEvmAbiFilterArgsMembers{
    member<&EvmAbiFilterArgs::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kEvmAbiFilterArgs = record_desc<EvmAbiFilterArgs>(
    "EvmAbiFilterArgs", ClassKind::Wrapper, kEvmAbiFilterArgsMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const EvmAbiFilterArgs*) { return &kEvmAbiFilterArgs; }

struct SolanaWalletFilterArgs {
  SolanaWalletFilterTemplate attributes;
};

inline constexpr std::array kSolanaWalletFilterArgsMembers{
    member<&SolanaWalletFilterArgs::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kSolanaWalletFilterArgs = record_desc<SolanaWalletFilterArgs>(
    "SolanaWalletFilterArgs", ClassKind::Wrapper, kSolanaWalletFilterArgsMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const SolanaWalletFilterArgs*) { return &kSolanaWalletFilterArgs; }

struct BitcoinWalletFilterArgs {
  BitcoinWalletFilterTemplate attributes;
};

inline constexpr std::array kBitcoinWalletFilterArgsMembers{
    member<&BitcoinWalletFilterArgs::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kBitcoinWalletFilterArgs = record_desc<BitcoinWalletFilterArgs>(
    "BitcoinWalletFilterArgs", ClassKind::Wrapper, kBitcoinWalletFilterArgsMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const BitcoinWalletFilterArgs*) { return &kBitcoinWalletFilterArgs; }

struct XrplWalletFilterArgs {
  XrplWalletFilterTemplate attributes;
};

inline constexpr std::array kXrplWalletFilterArgsMembers{
    member<&XrplWalletFilterArgs::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kXrplWalletFilterArgs = record_desc<XrplWalletFilterArgs>(
    "XrplWalletFilterArgs", ClassKind::Wrapper, kXrplWalletFilterArgsMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const XrplWalletFilterArgs*) { return &kXrplWalletFilterArgs; }

struct HyperliquidWalletEventsFilterArgs {
  HyperliquidWalletEventsFilterTemplate attributes;
};

inline constexpr std::array kHyperliquidWalletEventsFilterArgsMembers{
    member<&HyperliquidWalletEventsFilterArgs::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kHyperliquidWalletEventsFilterArgs = record_desc<HyperliquidWalletEventsFilterArgs>(
    "HyperliquidWalletEventsFilterArgs", ClassKind::Wrapper, kHyperliquidWalletEventsFilterArgsMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const HyperliquidWalletEventsFilterArgs*) {
  return &kHyperliquidWalletEventsFilterArgs;
}

struct StellarWalletTransactionsFilterArgs {
  StellarWalletTransactionsFilterTemplate attributes;
};

inline constexpr std::array kStellarWalletTransactionsFilterArgsMembers{
    member<&StellarWalletTransactionsFilterArgs::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kStellarWalletTransactionsFilterArgs = record_desc<StellarWalletTransactionsFilterArgs>(
    "StellarWalletTransactionsFilterArgs", ClassKind::Wrapper, kStellarWalletTransactionsFilterArgsMembers, {},
    "(attrs)");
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
inline constexpr UnionDesc kTemplateArgs = union_desc<TemplateArgs::variant>(
    "TemplateArgs", "templateId", "templateArgs", kTemplateArgsVariants, "template_args");
constexpr const UnionDesc* trv_union(const TemplateArgs*) { return &kTemplateArgs; }

/// The template identifier of `t`: the last path segment of the template operations.
inline std::string_view template_id(const TemplateArgs& t) { return kTemplateArgsVariants[t.index()].tag; }

}  // namespace trv::webhooks
