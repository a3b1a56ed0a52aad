// The categories of the notary's register of cash and account operations,
// cdaOperazioni.
#pragma once

#include <string_view>

#include "steps/StepContext.h"

namespace refdata {

// One category of the register.
struct CategoriaOperazione {
  std::string_view codice;       // cop_CategoriaOpe
  std::string_view tipo;         // cop_TipoOpe
  std::string_view descrizione;  // cop_DescrOpe, stored as written
};

// The 27 categories in the order they are written ('0' last).
extern const CategoriaOperazione kCategorieOperazioni[27];

// MainModule->CreaRecordTab_cdaOperazioni: adds every category whose code
// the table lacks (codes compared as text) and logs each code's outcome:
// ": esiste", ": successo" for a row written, ": errore" for a write that
// failed or a lookup that could not be made (then nothing is written). The
// table's counter then moves up to the ID of category '0' and to the highest
// cop_ID, never down (CounterAtLeast).
void CreaRecordTab_cdaOperazioni(steps::StepContext& ctx);

}  // namespace refdata
