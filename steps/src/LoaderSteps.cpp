// The steps of the older releases whose bodies take their loaders as
// arguments (so that each is tested with stand-ins): here they are bound to
// the loaders of this build, one function per ladder entry.
#include <string_view>

#include "refdata/Agevolazioni.h"
#include "refdata/Antiriciclaggio.h"
#include "refdata/Euro.h"
#include "refdata/Fedra.h"
#include "refdata/FedraSchede.h"
#include "refdata/TabelleISA.h"
#include "refdata/TipiErede.h"
#include "steps/Steps.h"

namespace steps {

bool AggiornaDB_50_SP3(StepContext& ctx) {
  return AggiornaDB_50_SP3(
      ctx,
      [&](std::string_view table, std::string_view column, std::string_view filter) {
        return refdata::Upd2Euro(ctx, table, column, filter);
      },
      [&](std::string_view table, std::string_view column, std::string_view filter) {
        return refdata::Upd2Lire(ctx, table, column, filter);
      });
}

bool AggiornaDB_56(StepContext& ctx) {
  // The details met in this run, compared as the suite's collection does.
  refdata::CEstremiPagamentoColl estremi;
  return AggiornaDB_56(ctx, EstremiPagamento{[&](const std::string& text) { return estremi.Find(text); },
                                             [&](const std::string& text) { estremi.AddDescrizione(text); }});
}

bool AggiornaDB_60(StepContext& ctx) {
  return AggiornaDB_60(ctx, [](db::DbRowWriter& writer, std::string_view description, long tipo) {
    refdata::AddTipoErede(writer, description, static_cast<int32_t>(tipo));
  });
}

bool AggiornaDB_65(StepContext& ctx) {
  return AggiornaDB_65(
      ctx, [&] { refdata::AggiornaDB_65_ntrTipiAgevolazioni(ctx); }, [&] { refdata::AggiornaDB_65_TabFedra(ctx); });
}

// Rung 71: the later rewrite of the older FEDRA table's rows.
bool AggiornaDB_65_SP5(StepContext& ctx) {
  refdata::AggiornaTabelleFedra_65_SP5(ctx);
  return true;
}

bool AggiornaDB_RV_20_RC2(StepContext& ctx) {
  return AggiornaDB_RV_20_RC2(ctx, [&] { refdata::ControllaNomiPraticheFedra(ctx); });
}

bool AggiornaDB_RV_20(StepContext& ctx) {
  return AggiornaDB_RV_20(ctx, [&] { refdata::AggiornaTabIsa(ctx); });
}

bool AggiornaDB_RV_30_RC2(StepContext& ctx) {
  return AggiornaDB_RV_30_RC2(ctx, [&] { refdata::AggiornaDB_RV_30_AntiRic(ctx); });
}

bool AggiornaDB_RV_31(StepContext& ctx) {
  return AggiornaDB_RV_31(ctx, [&] { refdata::AggiornaDB_RV_31_TabISA(ctx); });
}

}  // namespace steps
