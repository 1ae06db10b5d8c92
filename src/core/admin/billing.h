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
  std::string description;
  std::int64_t amount = 0;
};

inline constexpr std::array kInvoiceLineMembers{
    member<&InvoiceLine::description>("description", "description", "Human-readable description of the line item."),
    member<&InvoiceLine::amount>("amount", "amount", "Line item amount in the smallest currency unit."),
};
inline constexpr RecordDesc kInvoiceLine = record_desc<InvoiceLine>(
    "InvoiceLine", ClassKind::Plain, kInvoiceLineMembers, "A single line item on an invoice.");
constexpr const RecordDesc* trv_describe(const InvoiceLine*) { return &kInvoiceLine; }

struct Invoice {
  std::string id;
  std::string status;
  std::string billing_reason;
  std::vector<InvoiceLine> lines;
  std::int64_t amount_due = 0;
  std::int64_t amount_paid = 0;
  std::int64_t period_start = 0;
  std::int64_t period_end = 0;
  std::int64_t created = 0;
  std::int64_t subtotal = 0;
};

inline constexpr std::array kInvoiceMembers{
    member<&Invoice::id>("id", "id", "Unique invoice identifier."),
    member<&Invoice::status>("status", "status", "Payment status (e.g. `paid`, `open`)."),
    member<&Invoice::billing_reason>("billing_reason", "billing_reason",
                                     "Reason the invoice was generated (e.g. `subscription_cycle`)."),
    member<&Invoice::lines>("lines", "lines", "Line items contributing to the invoice total.", Presence::Defaulted),
    member<&Invoice::amount_due>("amount_due", "amount_due", "Amount due in the smallest currency unit."),
    member<&Invoice::amount_paid>("amount_paid", "amount_paid", "Amount already paid in the smallest currency unit."),
    member<&Invoice::period_start>("period_start", "period_start", "Start of the billing period (Unix timestamp)."),
    member<&Invoice::period_end>("period_end", "period_end", "End of the billing period (Unix timestamp)."),
    member<&Invoice::created>("created", "created", "Timestamp when the invoice was created (Unix timestamp)."),
    member<&Invoice::subtotal>("subtotal", "subtotal", "Subtotal before taxes and adjustments."),
};
inline constexpr RecordDesc kInvoice =
    record_desc<Invoice>("Invoice", ClassKind::Plain, kInvoiceMembers, "An invoice issued to the account.");
constexpr const RecordDesc* trv_describe(const Invoice*) { return &kInvoice; }

struct ListInvoicesData {
  std::vector<Invoice> invoices;
};

inline constexpr std::array kListInvoicesDataMembers{
    member<&ListInvoicesData::invoices>("invoices", "invoices", "Invoices on the account.", Presence::Defaulted),
};
inline constexpr RecordDesc kListInvoicesData = record_desc<ListInvoicesData>(
    "ListInvoicesData", ClassKind::Plain, kListInvoicesDataMembers, "Invoice list wrapper.");
constexpr const RecordDesc* trv_describe(const ListInvoicesData*) { return &kListInvoicesData; }

struct ListInvoicesResponse {
  std::optional<ListInvoicesData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kListInvoicesResponseMembers{
    member<&ListInvoicesResponse::data>("data", "data", "Invoice data payload."),
    member<&ListInvoicesResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kListInvoicesResponse = record_desc<ListInvoicesResponse>(
    "ListInvoicesResponse", ClassKind::Plain, kListInvoicesResponseMembers, "Response from `list_invoices`.");
constexpr const RecordDesc* trv_describe(const ListInvoicesResponse*) { return &kListInvoicesResponse; }

// ==== Payments ====

struct Payment {
  std::string amount;
  std::optional<std::string> card_last_4;
  std::string created_at;
  std::string currency;
  std::string status;
  std::optional<std::string> marketplace_amount;
};

inline constexpr std::array kPaymentMembers{
    member<&Payment::amount>("amount", "amount", "Payment amount as a string in the account's currency."),
    member<&Payment::card_last_4>("card_last_4", "card_last_4", "Last four digits of the card used for the payment."),
    member<&Payment::created_at>("created_at", "created_at", "Timestamp when the payment was recorded."),
    member<&Payment::currency>("currency", "currency", "Currency code (e.g. `usd`)."),
    member<&Payment::status>("status", "status", "Payment status."),
    member<&Payment::marketplace_amount>("marketplace_amount", "marketplace_amount",
                                         "Portion of the payment attributed to marketplace spending."),
};
inline constexpr RecordDesc kPayment =
    record_desc<Payment>("Payment", ClassKind::Plain, kPaymentMembers, "A payment recorded on the account.");
constexpr const RecordDesc* trv_describe(const Payment*) { return &kPayment; }

struct ListPaymentsData {
  std::vector<Payment> payments;
};

inline constexpr std::array kListPaymentsDataMembers{
    member<&ListPaymentsData::payments>("payments", "payments", "Payments on the account.", Presence::Defaulted),
};
inline constexpr RecordDesc kListPaymentsData = record_desc<ListPaymentsData>(
    "ListPaymentsData", ClassKind::Plain, kListPaymentsDataMembers, "Payment list wrapper.");
constexpr const RecordDesc* trv_describe(const ListPaymentsData*) { return &kListPaymentsData; }

struct ListPaymentsResponse {
  std::optional<ListPaymentsData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kListPaymentsResponseMembers{
    member<&ListPaymentsResponse::data>("data", "data", "Payment data payload."),
    member<&ListPaymentsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kListPaymentsResponse = record_desc<ListPaymentsResponse>(
    "ListPaymentsResponse", ClassKind::Plain, kListPaymentsResponseMembers, "Response from `list_payments`.");
constexpr const RecordDesc* trv_describe(const ListPaymentsResponse*) { return &kListPaymentsResponse; }

// ==== Operations ====

inline constexpr OpDesc kListInvoicesOp{
    "list_invoices", "($self)",
    "Returns the account's invoices, including id, status, billing reason,\n"
    "amounts due and paid, line items with descriptions and billing periods,\n"
    "and creation timestamps.",
    &kNoArgs, &kListInvoicesResponse, "ListInvoicesResponse",
    [](const void*) { return RequestBuilder(Family::Admin, Method::Get).lit("billing/invoices").done(); }};

inline constexpr OpDesc kListPaymentsOp{
    "list_payments", "($self)",
    "Returns all payments on the account, including amount, status, card\n"
    "last-four, timestamp, currency, and marketplace spending.",
    &kNoArgs, &kListPaymentsResponse, "ListPaymentsResponse",
    [](const void*) { return RequestBuilder(Family::Admin, Method::Get).lit("billing/payments").done(); }};

}  // namespace trv::admin
