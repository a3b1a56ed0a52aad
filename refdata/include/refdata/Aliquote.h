// Tax rates and minimum amounts: the rows of paAliquoteImposte that upgrade
// steps insert or correct, the tax settings and the one revenue-office row
// kept in the configuration Access file MUConf.mdb, and the minimum-invoice
// tables loaded from PathMain\Appoggio.mdb.
// Each runs under the common error pattern ("MainModule->" + its name).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "dbaccess/Backend.h"
#include "dbaccess/DbSession.h"
#include "steps/StepContext.h"

namespace refdata {

// One rate, identified by deed kind, good kind, tax and relief. Relief comes
// before tax in the arguments, as the steps pass them. A missing rate is
// inserted under a new ali_ID; an existing one is rewritten in place only
// with `sovrascrivi`. A lookup that fails writes nothing. Answers false when
// the lookup or the write failed or the existing rate's ID could not be read.
bool AggiornaAliquotaImposta(db::DbSession& session, long convImponibile, long beneImponibile,
                             long idTipoAgevolazione, long tipoImposta, long tipoCalcolo, double coefficiente,
                             long idTipoConvenzione, std::string_view codiceTributo,
                             std::string_view negozioCodAtto, bool sovrascrivi);

// The fifteen rates of the 2013 decree, written only while the practice
// database holds the setting DL104/2013 = 'SI' of module 3.
void AggiornaAliquoteImposte(db::DbSession& session);

// The rates of relief 19 and of act code "303" (each set only when absent),
// the old negative relief codes renumbered (any other negative one becomes
// 0), then the act-code patterns rebuilt by CreaCodNegozio.
void AggiornaDB_65_paAliquoteImposte(db::DbSession& session);

// On the open MUConf.mdb session (its SuppressErrors is set first). Each
// answers true unless a write it attempted failed; a lookup that fails
// writes nothing and answers false.
//
// The Pinerolo revenue office "R26", added while neither the old "26"
// PINEROLO row nor an "R26" row is there, so a repeated step adds no twin.
bool AggiornaTabellaMUCONF_56SP2(db::DbSession& muConf);
// Setting MinimoImposta = "20000".
bool AggiornaTabellaMUCONF_54SP10_MinimoImposta(db::DbSession& muConf);
// Settings MinimoImposta = "100000" and ImpostaFissa = "20000", logging the
// outcome of each; a failure of the first does not stop the second.
bool AggiornaTabellaMUCONF_54SP10a(db::DbSession& muConf);

// How the minimum-invoice loader's own session on the practice database gets
// its backend (tests); empty: DbSession::Open with ctx.practiceRequest.
using BackendOpener = std::function<std::unique_ptr<db::Backend>(const db::OpenRequest&, db::DbError&)>;

// mfProntMinFatt, mfCodiciStatistici and mfScaglioni emptied (counters back to
// 0) and loaded whole from PathMain\Appoggio.mdb through a session of its own.
// A missing file shows "Non trovo il file <path>" and answers false. Each
// stage runs only while the earlier ones succeeded, all in one transaction
// of that session, committed only when the last succeeded: a failed stage
// leaves the three tables as they were. The answer is the commit's success.
bool InizializzaTabMinFatt(steps::StepContext& ctx, const BackendOpener& open = {});

}  // namespace refdata
