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
  // Required text: only the std::optional members of this record can be absent, so an empty url is
  // still a present value.
  std::string url;
  // The three counters default to 0, so a record built without them carries 0 rather than an
  // absent value.
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
  std::int32_t post_timeout_sec = 0;
  // Absent and empty are different states here: std::nullopt means no token, while an empty string
  // is a token that is present.
  std::optional<std::string> security_token;
  std::string compression;
};

/// The constructor takes `compression` before `security_token`, unlike the member order.
inline constexpr std::array<std::size_t, 6> kWebhookAttributesCtorOrder{0, 1, 2, 3, 5, 4};
// Constructor position 4 reads member 5 (compression) and position 5 reads member 4
// (security_token); positions 0 to 3 map to themselves.
extern const RecordDesc kWebhookAttributes;
// The pointer parameter is unnamed and never read, so a null WebhookAttributes pointer selects
// this overload just as well; the overload only maps the type to its descriptor.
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
  // This has three states (absent, true or false), and absent is not the same as false.
  std::optional<bool> use_ssl;
};

extern const RecordDesc kS3Attributes;
constexpr const RecordDesc* trv_describe(const S3Attributes*) { return &kS3Attributes; }

struct AzureAttributes {
  std::string storage_account;
  std::string sas_token;
  std::string container;
  std::string compression;
  std::string file_type;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
  // This is the only optional member of the Azure record, and it sits after the two retry
  // counters.
  std::optional<std::string> blob_prefix;
};

extern const RecordDesc kAzureAttributes;
constexpr const RecordDesc* trv_describe(const AzureAttributes*) { return &kAzureAttributes; }

struct PostgresAttributes {
  std::string host;
  std::int32_t port = 0;
  std::string database;
  std::string username;
  std::string password;
  std::string table_name;
  // sslmode is free text, not one of the closed word lists, so any string is carried as given.
  std::string sslmode;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
};

extern const RecordDesc kPostgresAttributes;
constexpr const RecordDesc* trv_describe(const PostgresAttributes*) { return &kPostgresAttributes; }

struct MysqlAttributes {
  // This has the same members as PostgresAttributes up to table_name, but no sslmode.
  std::string host;
  std::int32_t port = 0;
  std::string database;
  std::string username;
  std::string password;
  std::string table_name;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
};

extern const RecordDesc kMysqlAttributes;
constexpr const RecordDesc* trv_describe(const MysqlAttributes*) { return &kMysqlAttributes; }

// Unlike the Postgres and Mysql records there is no port member, so host is the only connection
// address.
struct MongoAttributes {
  std::string host;
  std::string database;
  std::string username;
  std::string password;
  std::string collection_name;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
};

extern const RecordDesc kMongoAttributes;
constexpr const RecordDesc* trv_describe(const MongoAttributes*) { return &kMongoAttributes; }

struct ClickhouseAttributes {
  // This is a single string, not a std::vector, so several hosts must share this one text.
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
  // Each of these four flags is a std::optional<bool>, so it can be left unset apart from being
  // false.
  std::optional<bool> disable_datetime_precision;
  std::optional<bool> dont_support_rename_column;
  std::optional<bool> dont_support_empty_default_value;
  std::optional<bool> skip_initialize_with_version;
};

extern const RecordDesc kClickhouseAttributes;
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
  // table_name is optional here, while PostgresAttributes and MysqlAttributes hold it as a
  // required string.
  std::optional<std::string> table_name;
};

extern const RecordDesc kSnowflakeAttributes;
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
  // The last four members are optional, so a Kafka record can be built with none of them.
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> protocol;
  std::optional<std::string> mechanisms;
};

extern const RecordDesc kKafkaAttributes;
constexpr const RecordDesc* trv_describe(const KafkaAttributes*) { return &kKafkaAttributes; }

struct RedisAttributes {
  std::string host;
  std::int32_t port = 0;
  // database is a 32-bit number here, where the other attribute records hold it as text.
  std::int32_t database = 0;
  std::string username;
  std::string password;
  std::string key_name;
  std::int32_t max_retry = 0;
  std::int32_t retry_interval_sec = 0;
  // This can be absent, true or false, like use_ssl in S3Attributes.
  std::optional<bool> tls;
};

