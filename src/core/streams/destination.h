// src/core/streams/destination.h — where a stream delivers: the ten destination kinds, their attribute records,
// the wrapper records Python names them by, and the tagged union of the kinds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "record.h"

namespace trv::streams {

// ==== Attribute records ====

struct WebhookAttributes {
  std::string url;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
  std::int32_t post_timeout_sec = 0;
  std::optional<std::string> security_token;
  std::string compression;
};

inline constexpr std::array kWebhookAttributesMembers{
    member<&WebhookAttributes::url>("url", "url", "Destination URL that receives batched stream payloads."),
    member<&WebhookAttributes::max_retry>("max_retry", "max_retry",
                                          "Maximum number of retry attempts for a failed delivery."),
    member<&WebhookAttributes::retry_interval_sec>("retry_interval_sec", "retry_interval_sec",
                                                   "Seconds to wait between retry attempts."),
    member<&WebhookAttributes::post_timeout_sec>("post_timeout_sec", "post_timeout_sec",
                                                 "Timeout in seconds for each POST request."),
    member<&WebhookAttributes::security_token>(
        "security_token", "security_token",
        "Optional token included with each request so the receiver can verify authenticity."),
    member<&WebhookAttributes::compression>("compression", "compression",
                                            "Compression applied to the payload (e.g. `none`, `gzip`)."),
};
/// The constructor takes `compression` before `security_token`, unlike the member order.
inline constexpr std::array<std::size_t, 6> kWebhookAttributesCtorOrder{0, 1, 2, 3, 5, 4};
inline constexpr RecordDesc kWebhookAttributes = with_ctor_order(
    record_desc<WebhookAttributes>("WebhookAttributes", ClassKind::WithCtor, kWebhookAttributesMembers,
                                   "Configuration for delivering stream batches to an HTTP webhook endpoint.",
                                   "(url, max_retry, retry_interval_sec, post_timeout_sec, compression, "
                                   "security_token=None)"),
    kWebhookAttributesCtorOrder);
constexpr const RecordDesc* trv_describe(const WebhookAttributes*) { return &kWebhookAttributes; }

struct S3Attributes {
  std::string endpoint;
  std::string access_key;
  std::string secret_key;
  std::string bucket;
  std::string object_prefix;
  std::string compression;
  std::string file_type;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
  std::optional<bool> use_ssl;
};

inline constexpr std::array kS3AttributesMembers{
    member<&S3Attributes::endpoint>("endpoint", "endpoint", "S3 service endpoint (e.g. `s3.amazonaws.com`)."),
    member<&S3Attributes::access_key>("access_key", "access_key",
                                      "Access key used to authenticate with the S3 endpoint."),
    member<&S3Attributes::secret_key>("secret_key", "secret_key",
                                      "Secret key used to authenticate with the S3 endpoint."),
    member<&S3Attributes::bucket>("bucket", "bucket", "Target bucket name."),
    member<&S3Attributes::object_prefix>("object_prefix", "object_prefix",
                                         "Key prefix prepended to each written object."),
    member<&S3Attributes::compression>("compression", "compression",
                                       "Compression applied to written objects (e.g. `none`, `gzip`)."),
    member<&S3Attributes::file_type>("file_type", "file_type",
                                     "File format/extension for written objects (e.g. `.json`)."),
    member<&S3Attributes::max_retry>("max_retry", "max_retry", "Maximum number of retry attempts for a failed write."),
    member<&S3Attributes::retry_interval_sec>("retry_interval_sec", "retry_interval_sec",
                                              "Seconds to wait between retry attempts."),
    member<&S3Attributes::use_ssl>("use_ssl", "use_ssl", "Whether to use TLS when connecting to the endpoint."),
};
inline constexpr RecordDesc kS3Attributes =
    record_desc<S3Attributes>("S3Attributes", ClassKind::WithCtor, kS3AttributesMembers,
                              "Configuration for delivering stream batches to an S3-compatible object store.",
                              "(endpoint, access_key, secret_key, bucket, object_prefix, compression, file_type, "
                              "max_retry, retry_interval_sec, use_ssl=None)");
constexpr const RecordDesc* trv_describe(const S3Attributes*) { return &kS3Attributes; }

struct AzureAttributes {
  std::string storage_account;
  std::string sas_token;
  std::string container;
  std::string compression;
  std::string file_type;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
  std::optional<std::string> blob_prefix;
};

inline constexpr std::array kAzureAttributesMembers{
    member<&AzureAttributes::storage_account>("storage_account", "storage_account", "Azure storage account name."),
    member<&AzureAttributes::sas_token>("sas_token", "sas_token", "SAS token used to authorize writes."),
    member<&AzureAttributes::container>("container", "container", "Container that receives written blobs."),
    member<&AzureAttributes::compression>("compression", "compression",
                                          "Compression applied to written blobs (e.g. `none`, `gzip`)."),
    member<&AzureAttributes::file_type>("file_type", "file_type",
                                        "File format/extension for written blobs (e.g. `.json`)."),
    member<&AzureAttributes::max_retry>("max_retry", "max_retry",
                                        "Maximum number of retry attempts for a failed write."),
    member<&AzureAttributes::retry_interval_sec>("retry_interval_sec", "retry_interval_sec",
                                                 "Seconds to wait between retry attempts."),
    member<&AzureAttributes::blob_prefix>("blob_prefix", "blob_prefix",
                                          "Optional name prefix prepended to each written blob."),
};
inline constexpr RecordDesc kAzureAttributes =
    record_desc<AzureAttributes>("AzureAttributes", ClassKind::WithCtor, kAzureAttributesMembers,
                                 "Configuration for delivering stream batches to Azure Blob Storage.",
                                 "(storage_account, sas_token, container, compression, file_type, max_retry, "
                                 "retry_interval_sec, blob_prefix=None)");
constexpr const RecordDesc* trv_describe(const AzureAttributes*) { return &kAzureAttributes; }

struct PostgresAttributes {
  std::string host;
  std::int32_t port = 0;
  std::string database;
  std::string username;
  std::string password;
  std::string table_name;
  std::string sslmode;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
};

inline constexpr std::array kPostgresAttributesMembers{
    member<&PostgresAttributes::host>("host", "host", "Database host."),
    member<&PostgresAttributes::port>("port", "port", "Database port."),
    member<&PostgresAttributes::database>("database", "database", "Database name."),
    member<&PostgresAttributes::username>("username", "username", "Username used to authenticate."),
    member<&PostgresAttributes::password>("password", "password", "Password used to authenticate."),
    member<&PostgresAttributes::table_name>("table_name", "table_name", "Destination table for inserted rows."),
    member<&PostgresAttributes::sslmode>("sslmode", "sslmode",
                                         "Postgres SSL mode (e.g. `disable`, `require`, `verify-full`)."),
    member<&PostgresAttributes::max_retry>("max_retry", "max_retry",
                                           "Maximum number of retry attempts for a failed write."),
    member<&PostgresAttributes::retry_interval_sec>("retry_interval_sec", "retry_interval_sec",
                                                    "Seconds to wait between retry attempts."),
};
inline constexpr RecordDesc kPostgresAttributes =
    record_desc<PostgresAttributes>("PostgresAttributes", ClassKind::WithCtor, kPostgresAttributesMembers,
                                    "Configuration for delivering stream batches to a PostgreSQL database.",
                                    "(host, port, database, username, password, table_name, sslmode, max_retry, "
                                    "retry_interval_sec)");
constexpr const RecordDesc* trv_describe(const PostgresAttributes*) { return &kPostgresAttributes; }

struct MysqlAttributes {
  std::string host;
  std::int32_t port = 0;
  std::string database;
  std::string username;
  std::string password;
  std::string table_name;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
};

inline constexpr std::array kMysqlAttributesMembers{
    member<&MysqlAttributes::host>("host", "host", "Database host."),
    member<&MysqlAttributes::port>("port", "port", "Database port."),
    member<&MysqlAttributes::database>("database", "database", "Database name."),
    member<&MysqlAttributes::username>("username", "username", "Username used to authenticate."),
    member<&MysqlAttributes::password>("password", "password", "Password used to authenticate."),
    member<&MysqlAttributes::table_name>("table_name", "table_name", "Destination table for inserted rows."),
    member<&MysqlAttributes::max_retry>("max_retry", "max_retry",
                                        "Maximum number of retry attempts for a failed write."),
    member<&MysqlAttributes::retry_interval_sec>("retry_interval_sec", "retry_interval_sec",
                                                 "Seconds to wait between retry attempts."),
};
inline constexpr RecordDesc kMysqlAttributes =
    record_desc<MysqlAttributes>("MysqlAttributes", ClassKind::WithCtor, kMysqlAttributesMembers,
                                 "Configuration for delivering stream batches to a MySQL database.",
                                 "(host, port, database, username, password, table_name, max_retry, "
                                 "retry_interval_sec)");
constexpr const RecordDesc* trv_describe(const MysqlAttributes*) { return &kMysqlAttributes; }

struct MongoAttributes {
  std::string host;
  std::string database;
  std::string username;
  std::string password;
  std::string collection_name;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
};

inline constexpr std::array kMongoAttributesMembers{
    member<&MongoAttributes::host>("host", "host", "Database host (connection string or hostname)."),
    member<&MongoAttributes::database>("database", "database", "Database name."),
    member<&MongoAttributes::username>("username", "username", "Username used to authenticate."),
    member<&MongoAttributes::password>("password", "password", "Password used to authenticate."),
    member<&MongoAttributes::collection_name>("collection_name", "collection_name",
                                              "Destination collection for inserted documents."),
    member<&MongoAttributes::max_retry>("max_retry", "max_retry",
                                        "Maximum number of retry attempts for a failed write."),
    member<&MongoAttributes::retry_interval_sec>("retry_interval_sec", "retry_interval_sec",
                                                 "Seconds to wait between retry attempts."),
};
inline constexpr RecordDesc kMongoAttributes =
    record_desc<MongoAttributes>("MongoAttributes", ClassKind::WithCtor, kMongoAttributesMembers,
                                 "Configuration for delivering stream batches to a MongoDB database.",
                                 "(host, database, username, password, collection_name, max_retry, "
                                 "retry_interval_sec)");
constexpr const RecordDesc* trv_describe(const MongoAttributes*) { return &kMongoAttributes; }

struct ClickhouseAttributes {
  std::string hosts;
  std::string database;
  std::string username;
  std::string password;
  std::string table_name;
  std::string default_table_engine_opts;
  std::int32_t default_granularity = 0;
  std::string default_compression;
  std::string default_index_type;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
  std::optional<bool> disable_datetime_precision;
  std::optional<bool> dont_support_rename_column;
  std::optional<bool> dont_support_empty_default_value;
  std::optional<bool> skip_initialize_with_version;
};

inline constexpr std::array kClickhouseAttributesMembers{
    member<&ClickhouseAttributes::hosts>("hosts", "hosts", "Comma-separated list of ClickHouse hosts."),
    member<&ClickhouseAttributes::database>("database", "database", "Database name."),
    member<&ClickhouseAttributes::username>("username", "username", "Username used to authenticate."),
    member<&ClickhouseAttributes::password>("password", "password", "Password used to authenticate."),
    member<&ClickhouseAttributes::table_name>("table_name", "table_name", "Destination table for inserted rows."),
    member<&ClickhouseAttributes::default_table_engine_opts>(
        "default_table_engine_opts", "default_table_engine_opts",
        "Default table engine options applied when a table is created."),
    member<&ClickhouseAttributes::default_granularity>("default_granularity", "default_granularity",
                                                       "Default index granularity for created tables."),
    member<&ClickhouseAttributes::default_compression>("default_compression", "default_compression",
                                                       "Default compression codec for created tables."),
    member<&ClickhouseAttributes::default_index_type>("default_index_type", "default_index_type",
                                                      "Default secondary index type for created tables."),
    member<&ClickhouseAttributes::max_retry>("max_retry", "max_retry",
                                             "Maximum number of retry attempts for a failed write."),
    member<&ClickhouseAttributes::retry_interval_sec>("retry_interval_sec", "retry_interval_sec",
                                                      "Seconds to wait between retry attempts."),
    member<&ClickhouseAttributes::disable_datetime_precision>(
        "disable_datetime_precision", "disable_datetime_precision",
        "Disable datetime precision for older ClickHouse versions that don't support it."),
    member<&ClickhouseAttributes::dont_support_rename_column>(
        "dont_support_rename_column", "dont_support_rename_column",
        "Enable when the target ClickHouse server does not support `RENAME COLUMN`."),
    member<&ClickhouseAttributes::dont_support_empty_default_value>(
        "dont_support_empty_default_value", "dont_support_empty_default_value",
        "Enable when the target ClickHouse server does not support empty default values."),
    member<&ClickhouseAttributes::skip_initialize_with_version>(
        "skip_initialize_with_version", "skip_initialize_with_version",
        "Skip writing version metadata during initialization."),
};
inline constexpr RecordDesc kClickhouseAttributes =
    record_desc<ClickhouseAttributes>("ClickhouseAttributes", ClassKind::WithCtor, kClickhouseAttributesMembers,
                                      "Configuration for delivering stream batches to a ClickHouse cluster.",
                                      "(hosts, database, username, password, table_name, "
                                      "default_table_engine_opts, default_granularity, default_compression, "
                                      "default_index_type, max_retry, retry_interval_sec, "
                                      "disable_datetime_precision=None, dont_support_rename_column=None, "
                                      "dont_support_empty_default_value=None, skip_initialize_with_version=None)");
constexpr const RecordDesc* trv_describe(const ClickhouseAttributes*) { return &kClickhouseAttributes; }

struct SnowflakeAttributes {
  std::string account;
  std::string host;
  std::int32_t port = 0;
  std::string protocol;
  std::string database;
  std::string schema;
  std::string warehouse;
  std::string username;
  std::string password;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
  std::optional<std::string> table_name;
};

inline constexpr std::array kSnowflakeAttributesMembers{
    member<&SnowflakeAttributes::account>("account", "account", "Snowflake account identifier."),
    member<&SnowflakeAttributes::host>("host", "host", "Snowflake host."),
    member<&SnowflakeAttributes::port>("port", "port", "Snowflake port."),
    member<&SnowflakeAttributes::protocol>("protocol", "protocol", "Connection protocol (e.g. `https`)."),
    member<&SnowflakeAttributes::database>("database", "database", "Database name."),
    member<&SnowflakeAttributes::schema>("schema", "schema", "Schema within the database."),
    member<&SnowflakeAttributes::warehouse>("warehouse", "warehouse", "Warehouse used to run inserts."),
    member<&SnowflakeAttributes::username>("username", "username", "Username used to authenticate."),
    member<&SnowflakeAttributes::password>("password", "password", "Password used to authenticate."),
    member<&SnowflakeAttributes::max_retry>("max_retry", "max_retry",
                                            "Maximum number of retry attempts for a failed write."),
    member<&SnowflakeAttributes::retry_interval_sec>("retry_interval_sec", "retry_interval_sec",
                                                     "Seconds to wait between retry attempts."),
    member<&SnowflakeAttributes::table_name>("table_name", "table_name",
                                             "Optional destination table for inserted rows."),
};
inline constexpr RecordDesc kSnowflakeAttributes =
    record_desc<SnowflakeAttributes>("SnowflakeAttributes", ClassKind::WithCtor, kSnowflakeAttributesMembers,
                                     "Configuration for delivering stream batches to a Snowflake data warehouse.",
                                     "(account, host, port, protocol, database, schema, warehouse, username, "
                                     "password, max_retry, retry_interval_sec, table_name=None)");
constexpr const RecordDesc* trv_describe(const SnowflakeAttributes*) { return &kSnowflakeAttributes; }

struct KafkaAttributes {
  std::string bootstrap_servers;
  std::string topic_name;
  std::string compression_type;
  std::int32_t batch_size = 0;
  std::int32_t linger_ms = 0;
  std::int32_t max_request_size = 0;
  std::int32_t timeout_sec = 0;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> protocol;
  std::optional<std::string> mechanisms;
};

inline constexpr std::array kKafkaAttributesMembers{
    member<&KafkaAttributes::bootstrap_servers>("bootstrap_servers", "bootstrap_servers",
                                                "Comma-separated list of Kafka broker addresses (host:port)."),
    member<&KafkaAttributes::topic_name>("topic_name", "topic_name", "Destination topic."),
    member<&KafkaAttributes::compression_type>("compression_type", "compression_type",
                                               "Compression codec applied to produced messages (e.g. `none`, `gzip`)."),
    member<&KafkaAttributes::batch_size>("batch_size", "batch_size",
                                         "Maximum number of messages grouped per produce request."),
    member<&KafkaAttributes::linger_ms>("linger_ms", "linger_ms",
                                        "Milliseconds the producer waits to batch additional messages."),
    member<&KafkaAttributes::max_request_size>("max_request_size", "max_request_size",
                                               "Maximum request size in bytes."),
    member<&KafkaAttributes::timeout_sec>("timeout_sec", "timeout_sec", "Request timeout in seconds."),
    member<&KafkaAttributes::max_retry>("max_retry", "max_retry",
                                        "Maximum number of retry attempts for a failed produce."),
    member<&KafkaAttributes::retry_interval_sec>("retry_interval_sec", "retry_interval_sec",
                                                 "Seconds to wait between retry attempts."),
    member<&KafkaAttributes::username>("username", "username", "Optional SASL username."),
    member<&KafkaAttributes::password>("password", "password", "Optional SASL password."),
    member<&KafkaAttributes::protocol>("protocol", "protocol", "Optional security protocol (e.g. `SASL_SSL`)."),
    member<&KafkaAttributes::mechanisms>("mechanisms", "mechanisms",
                                         "Optional SASL mechanism (e.g. `PLAIN`, `SCRAM-SHA-256`)."),
};
inline constexpr RecordDesc kKafkaAttributes =
    record_desc<KafkaAttributes>("KafkaAttributes", ClassKind::WithCtor, kKafkaAttributesMembers,
                                 "Configuration for delivering stream batches to a Kafka topic.",
                                 "(bootstrap_servers, topic_name, compression_type, batch_size, linger_ms, "
                                 "max_request_size, timeout_sec, max_retry, retry_interval_sec, username=None, "
                                 "password=None, protocol=None, mechanisms=None)");
constexpr const RecordDesc* trv_describe(const KafkaAttributes*) { return &kKafkaAttributes; }

struct RedisAttributes {
  std::string host;
  std::int32_t port = 0;
  std::int32_t database = 0;
  std::string username;
  std::string password;
  std::string key_name;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
  std::optional<bool> tls;
};

inline constexpr std::array kRedisAttributesMembers{
    member<&RedisAttributes::host>("host", "host", "Redis host."),
    member<&RedisAttributes::port>("port", "port", "Redis port."),
    member<&RedisAttributes::database>("database", "database", "Redis logical database index."),
    member<&RedisAttributes::username>("username", "username", "Username used to authenticate."),
    member<&RedisAttributes::password>("password", "password", "Password used to authenticate."),
    member<&RedisAttributes::key_name>("key_name", "key_name", "Redis key that receives written payloads."),
    member<&RedisAttributes::max_retry>("max_retry", "max_retry",
                                        "Maximum number of retry attempts for a failed write."),
    member<&RedisAttributes::retry_interval_sec>("retry_interval_sec", "retry_interval_sec",
                                                 "Seconds to wait between retry attempts."),
    member<&RedisAttributes::tls>("tls", "tls", "Whether to connect over TLS."),
};
inline constexpr RecordDesc kRedisAttributes =
    record_desc<RedisAttributes>("RedisAttributes", ClassKind::WithCtor, kRedisAttributesMembers,
                                 "Configuration for delivering stream batches to a Redis instance.",
                                 "(host, port, database, username, password, key_name, max_retry, "
                                 "retry_interval_sec, tls=None)");
constexpr const RecordDesc* trv_describe(const RedisAttributes*) { return &kRedisAttributes; }

// ==== Wrapper records: one attribute record each, the Python classes of the union's variants ====

struct StreamWebhookDestination {
  WebhookAttributes attributes;
};

inline constexpr std::array kStreamWebhookDestinationMembers{
    member<&StreamWebhookDestination::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kStreamWebhookDestination = record_desc<StreamWebhookDestination>(
    "StreamWebhookDestination", ClassKind::Wrapper, kStreamWebhookDestinationMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const StreamWebhookDestination*) { return &kStreamWebhookDestination; }

struct StreamS3Destination {
  S3Attributes attributes;
};

inline constexpr std::array kStreamS3DestinationMembers{
    member<&StreamS3Destination::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kStreamS3Destination = record_desc<StreamS3Destination>(
    "StreamS3Destination", ClassKind::Wrapper, kStreamS3DestinationMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const StreamS3Destination*) { return &kStreamS3Destination; }

struct StreamAzureDestination {
  AzureAttributes attributes;
};

inline constexpr std::array kStreamAzureDestinationMembers{
    member<&StreamAzureDestination::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kStreamAzureDestination = record_desc<StreamAzureDestination>(
    "StreamAzureDestination", ClassKind::Wrapper, kStreamAzureDestinationMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const StreamAzureDestination*) { return &kStreamAzureDestination; }

struct StreamPostgresDestination {
  PostgresAttributes attributes;
};

inline constexpr std::array kStreamPostgresDestinationMembers{
    member<&StreamPostgresDestination::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kStreamPostgresDestination = record_desc<StreamPostgresDestination>(
    "StreamPostgresDestination", ClassKind::Wrapper, kStreamPostgresDestinationMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const StreamPostgresDestination*) { return &kStreamPostgresDestination; }

struct StreamMysqlDestination {
  MysqlAttributes attributes;
};

inline constexpr std::array kStreamMysqlDestinationMembers{
    member<&StreamMysqlDestination::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kStreamMysqlDestination = record_desc<StreamMysqlDestination>(
    "StreamMysqlDestination", ClassKind::Wrapper, kStreamMysqlDestinationMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const StreamMysqlDestination*) { return &kStreamMysqlDestination; }

struct StreamMongoDestination {
  MongoAttributes attributes;
};

inline constexpr std::array kStreamMongoDestinationMembers{
    member<&StreamMongoDestination::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kStreamMongoDestination = record_desc<StreamMongoDestination>(
    "StreamMongoDestination", ClassKind::Wrapper, kStreamMongoDestinationMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const StreamMongoDestination*) { return &kStreamMongoDestination; }

struct StreamClickhouseDestination {
  ClickhouseAttributes attributes;
};

inline constexpr std::array kStreamClickhouseDestinationMembers{
    member<&StreamClickhouseDestination::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kStreamClickhouseDestination = record_desc<StreamClickhouseDestination>(
    "StreamClickhouseDestination", ClassKind::Wrapper, kStreamClickhouseDestinationMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const StreamClickhouseDestination*) { return &kStreamClickhouseDestination; }

struct StreamSnowflakeDestination {
  SnowflakeAttributes attributes;
};

inline constexpr std::array kStreamSnowflakeDestinationMembers{
    member<&StreamSnowflakeDestination::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kStreamSnowflakeDestination = record_desc<StreamSnowflakeDestination>(
    "StreamSnowflakeDestination", ClassKind::Wrapper, kStreamSnowflakeDestinationMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const StreamSnowflakeDestination*) { return &kStreamSnowflakeDestination; }

struct StreamKafkaDestination {
  KafkaAttributes attributes;
};

inline constexpr std::array kStreamKafkaDestinationMembers{
    member<&StreamKafkaDestination::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kStreamKafkaDestination = record_desc<StreamKafkaDestination>(
    "StreamKafkaDestination", ClassKind::Wrapper, kStreamKafkaDestinationMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const StreamKafkaDestination*) { return &kStreamKafkaDestination; }

struct StreamRedisDestination {
  RedisAttributes attributes;
};

inline constexpr std::array kStreamRedisDestinationMembers{
    member<&StreamRedisDestination::attributes>("attributes", "attributes"),
};
inline constexpr RecordDesc kStreamRedisDestination = record_desc<StreamRedisDestination>(
    "StreamRedisDestination", ClassKind::Wrapper, kStreamRedisDestinationMembers, {}, "(attrs)");
constexpr const RecordDesc* trv_describe(const StreamRedisDestination*) { return &kStreamRedisDestination; }

// ==== The union ====

/// One destination of a stream: exactly one of the ten kinds.
struct DestinationAttributes
    : std::variant<WebhookAttributes, S3Attributes, AzureAttributes, PostgresAttributes, MysqlAttributes, MongoAttributes, ClickhouseAttributes, SnowflakeAttributes, KafkaAttributes, RedisAttributes> {
  using variant::variant;
};

inline constexpr std::array kDestinationVariants{
    UnionVariant{"webhook", &kWebhookAttributes, &kStreamWebhookDestination},
    UnionVariant{"s3", &kS3Attributes, &kStreamS3Destination},
    UnionVariant{"azure", &kAzureAttributes, &kStreamAzureDestination},
    UnionVariant{"postgres", &kPostgresAttributes, &kStreamPostgresDestination},
    UnionVariant{"mysql", &kMysqlAttributes, &kStreamMysqlDestination},
    UnionVariant{"mongo", &kMongoAttributes, &kStreamMongoDestination},
    UnionVariant{"clickhouse", &kClickhouseAttributes, &kStreamClickhouseDestination},
    UnionVariant{"snowflake", &kSnowflakeAttributes, &kStreamSnowflakeDestination},
    UnionVariant{"kafka", &kKafkaAttributes, &kStreamKafkaDestination},
    UnionVariant{"redis", &kRedisAttributes, &kStreamRedisDestination},
};
inline constexpr UnionDesc kDestinationAttributes = union_desc<DestinationAttributes::variant>(
    "DestinationAttributes", "destination", "destination_attributes", kDestinationVariants,
    "destination_attributes");
constexpr const UnionDesc* trv_union(const DestinationAttributes*) { return &kDestinationAttributes; }

}  // namespace trv::streams
