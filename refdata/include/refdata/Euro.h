// Lire and Euro twins of the amount columns (a Lire column and the column of
// the same name followed by "Euro"), and the payment-details record and
// collection one step gathers descriptions with.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "steps/StepContext.h"

namespace refdata {

// The fixed rate: Lire for one Euro, as the statements write it.
inline constexpr std::string_view kLirePerEuro = "1936.27";

// The two statements. `table` and `lireColumn` must be plain identifiers
// (RunError dbkit::kBadIdentifier otherwise); `filter` is a complete WHERE
// clause written by the caller's own code, or empty.
std::string Upd2EuroSql(std::string_view table, std::string_view lireColumn, std::string_view filter);
std::string Upd2LireSql(std::string_view table, std::string_view lireColumn, std::string_view filter);

// MainModule->Upd2Euro: the Euro column filled from the Lire one, rounded to
// two decimals, on the shared session. False when the statement fails or
// raises.
bool Upd2Euro(steps::StepContext& ctx, std::string_view table, std::string_view lireColumn, std::string_view filter);
// MainModule->Upd2Lire: the Lire column filled from the Euro one.
bool Upd2Lire(steps::StepContext& ctx, std::string_view table, std::string_view lireColumn, std::string_view filter);

// One payment detail: its description, empty when created.
class CEstremiPagamento {
 public:
  const std::string& Descrizione() const { return descrizione_; }
  void SetDescrizione(std::string text) { descrizione_ = std::move(text); }

 private:
  std::string descrizione_;
};

// An ordered collection of payment details (shared, as the suite's objects
// are references) with a current item. Positions are 1-based; keys are
// compared without regard to case. A bad position or unknown key raises
// RunError 5, a key given twice RunError 457, as the suite's collections do.
class CEstremiPagamentoColl {
 public:
  using Item_t = std::shared_ptr<CEstremiPagamento>;

  CEstremiPagamentoColl() : current_(std::make_shared<CEstremiPagamento>()) {}

  void Add(Item_t item, std::string_view key = {});
  // A new record with that description, appended without a key.
  void AddDescrizione(std::string text);
  void Remove(long index);
  long Count() const { return static_cast<long>(items_.size()); }
  Item_t Item(long index) const;
  Item_t Item(std::string_view key) const;
  // For-each over the items (NewEnum).
  std::vector<std::pair<std::string, Item_t>>::const_iterator begin() const { return items_.begin(); }
  std::vector<std::pair<std::string, Item_t>>::const_iterator end() const { return items_.end(); }
  void Clear() { items_.clear(); }
  const Item_t& Current() const { return current_; }
  // Every item whose description equals `text` in upper case becomes the
  // current item in turn (the last match stays); true when any matched.
  bool Find(std::string_view text);

 private:
  // key (upper case, empty for none) and item
  std::vector<std::pair<std::string, Item_t>> items_;
  Item_t current_;
};

}  // namespace refdata
