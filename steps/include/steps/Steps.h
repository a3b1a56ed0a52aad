// The step procedures built so far, by suite release line, and the few
// pieces of them that tests check on their own (exact statement texts,
// reference rows). The ladder reaches them through the registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "steps/StepContext.h"
#include "system/Process.h"

namespace steps {

class Step;

// ---- Shared by several release lines ----

// One FEDRA code added to TabFedra60 by a guarded batch (short form: not in
// 6.0, in 6.5). The guard holds "fed_SupTabella is null" for a top-level code
// (empty `superTable`, written as NULL) and names the parent list for a child
// code, unless `anySuperTable`, which leaves the parent out of the guard.
struct FedraCode {
  std::string_view table;
  std::string_view superTable;
  std::string_view code;
  std::string_view description;
  bool anySuperTable = false;
  // fed_NroEnum, the suite's own enumeration value.
  int64_t number = 0;
};
std::string FedraShortInsert(const FedraCode& code);
// The codes in order; false at the first batch that fails.
bool AddFedraCodes(Step& step, const std::vector<FedraCode>& codes);

// ---- Versions 5.0 to 6.5 ----

bool AggiornaDB_50(StepContext& ctx);
// The two proxy deeds of AggiornaDB_50_SP1: the deed kind and the business
// kind of that description, with the business kind's summary code and the
// names of its parties.
struct AttoProcura {
  std::string_view description;
  std::string_view indicazioneSommaria;
  std::string_view nomeDanti;
  std::string_view nomeAventi;
};
const std::vector<AttoProcura>& AttiProcura();
bool AggiornaDB_50_SP1(StepContext& ctx);
bool AggiornaDB_50_SP2(StepContext& ctx);
// A column converter of the Euro changeover: table, Lire column, filter (a
// complete WHERE clause); true when its update ran.
using ConvertitoreValuta =
    std::function<bool(std::string_view table, std::string_view column, std::string_view filter)>;
// The converters are not in this tree yet: the caller passes them in, and
// the ladder does not reach this step until they land.
bool AggiornaDB_50_SP3(StepContext& ctx, const ConvertitoreValuta& upd2Euro, const ConvertitoreValuta& upd2Lire);
// The twelve judicial-sale activity types of AggiornaDB_55_RC1, in insert order.
const std::vector<std::string_view>& TipiAttivitaEI();
bool AggiornaDB_55_RC1(StepContext& ctx);
// The payment detail a bill's note carries: the text after its first
// "XXX" (empty without one).
std::string EstremoPagamento(std::string_view note);
// The payment details met in this run (the collection is not in this tree
// yet): `find` answers whether a text is known, compared case-insensitively;
// `add` records it.
struct EstremiPagamento {
  std::function<bool(const std::string&)> find;
  std::function<void(const std::string&)> add;
};
// Not reached by the ladder until the collection lands.
bool AggiornaDB_56(StepContext& ctx, const EstremiPagamento& estremi);
bool AggiornaDB_56_SP2(StepContext& ctx);
// One heir relationship and its category.
struct TipoErede {
  std::string_view description;
  long tipo;
};
// The thirteen relationships AggiornaDB_60 writes, in order.
const std::vector<TipoErede>& TipiEredi60();
// Writes one relationship through the step's row writer, unguarded.
using AggiungiTipoErede = std::function<void(db::DbRowWriter& writer, std::string_view description, long tipo)>;
// The heir-type writer is not in this tree yet: the caller passes it in,
// and the ladder does not reach this step until it lands.
bool AggiornaDB_60(StepContext& ctx, const AggiungiTipoErede& addTipoErede);
// The reliefs' and the FEDRA codes' loaders are not in this tree yet: the
// caller passes them in (they run first and last, around the tax rates), and
// the ladder does not reach this step until they land.
bool AggiornaDB_65(StepContext& ctx, const std::function<void()>& tipiAgevolazioni,
                   const std::function<void()>& tabFedra);
bool AggiornaDB_65_SP1(StepContext& ctx);

// ---- Suite Ornavia 1.0 and 2.0 ----

bool AggiornaDB_RV_10(StepContext& ctx);
bool AggiornaDB_RV_10_RC2(StepContext& ctx);
bool AggiornaDB_RV_10_Finale(StepContext& ctx);
// These two call a loader that this tree does not have yet (the FEDRA
// practice names, the ISA tables): the caller passes it in, and the ladder
// does not reach them until it lands.
bool AggiornaDB_RV_20_RC2(StepContext& ctx, const std::function<void()>& nomiPraticheFedra);
bool AggiornaDB_RV_20(StepContext& ctx, const std::function<void()>& tabIsa);
bool AggiornaDB_RV_20_SP1(StepContext& ctx);
bool AggiornaDB_RV_20_SP3(StepContext& ctx);

// ---- Suite Ornavia 3.0 and 3.1 ----

// Opens a second session on the practice database; empty: the one on
// ctx.practiceRequest.
using SessionOpener = std::function<std::unique_ptr<db::DbSession>(StepContext&)>;

// Run by AggiornaDB_RV_30_RC2: the capital-gain fulfilments and activity
// types, the substitute tax bound to the capital-gain type, and the
// fulfilment kind of the Single Fulfilment records.
void AggiornaDB_RV_30_RC2_daSP6(StepContext& ctx);
// Run by AggiornaDB_RV_31: prTabUsufrutto aligned with, and
// ntrCalcValoreImmobile completed from, PathDati\Temp\TelvaroDB.mdb.
void AggiornaDB_RV_31_daTelvaroDB(StepContext& ctx, const SessionOpener& open = {});

// These two call a loader that this tree does not have yet (the
// anti-money-laundering data, the ISA tables): the caller passes it in, and
// the ladder does not reach them until it lands.
bool AggiornaDB_RV_30_RC2(StepContext& ctx, const std::function<void()>& antiRiciclaggio);
bool AggiornaDB_RV_31(StepContext& ctx, const std::function<void()>& tabIsa, const SessionOpener& open = {});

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
// The act descriptions of release data list AggiornaDB_RV_50_SP3, then the
// usufruct table.
bool AggiornaDB_RV_50_SP3(StepContext& ctx);

// ---- Suite Ornavia 5.1 and 5.2 ----

// The suite's statistics program importing one definition file (the name
// after "cfg_") into analysis category `categoria`.
sys::CommandLine ComandoStatistiche(const StepContext& ctx, int64_t categoria, std::string_view file);
// Reads release data lists AggiornaDB_RV_51.CDGAnalisi, .repTabCodiciStat and
// .ntrTipiAgevolazione.
bool AggiornaDB_RV_51(StepContext& ctx);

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
// typology and description exists (compared in upper case). Both are plain
// texts: the batch quotes them.
std::string Batch_prStatiPratica(std::string_view typology, std::string_view description);
// MainModule->Add_prStatiPratica: true when its batch succeeded.
bool Add_prStatiPratica(StepContext& ctx, std::string_view typology, std::string_view description);

bool AggiornaDB_RV_53(StepContext& ctx);
// The states of typology "contatto", in the order they are added.
const std::vector<std::string_view>& StatiContatto();
bool AggiornaDB_RV_53_SP2(StepContext& ctx);
bool AggiornaDB_RV_53_SP4(StepContext& ctx);
// The batch of AggiornaDB_RV_53_SP4B: the taxes paid from the dedicated
// account marked as paid.
std::string BatchVociPagateContoDedicato();
bool AggiornaDB_RV_53_SP4B(StepContext& ctx);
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
// Reads release data list AggiornaDB_RV_54_SP14 (the reliefs' rates); answers
// what AggiornaTabellaFedra695_27042021 answers.
bool AggiornaDB_RV_54_SP14(StepContext& ctx);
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
// The office statements of a release list (columns op, Codice, Descrizione,
// and batch when the suppressed offices come in several batches): one
// suppress statement per batch, then one add per office, in list order. The
// suppressed offices come first, in `batches` batches numbered 1 up, in
// order; a list that breaks this gives no statements and `problem` says why
// ("line N: ...").
std::vector<std::string> IstruzioniUffici(const release::List& list, size_t batches, std::string& problem);

// Set by AggiornaDB_RV_40_SP8 when it has named the unnamed practices in this
// run; AggiornaDB_RV_40_SP9 then keeps those names.
bool& NomiPraticheAssegnati();

// The six data fixes between a practice and its reference practice.
const std::vector<std::string>& CorrezioniPraticaRiferimento();

// The check type of row `row` of a release list of errTipoErrori (err_ID,
// the texts, err_Legge, err_Gruppo, err_IDCategoria, err_IDSanzione) added
// at its very ID: the counter set one below it, the row inserted (active;
// err_Legge only when the list gives one), the counter put back into the
// installation's range. An existing ID is left alone. True when the check
// type is there afterwards under its ID.
bool AggiungiTipoErrore(Step& step, const release::List& tipi, size_t row);

bool AggiornaDB_RV_32(StepContext& ctx);
bool AggiornaDB_RV_33(StepContext& ctx);
bool AggiornaDB_RV_33_SP1(StepContext& ctx);
bool AggiornaDB_RV_33_SP2(StepContext& ctx);
bool AggiornaDB_RV_33_SP3(StepContext& ctx);
bool AggiornaDB_RV_33_SP4(StepContext& ctx);
bool AggiornaDB_RV_33_SP4_2(StepContext& ctx);
bool AggiornaDB_RV_34(StepContext& ctx);
bool AggiornaDB_RV_34_SP1(StepContext& ctx);
bool AggiornaDB_RV_34_SP2(StepContext& ctx);
bool AggiornaDB_RV_34_SP3(StepContext& ctx);
bool AggiornaDB_RV_34_SP4(StepContext& ctx);
bool AggiornaDB_RV_34_SP4_rc4(StepContext& ctx);
bool AggiornaDB_RV_35(StepContext& ctx);
bool AggiornaDB_RV_35_SP2(StepContext& ctx);
bool AggiornaDB_RV_35_SP2a(StepContext& ctx);
bool AggiornaDB_RV_40(StepContext& ctx);
bool AggiornaDB_RV_40_SP1(StepContext& ctx);
bool AggiornaDB_RV_40_SP2(StepContext& ctx);
bool AggiornaDB_RV_40_SP3(StepContext& ctx);
bool AggiornaDB_RV_40_SP4(StepContext& ctx);
bool AggiornaDB_RV_40_SP5(StepContext& ctx);
bool AggiornaDB_RV_40_SP6(StepContext& ctx);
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

// ---- the older steps bound to the loaders of this build ----

bool AggiornaDB_50_SP3(StepContext& ctx);
bool AggiornaDB_56(StepContext& ctx);
bool AggiornaDB_60(StepContext& ctx);
bool AggiornaDB_65(StepContext& ctx);
bool AggiornaDB_65_SP5(StepContext& ctx);
bool AggiornaDB_RV_20_RC2(StepContext& ctx);
bool AggiornaDB_RV_20(StepContext& ctx);
bool AggiornaDB_RV_30_RC2(StepContext& ctx);
bool AggiornaDB_RV_31(StepContext& ctx);

}  // namespace steps
