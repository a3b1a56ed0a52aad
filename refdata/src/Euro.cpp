/*
 * Converts amounts between a lire column and its partner, named by adding Euro to the lire name,
 * with one UPDATE per call, and keeps a list of payment details. The SQL builders only make text;
 * Run executes it on the context's session. The list is read by 1-based position or by key, while
 * Find searches the descriptions and sets the current item.
 */
#include "refdata/Euro.h"

#include <functional>

#include "dbkit/Helpers.h"
#include "refdata/UfficiEntrate.h"
#include "system/ErrorPattern.h"

#include "Shared.h"

namespace refdata {

namespace {

constexpr long kInvalidCall = 5;  // "Invalid procedure call or argument"
constexpr long kDuplicateKey = 457;

// The statement is built inside proc.Do, so an error raised while building it is handled like one
// from the database. The result stays false in both cases.
bool Run(std::string_view handler, steps::StepContext& ctx, const std::function<std::string()>& build) {
  sys::Procedure proc(std::string{handler});
  bool ok = false;
  proc.Do([&] {
    if (!ctx.session) ObjectNotSet();
    ok = ctx.session->Execute(build());
  });
  return ok;
}

}  // namespace

// The filter is appended as written, so it must bring its own WHERE; an empty one converts the
// whole table. The final 0 makes Round round rather than truncate.
std::string Upd2EuroSql(std::string_view table, std::string_view lireColumn, std::string_view filter) {
  dbkit::RequireIdentifier(table, "table");
  dbkit::RequireIdentifier(lireColumn, "column");
  const std::string c(lireColumn);
  return "Update " + std::string(table) + " SET " + c + "Euro = Round(" + c + "/" + std::string(kLirePerEuro) +
         ",2,0) " + std::string(filter);
}

// Overwrites the lire column. Euros already rounded to two decimals need not give back the
// original lire.
std::string Upd2LireSql(std::string_view table, std::string_view lireColumn, std::string_view filter) {
  dbkit::RequireIdentifier(table, "table");
  dbkit::RequireIdentifier(lireColumn, "column");
  const std::string c(lireColumn);
  return "Update " + std::string(table) + " SET " + c + " = Round(" + c + "Euro*" + std::string(kLirePerEuro) +
         ",2) " + std::string(filter);
}

bool Upd2Euro(steps::StepContext& ctx, std::string_view table, std::string_view lireColumn, std::string_view filter) {
  return Run("MainModule->Upd2Euro", ctx, [&] { return Upd2EuroSql(table, lireColumn, filter); });
}

bool Upd2Lire(steps::StepContext& ctx, std::string_view table, std::string_view lireColumn, std::string_view filter) {
  return Run("MainModule->Upd2Lire", ctx, [&] { return Upd2LireSql(table, lireColumn, filter); });
}

// ---- payment details -----------------------------------------------------------

void CEstremiPagamentoColl::Add(Item_t item, std::string_view key) {
  // Find dereferences stored items without a check, so a null one is refused here.
  if (!item) ObjectNotSet();
  std::string k = UpperCity(key);
  if (!k.empty())
    for (const auto& [existing, _] : items_)
      if (existing == k) sys::Raise(kDuplicateKey, "This key is already associated with an element of this collection");
  items_.emplace_back(std::move(k), std::move(item));
}

void CEstremiPagamentoColl::AddDescrizione(std::string text) {
  auto item = std::make_shared<CEstremiPagamento>();
  item->SetDescrizione(std::move(text));
  Add(std::move(item));
}

void CEstremiPagamentoColl::Remove(long index) {
  if (index < 1 || index > Count()) sys::Raise(kInvalidCall, "Invalid procedure call or argument");
  // Later items move down one position: after removing 2, the former 3 is 2. current_ is left as
  // it was.
  items_.erase(items_.begin() + (index - 1));
}

CEstremiPagamentoColl::Item_t CEstremiPagamentoColl::Item(long index) const {
  if (index < 1 || index > Count()) sys::Raise(kInvalidCall, "Invalid procedure call or argument");
  return items_[static_cast<size_t>(index - 1)].second;
}

// An empty key raises the same error as an unknown one, even if items without a key exist.
CEstremiPagamentoColl::Item_t CEstremiPagamentoColl::Item(std::string_view key) const {
  const std::string k = UpperCity(key);
  if (!k.empty())
    for (const auto& [existing, item] : items_)
      if (existing == k) return item;
  sys::Raise(kInvalidCall, "Invalid procedure call or argument");
}

// The loop runs to the end, so with matches at 1 and 3 the current item is 3. Without a match
// current_ does not change.
bool CEstremiPagamentoColl::Find(std::string_view text) {
  const std::string wanted = UpperCity(text);
  bool found = false;
  for (const auto& [_, item] : items_) {
    if (UpperCity(item->Descrizione()) == wanted) {
      current_ = item;
      found = true;
    }
  }
  return found;
}

}  // namespace refdata
