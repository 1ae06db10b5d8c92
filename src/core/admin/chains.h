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
  // Optional, while slug and name are plain strings.
  std::optional<std::int64_t> chain_id;
};

extern const RecordDesc kChainNetwork;
constexpr const RecordDesc* trv_describe(const ChainNetwork*) { return &kChainNetwork; }

struct Chain {
  std::string slug;
  std::vector<ChainNetwork> networks;
  // optional<bool> keeps three states, so an absent flag stays distinct from false.
  std::optional<bool> is_select_chain;
};

extern const RecordDesc kChain;
constexpr const RecordDesc* trv_describe(const Chain*) { return &kChain; }

struct ListChainsResponse {
  // A plain vector rather than an optional wrapper record as in the billing responses, so the
  // struct cannot tell an empty list from a missing payload.
  std::vector<Chain> data;
  std::optional<std::string> error;
};

extern const RecordDesc kListChainsResponse;
constexpr const RecordDesc* trv_describe(const ListChainsResponse*) { return &kListChainsResponse; }

extern const OpDesc kListChainsOp;

}  // namespace trv::admin
