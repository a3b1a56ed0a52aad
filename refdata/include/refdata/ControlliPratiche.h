// Checks and derivations of practice data that upgrade steps run once at
// their rung: the chamber-of-commerce filing records, the deed-code patterns
// of the tax rates and the practice-type filters of a messaging automation.
// Each runs under the common error pattern ("MainModule->" + its name).
#pragma once

#include <cstdint>
#include <string>

#include "dbaccess/DbSession.h"

namespace refdata {

// Every business (prNegozi), business unit (prUnitaNegoziali) and
// land-registry practice (prPraticheTA) with a chamber-of-commerce practice
// name gets a prcPraticheCamerali record, unless a record of that name
// exists already (whatever its source). A name met twice gets one record,
// made from the first row read.
void ControllaNegozi(db::DbSession& session);
void ControllaUnitaNegoziali(db::DbSession& session);
void ControllaPraticheTA(db::DbSession& session);

// The deed-code pattern list of a tax rate from its deed kind, its good and
// its item type's calculation kind; empty when the rate gets none, also when
// the patterns take a suffix and the good has no two-digit suffix of its own.
std::string CodiciNegozio(long convImponibile, long beneImponibile, long tipoCalcolo);
// Writes ali_NegozioCodAtto of every rate whose pattern list is not empty. A
// rate whose values cannot all be read keeps its codes.
void CreaCodNegozio(db::DbSession& session);

// Filter kinds of the practice-type filters.
inline constexpr int kFiltroTipoPratica = 200;
inline constexpr int kFiltroTuttiTipiPratica = 201;

// One gmeCfgAutFiltro row per practice type, then the row "Tutte", written
// through the caller's `writer` for automation `idAutomatismo`. Answers the
// ID of the last row inserted; 0 (and nothing inserted) when the practice
// types cannot be read.
int64_t SetIDTipoAtto(db::DbSession& session, db::DbRowWriter& writer, int64_t& idAutomatismo);

}  // namespace refdata
