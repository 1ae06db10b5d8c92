// src/core/streams/destination.h — where a stream delivers: the ten destination kinds, their attribute records,
// the wrapper records Python names them by, and the tagged union of the kinds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "record.h"

namespace trv::streams {

// ==== Attribute records ====

struct WebhookAttributes {};

inline constexpr std::array<MemberDesc, 0> kWebhookAttributesMembers{};
inline constexpr RecordDesc kWebhookAttributes =
    record_desc<WebhookAttributes>("WebhookAttributes", ClassKind::WithCtor, kWebhookAttributesMembers);
constexpr const RecordDesc* trv_describe(const WebhookAttributes*) { return &kWebhookAttributes; }

struct S3Attributes {};

inline constexpr std::array<MemberDesc, 0> kS3AttributesMembers{};
inline constexpr RecordDesc kS3Attributes =
    record_desc<S3Attributes>("S3Attributes", ClassKind::WithCtor, kS3AttributesMembers);
constexpr const RecordDesc* trv_describe(const S3Attributes*) { return &kS3Attributes; }

struct AzureAttributes {};

inline constexpr std::array<MemberDesc, 0> kAzureAttributesMembers{};
inline constexpr RecordDesc kAzureAttributes =
    record_desc<AzureAttributes>("AzureAttributes", ClassKind::WithCtor, kAzureAttributesMembers);
constexpr const RecordDesc* trv_describe(const AzureAttributes*) { return &kAzureAttributes; }

struct PostgresAttributes {};

inline constexpr std::array<MemberDesc, 0> kPostgresAttributesMembers{};
inline constexpr RecordDesc kPostgresAttributes =
    record_desc<PostgresAttributes>("PostgresAttributes", ClassKind::WithCtor, kPostgresAttributesMembers);
constexpr const RecordDesc* trv_describe(const PostgresAttributes*) { return &kPostgresAttributes; }

struct MysqlAttributes {};

inline constexpr std::array<MemberDesc, 0> kMysqlAttributesMembers{};
inline constexpr RecordDesc kMysqlAttributes =
    record_desc<MysqlAttributes>("MysqlAttributes", ClassKind::WithCtor, kMysqlAttributesMembers);
constexpr const RecordDesc* trv_describe(const MysqlAttributes*) { return &kMysqlAttributes; }

struct MongoAttributes {};

inline constexpr std::array<MemberDesc, 0> kMongoAttributesMembers{};
inline constexpr RecordDesc kMongoAttributes =
    record_desc<MongoAttributes>("MongoAttributes", ClassKind::WithCtor, kMongoAttributesMembers);
constexpr const RecordDesc* trv_describe(const MongoAttributes*) { return &kMongoAttributes; }

struct ClickhouseAttributes {};

inline constexpr std::array<MemberDesc, 0> kClickhouseAttributesMembers{};
inline constexpr RecordDesc kClickhouseAttributes =
    record_desc<ClickhouseAttributes>("ClickhouseAttributes", ClassKind::WithCtor, kClickhouseAttributesMembers);
constexpr const RecordDesc* trv_describe(const ClickhouseAttributes*) { return &kClickhouseAttributes; }

struct SnowflakeAttributes {};

inline constexpr std::array<MemberDesc, 0> kSnowflakeAttributesMembers{};
inline constexpr RecordDesc kSnowflakeAttributes =
    record_desc<SnowflakeAttributes>("SnowflakeAttributes", ClassKind::WithCtor, kSnowflakeAttributesMembers);
constexpr const RecordDesc* trv_describe(const SnowflakeAttributes*) { return &kSnowflakeAttributes; }

struct KafkaAttributes {};

inline constexpr std::array<MemberDesc, 0> kKafkaAttributesMembers{};
inline constexpr RecordDesc kKafkaAttributes =
    record_desc<KafkaAttributes>("KafkaAttributes", ClassKind::WithCtor, kKafkaAttributesMembers);
constexpr const RecordDesc* trv_describe(const KafkaAttributes*) { return &kKafkaAttributes; }

struct RedisAttributes {};

inline constexpr std::array<MemberDesc, 0> kRedisAttributesMembers{};
inline constexpr RecordDesc kRedisAttributes =
    record_desc<RedisAttributes>("RedisAttributes", ClassKind::WithCtor, kRedisAttributesMembers);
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
