// The step procedures built so far, by suite release line, and the few
// pieces of them that tests check on their own (exact statement texts,
// reference rows). The ladder reaches them through the registry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "steps/StepContext.h"

namespace steps {

class Step;

// ---- Shared by several release lines ----

// One FEDRA code added to TabFedra60 by a guarded batch (short form: not in
// 6.0, in 6.5). The guard holds "fed_SupTabella is null" unless
// `anySuperTable`; an empty `superTable` is written as NULL.
struct FedraCode {
  std::string_view table;
  std::string_view superTable;
  std::string_view code;
  std::string_view description;
  bool anySuperTable = false;
};
std::string FedraShortInsert(const FedraCode& code);
// The codes in order; false at the first batch that fails.
bool AddFedraCodes(Step& step, const std::vector<FedraCode>& codes);

// ---- Suite Ornavia 5.0 ----

// The judicial-sale draft settings (BOZZA_...: the program folder and the
// draft's path), each added unless present.
void BozzeAsteGiudiziarie(Step& step);
// The activity type "EI - Asta senza incanto" (found or added) and its ID in
// the setting TIPOATTIVITA_ASTA_SENZAI unless present.
void AstaSenzaIncanto(Step& step);
bool AggiornaDB_RV_50(StepContext& ctx);
bool AggiornaDB_RV_50_SP1(StepContext& ctx);
// The 25 activity types of delegated judicial sales, DE0 to AS11 in order.
const std::vector<std::string_view>& TipiAttivitaDelegate();
bool AggiornaDB_RV_50_SP2(StepContext& ctx);

// ---- Suite Ornavia 5.1 and 5.2 ----

// The statements that give the statistic codes their areas, run with
// errors ignored.
std::vector<std::string> AreeCodiciStatisticiSP1();
bool AggiornaDB_RV_51_SP1(StepContext& ctx);
bool AggiornaDB_RV_51_SP2(StepContext& ctx);
bool AggiornaDB_RV_51_SP2c(StepContext& ctx);
bool AggiornaDB_RV_51_SP3(StepContext& ctx);
// The setting ZUVUD_TIPOCONT_<reference> = '1', a plain insert.
std::string ZuvudTipoContInsert(int64_t riferimento);
bool AggiornaDB_RV_52(StepContext& ctx);
bool AggiornaDB_RV_52_SP1(StepContext& ctx);

// ---- Suite Ornavia 5.3 ----

// The batch that adds a practice state of `typology` unless one of that
// typology and description exists (compared in upper case).
std::string Batch_prStatiPratica(std::string_view typology, std::string_view description);
// MainModule->Add_prStatiPratica: true when its batch succeeded.
bool Add_prStatiPratica(StepContext& ctx, std::string_view typology, std::string_view description);

bool AggiornaDB_RV_53(StepContext& ctx);
// The states of typology "contatto", in the order they are added.
const std::vector<std::string_view>& StatiContatto();
bool AggiornaDB_RV_53_SP2(StepContext& ctx);
bool AggiornaDB_RV_53_SP4(StepContext& ctx);
bool AggiornaDB_RV_53_SP5(StepContext& ctx);
bool AggiornaDB_RV_53_SP6(StepContext& ctx);
bool AggiornaDB_RV_53_SP7(StepContext& ctx);
bool AggiornaDB_RV_53_SP8(StepContext& ctx);

// ---- Suite Ornavia 5.4 ----

// The register of electronic invoices read from the suite's XML file at
// `path` (backslashes allowed); a missing file imports nothing.
void ImportaFattureElettroniche(Step& step, const std::string& path);
bool AggiornaDB_RV_54(StepContext& ctx);
bool AggiornaDB_RV_54_SP1(StepContext& ctx);
bool AggiornaDB_RV_54_SP2(StepContext& ctx);
bool AggiornaDB_RV_54_SP4(StepContext& ctx);
bool AggiornaDB_RV_54_SP5(StepContext& ctx);
// The states of typology "contattoRavud", in the order they are added.
const std::vector<std::string_view>& StatiContattoRavud();
bool AggiornaDB_RV_54_SP6(StepContext& ctx);
bool AggiornaDB_RV_54_SP7(StepContext& ctx);
bool AggiornaDB_RV_54_SP10(StepContext& ctx);
bool AggiornaDB_RV_54_SP10a(StepContext& ctx);
bool AggiornaDB_RV_54_SP12(StepContext& ctx);
bool AggiornaDB_RV_54_SP14a(StepContext& ctx);
bool AggiornaDB_RV_54_SP16(StepContext& ctx);
bool AggiornaDB_RV_54_SP17(StepContext& ctx);
bool AggiornaDB_RV_54_SP18(StepContext& ctx);
bool AggiornaDB_RV_54_SP19(StepContext& ctx);
bool AggiornaDB_RV_54_SP201(StepContext& ctx);
bool AggiornaDB_RV_54_SP21(StepContext& ctx);
bool AggiornaDB_RV_54_SP22(StepContext& ctx);
bool AggiornaDB_RV_54_SP23(StepContext& ctx);

// ---- Suite Ornavia 6.0 ----

// The middleware address written into the setting 'ADG_URLMiddleware' when
// that row exists (the address quoted).
std::string MiddlewareUrlBatch(std::string_view url);
bool AggiornaDB_RV_60(StepContext& ctx);

// One act description of AggiornaDB_RV_60b.
struct DescrizioneAtto {
  int species;
  std::string_view code;
  std::string_view description;
  // The description looked up when it differs from the one written.
  std::string_view lookup;
  // Looked up by code and species, and written only when found.
  bool byCode;
};
const std::vector<DescrizioneAtto>& DescrizioniAtti60b();
bool AggiornaDB_RV_60b(StepContext& ctx);

}  // namespace steps
