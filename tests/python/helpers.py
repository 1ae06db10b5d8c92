"""Small helpers shared by the Python tests."""

from trelvane_sdk._core import AdminConfig, HttpConfig, KvStoreConfig, SdkFullConfig, StreamsConfig, TrelvaneSdk, \
    WebhooksConfig

API_KEY = "test-key-123"


def sdk_for(base, timeout_secs=None, api_key=API_KEY, pool=None):
    """An SDK whose four families all point at `base` (a server URL without path)."""
    http = HttpConfig(timeout_secs=timeout_secs, pool_max_idle_per_host=pool)
    return TrelvaneSdk(SdkFullConfig(
        api_key, http=http,
        admin=AdminConfig(base + "/v0/"), streams=StreamsConfig(base + "/streams/rest/v1/"),
        webhooks=WebhooksConfig(base + "/webhooks/rest/v1/"), kvstore=KvStoreConfig(base + "/kv/rest/v1/")))


CHAINS_BODY = ('{"data":[{"slug":"ethereum","networks":[{"slug":"mainnet","name":"Mainnet","chain_id":1}],'
               '"is_select_chain":true},{"slug":"solana"}]}')
