// Fee schedules (trfProntuario), voice types (paTipiVoce), schedule items
// (trfVociProntuario) and their brackets (trfScaglioniVoce): the
// find-or-create builders the steps use, the link between an act type and
// its schedule, a few readers and the tariff maintenance loaders.
//
// Every builder first looks for the row by its natural key and returns the
// existing ID untouched; only when nothing is found does it insert. A step
// may therefore run twice without doubling a row. Builders answer 0 when
// nothing was found or made, and also when the lookup could not be made: a
// row that may well be there is never added a second time.
//
// The modShared procedures take the session to work on; the MainModule ones
// use the shared practice session of the step context.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "access/AccessDatabase.h"
#include "dbaccess/DbSession.h"
#include "steps/StepContext.h"

namespace refdata {

// ---- builders (modShared) ----------------------------------------------------

// The schedule named `descrizione`; a new one is flagged ZUVUD only when `isZuvud`.
int64_t InserisciProntuario(db::DbSession& session, std::string_view descrizione, bool isZuvud);
// The item of voice type `idTipoVoce` in schedule `idProntuario`.
int64_t CollegaProntuarioTVoce(db::DbSession& session, int64_t idProntuario, int64_t idTipoVoce);
// The bracket of item `idVoceProntuario` whose upper limit (Euro) is
// `limiteSupEuro`, both compared as numbers.
int64_t InserisciScaglioneVoce(db::DbSession& session, int64_t idVoceProntuario, int16_t numeratore,
                               int16_t denominatore, int16_t baseCalcolo, double limiteSupEuro, double importoEuro);
// The voice type described `descrizione`, made through suite::VoiceTypeWriter
// when missing. With an empty description it only looks for the first voice
// type of calculation type `tipoCalcolo` (greater than 0) and inserts
// nothing; with an empty description and no calculation type it answers 0.
// `categoria`: 2 advance ("A"), 3 fee ("O"). `flagX` marks a fee phase;
// `flagR` roundable; `flagT` taxable. `qtyPercDefault` is written when
// `conNumero` or `conPercentuale`.
int64_t InserisciTipoVoce(db::DbSession& session, long categoria, std::string_view descrizione, long tipoCalcolo,
                          bool conNumero, double importoDefaultEuro, bool flagX, long qtyPercDefault, bool flagR,
                          bool flagT, bool conPercentuale);

// ---- act types and readers (modShared) ---------------------------------------

// The act type's proposed schedule; nothing happens when either ID is 0 or less.
void CollegaProntuarioTipoAtto(db::DbSession& session, int64_t idProntuario, int64_t idTipoAtto);
// The act type's schedule: 0 for no act type, no row, or no schedule.
int64_t LeggiProntuarioTipoAtto(db::DbSession& session, int64_t idTipoAtto);
// The first roundable and taxable fee voice type, or 0.
int64_t getIDTipoVoceArrotondabile(db::DbSession& session);

// ---- readers and maintenance (MainModule, shared session) -------------------

// True when the smallest graduated fee is not 37, the 2002 tariff's; false
// for an empty table.
bool IsNuovoTariffario(steps::StepContext& ctx);
// The voice types of the schedule's advance items (category "A"), in the
// database's order; empty when none or when the query fails.
std::vector<int64_t> GetCollTVAnticipazioniTrasferimento(steps::StepContext& ctx, int64_t idProntuario);
// Gives the target schedule every advance item of the source that it lacks
// (brackets are not copied); nothing when either ID is 0 or less.
void TrasferisciAnticipazioniTraProntuari(steps::StepContext& ctx, int64_t idProntuarioDa, int64_t idProntuarioA);
// Adds to the schedule, through the caller's writer, an item for the first
// voice type of the calculation type (bounds and values 0). It does not
// look for an existing item: its caller uses it on a schedule just made.
void AddVoceInProntuario(steps::StepContext& ctx, db::DbRowWriter& writer, int64_t idProntuario, long tipoCalcolo);
// The two fee-derived voice types (calculation types 43 and 44), each made
// when missing.
void AggiungiVociDerivateOnorario(steps::StepContext& ctx);

// The default Euro amounts of the voice types, from the Access table
// "TipiVoce" (Descrizione, Importo with a decimal comma). False when the
// table cannot be read or an update fails (the loop stops there); an amount
// that is not a number counts as a failed update and is never written into
// a statement.
bool AggiornaTipiVoce(accessfile::AccessDatabase& mdb, db::DbSession& session);

// Opens the second practice session the 2002 tariff load works on; null
// when it cannot be opened.
using SessionOpener = std::function<std::unique_ptr<db::DbSession>(steps::StepContext&)>;
// The second session on ctx.practiceRequest.
std::unique_ptr<db::DbSession> OpenPracticeSession(steps::StepContext& ctx);

// The 2002 tariff from PathDati\Temp\Tariffario2002.mdb, on a practice
// session of its own: the tariff tables copied (each only while the
// previous succeeded; trfEsecAutEuro and trfTabOnoGradualeEuro, replaced
// whole, each in one transaction that a failed row rolls back) and the
// default amounts, then, whatever the copies
// gave, the settings, the calculation condition and the two brackets of
// 'Liquidazione imposte' that the 2002 tariff changed. Answers the success
// of the last copy that ran; false after a message box when the file is
// missing, false when the session cannot be opened.
bool AggiornaTariffario2002(steps::StepContext& ctx, const SessionOpener& open = OpenPracticeSession);

}  // namespace refdata
