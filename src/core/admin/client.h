// src/core/admin/client.h — the admin client and the admin record classes in registration order (client.cc defines
// the descriptions of every admin header).
#pragma once

#include <array>
#include <cstddef>

#include "admin/billing.h"
#include "admin/bulk.h"
#include "admin/chains.h"
#include "admin/endpoint_security.h"
#include "admin/endpoint_metrics.h"
#include "admin/endpoints.h"
#include "admin/logs.h"
#include "admin/multichain.h"
#include "admin/rate_limits.h"
#include "admin/request_filters.h"
#include "admin/security_options.h"
#include "admin/tags.h"
#include "admin/teams.h"
#include "admin/usage.h"
#include "operation.h"
#include "record.h"

namespace trv::admin {

/// The client: its name and its operations in method-table order.
extern const ClientDesc kAdminClient;
/// The number of its operations (the Python binding makes one entry point per operation).
inline constexpr std::size_t kAdminOpCount = 60;

/// The admin record classes defined here, in module registration order (the number is the class's position in
/// the module's registration list).
inline constexpr std::array kAdminClasses{
    static_cast<const RecordDesc*>(&kGetEndpointsRequest),  // 3
    &kGetEndpointsResponse,                  // 4
    &kEndpoint,                              // 5
    &kEndpointTag,                           // 6
    &kCreateEndpointRequest,                 // 7
    &kCreateEndpointResponse,                // 8
    &kSingleEndpoint,                        // 9
    &kEndpointRateLimits,                    // 10
    &kEndpointSecurity,                      // 11
    &kEndpointSecurityOptions,               // 12
    &kEndpointIpCustomHeaderOption,          // 13
    &kEndpointToken,                         // 14
    &kEndpointJwt,                           // 15
    &kEndpointReferrer,                      // 16
    &kEndpointDomainMask,                    // 17
    &kEndpointIp,                            // 18
    &kEndpointRequestFilter,                 // 19
    &kShowEndpointResponse,                  // 20
    &kUpdateEndpointRequest,                 // 21
    &kUpdateEndpointStatusRequest,           // 22
    &kUpdateEndpointStatusResponse,          // 23
    &kCreateTagRequest,                      // 24
    &kGetUsageRequest,                       // 25
    &kUsageData,                             // 26
    &kGetUsageResponse,                      // 27
    &kEndpointUsage,                         // 28
    &kMethodUsage,                           // 29
    &kChainUsage,                            // 30
    &kUsageByEndpointData,                   // 31
    &kGetUsageByEndpointResponse,            // 32
    &kUsageByMethodData,                     // 33
    &kGetUsageByMethodResponse,              // 34
    &kUsageByChainData,                      // 35
    &kGetUsageByChainResponse,               // 36
    &kGetEndpointLogsRequest,                // 37
    &kLogDetails,                            // 38
    &kEndpointLog,                           // 39
    &kGetEndpointLogsResponse,               // 40
    &kGetLogDetailsResponse,                 // 41
    &kSecurityOption,                        // 42
    &kGetSecurityOptionsResponse,            // 43
    &kSecurityOptionsUpdate,                 // 44
    &kUpdateSecurityOptionsRequest,          // 45
    &kUpdateSecurityOptionsResponse,         // 46
    &kCreateReferrerRequest,                 // 47
    &kCreateIpRequest,                       // 48
    &kCreateDomainMaskRequest,               // 49
    &kCreateJwtRequest,                      // 50
    &kCreateRequestFilterRequest,            // 51
    &kCreateRequestFilterData,               // 52
    &kCreateRequestFilterResponse,           // 53
    &kUpdateRequestFilterRequest,            // 54
    &kCreateOrUpdateIpCustomHeaderRequest,   // 55
    &kIpCustomHeaderData,                    // 56
    &kCreateOrUpdateIpCustomHeaderResponse,  // 57
    &kDeleteBoolResponse,                    // 58
    &kMethodRateLimiter,                     // 59
    &kGetMethodRateLimitsData,               // 60
    &kGetMethodRateLimitsResponse,           // 61
    &kCreateMethodRateLimitRequest,          // 62
    &kCreateMethodRateLimitResponse,         // 63
    &kUpdateMethodRateLimitRequest,          // 64
    &kUpdateMethodRateLimitResponse,         // 65
    &kRateLimitSettings,                     // 66
    &kUpdateRateLimitsRequest,               // 67
    &kGetEndpointMetricsRequest,             // 68
    &kGetAccountMetricsRequest,              // 69
    &kEndpointMetric,                        // 70
    &kGetEndpointMetricsResponse,            // 71
    &kGetAccountMetricsResponse,             // 72
    &kChainNetwork,                          // 73
    &kChain,                                 // 74
    &kListChainsResponse,                    // 75
    &kInvoiceLine,                           // 76
    &kInvoice,                               // 77
    &kListInvoicesData,                      // 78
    &kListInvoicesResponse,                  // 79
    &kPayment,                               // 80
    &kListPaymentsData,                      // 81
    &kListPaymentsResponse,                  // 82
    &kTeamUser,                              // 83
    &kTeamSummary,                           // 84
    &kTeamDetail,                            // 85
    &kListTeamsResponse,                     // 86
    &kCreateTeamRequest,                     // 87
    &kCreateTeamData,                        // 88
    &kCreateTeamResponse,                    // 89
    &kGetTeamResponse,                       // 90
    &kDeleteTeamData,                        // 91
    &kDeleteTeamResponse,                    // 92
    &kTeamEndpoint,                          // 93
    &kListTeamEndpointsResponse,             // 94
    &kUpdateTeamEndpointsRequest,            // 95
    &kUpdateTeamEndpointsData,               // 96
    &kUpdateTeamEndpointsResponse,           // 97
    &kInviteTeamMemberRequest,               // 98
    &kInviteTeamMemberResponse,              // 99
    &kRemoveTeamMemberRequest,               // 100
    &kTeamMessageData,                       // 101
    &kRemoveTeamMemberResponse,              // 102
    &kResendTeamInviteResponse,              // 103
    &kPagination,                            // 104
    &kGetEndpointSecurityResponse,           // 105
    &kBulkOperationResult,                   // 106
    &kBulkUpdateEndpointStatusRequest,       // 107
    &kBulkUpdateEndpointStatusData,          // 108
    &kBulkUpdateEndpointStatusResponse,      // 109
    &kBulkTag,                               // 110
    &kBulkAddTagRequest,                     // 111
    &kBulkAddTagData,                        // 112
    &kBulkAddTagResponse,                    // 113
    &kBulkRemoveTagRequest,                  // 114
    &kBulkRemoveTagData,                     // 115
    &kBulkRemoveTagResponse,                 // 116
    &kAccountTag,                            // 117
    &kListTagsData,                          // 118
    &kListTagsResponse,                      // 119
    &kRenameTagRequest,                      // 120
    &kRenameTagResponse,                     // 121
    &kDeleteAccountTagData,                  // 122
    &kDeleteAccountTagResponse,              // 123
    &kTagUsage,                              // 124
    &kUsageByTagData,                        // 125
    &kGetUsageByTagResponse,                 // 126
};

}  // namespace trv::admin
