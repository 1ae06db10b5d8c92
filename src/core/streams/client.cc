// src/core/streams/client.cc — the streams descriptions: member lists, records, operations and the
// client's method table, compiled once here.
#include "streams/client.h"

namespace trv::streams {

// ==== destination.h ====

constexpr std::array kWebhookAttributesMembers{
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

// The signature text puts compression before security_token, while kWebhookAttributesMembers lists
// security_token before compression. In the text, security_token is the only parameter with a
// default, and it comes last. This record and kAddressBookConfig, whose array and signature orders
// also differ, are the two records in this file wrapped in with_ctor_order.
constexpr RecordDesc kWebhookAttributes = with_ctor_order(
    record_desc<WebhookAttributes>("WebhookAttributes", ClassKind::WithCtor, kWebhookAttributesMembers,
                                   "Configuration for delivering stream batches to an HTTP webhook endpoint.",
                                   "(url, max_retry, retry_interval_sec, post_timeout_sec, compression, "
                                   "security_token=None)"),
    kWebhookAttributesCtorOrder);

// The member order matches the parameter order of the kS3Attributes signature text. use_ssl is
// last there and is the only parameter defaulted to None. Each member passes the same text for
// both of its names.
constexpr std::array kS3AttributesMembers{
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
// This WithCtor record carries the type name, the member array, a description and the constructor
// signature text. Its array and its text agree in order, so it is built without with_ctor_order. A
// new member added at the same place in both keeps it that way.
constexpr RecordDesc kS3Attributes =
    record_desc<S3Attributes>("S3Attributes", ClassKind::WithCtor, kS3AttributesMembers,
                              "Configuration for delivering stream batches to an S3-compatible object store.",
                              "(endpoint, access_key, secret_key, bucket, object_prefix, compression, file_type, "
                              "max_retry, retry_interval_sec, use_ssl=None)");

// Eight members in the same order as the signature text. blob_prefix, the one described as
// optional, is last and is the only one defaulted to None.
constexpr std::array kAzureAttributesMembers{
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
// Same record shape as kS3Attributes: built directly with record_desc, because the member array
// and the signature text list the parameters in the same order.
constexpr RecordDesc kAzureAttributes =
    record_desc<AzureAttributes>("AzureAttributes", ClassKind::WithCtor, kAzureAttributesMembers,
                                 "Configuration for delivering stream batches to Azure Blob Storage.",
                                 "(storage_account, sas_token, container, compression, file_type, max_retry, "
                                 "retry_interval_sec, blob_prefix=None)");

// Nine members, all required in the signature text, with none defaulted. sslmode is the member
// that this record has and kMysqlAttributesMembers lacks.
constexpr std::array kPostgresAttributesMembers{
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
// Every parameter of the signature text is positional without a default. A caller must pass all
// nine, from host through retry_interval_sec.
constexpr RecordDesc kPostgresAttributes =
    record_desc<PostgresAttributes>("PostgresAttributes", ClassKind::WithCtor, kPostgresAttributesMembers,
                                    "Configuration for delivering stream batches to a PostgreSQL database.",
                                    "(host, port, database, username, password, table_name, sslmode, max_retry, "
                                    "retry_interval_sec)");

// The same members as the Postgres record, in the same order, without sslmode: eight in all.
constexpr std::array kMysqlAttributesMembers{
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
// As with Postgres, every parameter in this signature text is required, and the text follows the
// member array order exactly.
constexpr RecordDesc kMysqlAttributes =
    record_desc<MysqlAttributes>("MysqlAttributes", ClassKind::WithCtor, kMysqlAttributesMembers,
                                 "Configuration for delivering stream batches to a MySQL database.",
                                 "(host, port, database, username, password, table_name, max_retry, "
                                 "retry_interval_sec)");

// There is no port member: host is described as taking either a connection string or a hostname.
// The destination field is collection_name rather than table_name.
constexpr std::array kMongoAttributesMembers{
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
// Seven required parameters, with no defaults. The signature order mirrors
// kMongoAttributesMembers, so this record needs no with_ctor_order.
constexpr RecordDesc kMongoAttributes =
    record_desc<MongoAttributes>("MongoAttributes", ClassKind::WithCtor, kMongoAttributesMembers,
                                 "Configuration for delivering stream batches to a MongoDB database.",
                                 "(host, database, username, password, collection_name, max_retry, "
                                 "retry_interval_sec)");

// Fifteen members. hosts takes a comma-separated list in one field. The last four are
// server-compatibility switches, and they are the four parameters the signature text defaults to
// None.
constexpr std::array kClickhouseAttributesMembers{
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
// The longest signature here, with eleven required parameters, from hosts through
// retry_interval_sec, followed by four defaulted ones. A new switch added to the array should go
// after skip_initialize_with_version in both places to keep the orders matched.
constexpr RecordDesc kClickhouseAttributes =
    record_desc<ClickhouseAttributes>("ClickhouseAttributes", ClassKind::WithCtor, kClickhouseAttributesMembers,
                                      "Configuration for delivering stream batches to a ClickHouse cluster.",
                                      "(hosts, database, username, password, table_name, "
                                      "default_table_engine_opts, default_granularity, default_compression, "
                                      "default_index_type, max_retry, retry_interval_sec, "
                                      "disable_datetime_precision=None, dont_support_rename_column=None, "
                                      "dont_support_empty_default_value=None, skip_initialize_with_version=None)");

// Twelve members. table_name is described as optional and sits last, after the retry settings,
// which keeps it last in the signature text too.
constexpr std::array kSnowflakeAttributesMembers{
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
// Only table_name is defaulted to None. The other eleven parameters, account through
// retry_interval_sec, are required in the order shown.
constexpr RecordDesc kSnowflakeAttributes =
    record_desc<SnowflakeAttributes>("SnowflakeAttributes", ClassKind::WithCtor, kSnowflakeAttributesMembers,
                                     "Configuration for delivering stream batches to a Snowflake data warehouse.",
                                     "(account, host, port, protocol, database, schema, warehouse, username, "
                                     "password, max_retry, retry_interval_sec, table_name=None)");

// Thirteen members. The four optional SASL and security fields (username, password, protocol,
// mechanisms) come after the nine required producer and retry settings.
constexpr std::array kKafkaAttributesMembers{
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
// The four trailing parameters default to None, matching the four members documented as optional.
// The nine before them are required.
constexpr RecordDesc kKafkaAttributes =
    record_desc<KafkaAttributes>("KafkaAttributes", ClassKind::WithCtor, kKafkaAttributesMembers,
                                 "Configuration for delivering stream batches to a Kafka topic.",
                                 "(bootstrap_servers, topic_name, compression_type, batch_size, linger_ms, "
                                 "max_request_size, timeout_sec, max_retry, retry_interval_sec, username=None, "
                                 "password=None, protocol=None, mechanisms=None)");

// Nine members. tls is last and is the only one that the signature text defaults.
constexpr std::array kRedisAttributesMembers{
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
// Signature order equals member order. The eight leading parameters, host through
// retry_interval_sec, are required, and tls=None ends the list.
constexpr RecordDesc kRedisAttributes =
    record_desc<RedisAttributes>("RedisAttributes", ClassKind::WithCtor, kRedisAttributesMembers,
                                 "Configuration for delivering stream batches to a Redis instance.",
                                 "(host, port, database, username, password, key_name, max_retry, "
                                 "retry_interval_sec, tls=None)");

// Each destination wrapper below has this same one-member layout: a member named attributes on
// both sides, with no description text.
constexpr std::array kStreamWebhookDestinationMembers{
    member<&StreamWebhookDestination::attributes>("attributes", "attributes"),
};
// Wrapper kind, with an empty description ({}). Its signature text names the single parameter
// attrs, although the member is called attributes.
constexpr RecordDesc kStreamWebhookDestination = record_desc<StreamWebhookDestination>(
    "StreamWebhookDestination", ClassKind::Wrapper, kStreamWebhookDestinationMembers, {}, "(attrs)");

// Same single-member layout as kStreamWebhookDestinationMembers.
constexpr std::array kStreamS3DestinationMembers{
    member<&StreamS3Destination::attributes>("attributes", "attributes"),
};
// Wrapper record with the same empty description and "(attrs)" signature as the webhook wrapper.
constexpr RecordDesc kStreamS3Destination = record_desc<StreamS3Destination>(
    "StreamS3Destination", ClassKind::Wrapper, kStreamS3DestinationMembers, {}, "(attrs)");

// One member, attributes, as in the other destination wrappers.
constexpr std::array kStreamAzureDestinationMembers{
    member<&StreamAzureDestination::attributes>("attributes", "attributes"),
};
// Wrapper record, built like kStreamS3Destination apart from the type.
constexpr RecordDesc kStreamAzureDestination = record_desc<StreamAzureDestination>(
    "StreamAzureDestination", ClassKind::Wrapper, kStreamAzureDestinationMembers, {}, "(attrs)");

// One attributes member, with no description.
constexpr std::array kStreamPostgresDestinationMembers{
    member<&StreamPostgresDestination::attributes>("attributes", "attributes"),
};
// Wrapper record with signature text "(attrs)" and no description.
constexpr RecordDesc kStreamPostgresDestination = record_desc<StreamPostgresDestination>(
    "StreamPostgresDestination", ClassKind::Wrapper, kStreamPostgresDestinationMembers, {}, "(attrs)");

// Same one-member layout as the Postgres wrapper.
constexpr std::array kStreamMysqlDestinationMembers{
    member<&StreamMysqlDestination::attributes>("attributes", "attributes"),
};
// Wrapper record, shaped like kStreamPostgresDestination.
constexpr RecordDesc kStreamMysqlDestination = record_desc<StreamMysqlDestination>(
    "StreamMysqlDestination", ClassKind::Wrapper, kStreamMysqlDestinationMembers, {}, "(attrs)");

// One attributes member.
constexpr std::array kStreamMongoDestinationMembers{
    member<&StreamMongoDestination::attributes>("attributes", "attributes"),
};
// Wrapper record, with empty description and "(attrs)" signature.
constexpr RecordDesc kStreamMongoDestination = record_desc<StreamMongoDestination>(
    "StreamMongoDestination", ClassKind::Wrapper, kStreamMongoDestinationMembers, {}, "(attrs)");

// One attributes member, as in every wrapper here.
constexpr std::array kStreamClickhouseDestinationMembers{
    member<&StreamClickhouseDestination::attributes>("attributes", "attributes"),
};
// Wrapper record, built the same way as the others.
constexpr RecordDesc kStreamClickhouseDestination = record_desc<StreamClickhouseDestination>(
    "StreamClickhouseDestination", ClassKind::Wrapper, kStreamClickhouseDestinationMembers, {}, "(attrs)");

// One attributes member.
constexpr std::array kStreamSnowflakeDestinationMembers{
    member<&StreamSnowflakeDestination::attributes>("attributes", "attributes"),
};
// Wrapper record with the shared "(attrs)" signature text.
constexpr RecordDesc kStreamSnowflakeDestination = record_desc<StreamSnowflakeDestination>(
    "StreamSnowflakeDestination", ClassKind::Wrapper, kStreamSnowflakeDestinationMembers, {}, "(attrs)");

// One attributes member.
constexpr std::array kStreamKafkaDestinationMembers{
    member<&StreamKafkaDestination::attributes>("attributes", "attributes"),
};
// Wrapper record, shaped like the Snowflake wrapper.
constexpr RecordDesc kStreamKafkaDestination = record_desc<StreamKafkaDestination>(
    "StreamKafkaDestination", ClassKind::Wrapper, kStreamKafkaDestinationMembers, {}, "(attrs)");

// One attributes member: the tenth and last destination wrapper array.
constexpr std::array kStreamRedisDestinationMembers{
    member<&StreamRedisDestination::attributes>("attributes", "attributes"),
};
// Wrapper record. There are ten wrapper records in this section, one per attribute record above.
constexpr RecordDesc kStreamRedisDestination = record_desc<StreamRedisDestination>(
    "StreamRedisDestination", ClassKind::Wrapper, kStreamRedisDestinationMembers, {}, "(attrs)");

// A union description over the DestinationAttributes variant, with its alternatives taken from
// kDestinationVariants. "destination_attributes" is also the name that CreateStreamArgs,
// UpdateStreamArgs, both params records and Stream give their destination member.
constexpr UnionDesc kDestinationAttributes = union_desc<DestinationAttributes::variant>(
    "DestinationAttributes", "destination", "destination_attributes", kDestinationVariants,
    "destination_attributes");

// ==== operations.h ====

constexpr std::array kCreateStreamArgsMembers{
    member<&CreateStreamArgs::name>("name", "name"),
    member<&CreateStreamArgs::network>("network", "network"),
    member<&CreateStreamArgs::dataset>("dataset", "dataset"),
    member<&CreateStreamArgs::region>("region", "region"),
    member<&CreateStreamArgs::start_range>("start_range", "start_range"),
    member<&CreateStreamArgs::end_range>("end_range", "end_range"),
    member<&CreateStreamArgs::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&CreateStreamArgs::plan>("plan", "plan"),
    member<&CreateStreamArgs::threshold_fetch_buffer>("threshold_fetch_buffer", "threshold_fetch_buffer"),
    member<&CreateStreamArgs::dataset_batch_size>("dataset_batch_size", "dataset_batch_size"),
    member<&CreateStreamArgs::max_batch_size>("max_batch_size", "max_batch_size"),
    member<&CreateStreamArgs::max_buffer_range_size>("max_buffer_range_size", "max_buffer_range_size"),
    member<&CreateStreamArgs::max_buffer_processing_workers>("max_buffer_processing_workers",
                                                             "max_buffer_processing_workers"),
    member<&CreateStreamArgs::keep_distance_from_tip>("keep_distance_from_tip", "keep_distance_from_tip"),
    member<&CreateStreamArgs::filter_function>("filter_function", "filter_function"),
    member<&CreateStreamArgs::filter_language>("filter_language", "filter_language"),
    member<&CreateStreamArgs::include_stream_metadata>("include_stream_metadata", "include_stream_metadata"),
    member<&CreateStreamArgs::product_type>("product_type", "product_type"),
    member<&CreateStreamArgs::status>("status", "status"),
    member<&CreateStreamArgs::notification_email>("notification_email", "notification_email"),
    member<&CreateStreamArgs::charge_min_cap>("charge_min_cap", "charge_min_cap"),
    member<&CreateStreamArgs::fix_block_reorgs>("fix_block_reorgs", "fix_block_reorgs"),
    member<&CreateStreamArgs::elastic_batch_enabled>("elastic_batch_enabled", "elastic_batch_enabled"),
    member<&CreateStreamArgs::extra_destinations>("extra_destinations", "extra_destinations", {},
                                                  Presence::Optional, kExtraDestinationsParamStub),
};
// Hidden record with no description or signature. Its 24 members list network before region, while
// CreateStreamParams lists region first. extra_destinations is the only member given an explicit
// Presence (Optional) and a stub. No address_book_config member exists here, although the body
// record has one.
constexpr RecordDesc kCreateStreamArgs =
    record_desc<CreateStreamArgs>("CreateStreamArgs", ClassKind::Hidden, kCreateStreamArgsMembers);

// The id is declared with segment_param rather than member, and kUpdateStreamOp puts it in the
// path via seg("id", a.id). Compared with the create arguments, this record has no product_type
// and adds memo. status follows elastic_batch_enabled here.
constexpr std::array kUpdateStreamArgsMembers{
    segment_param<&UpdateStreamArgs::id>("id"),
    member<&UpdateStreamArgs::name>("name", "name"),
    member<&UpdateStreamArgs::network>("network", "network"),
    member<&UpdateStreamArgs::dataset>("dataset", "dataset"),
    member<&UpdateStreamArgs::region>("region", "region"),
    member<&UpdateStreamArgs::start_range>("start_range", "start_range"),
    member<&UpdateStreamArgs::end_range>("end_range", "end_range"),
    member<&UpdateStreamArgs::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&UpdateStreamArgs::plan>("plan", "plan"),
    member<&UpdateStreamArgs::threshold_fetch_buffer>("threshold_fetch_buffer", "threshold_fetch_buffer"),
    member<&UpdateStreamArgs::dataset_batch_size>("dataset_batch_size", "dataset_batch_size"),
    member<&UpdateStreamArgs::max_batch_size>("max_batch_size", "max_batch_size"),
    member<&UpdateStreamArgs::max_buffer_range_size>("max_buffer_range_size", "max_buffer_range_size"),
    member<&UpdateStreamArgs::max_buffer_processing_workers>("max_buffer_processing_workers",
                                                             "max_buffer_processing_workers"),
    member<&UpdateStreamArgs::keep_distance_from_tip>("keep_distance_from_tip", "keep_distance_from_tip"),
    member<&UpdateStreamArgs::filter_function>("filter_function", "filter_function"),
    member<&UpdateStreamArgs::filter_language>("filter_language", "filter_language"),
    member<&UpdateStreamArgs::include_stream_metadata>("include_stream_metadata", "include_stream_metadata"),
    member<&UpdateStreamArgs::notification_email>("notification_email", "notification_email"),
    member<&UpdateStreamArgs::charge_min_cap>("charge_min_cap", "charge_min_cap"),
    member<&UpdateStreamArgs::fix_block_reorgs>("fix_block_reorgs", "fix_block_reorgs"),
    member<&UpdateStreamArgs::elastic_batch_enabled>("elastic_batch_enabled", "elastic_batch_enabled"),
    member<&UpdateStreamArgs::status>("status", "status"),
    member<&UpdateStreamArgs::memo>("memo", "memo"),
    member<&UpdateStreamArgs::extra_destinations>("extra_destinations", "extra_destinations", {},
                                                  Presence::Optional, kExtraDestinationsParamStub),
};
// Hidden record for update_stream's arguments. Its 25 members are one more than the create
// arguments, because id is counted here.
constexpr RecordDesc kUpdateStreamArgs =
    record_desc<UpdateStreamArgs>("UpdateStreamArgs", ClassKind::Hidden, kUpdateStreamArgsMembers);

// These are the same five names as the first five members of TestFilterParams. The params record
// also has address_book_config, which nothing in these arguments supplies.
constexpr std::array kTestFilterArgsMembers{
    member<&TestFilterArgs::network>("network", "network"),
    member<&TestFilterArgs::dataset>("dataset", "dataset"),
    member<&TestFilterArgs::block>("block", "block"),
    member<&TestFilterArgs::filter_function>("filter_function", "filter_function"),
    member<&TestFilterArgs::filter_language>("filter_language", "filter_language"),
};
// Hidden record, paired with kTestFilterOp, whose lambda reads the arguments as a TestFilterArgs.
constexpr RecordDesc kTestFilterArgs =
    record_desc<TestFilterArgs>("TestFilterArgs", ClassKind::Hidden, kTestFilterArgsMembers);

// Only a path segment named "id". The same record serves get_stream, delete_stream,
// activate_stream and pause_stream.
constexpr std::array kStreamIdArgsMembers{
    segment_param<&StreamIdArgs::id>("id"),
};
// Hidden record shared by the four single-stream operations. Changing it changes what each of them
// accepts.
constexpr RecordDesc kStreamIdArgs =
    record_desc<StreamIdArgs>("StreamIdArgs", ClassKind::Hidden, kStreamIdArgsMembers);

// The two names differ: stream_type on the first, "type" on the second. The same value goes out as
// the query key "type" in kGetEnabledCountOp.
constexpr std::array kEnabledCountArgsMembers{
    member<&EnabledCountArgs::stream_type>("stream_type", "type"),
};
// Hidden record, used only by kGetEnabledCountOp.
constexpr RecordDesc kEnabledCountArgs =
    record_desc<EnabledCountArgs>("EnabledCountArgs", ClassKind::Hidden, kEnabledCountArgsMembers);

// The first nine parameters, name through threshold_fetch_buffer, are required, and the rest
// default to None. The operation pairs kCreateStreamArgs as its input with kStream and the name
// "Stream" as its result.
constexpr OpDesc kCreateStreamOp{
    "create_stream",
    "($self, name, network, dataset, region, start_range, end_range, destination_attributes, plan, "
    "threshold_fetch_buffer, dataset_batch_size=None, max_batch_size=None, max_buffer_range_size=None, "
    "max_buffer_processing_workers=None, keep_distance_from_tip=None, filter_function=None, filter_language=None, "
    "include_stream_metadata=None, product_type=None, status=None, notification_email=None, charge_min_cap=None, "
    "fix_block_reorgs=None, elastic_batch_enabled=None, extra_destinations=None)",
    "Creates a new Stream on a given blockchain network and dataset, delivering\n"
    "batches to the configured destination. Start from a specific block for\n"
    "backfills or from the tip for real-time streaming, and optionally attach\n"
    "a base64-encoded JavaScript filter to transform data before delivery.\n"
    "The stream can be created in an active or paused state and supports\n"
    "reorg handling, distance-from-tip, elastic batching, notification emails,\n"
    "and extra destinations for multi-destination delivery.",
    &kCreateStreamArgs, &kStream, "Stream", [](const void* p) {
      // p is read as a CreateStreamArgs. This must stay in step with &kCreateStreamArgs given to
      // this descriptor, or the lambda reads the wrong layout.
      const auto& a = args_as<CreateStreamArgs>(p);
      // The body starts default-constructed. Anything not set by the calls below keeps its
      // default.
      CreateStreamParams body;
      // The same fill_stream_body call fills the update body in kUpdateStreamOp, from
      // UpdateStreamArgs.
      fill_stream_body(body, a);
      // product_type is on the create arguments but not on the update arguments, so it is assigned
      // here, after the call both operations share.
      body.product_type = a.product_type;
      // POST to the literal "streams" with the body. It is the same path that list_streams reads
      // and delete_all_streams deletes, with only the method differing.
      return RequestBuilder(Family::Streams, Method::Post).lit("streams").body(body).done();
    }};

// Every parameter is optional, so a call with no arguments is valid.
constexpr OpDesc kListStreamsOp{
    "list_streams", "($self, stream_type=None, offset=None, limit=None, order_by=None, order_direction=None)",
    "Returns a paginated list of streams on the account. Each stream includes\n"
    "its full configuration \u2014 identifiers, timestamps, network and dataset,\n"
    "filter, block range, destination settings, and operational status \u2014 and\n"
    "surfaces advanced features such as elastic batching and extra\n"
    "destinations, where batches must be delivered to every configured\n"
    "destination before the stream advances. Supports pagination via\n"
    "`offset`/`limit` and sorting via `order_by`/`order_direction`, and can\n"
    "filter by stream type.",
    &kListStreamsParams, &kListStreamsResponse, "ListStreamsResponse", [](const void* p) {
      // The arguments record is ListStreamsParams itself. Unlike the other operations here, there
      // is no separate args record.
      const auto& a = args_as<ListStreamsParams>(p);
      // Query pairs go out in the order type, offset, limit, order_by, order_direction. query() is
      // called whatever values are set, unlike kGetEnabledCountOp, which adds its pair only when
      // the value is present.
      return RequestBuilder(Family::Streams, Method::Get)
          .lit("streams")
          .query()
          .q("type", a.stream_type)
          .q("offset", a.offset)
          .q("limit", a.limit)
          .q("order_by", a.order_by)
          .q("order_direction", a.order_direction)
          .done();
    }};

// Takes kNoArgs and has no result description (nullptr, named "None"), and the lambda ignores its
// pointer. It is a DELETE on the same "streams" path that create_stream posts to.
constexpr OpDesc kDeleteAllStreamsOp{
    "delete_all_streams", "($self)",
    "Removes every stream on the account. Takes no filters and cannot be\nundone.", &kNoArgs, nullptr, "None",
    [](const void*) { return RequestBuilder(Family::Streams, Method::Delete).lit("streams").done(); }};

// One required parameter, id. The result is described by kStream.
constexpr OpDesc kGetStreamOp{
    "get_stream", "($self, id)",
    "Returns a single stream by ID, including its full configuration and\ncurrent status.", &kStreamIdArgs,
    &kStream, "Stream", [](const void* p) {
      // p is read as a StreamIdArgs, the record given as this descriptor's input.
      const auto& a = args_as<StreamIdArgs>(p);
      // "streams/" ends in a slash, so the id segment follows it directly. The segment name "id"
      // matches the segment_param name in kStreamIdArgsMembers.
      return RequestBuilder(Family::Streams, Method::Get).lit("streams/").seg("id", a.id).done();
    }};

// Only id is required. Every other parameter defaults to None, which the description says leaves
// that field unchanged.
constexpr OpDesc kUpdateStreamOp{
    "update_stream",
    "($self, id, name=None, network=None, dataset=None, region=None, start_range=None, end_range=None, "
    "destination_attributes=None, plan=None, threshold_fetch_buffer=None, dataset_batch_size=None, "
    "max_batch_size=None, max_buffer_range_size=None, max_buffer_processing_workers=None, "
    "keep_distance_from_tip=None, filter_function=None, filter_language=None, include_stream_metadata=None, "
    "notification_email=None, charge_min_cap=None, fix_block_reorgs=None, elastic_batch_enabled=None, "
    "status=None, memo=None, extra_destinations=None)",
    "Updates an existing stream's configuration. Only fields present on\n"
    "`params` are modified; omitted fields are left unchanged.",
    &kUpdateStreamArgs, &kStream, "Stream", [](const void* p) {
      // p is read as an UpdateStreamArgs, matching &kUpdateStreamArgs above.
      const auto& a = args_as<UpdateStreamArgs>(p);
      // The body uses UpdateStreamParams, a distinct record from the create body.
      UpdateStreamParams body;
      // Same shared fill as create_stream. The update-only field is set next.
      fill_stream_body(body, a);
      // memo is on the update arguments and update body only, and it is set after the shared fill,
      // as product_type is in create.
      body.memo = a.memo;
      // PATCH to "streams/" plus the id segment, with the body attached after the path.
      return RequestBuilder(Family::Streams, Method::Patch).lit("streams/").seg("id", a.id).body(body).done();
    }};

// Same path as get_stream with DELETE. No result description, and the result is named "None".
constexpr OpDesc kDeleteStreamOp{
    "delete_stream", "($self, id)", "Deletes a single stream by ID.", &kStreamIdArgs, nullptr, "None",
    [](const void* p) {
      // p is read as a StreamIdArgs.
      const auto& a = args_as<StreamIdArgs>(p);
      // The id goes into the path as a segment. There is no body and no query.
      return RequestBuilder(Family::Streams, Method::Delete).lit("streams/").seg("id", a.id).done();
    }};

// POST with no body and no result description.
constexpr OpDesc kActivateStreamOp{
    "activate_stream", "($self, id)", "Activates a stream by ID, resuming delivery from its current position.",
    &kStreamIdArgs, nullptr, "None", [](const void* p) {
      // p is read as a StreamIdArgs.
      const auto& a = args_as<StreamIdArgs>(p);
      // The trailing literal starts with "/", because it follows the id segment:
      // streams/{id}/activate.
      return RequestBuilder(Family::Streams, Method::Post).lit("streams/").seg("id", a.id).lit("/activate").done();
    }};

// Same shape as activate_stream, with a different trailing literal.
constexpr OpDesc kPauseStreamOp{
    "pause_stream", "($self, id)", "Pauses a stream by ID, halting delivery until it is activated again.",
    &kStreamIdArgs, nullptr, "None", [](const void* p) {
      // p is read as a StreamIdArgs.
      const auto& a = args_as<StreamIdArgs>(p);
      // This builds streams/{id}/pause, POST with no body.
      return RequestBuilder(Family::Streams, Method::Post).lit("streams/").seg("id", a.id).lit("/pause").done();
    }};

// network, dataset and block are required, while filter_function and filter_language default to
// None. The result is a TestFilterResponse.
constexpr OpDesc kTestFilterOp{
    "test_filter", "($self, network, dataset, block, filter_function=None, filter_language=None)",
    "Runs a filter function against a specified block on a given network and\n"
    "dataset, returning the filter's output so it can be validated before\n"
    "being attached to a live stream.",
    &kTestFilterArgs, &kTestFilterResponse, "TestFilterResponse", [](const void* p) {
      // p is read as a TestFilterArgs.
      const auto& a = args_as<TestFilterArgs>(p);
      TestFilterParams body;
      // network, block and filter_function are copied straight into the body. dataset and
      // filter_language are passed through word() below instead.
      body.network = a.network;
      body.block = a.block;
      body.filter_function = a.filter_function;
      // The builder is kept in a variable, because the filter_language step depends on a
      // condition.
      RequestBuilder b(Family::Streams, Method::Post);
      // word() receives the body's dataset field as its first argument and the argument value as
      // its second, after the literal path is set.
      b.lit("streams/test_filter").word(body.dataset, a.dataset);
      // filter_language is emplaced in the body only when the argument is present. Otherwise the
      // body's optional stays empty.
      if (a.filter_language) b.word(body.filter_language.emplace(), *a.filter_language);
      // The body is attached last, after the word() calls have had the body fields passed to them.
      return b.body(body).done();
    }};

// stream_type is the one parameter, and it defaults to None.
constexpr OpDesc kGetEnabledCountOp{
    "get_enabled_count", "($self, stream_type=None)",
    "Returns the total count of currently enabled (active) streams on the\n"
    "account, optionally filtered by stream type.",
    &kEnabledCountArgs, &kEnabledCountResponse, "EnabledCountResponse", [](const void* p) {
      // p is read as an EnabledCountArgs, paired with &kEnabledCountArgs.
      const auto& a = args_as<EnabledCountArgs>(p);
      RequestBuilder b(Family::Streams, Method::Get);
      // Without a stream_type, the request is just this path with no query.
      b.lit("streams/enabled_count");
      if (a.stream_type) b.q("type", *a.stream_type);  // the query is opened only with its pair
      return b.done();
    }};

// ==== params.h ====

constexpr std::array kAddressBookConfigMembers{
    member<&AddressBookConfig::address_book_id>("address_book_id", "address_book_id",
                                                "Identifier of the address book to use."),
    member<&AddressBookConfig::objects_filter_path>(
        "objects_filter_path", "objects_filter_path",
        "Optional JSON path that resolves to an object whose fields are matched against the book."),
    member<&AddressBookConfig::elements_filter_paths>(
        "elements_filter_paths", "elements_filter_paths",
        "JSON paths whose resolved values are matched against the book's addresses."),
};

// The member array lists objects_filter_path before elements_filter_paths. The signature text
// moves objects_filter_path last as the one defaulted parameter, and so the record goes through
// with_ctor_order, as kWebhookAttributes does.
constexpr RecordDesc kAddressBookConfig = with_ctor_order(
    record_desc<AddressBookConfig>(
        "AddressBookConfig", ClassKind::WithCtor, kAddressBookConfigMembers,
        "Links a stream's filter to an address book so JSON paths resolve against its\nmanaged address set.",
        "(address_book_id, elements_filter_paths, objects_filter_path=None)"),
    kAddressBookConfigCtorOrder);

// stream_type carries the query key "type" as its second name, matching the q("type", ...) call in
// kListStreamsOp.
constexpr std::array kListStreamsParamsMembers{
    member<&ListStreamsParams::stream_type>("stream_type", "type"),
    member<&ListStreamsParams::offset>("offset", "offset"),
    member<&ListStreamsParams::limit>("limit", "limit"),
    member<&ListStreamsParams::order_by>("order_by", "order_by"),
    member<&ListStreamsParams::order_direction>("order_direction", "order_direction"),
};
// Hidden record, given to kListStreamsOp as its argument description.
constexpr RecordDesc kListStreamsParams =
    record_desc<ListStreamsParams>("ListStreamsParams", ClassKind::Hidden, kListStreamsParamsMembers);

// Twenty-five members, with region before network. It has address_book_config, which
// CreateStreamArgs lacks. extra_destinations here has no explicit Presence or stub, unlike the
// arguments record.
constexpr std::array kCreateStreamParamsMembers{
    member<&CreateStreamParams::name>("name", "name"),
    member<&CreateStreamParams::region>("region", "region"),
    member<&CreateStreamParams::network>("network", "network"),
    member<&CreateStreamParams::dataset>("dataset", "dataset"),
    member<&CreateStreamParams::start_range>("start_range", "start_range"),
    member<&CreateStreamParams::end_range>("end_range", "end_range"),
    member<&CreateStreamParams::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&CreateStreamParams::plan>("plan", "plan"),
    member<&CreateStreamParams::threshold_fetch_buffer>("threshold_fetch_buffer", "threshold_fetch_buffer"),
    member<&CreateStreamParams::dataset_batch_size>("dataset_batch_size", "dataset_batch_size"),
    member<&CreateStreamParams::max_batch_size>("max_batch_size", "max_batch_size"),
    member<&CreateStreamParams::max_buffer_range_size>("max_buffer_range_size", "max_buffer_range_size"),
    member<&CreateStreamParams::max_buffer_processing_workers>("max_buffer_processing_workers",
                                                               "max_buffer_processing_workers"),
    member<&CreateStreamParams::keep_distance_from_tip>("keep_distance_from_tip", "keep_distance_from_tip"),
    member<&CreateStreamParams::filter_function>("filter_function", "filter_function"),
    member<&CreateStreamParams::filter_language>("filter_language", "filter_language"),
    member<&CreateStreamParams::address_book_config>("address_book_config", "address_book_config"),
    member<&CreateStreamParams::include_stream_metadata>("include_stream_metadata", "include_stream_metadata"),
    member<&CreateStreamParams::product_type>("product_type", "product_type"),
    member<&CreateStreamParams::status>("status", "status"),
    member<&CreateStreamParams::notification_email>("notification_email", "notification_email"),
    member<&CreateStreamParams::charge_min_cap>("charge_min_cap", "charge_min_cap"),
    member<&CreateStreamParams::fix_block_reorgs>("fix_block_reorgs", "fix_block_reorgs"),
    member<&CreateStreamParams::elastic_batch_enabled>("elastic_batch_enabled", "elastic_batch_enabled"),
    member<&CreateStreamParams::extra_destinations>("extra_destinations", "extra_destinations"),
};
// Hidden record for the create request body.
constexpr RecordDesc kCreateStreamParams =
    record_desc<CreateStreamParams>("CreateStreamParams", ClassKind::Hidden, kCreateStreamParamsMembers);

// Twenty-five members. It differs from CreateStreamParams by having memo instead of product_type
// and by placing status after elastic_batch_enabled.
constexpr std::array kUpdateStreamParamsMembers{
    member<&UpdateStreamParams::name>("name", "name"),
    member<&UpdateStreamParams::region>("region", "region"),
    member<&UpdateStreamParams::network>("network", "network"),
    member<&UpdateStreamParams::dataset>("dataset", "dataset"),
    member<&UpdateStreamParams::start_range>("start_range", "start_range"),
    member<&UpdateStreamParams::end_range>("end_range", "end_range"),
    member<&UpdateStreamParams::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&UpdateStreamParams::plan>("plan", "plan"),
    member<&UpdateStreamParams::threshold_fetch_buffer>("threshold_fetch_buffer", "threshold_fetch_buffer"),
    member<&UpdateStreamParams::dataset_batch_size>("dataset_batch_size", "dataset_batch_size"),
    member<&UpdateStreamParams::max_batch_size>("max_batch_size", "max_batch_size"),
    member<&UpdateStreamParams::max_buffer_range_size>("max_buffer_range_size", "max_buffer_range_size"),
    member<&UpdateStreamParams::max_buffer_processing_workers>("max_buffer_processing_workers",
                                                               "max_buffer_processing_workers"),
    member<&UpdateStreamParams::keep_distance_from_tip>("keep_distance_from_tip", "keep_distance_from_tip"),
    member<&UpdateStreamParams::filter_function>("filter_function", "filter_function"),
    member<&UpdateStreamParams::filter_language>("filter_language", "filter_language"),
    member<&UpdateStreamParams::address_book_config>("address_book_config", "address_book_config"),
    member<&UpdateStreamParams::include_stream_metadata>("include_stream_metadata", "include_stream_metadata"),
    member<&UpdateStreamParams::notification_email>("notification_email", "notification_email"),
    member<&UpdateStreamParams::charge_min_cap>("charge_min_cap", "charge_min_cap"),
    member<&UpdateStreamParams::fix_block_reorgs>("fix_block_reorgs", "fix_block_reorgs"),
    member<&UpdateStreamParams::elastic_batch_enabled>("elastic_batch_enabled", "elastic_batch_enabled"),
    member<&UpdateStreamParams::status>("status", "status"),
    member<&UpdateStreamParams::memo>("memo", "memo"),
    member<&UpdateStreamParams::extra_destinations>("extra_destinations", "extra_destinations"),
};
// Hidden record for the update request body.
constexpr RecordDesc kUpdateStreamParams =
    record_desc<UpdateStreamParams>("UpdateStreamParams", ClassKind::Hidden, kUpdateStreamParamsMembers);

// The test_filter body. address_book_config is the one field the test_filter lambda does not set.
constexpr std::array kTestFilterParamsMembers{
    member<&TestFilterParams::network>("network", "network"),
    member<&TestFilterParams::dataset>("dataset", "dataset"),
    member<&TestFilterParams::block>("block", "block"),
    member<&TestFilterParams::filter_function>("filter_function", "filter_function"),
    member<&TestFilterParams::filter_language>("filter_language", "filter_language"),
    member<&TestFilterParams::address_book_config>("address_book_config", "address_book_config"),
};
// Hidden record for the test_filter body.
constexpr RecordDesc kTestFilterParams =
    record_desc<TestFilterParams>("TestFilterParams", ClassKind::Hidden, kTestFilterParamsMembers);

// ==== stream.h ====

constexpr std::array kStreamMembers{
    member<&Stream::id>("id", "id"),
    member<&Stream::name>("name", "name"),
    member<&Stream::status>("status", "status"),
    member<&Stream::created_at>("created_at", "created_at"),
    member<&Stream::updated_at>("updated_at", "updated_at"),
    member<&Stream::sequence>("sequence", "sequence"),
    member<&Stream::network>("network", "network"),
    member<&Stream::dataset>("dataset", "dataset"),
    member<&Stream::region>("region", "region"),
    member<&Stream::start_range>("start_range", "start_range"),
    member<&Stream::end_range>("end_range", "end_range"),
    member<&Stream::plan>("plan", "plan"),
    member<&Stream::threshold_fetch_buffer>("threshold_fetch_buffer", "threshold_fetch_buffer"),
    member<&Stream::dataset_batch_size>("dataset_batch_size", "dataset_batch_size"),
    member<&Stream::max_batch_size>("max_batch_size", "max_batch_size"),
    member<&Stream::max_buffer_range_size>("max_buffer_range_size", "max_buffer_range_size"),
    member<&Stream::max_buffer_processing_workers>("max_buffer_processing_workers", "max_buffer_processing_workers"),
    member<&Stream::keep_distance_from_tip>("keep_distance_from_tip", "keep_distance_from_tip"),
    member<&Stream::filter_function>("filter_function", "filter_function"),
    member<&Stream::filter_language>("filter_language", "filter_language"),
    member<&Stream::include_stream_metadata>("include_stream_metadata", "include_stream_metadata"),
    member<&Stream::product_type>("product_type", "product_type"),
    member<&Stream::notification_email>("notification_email", "notification_email"),
    member<&Stream::fix_block_reorgs>("fix_block_reorgs", "fix_block_reorgs"),
    member<&Stream::current_hash>("current_hash", "current_hash"),
    member<&Stream::elastic_batch_enabled>("elastic_batch_enabled", "elastic_batch_enabled"),
    member<&Stream::trv_account_id>("trv_account_id", "trv_account_id"),
    member<&Stream::charge_min_cap>("charge_min_cap", "charge_min_cap"),
    member<&Stream::memo>("memo", "memo"),
    member<&Stream::address_book_config>("address_book_config", "address_book_config"),
    member<&Stream::destination_attributes>("destination_attributes", "destination_attributes", {},
                                            Presence::Optional, kDestinationStub),
    member<&Stream::extra_destinations>("extra_destinations", "extra_destinations", {}, Presence::Optional,
                                        kExtraDestinationsStub),
};
// ReadOnly record with no member descriptions. destination_attributes and extra_destinations are
// its two members given Presence::Optional and a stub.
constexpr RecordDesc kStream = record_desc<Stream>("Stream", ClassKind::ReadOnly, kStreamMembers);

// Three members, each with a description, unlike most response members here.
constexpr std::array kPageInfoMembers{
    member<&PageInfo::limit>("limit", "limit", "Page size used for this response."),
    member<&PageInfo::offset>("offset", "offset", "Starting index of this page within the full result set."),
    member<&PageInfo::total>("total", "total", "Total number of items matching the query across all pages."),
};
// Plain record with a description and no signature text.
constexpr RecordDesc kPageInfo = record_desc<PageInfo>(
    "PageInfo", ClassKind::Plain, kPageInfoMembers, "Pagination metadata returned alongside a paginated result set.");

// The second name of page_info is "pageInfo", in camel case. It is the one response member here
// whose two names differ.
constexpr std::array kListStreamsResponseMembers{
    member<&ListStreamsResponse::data>("data", "data"),
    member<&ListStreamsResponse::page_info>("page_info", "pageInfo"),
};
// ReadOnly record, used as kListStreamsOp's result description.
constexpr RecordDesc kListStreamsResponse =
    record_desc<ListStreamsResponse>("ListStreamsResponse", ClassKind::ReadOnly, kListStreamsResponseMembers);

// One member, total, with a description.
constexpr std::array kEnabledCountResponseMembers{
    member<&EnabledCountResponse::total>("total", "total", "Total count of currently enabled streams."),
};
// Plain record, used as kGetEnabledCountOp's result description.
constexpr RecordDesc kEnabledCountResponse = record_desc<EnabledCountResponse>(
    "EnabledCountResponse", ClassKind::Plain, kEnabledCountResponseMembers, "Result of `get_enabled_count`.");

// result is described as a JSON string, whose shape depends on the dataset and the filter
// function. logs holds the filter's log lines.
constexpr std::array kTestFilterResponseMembers{
    member<&TestFilterResponse::result>(
        "result", "result",
        "Filter output as a JSON string. Shape depends on the dataset and the user's filter function."),
    member<&TestFilterResponse::logs>("logs", "logs", "Log lines emitted by the filter function during evaluation."),
};
// Plain record, used as kTestFilterOp's result description.
constexpr RecordDesc kTestFilterResponse = record_desc<TestFilterResponse>(
    "TestFilterResponse", ClassKind::Plain, kTestFilterResponseMembers, "Result of a `test_filter` call.");

// ==== client.h ====

/// The operations of the client, in method-table order.
constexpr std::array kStreamsOps{
    kCreateStreamOp,      // 1
    kListStreamsOp,       // 2
    kDeleteAllStreamsOp,  // 3
    kGetStreamOp,         // 4
    kUpdateStreamOp,      // 5
    kDeleteStreamOp,      // 6
    kActivateStreamOp,    // 7
    kPauseStreamOp,       // 8
    kTestFilterOp,        // 9
    kGetEnabledCountOp,   // 10
};

// The client is named "StreamsApiClient" and holds the ten operations in the order of kStreamsOps.
constexpr ClientDesc kStreamsClient{"StreamsApiClient", kStreamsOps};
// The build fails unless kStreamsOps has exactly kStreamsOpCount entries. Adding or removing an
// operation means changing that count too.
static_assert(kStreamsOps.size() == kStreamsOpCount);

}  // namespace trv::streams
