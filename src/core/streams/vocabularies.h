// src/core/streams/vocabularies.h — the closed word lists of a stream's request bodies.
//
// Each enumeration travels as its word; a caller's text is read into a member by the JSON word reader, whose
// failure lists the words in the order declared here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "record.h"

namespace trv::streams {

enum class StreamDataset : std::uint8_t {
  Block,
  BlockWithReceipts,
  Transactions,
  Logs,
  Receipts,
  TraceBlocks,
  DebugTraces,
  BlockWithReceiptsDebugTrace,
  BlockWithReceiptsTraceBlock,
  BlobSidecars,
  ProgramsWithLogs,
  Ledger,
  Events,
  Orders,
  Trades,
  BookUpdates,
  Twap,
  WriterActions,
};
inline constexpr std::array<std::string_view, 18> kStreamDatasetWords{
    "block",         "block_with_receipts", "transactions",
    "logs",          "receipts",            "trace_blocks",
    "debug_traces",  "block_with_receipts_debug_trace", "block_with_receipts_trace_block",
    "blob_sidecars", "programs_with_logs",  "ledger",
    "events",        "orders",              "trades",
    "book_updates",  "twap",                "writer_actions",
};
inline constexpr WordsDesc kStreamDataset{"StreamDataset", kStreamDatasetWords};
constexpr const WordsDesc* trv_words(const StreamDataset*) { return &kStreamDataset; }

enum class StreamRegion : std::uint8_t { UsaEast, EuropeCentral, AsiaEast };
inline constexpr std::array<std::string_view, 3> kStreamRegionWords{"usa_east", "europe_central", "asia_east"};
inline constexpr WordsDesc kStreamRegion{"StreamRegion", kStreamRegionWords};
constexpr const WordsDesc* trv_words(const StreamRegion*) { return &kStreamRegion; }

enum class FilterLanguage : std::uint8_t { Javascript, Go, Wasm };
inline constexpr std::array<std::string_view, 3> kFilterLanguageWords{"javascript", "go", "wasm"};
inline constexpr WordsDesc kFilterLanguage{"FilterLanguage", kFilterLanguageWords};
constexpr const WordsDesc* trv_words(const FilterLanguage*) { return &kFilterLanguage; }

/// Where delivered batches carry the stream's metadata; `None` is a word like the others, not an absence.
enum class StreamMetadataLocation : std::uint8_t { Body, Header, None };
inline constexpr std::array<std::string_view, 3> kStreamMetadataLocationWords{"body", "header", "none"};
inline constexpr WordsDesc kStreamMetadataLocation{"StreamMetadataLocation", kStreamMetadataLocationWords};
constexpr const WordsDesc* trv_words(const StreamMetadataLocation*) { return &kStreamMetadataLocation; }

enum class ProductType : std::uint8_t { Stream, Webhook };
inline constexpr std::array<std::string_view, 2> kProductTypeWords{"stream", "webhook"};
inline constexpr WordsDesc kProductType{"ProductType", kProductTypeWords};
constexpr const WordsDesc* trv_words(const ProductType*) { return &kProductType; }

enum class StreamStatus : std::uint8_t { Active, Paused, Terminated, Completed, Blocked };
inline constexpr std::array<std::string_view, 5> kStreamStatusWords{"active", "paused", "terminated", "completed",
                                                                    "blocked"};
inline constexpr WordsDesc kStreamStatus{"StreamStatus", kStreamStatusWords};
constexpr const WordsDesc* trv_words(const StreamStatus*) { return &kStreamStatus; }

}  // namespace trv::streams
