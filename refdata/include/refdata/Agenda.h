// Repairs and derivations of the agenda (activities, recurrences, activity
// types, procedures) and of the practice records tied to it. Each procedure
// is called by one upgrade step on the shared practice-database session and
// runs under the common error pattern ("MainModule->" + its name).
#pragma once

#include <cstdint>
#include <string>

#include "dbaccess/DbSession.h"
#include "dbaccess/Value.h"

namespace refdata {

// Filter kind of an activity-type filter of a messaging automation.
inline constexpr int kFiltroTipoAttivita = 100;

// One gmeCfgAutFiltro row per activity type of classification 0 whose
// description holds "Appuntamento" (every category), written through the
// caller's `writer` for automation `idAutomatismo`. Answers the ID given to
// the last filter row inserted, 0 when none.
int64_t SetIDTipoAttivitaAppuntamento(db::DbSession& session, db::DbRowWriter& writer, int64_t& idAutomatismo);
// The same for the types of category 'S', classification 0, whose
// description holds "Stipula".
int64_t SetIDTipoAttivitaStipula(db::DbSession& session, db::DbRowWriter& writer, int64_t& idAutomatismo);

// Removes the recurring activities of types 1 to 4 that repeat zero times:
// per recurrence its exceptions, then the recurrence, then the activity.
void CancellaRicorrenze(db::DbSession& session);

// Every bill with a reminder date and no recovery activity gets a done
// recovery activity "Stampata lettera di sollecito il <date>" and its link.
// A bill whose rows cannot be written is skipped without a report.
void CreaAttivitaRecuperoFatte(db::DbSession& session);
// The date as the description above writes it: dd/mm/yyyy.
std::string DataBreve(const db::DateTime& date);

// Registration details without a date take their activity's effective date;
// a date already set is never overwritten. Logs how many were updated (or
// that none was found). Answers true.
bool AggiornaDateAttivitaEstremi(db::DbSession& session);

// One prCronologiaPratiche row per practice with a state (not null, not 0)
// and no history yet; a practice without a responsible person gets NULL as
// operator. The keys are those NewID would draw, practice by practice in key
// order, and the counter moves once behind them; all rows or none.
void AggiornaCronologiaPratiche(db::DbSession& session);

// The activity type "Antiriciclaggio" added to every procedure that does not
// list it yet; nothing at all when the type does not exist, and nothing to a
// procedure whose links could not be read.
void AggiornaTipiAttivitaProcedure_RV_20_SP1(db::DbSession& session);

}  // namespace refdata
