// src/core/admin/billing.h — invoices and payments: their records and the two list operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "record.h"

namespace trv::admin {

// ==== Invoices ====

struct InvoiceLine {
  // InvoiceLine has no id of its own, so within Invoice::lines a line is told apart only by its
  // position in that vector.
  std::string description;
  std::int64_t amount = 0;
};

// Defined as a constexpr record in client.cc; trv_describe below needs only its address.
extern const RecordDesc kInvoiceLine;
// The pointer is never read. It only picks this overload by static type, so a null const
// InvoiceLine* also yields &kInvoiceLine.
constexpr const RecordDesc* trv_describe(const InvoiceLine*) { return &kInvoiceLine; }

struct Invoice {
  std::string id;
  std::string status;
  std::string billing_reason;
  std::vector<InvoiceLine> lines;
  std::int64_t amount_due = 0;
  std::int64_t amount_paid = 0;
  // period_start, period_end and created are integers, while Payment::created_at is a string, so
  // convert one form before comparing them.
  std::int64_t period_start = 0;
  std::int64_t period_end = 0;
  std::int64_t created = 0;
  std::int64_t subtotal = 0;
};

extern const RecordDesc kInvoice;
constexpr const RecordDesc* trv_describe(const Invoice*) { return &kInvoice; }

struct ListInvoicesData {
  std::vector<Invoice> invoices;
};

extern const RecordDesc kListInvoicesData;
constexpr const RecordDesc* trv_describe(const ListInvoicesData*) { return &kListInvoicesData; }

// data and error are independent optionals; nothing here stops both or neither being set, so
// callers test each.
struct ListInvoicesResponse {
  std::optional<ListInvoicesData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kListInvoicesResponse;
constexpr const RecordDesc* trv_describe(const ListInvoicesResponse*) { return &kListInvoicesResponse; }

// ==== Payments ====

struct Payment {
  // Unlike Invoice's integer amounts, amount and marketplace_amount are strings, so summing
  // payments needs parsing first.
  std::string amount;
  std::optional<std::string> card_last_4;
  std::string created_at;
  std::string currency;
  std::string status;
  std::optional<std::string> marketplace_amount;
};

extern const RecordDesc kPayment;
constexpr const RecordDesc* trv_describe(const Payment*) { return &kPayment; }

struct ListPaymentsData {
  std::vector<Payment> payments;
};

extern const RecordDesc kListPaymentsData;
constexpr const RecordDesc* trv_describe(const ListPaymentsData*) { return &kListPaymentsData; }

struct ListPaymentsResponse {
  std::optional<ListPaymentsData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kListPaymentsResponse;
constexpr const RecordDesc* trv_describe(const ListPaymentsResponse*) { return &kListPaymentsResponse; }

// ==== Operations ====

extern const OpDesc kListInvoicesOp;
// Both list operations take kNoArgs, so their builders ignore the pointer they receive.
extern const OpDesc kListPaymentsOp;

}  // namespace trv::admin
