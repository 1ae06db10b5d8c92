// src/core/admin/chains.h — the supported chains and their networks, and the list_chains operation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "record.h"

namespace trv::admin {

struct ChainNetwork {
  std::string slug;
  std::string name;
  std::optional<std::int64_t> chain_id;
};

inline constexpr std::array kChainNetworkMembers{
    member<&ChainNetwork::slug>("slug", "slug", "Network slug (e.g. `mainnet`)."),
    member<&ChainNetwork::name>("name", "name", "Human-readable network name."),
    member<&ChainNetwork::chain_id>("chain_id", "chain_id", "Numeric chain id, when applicable."),
};
inline constexpr RecordDesc kChainNetwork = record_desc<ChainNetwork>(
    "ChainNetwork", ClassKind::Plain, kChainNetworkMembers, "A network within a supported chain.");
constexpr const RecordDesc* trv_describe(const ChainNetwork*) { return &kChainNetwork; }

struct Chain {
  std::string slug;
  std::vector<ChainNetwork> networks;
  std::optional<bool> is_select_chain;
};

inline constexpr std::array kChainMembers{
    member<&Chain::slug>("slug", "slug", "Chain slug (e.g. `ethereum`)."),
    member<&Chain::networks>("networks", "networks", "Networks available on this chain.", Presence::Defaulted),
    member<&Chain::is_select_chain>("is_select_chain", "is_select_chain",
                                    "Whether the chain is shown in selection UIs."),
};
inline constexpr RecordDesc kChain = record_desc<Chain>(
    "Chain", ClassKind::Plain, kChainMembers, "A blockchain supported by Trelvane along with its networks.");
constexpr const RecordDesc* trv_describe(const Chain*) { return &kChain; }

struct ListChainsResponse {
  std::vector<Chain> data;
  std::optional<std::string> error;
};

inline constexpr std::array kListChainsResponseMembers{
    member<&ListChainsResponse::data>("data", "data", "Supported chains and their networks.", Presence::Defaulted),
    member<&ListChainsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kListChainsResponse = record_desc<ListChainsResponse>(
    "ListChainsResponse", ClassKind::Plain, kListChainsResponseMembers, "Response from `list_chains`.");
constexpr const RecordDesc* trv_describe(const ListChainsResponse*) { return &kListChainsResponse; }

inline constexpr OpDesc kListChainsOp{
    "list_chains", "($self)",
    "Returns all chains supported by Trelvane along with their networks.\n"
    "Each entry includes the chain slug and its network slugs and names.",
    &kNoArgs, &kListChainsResponse, "ListChainsResponse",
    [](const void*) { return RequestBuilder(Family::Admin, Method::Get).lit("chains").done(); }};

}  // namespace trv::admin
