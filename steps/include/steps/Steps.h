// The step procedures built so far, by suite release line, and the few
// pieces of them that tests check on their own (exact statement texts,
// reference rows). The ladder reaches them through the registry.
#pragma once

#include <memory>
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
bool AggiornaDB_RV_50_SP1(StepContext& ctx);
// The 25 activity types of delegated judicial sales, DE0 to AS11 in order.
const std::vector<std::string_view>& TipiAttivitaDelegate();
bool AggiornaDB_RV_50_SP2(StepContext& ctx);

// ---- Suite Ornavia 5.1 and 5.2 ----

bool AggiornaDB_RV_51_SP2(StepContext& ctx);
bool AggiornaDB_RV_51_SP2c(StepContext& ctx);
bool AggiornaDB_RV_52_SP1(StepContext& ctx);

// ---- Suite Ornavia 5.3 ----

// The batch that adds a practice state of `typology` unless one of that
// typology and description exists (compared in upper case).
std::string Batch_prStatiPratica(std::string_view typology, std::string_view description);
// MainModule->Add_prStatiPratica: true when its batch succeeded.
bool Add_prStatiPratica(StepContext& ctx, std::string_view typology, std::string_view description);

bool AggiornaDB_RV_53_SP4(StepContext& ctx);
bool AggiornaDB_RV_53_SP5(StepContext& ctx);
bool AggiornaDB_RV_53_SP7(StepContext& ctx);
bool AggiornaDB_RV_53_SP8(StepContext& ctx);

// ---- Suite Ornavia 5.4 ----

// The register of electronic invoices read from the suite's XML file at
// `path` (backslashes allowed); a missing file imports nothing.
void ImportaFattureElettroniche(Step& step, const std::string& path);
bool AggiornaDB_RV_54(StepContext& ctx);
bool AggiornaDB_RV_54_SP1(StepContext& ctx);
bool AggiornaDB_RV_54_SP2(StepContext& ctx);
bool AggiornaDB_RV_54_SP7(StepContext& ctx);
bool AggiornaDB_RV_54_SP12(StepContext& ctx);
bool AggiornaDB_RV_54_SP14a(StepContext& ctx);
bool AggiornaDB_RV_54_SP17(StepContext& ctx);
bool AggiornaDB_RV_54_SP18(StepContext& ctx);
bool AggiornaDB_RV_54_SP19(StepContext& ctx);
bool AggiornaDB_RV_54_SP201(StepContext& ctx);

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

// ---- Suite Ornavia 3.2 to 4.1 ----

// Settings (ntrConfigurazioni): the batch that adds one unless its key
// exists, and the batch that writes its value, adding it (references and
// modules 0) when the key is missing. Key and value are quoted.
std::string NuovaConfigurazione(std::string_view key, std::string_view value, long riferimento = 0, long modulo = 0,
                                long sottoModulo = 0);
std::string ImpostaConfigurazione(std::string_view key, std::string_view value);

// The two statement forms on the revenue offices of MUConf.mdb: the listed
// codes suppressed, and one office added only while its code is new (codes
// and names as Jet literals, apostrophes doubled).
std::string SopprimiUffici(const std::vector<std::string_view>& codes);
std::string AggiungiUfficio(std::string_view code, std::string_view name);
// A session of its own on PathDati\MUConf.mdb with SuppressErrors set;
// nullptr when the file does not open.
std::unique_ptr<db::DbSession> ApriMUConf(Step& step);

// Set by AggiornaDB_RV_40_SP8 when it has named the unnamed practices in this
// run; AggiornaDB_RV_40_SP9 then keeps those names.
bool& NomiPraticheAssegnati();

// The six data fixes between a practice and its reference practice.
const std::vector<std::string>& CorrezioniPraticaRiferimento();

bool AggiornaDB_RV_32(StepContext& ctx);
bool AggiornaDB_RV_33(StepContext& ctx);
bool AggiornaDB_RV_33_SP1(StepContext& ctx);
bool AggiornaDB_RV_33_SP2(StepContext& ctx);
bool AggiornaDB_RV_33_SP3(StepContext& ctx);
bool AggiornaDB_RV_33_SP4(StepContext& ctx);
bool AggiornaDB_RV_33_SP4_2(StepContext& ctx);
bool AggiornaDB_RV_34(StepContext& ctx);
bool AggiornaDB_RV_34_SP2(StepContext& ctx);
bool AggiornaDB_RV_34_SP4_rc4(StepContext& ctx);
bool AggiornaDB_RV_35_SP2(StepContext& ctx);
bool AggiornaDB_RV_35_SP2a(StepContext& ctx);
bool AggiornaDB_RV_40(StepContext& ctx);
bool AggiornaDB_RV_40_SP1(StepContext& ctx);
bool AggiornaDB_RV_40_SP7(StepContext& ctx);
bool AggiornaDB_RV_40_SP8(StepContext& ctx);
bool AggiornaDB_RV_40_SP9(StepContext& ctx);
bool AggiornaDB_RV_40_SP9b(StepContext& ctx);
bool AggiornaDB_RV_41(StepContext& ctx);
bool AggiornaDB_RV_41_SP1(StepContext& ctx);
bool AggiornaDB_RV_41_SP2(StepContext& ctx);
bool AggiornaDB_RV_41_SP2a(StepContext& ctx);
bool AggiornaDB_RV_41_SP3(StepContext& ctx);
bool AggiornaDB_RV_41_SP4(StepContext& ctx);
bool AggiornaDB_RV_41_SP5(StepContext& ctx);
bool AggiornaDB_RV_41_SP5a(StepContext& ctx);
bool AggiornaDB_RV_41_SP6(StepContext& ctx);
bool AggiornaDB_RV_41_SP6a(StepContext& ctx);
bool AggiornaDB_RV_41_SP7(StepContext& ctx);
bool AggiornaDB_RV_41_SP8(StepContext& ctx);

}  // namespace steps
