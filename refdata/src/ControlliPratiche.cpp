/*
 * Fills prcPraticheCamerali with practice names read from three sources, works out the act codes
 * stored with each tax rate, and inserts the practice-type filters of an automatism. The three
 * name checks differ only in query and columns and share one loop. The rate update hands three
 * values per row to CodiciNegozio, which touches no database, and writes the answer unless it is
 * empty. Each loop reads its row inside proc.Do and moves the recordset on outside it.
 */
#include "refdata/ControlliPratiche.h"

#include <memory>
#include <string_view>

#include "dbkit/Helpers.h"
#include "system/ErrorPattern.h"
#include "system/Text.h"

#include "Shared.h"

namespace refdata {

namespace {

// One of the three chamber-of-commerce checks: the rows of `sql` carry the
// practice (cvz_IDPratica), the name and the source ID; the source ID goes
// to `targetColumn`, the other two source columns get 0.
void ControllaPraticheCamerali(std::string_view handler, db::DbSession& session, std::string_view sql,
                               std::string_view nameColumn, std::string_view idColumn,
                               std::string_view targetColumn) {
  sys::Procedure proc{std::string(handler)};
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] { rs = session.OpenRecordset(sql, 3, 1, 2); });
  if (!rs) return;
  auto writer = session.NewRowWriter();
  static constexpr std::string_view kSources[] = {"prc_IDNegozio", "prc_IDUnitaNegoziale", "prc_IDPraticaTA"};
  while (!rs->Eof()) {
    // The early return further down leaves only this lambda, so MoveNext still runs for a row that
    // is skipped. Moved inside, it would be missed and the loop would never end.
    proc.Do([&] {
      // The name alone decides whether a row is added, whatever its practice or source. A name
      // already stored by one check is passed over by the others and keeps the source ID it was
      // first given.
      const std::string name = rs->Field(nameColumn).AsString();
      int64_t found = 0;
      bool failed = false;
      // A name not known to be missing is not added: it may well be there.
      if (dbkit::EsisteRecord(session, "prcPraticheCamerali", "prc_PraticaCamerale", dbkit::Valore(name), "prc_ID",
                              found, false, &failed) ||
          failed)
        return;
      writer->Reset();
      writer->Table("prcPraticheCamerali");
      writer->KeyColumn("prc_ID", 0);
      writer->AddField("prc_IDPratica", false, rs->Field("cvz_IDPratica"));
      writer->AddField("prc_PraticaCamerale", false, db::Value::Text(name));
      writer->AddField("prc_Stato", false, db::Value::Integer(0));
      for (std::string_view source : kSources)
        writer->AddField(std::string(source), false,
                         source == targetColumn ? rs->Field(idColumn) : db::Value::Integer(0));
      writer->AddField("prc_IDNomePraticaFedra", false, db::Value::Integer(0));
      int64_t newId = 0;
      bool ok = false;
      writer->Execute(0, newId, ok);
    });
    rs->MoveNext();
  }
  rs->Close();
}

// The two-digit suffix of a good; empty for goods that have none.
std::string_view Suffisso(long bene) {
  switch (bene) {
    case 0:
    case 5: return "02";
    case 1:
    case 6: return "01";
    case 2:
    case 7: return "19";
    case 9: return "08";
    case 11: return "18";
    case 14: return "14";
    default: return "";
  }
}

}  // namespace

// The inner join leaves out a shop without a matching convention, because the convention supplies
// the practice ID. An empty but non-null name passes the filter.
void ControllaNegozi(db::DbSession& session) {
  ControllaPraticheCamerali("MainModule->ControllaNegozi", session,
                            "SELECT prConvenzioni.cvz_IDPratica, prNegozi.neg_ID, prNegozi.neg_NomePraticaFedra "
                            "FROM prNegozi INNER JOIN "
                            "prConvenzioni ON prNegozi.neg_IDConvenzione = prConvenzioni.cvz_ID "
                            "Where (Not (prNegozi.neg_NomePraticaFedra Is Null))",
                            "neg_NomePraticaFedra", "neg_ID", "prc_IDNegozio");
}

void ControllaUnitaNegoziali(db::DbSession& session) {
  ControllaPraticheCamerali("MainModule->ControllaUnitaNegoziali", session,
                            "SELECT prConvenzioni.cvz_IDPratica, prUnitaNegoziali.un_NomePraticaFedra, "
                            "prUnitaNegoziali.un_ID "
                            "FROM prNegozi INNER JOIN "
                            "prConvenzioni ON prNegozi.neg_IDConvenzione = prConvenzioni.cvz_ID INNER JOIN "
                            "prUnitaNegoziali ON prNegozi.neg_ID = prUnitaNegoziali.un_IDNegozio "
                            "WHERE (prUnitaNegoziali.un_NomePraticaFedra IS NOT NULL)",
                            "un_NomePraticaFedra", "un_ID", "prc_IDUnitaNegoziale");
}

// Each join needs a match: a TA practice counts only if its unit, that unit's shop and the shop's
// convention all exist.
void ControllaPraticheTA(db::DbSession& session) {
  ControllaPraticheCamerali("MainModule->ControllaPraticheTA", session,
                            "SELECT prConvenzioni.cvz_IDPratica, prPraticheTA.upf_NomePraticaFedra, "
                            "prPraticheTA.upf_ID "
                            "FROM prNegozi INNER JOIN "
                            "prConvenzioni ON prNegozi.neg_IDConvenzione = prConvenzioni.cvz_ID INNER JOIN "
                            "prUnitaNegoziali ON prNegozi.neg_ID = prUnitaNegoziali.un_IDNegozio INNER JOIN "
                            "prPraticheTA ON prUnitaNegoziali.un_ID = prPraticheTA.upf_IDUnitaNegoziale "
                            "Where (Not (prPraticheTA.upf_NomePraticaFedra Is Null))",
                            "upf_NomePraticaFedra", "upf_ID", "prc_IDPraticaTA");
}

