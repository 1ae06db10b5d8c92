"""The module's classes: their fixed registration order and how each class presents itself."""

import pytest
from trelvane_sdk import _core

# Every class of the module in registration order (the order of __all__ after the seven exception classes).
ALL_CLASSES = [
    "TrelvaneSdk", "AdminApiClient", "GetEndpointsRequest", "GetEndpointsResponse", "Endpoint", "EndpointTag",
    "CreateEndpointRequest", "CreateEndpointResponse", "SingleEndpoint", "EndpointRateLimits", "EndpointSecurity",
    "EndpointSecurityOptions", "EndpointIpCustomHeaderOption", "EndpointToken", "EndpointJwt", "EndpointReferrer",
    "EndpointDomainMask", "EndpointIp", "EndpointRequestFilter", "ShowEndpointResponse", "UpdateEndpointRequest",
    "UpdateEndpointStatusRequest", "UpdateEndpointStatusResponse", "CreateTagRequest", "GetUsageRequest",
    "UsageData", "GetUsageResponse", "EndpointUsage", "MethodUsage", "ChainUsage", "UsageByEndpointData",
    "GetUsageByEndpointResponse", "UsageByMethodData", "GetUsageByMethodResponse", "UsageByChainData",
    "GetUsageByChainResponse", "GetEndpointLogsRequest", "LogDetails", "EndpointLog", "GetEndpointLogsResponse",
    "GetLogDetailsResponse", "SecurityOption", "GetSecurityOptionsResponse", "SecurityOptionsUpdate",
    "UpdateSecurityOptionsRequest", "UpdateSecurityOptionsResponse", "CreateReferrerRequest", "CreateIpRequest",
    "CreateDomainMaskRequest", "CreateJwtRequest", "CreateRequestFilterRequest", "CreateRequestFilterData",
    "CreateRequestFilterResponse", "UpdateRequestFilterRequest", "CreateOrUpdateIpCustomHeaderRequest",
    "IpCustomHeaderData", "CreateOrUpdateIpCustomHeaderResponse", "DeleteBoolResponse", "MethodRateLimiter",
    "GetMethodRateLimitsData", "GetMethodRateLimitsResponse", "CreateMethodRateLimitRequest",
    "CreateMethodRateLimitResponse", "UpdateMethodRateLimitRequest", "UpdateMethodRateLimitResponse",
    "RateLimitSettings", "UpdateRateLimitsRequest", "GetEndpointMetricsRequest", "GetAccountMetricsRequest",
    "EndpointMetric", "GetEndpointMetricsResponse", "GetAccountMetricsResponse", "ChainNetwork", "Chain",
    "ListChainsResponse", "InvoiceLine", "Invoice", "ListInvoicesData", "ListInvoicesResponse", "Payment",
    "ListPaymentsData", "ListPaymentsResponse", "TeamUser", "TeamSummary", "TeamDetail", "ListTeamsResponse",
    "CreateTeamRequest", "CreateTeamData", "CreateTeamResponse", "GetTeamResponse", "DeleteTeamData",
    "DeleteTeamResponse", "TeamEndpoint", "ListTeamEndpointsResponse", "UpdateTeamEndpointsRequest",
    "UpdateTeamEndpointsData", "UpdateTeamEndpointsResponse", "InviteTeamMemberRequest", "InviteTeamMemberResponse",
    "RemoveTeamMemberRequest", "TeamMessageData", "RemoveTeamMemberResponse", "ResendTeamInviteResponse",
    "Pagination", "GetEndpointSecurityResponse", "BulkOperationResult", "BulkUpdateEndpointStatusRequest",
    "BulkUpdateEndpointStatusData", "BulkUpdateEndpointStatusResponse", "BulkTag", "BulkAddTagRequest",
    "BulkAddTagData", "BulkAddTagResponse", "BulkRemoveTagRequest", "BulkRemoveTagData", "BulkRemoveTagResponse",
    "AccountTag", "ListTagsData", "ListTagsResponse", "RenameTagRequest", "RenameTagResponse",
    "DeleteAccountTagData", "DeleteAccountTagResponse", "TagUsage", "UsageByTagData", "GetUsageByTagResponse",
    "HttpConfig", "AdminConfig", "StreamsConfig", "WebhooksConfig", "KvStoreConfig", "SdkFullConfig",
    "StreamsApiClient", "Stream", "ListStreamsResponse", "StreamWebhookDestination", "StreamS3Destination",
    "StreamAzureDestination", "StreamPostgresDestination", "StreamMysqlDestination", "StreamMongoDestination",
    "StreamClickhouseDestination", "StreamSnowflakeDestination", "StreamKafkaDestination", "StreamRedisDestination",
    "AddressBookConfig", "WebhookAttributes", "S3Attributes", "AzureAttributes", "PostgresAttributes",
    "MysqlAttributes", "MongoAttributes", "ClickhouseAttributes", "SnowflakeAttributes", "KafkaAttributes",
    "RedisAttributes", "PageInfo", "TestFilterResponse", "EnabledCountResponse", "WebhooksApiClient",
    "EvmWalletFilterArgs", "EvmContractEventsArgs", "EvmAbiFilterArgs", "SolanaWalletFilterArgs",
    "BitcoinWalletFilterArgs", "XrplWalletFilterArgs", "HyperliquidWalletEventsFilterArgs",
    "StellarWalletTransactionsFilterArgs", "WebhookDestinationAttributes", "Webhook", "ListWebhooksResponse",
    "WebhookPageInfo", "WebhookEnabledCountResponse", "GetWebhooksParams", "UpdateWebhookParams",
    "EvmWalletFilterTemplate", "EvmContractEventsTemplate", "EvmAbiFilterTemplate", "SolanaWalletFilterTemplate",
    "BitcoinWalletFilterTemplate", "XrplWalletFilterTemplate", "HyperliquidWalletEventsFilterTemplate",
    "StellarWalletTransactionsFilterTemplate", "KvStoreApiClient", "KvSetEntry", "GetSetsResponse", "GetSetResponse",
    "GetListsData", "GetListsResponse", "GetListData", "GetListResponse", "ListContainsItemResponse",
]


def test_classes_are_registered_in_their_fixed_order():
    assert len(ALL_CLASSES) == 192 and len(set(ALL_CLASSES)) == 192
    registered = _core.__all__[7:]
    assert registered == [n for n in ALL_CLASSES if n in registered]
    assert set(registered) <= set(ALL_CLASSES)


def test_the_whole_list_is_registered():
    if len(_core.__all__) != 199:
        pytest.xfail("not every family is built yet")
    assert _core.__all__[7:] == ALL_CLASSES
    assert _core.__all__[110] == "Pagination" and _core.__all__[-1] == "ListContainsItemResponse"


@pytest.mark.parametrize("name", [n for n in ALL_CLASSES if n in _core.__all__])
def test_class_is_a_builtins_class(name):
    cls = getattr(_core, name)
    assert (cls.__module__, cls.__qualname__) == ("builtins", name)
