// src/core/classes.cc — the one registration list of the module's classes.
#include "classes.h"

#include <vector>

#include "admin/client.h"
#include "config.h"

namespace trv {

namespace {

// Each helper fills only the pointer that matches its kind and leaves the other null;
// ClassEntry::name reads the pointer matching `kind`.
constexpr ClassEntry rec(const RecordDesc* d) { return {ClassEntryKind::Record, d, nullptr}; }
constexpr ClassEntry client(const ClientDesc& c) { return {ClassEntryKind::Client, nullptr, &c}; }

std::vector<ClassEntry> build() {
  std::vector<ClassEntry> v;
  // The Sdk entry comes first and needs neither pointer, because name() answers for it with a
  // fixed string.
  v.push_back({ClassEntryKind::Sdk, nullptr, nullptr});
  v.push_back(client(admin::kAdminClient));
  for (const RecordDesc* d : admin::kAdminClasses) v.push_back(rec(d));
  // The config records are placed between the admin classes and the streams client; moving them
  // changes the registration order.
  for (const RecordDesc* d : {&kHttpConfig, &kAdminConfig, &kStreamsConfig, &kWebhooksConfig, &kKvStoreConfig,
                              &kSdkFullConfig}) {
    v.push_back(rec(d));
  }
  v.push_back(client(streams::kStreamsClient));
  for (const RecordDesc* d : streams::kStreamsClasses) v.push_back(rec(d));
  v.push_back(client(webhooks::kWebhooksClient));
  for (const RecordDesc* d : webhooks::kWebhooksClasses) v.push_back(rec(d));
  v.push_back(client(kvstore::kKvStoreClient));
  for (const RecordDesc* d : kvstore::kKvStoreClasses) v.push_back(rec(d));
  return v;
}

}  // namespace

std::string_view ClassEntry::name() const noexcept {
  switch (kind) {
    case ClassEntryKind::Sdk: return "TrelvaneSdk";
    case ClassEntryKind::Client: return client->name;
    case ClassEntryKind::Record: return record->name;
  }
  // Reached only for a value outside the enum's three kinds, and returns an empty name.
  return {};
}

std::span<const ClassEntry> module_classes() {
  // Built once, with thread-safe initialisation of the function-local static, and never freed. The
  // returned span therefore stays valid even during static destruction.
  static const auto* list = new std::vector<ClassEntry>(build());
  return *list;
}

}  // namespace trv