// Picks a pattern list by convImponibile, then keeps the first two characters of each code and
// puts the good's suffix in place of the rest. With 1, 0 and 2, the list 1***,2*** and suffix 02
// give 1*02,2*02. tipoCalcolo matters only when convImponibile is 1.
std::string CodiciNegozio(long convImponibile, long beneImponibile, long tipoCalcolo) {
  std::string codici;
  bool conSuffisso = true;
  switch (convImponibile) {
    case 1: codici = (tipoCalcolo == 2 || tipoCalcolo == 3) ? "1***,2***" : "1***"; break;
    case 2:
      conSuffisso = false;
      switch (beneImponibile) {
        case 0: codici = "5***"; break;
        case 2: codici = "7000"; break;
        case 3:
        case 4: codici = "8002"; break;
        default: break;
      }
      break;
    case 3: codici = "1***"; break;
    case 4: codici = "2***"; break;
    case 5: codici = "4***"; break;
    case 6: codici = "A***,B***,L***"; break;
    // Returned as it stands, whatever the good: the suffix step would overwrite the last two
    // characters and turn C000 into C002 for good 0.
    case 7: codici = "C000,E000,F00*,H000,T00*"; conSuffisso = false; break;
    case 8: codici = "1*13,1*14,1*15"; conSuffisso = false; break;
    case 9: codici = "6***"; break;
    default: conSuffisso = false; break;
  }
  // A good without a suffix of its own gives no list: its rate keeps the
  // codes it has, and the result never depends on the rows read before.
  const std::string_view suffisso = Suffisso(beneImponibile);
  // This test must come before the one on the suffix: goods 3 and 4 have none, and with
  // convImponibile 2 their 8002 would otherwise be lost.
  if (!conSuffisso || codici.empty()) return codici;
  if (suffisso.empty()) return std::string();
  std::string resto = codici;
  std::string risultato;
  for (const std::string& codice : dbkit::GetColFromStringa(resto, ",")) {
    if (!risultato.empty()) risultato += ",";
    risultato += codice.substr(0, 2) + std::string(suffisso);
  }
  return risultato;
}

// Rewrites ali_NegozioCodAtto for each rate that yields a list. A rate with convImponibile 4 and
// good 14 gets 2*14.
void CreaCodNegozio(db::DbSession& session) {
  sys::Procedure proc("MainModule->CreaCodNegozio");
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    rs = session.OpenRecordset("SELECT paAliquoteImposte.ali_ID, paAliquoteImposte.ali_ConvImponibile, "
                               "paAliquoteImposte.ali_BeneImponibile, paTipiVoce.tvo_TipoCalcolo "
                               "FROM paAliquoteImposte INNER JOIN paTipiVoce ON "
                               "paAliquoteImposte.ali_TipoImposta = paTipiVoce.tvo_ID",
                               3, 1, 2);
  });
  if (!rs) return;
  while (!rs->Eof()) {
    // A rate whose values cannot all be read is left alone: it never takes
    // the values of the row read before it.
    int64_t id = 0;
    long conv = 0, bene = 0, calcolo = 0;
    // The chain ends at the first value that cannot be read. The flag is needed because the zeros
    // set above are no sign of failure: good 0 is a real case with suffix 02.
    const bool letti = proc.Do([&] { id = rs->Field("ali_ID").AsLong(); }) &&
                       proc.Do([&] { conv = static_cast<long>(rs->Field("ali_ConvImponibile").AsLong()); }) &&
                       proc.Do([&] { bene = static_cast<long>(rs->Field("ali_BeneImponibile").AsLong()); }) &&
                       proc.Do([&] { calcolo = static_cast<long>(rs->Field("tvo_TipoCalcolo").AsLong()); });
    const std::string codici = letti ? CodiciNegozio(conv, bene, calcolo) : std::string();
    if (!codici.empty()) {
      proc.Do([&] {
        session.Execute("UPDATE paAliquoteImposte "
                        "SET ali_NegozioCodAtto = '" +
                        sys::SqlEscape(codici) +
                        "' "
                        "WHERE ali_ID = " +
                        sys::SqlNumber(static_cast<double>(id)));
      });
    }
    rs->MoveNext();
  }
  rs->Close();
}

// Returns the ID of the last filter that was inserted, or 0 if none was. With practice types 4 and
// 9 it tries three inserts, 4, 9 and Tutte, and normally returns the ID of the third.
int64_t SetIDTipoAtto(db::DbSession& session, db::DbRowWriter& writer, int64_t& idAutomatismo) {
  sys::Procedure proc("MainModule->SetIDTipoAtto");
  int64_t lastId = 0;
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] { rs = session.OpenRecordset("SELECT tpr_ID FROM prTipiPratica ", 3, 1, 2); });
  // Without the practice types nothing is inserted, not even the catch-all filter below.
  if (!rs) return 0;
  auto inserisci = [&](int filtro, const std::string& valore) {
    int64_t newId = 0;
    if (InsertFiltroAutomatismo(writer, idAutomatismo, filtro, valore, newId)) lastId = newId;
  };
  while (!rs->Eof()) {
    proc.Do([&] { inserisci(kFiltroTipoPratica, rs->Field("tpr_ID").AsString()); });
    rs->MoveNext();
  }
  rs->Close();
  // Runs also when prTipiPratica holds no rows. If it fails, the result is the ID from the last
  // practice type that went in.
  proc.Do([&] { inserisci(kFiltroTuttiTipiPratica, "Tutte"); });
  return lastId;
}

}  // namespace refdata
