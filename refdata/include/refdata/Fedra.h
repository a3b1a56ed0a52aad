// The FEDRA code table TabFedra60: one row per code of one FEDRA code list,
// grouped by a three-letter list code. Codes are never deleted; a withdrawn
// code loses the flag of the current generation (fed_Fedra65 or fed_Fedra69).
//
// Three writers share the table: the synchronisation with the code lists of
// PathDati\Temp\TelvaroDB.mdb (AggiornaTabFedra60inDbRV), the reload driver
// around it, and the fixed loaders that each suite release brings.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/DbSession.h"
#include "steps/StepContext.h"

namespace refdata {

// The insert forms: the short one leaves fed_Fedra69 out and flags the code
// for 6.5 only (values end "0,1"); the long one lists all eleven columns and
// flags it for 6.9 and later only (values end "0,0,1").
enum class FormaFedra { Corta, Lunga };

// One code of a fixed loader. `sup` empty optional is NULL; an empty text is
// written as ''. `altriDati` likewise.
struct RigaFedra {
  std::string tabella;
  std::optional<std::string> sup;
  std::string codice;
  std::string descrizione;
  std::optional<std::string> altriDati;
};

// The guarded insert batch of one code, lines joined with CR LF and a final
// CR LF. The guard names the row's list and code, and with `guardiaNull`
// also "AND fed_SupTabella is null". Every text is quoted as a T-SQL literal.
std::string InserimentoFedra(const RigaFedra& riga, FormaFedra forma, bool guardiaNull);

// The Access table a code list is read from: "TABELLA_" + list, where the list
// `_MB` is kept in TABELLA_MB.
std::string TabellaAccessFedra(std::string_view lista);

// The code lists FEDRA delivers in a release ("66", "67";
// none for any other), and the lists new in it, worked first.
std::vector<std::string> ListeSorgenteFedra(std::string_view versione);
std::vector<std::string> ListeNuoveFedra(std::string_view versione);

// Opens the synchronisation's own session on the practice database; the
// default opens ctx.practiceRequest.
using ApriSessione = std::function<std::unique_ptr<db::DbSession>(const steps::StepContext&)>;
// The own session through `apri`, or on ctx.practiceRequest; nullptr when it
// does not open.
std::unique_ptr<db::DbSession> ApriSessioneFedra(const steps::StepContext& ctx, const ApriSessione& apri);

// MainModule->AggiornaTabFedra60inDbRV: brings TabFedra60 to the code lists of
// the FEDRA Access file for release `sNuovaVersSpecificheFedra`
// and records the version in ntrConfigurazioni (CUR_VERSIONE_TABFEDRA60). True
// when the version was already loaded, or when the whole work list was worked
// and the version recorded. Every source list to be worked is checked to be
// in the file and to hold rows before anything changes; the flag reset, the
// lists and the version record then run in one transaction of the own
// session, committed only when the version is recorded, so a synchronisation
// that stops leaves the previous generation's flags as they were.
//
// The console takes no Yes/No answer, so a run that is not silent shows the
// confirmation question and stops as on No; every caller runs silently.
bool AggiornaTabFedra60inDbRV(steps::StepContext& ctx, const std::string& sNuovaVersSpecificheFedra,
                              bool bSalvaVecchiaVers, bool bSilent, const ApriSessione& apri = {});

// MainModule->AggiornaTabellaTabFedra60: reloads "66" when list CSI is
// missing (errors ignored), then loads "67" and, when that succeeds, rewrites
// the card version list (AggiornaElencoSpecificheFedra). True when both the
// load of "67" and the list succeeded.
bool AggiornaTabellaTabFedra60(steps::StepContext& ctx, const ApriSessione& apri = {});

// Presence tests on the shared session: true when any row has the list CSI
// (TER) as its list or parent list, or when the count cannot be read.
bool TabFedra60CaricataInRV40SP7(steps::StepContext& ctx);
bool TabFedra69CaricataInRV53(steps::StepContext& ctx);

// The other two idioms of the table's writers, as statements: a withdrawal
// from generation 6.5 (the code stays valid for the previous one) or from 6.9,
// by list and code and, when `descrizione` is not empty, by description too;
// a new description for a code of a list; and a new code for the top-level
// row of a list that has description `descrizione` (a court recoded). Every
// text is quoted.
std::string RitiroFedra65(std::string_view tabella, std::string_view codice, std::string_view descrizione = {});
std::string RitiroFedra69(std::string_view tabella, std::string_view codice, std::string_view descrizione = {});
std::string RinominaFedra(std::string_view tabella, std::string_view codice, std::string_view descrizione);
std::string RicodificaFedra(std::string_view tabella, std::string_view codice, std::string_view descrizione);

// Fixed loaders on the shared session whose every code is the suite's own:
// updates only, a failed one is passed over, and both answer true.
bool AggiornaTabFedra60Vers671(steps::StepContext& ctx);
bool AggiornaTabellaFedra683(steps::StepContext& ctx);

// Fixed loaders on release data. Each takes its list(s) from ctx.release
// (data/release/<loader>[.<list>].csv) before it writes anything: a list that
// is missing or invalid is reported under the loader's handler and recorded
// as a piece not built (sys::MarkNotBuilt), and the loader answers false
// having written nothing. The codes and descriptions are the lists'; the
// statement forms, their order, the log lines and the stop rules are the
// loaders' own. A loader that stops leaves the statements run before in
// place; every insert is guarded, so a rerun adds nothing.
//
// The older table tabFedra, keys 2961 to 2990: written (row writer, insert)
// only when row 2961 is missing; rows 2961 to 2964 and 2967 to 2972 rewritten
// (update) only when it exists. Failed writes are reported and passed over;
// both answer true once their list was usable.
bool AggiornaDB_65_TabFedra(steps::StepContext& ctx);
bool AggiornaTabelleFedra_65_SP5(steps::StepContext& ctx);
// Rungs 502 and 503 (short insert form, "is null" guard): every statement
// stops the loader, which then answers false. 672 reads the codes of ALB, STA
// and SUI and, as list AggiornaDB_RV_50_Fedra672.CUR, the withdrawn courts;
// both log a "==> record di TabFedra60 aggiornati per la tabella " line after
// a list's codes.
bool AggiornaDB_RV_50_Fedra672(steps::StepContext& ctx);
bool AggiornaDB_RV_50_Fedra68(steps::StepContext& ctx);
// The 6.9 generation: takes its lists .TEC and .TER, logs its entry, copies
// fed_Fedra65 into fed_Fedra69 and withdraws the act facts 100 to 103 from
// 6.9 (only when the table has rows and the copy succeeded), inserts the
// states and the foreign registers (long form, "is null" guard; a failed
// insert ends it with false), then, when the table holds list TER, writes the
// seven-value card list (FedraSchede.h).
bool AggiornaTabellaFedra69(steps::StepContext& ctx);
// 6.9.2: the withdrawal of CPS ALT (stops), then renames (free) and short
// inserts with the "is null" guard (stop).
bool AggiornaTabellaFedra692(steps::StepContext& ctx);
// 6.9.4 to 7.0.1: long inserts guarded by list and code (a failed one ends
// the loader with false); withdrawals from 6.9 and renames are free.
// 698 guards its act facts, which hang under an empty parent list, without
// "is null", and its registers with it. 697_02 renames only and answers true.
bool AggiornaTabellaFedra694(steps::StepContext& ctx);
bool AggiornaTabellaFedra694_04(steps::StepContext& ctx);
bool AggiornaTabellaFedra695(steps::StepContext& ctx);
bool AggiornaTabellaFedra695_27042021(steps::StepContext& ctx);
bool AggiornaTabellaFedra696(steps::StepContext& ctx);
bool AggiornaTabellaFedra697_02(steps::StepContext& ctx);
bool AggiornaTabellaFedra698(steps::StepContext& ctx);
bool AggiornaTabellaFedra7_01(steps::StepContext& ctx);

}  // namespace refdata