extern const RecordDesc kRedisAttributes;
constexpr const RecordDesc* trv_describe(const RedisAttributes*) { return &kRedisAttributes; }

// ==== Wrapper records: one attribute record each, the Python classes of the union's variants ====

struct StreamWebhookDestination {
  // The wrapper adds no members of its own; kDestinationVariants links this record with
  // WebhookAttributes by descriptor.
  WebhookAttributes attributes;
};

extern const RecordDesc kStreamWebhookDestination;
// This is the same mapping as for the attribute records, so a wrapper and its attribute record
// resolve to two different descriptors.
constexpr const RecordDesc* trv_describe(const StreamWebhookDestination*) { return &kStreamWebhookDestination; }

struct StreamS3Destination {
  S3Attributes attributes;
};

extern const RecordDesc kStreamS3Destination;
constexpr const RecordDesc* trv_describe(const StreamS3Destination*) { return &kStreamS3Destination; }

struct StreamAzureDestination {
  AzureAttributes attributes;
};

extern const RecordDesc kStreamAzureDestination;
constexpr const RecordDesc* trv_describe(const StreamAzureDestination*) { return &kStreamAzureDestination; }

struct StreamPostgresDestination {
  PostgresAttributes attributes;
};

extern const RecordDesc kStreamPostgresDestination;
constexpr const RecordDesc* trv_describe(const StreamPostgresDestination*) { return &kStreamPostgresDestination; }

struct StreamMysqlDestination {
  MysqlAttributes attributes;
};

extern const RecordDesc kStreamMysqlDestination;
constexpr const RecordDesc* trv_describe(const StreamMysqlDestination*) { return &kStreamMysqlDestination; }

struct StreamMongoDestination {
  MongoAttributes attributes;
};

extern const RecordDesc kStreamMongoDestination;
constexpr const RecordDesc* trv_describe(const StreamMongoDestination*) { return &kStreamMongoDestination; }

struct StreamClickhouseDestination {
  ClickhouseAttributes attributes;
};

extern const RecordDesc kStreamClickhouseDestination;
constexpr const RecordDesc* trv_describe(const StreamClickhouseDestination*) { return &kStreamClickhouseDestination; }

struct StreamSnowflakeDestination {
  SnowflakeAttributes attributes;
};

extern const RecordDesc kStreamSnowflakeDestination;
constexpr const RecordDesc* trv_describe(const StreamSnowflakeDestination*) { return &kStreamSnowflakeDestination; }

struct StreamKafkaDestination {
  KafkaAttributes attributes;
};

extern const RecordDesc kStreamKafkaDestination;
constexpr const RecordDesc* trv_describe(const StreamKafkaDestination*) { return &kStreamKafkaDestination; }

struct StreamRedisDestination {
  RedisAttributes attributes;
};

extern const RecordDesc kStreamRedisDestination;
// This is the last of ten wrappers, one for each alternative of DestinationAttributes.
constexpr const RecordDesc* trv_describe(const StreamRedisDestination*) { return &kStreamRedisDestination; }

// ==== The union ====

/// One destination of a stream: exactly one of the ten kinds.
struct DestinationAttributes
    : std::variant<WebhookAttributes, S3Attributes, AzureAttributes, PostgresAttributes, MysqlAttributes, MongoAttributes, ClickhouseAttributes, SnowflakeAttributes, KafkaAttributes, RedisAttributes> {
  using variant::variant;
};

// Each entry gives a kind's word, the descriptor of its attribute record and the descriptor of its
// wrapper. The entries follow the alternatives of DestinationAttributes one for one: entry 0 is
// "webhook" for WebhookAttributes and entry 8 is "kafka" for KafkaAttributes. A kind added to or
// moved in one list must be added or moved in the other to keep that pairing.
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
extern const UnionDesc kDestinationAttributes;
// This uses a separate name from trv_describe, so the union is looked up as a UnionDesc rather
// than as a record; the pointer argument again only selects the overload.
constexpr const UnionDesc* trv_union(const DestinationAttributes*) { return &kDestinationAttributes; }

}  // namespace trv::streams
