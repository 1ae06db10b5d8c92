// src/core/kvstore/envelope.h — the `{"data": ...}` envelope some kvstore results arrive in.
#pragma once

#include <array>

#include "record.h"

namespace trv::kvstore {

/// A body whose only member of interest is `data`; the operation's result is that member alone.
template <class T>
struct ApiResponse {
  T data;
};

template <class T>
inline constexpr std::array<MemberDesc, 1> kApiResponseMembers{member<&ApiResponse<T>::data>("data", "data")};
template <class T>
inline constexpr RecordDesc kApiResponse =
    record_desc<ApiResponse<T>>("ApiResponse", ClassKind::Envelope, kApiResponseMembers<T>);
template <class T>
constexpr const RecordDesc* trv_describe(const ApiResponse<T>*) { return &kApiResponse<T>; }

}  // namespace trv::kvstore
