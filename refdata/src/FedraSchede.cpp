/*
 * Maintains the numbered settings of the field type 'Seleziona specifiche FedraPlus' and,
 * separately, adds practice names missing from prcPraticheCamerali. Both list writers share one
 * path: the field type's ID is looked up on the context's session, which also clears out leftover
 * duplicates, then a second session opened through the caller's callback runs a generated T-SQL
 * batch and updates the count setting. Database steps are wrapped one by one, so a failed step
 * leaves a default value (null, 0 or false) that the following code tests.
 */
#include "refdata/FedraSchede.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "dbkit/Helpers.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

#include "Shared.h"

namespace refdata {

namespace {

const std::string kCrLf = "\r\n";
const std::string kSorgenteID = "MainModule->GetIDSchedeTipiCampoSpecificheFedraPlus";
const std::string kSorgenteElenco = "AggiornaElencoSpecificheFedra";

void Log(std::string_view source, const std::string& message) {
  sys::LogService::Instance().LogInfo(source, message, "");
}

// Runs `statement` with every error ignored: nothing reported, nothing passed up.
template <class F>
void Ignorando(F&& statement) {
  try {
    statement();
  } catch (const std::exception&) {
  }
}

// With valore 5 and k 12 this sets cfg_Valore to 5 on the key SCHEDA_CAMPO_NSELEZ_12. A k of 0 is
// not refused here; it simply addresses the key ending in _0.
std::string ContatoreUpdate(int valore, int32_t k) {
  return "UPDATE ntrConfigurazioni SET cfg_Valore = " + std::to_string(valore) +
         " WHERE cfg_CodConfig = 'SCHEDA_CAMPO_NSELEZ_" + std::to_string(k) + "'";
}

// The common body of the five- and seven-value writers: K, the own session,
// the batch, the count update. False on the failures the writers report.
bool ScriviElenco(steps::StepContext& ctx, sys::Procedure& proc, const ApriSessione& apri,
                  const std::vector<std::pair<int, int>>& voci, int numero) {
  int32_t k = 0;
  // The lookup runs before the batch because it deletes duplicate field types, and the batch's
  // cursor writes settings for every row still carrying the description.
  proc.Do([&] { k = GetIDSchedeTipiCampoSpecificheFedraPlus(ctx); });
  std::unique_ptr<db::DbSession> own;
  proc.Do([&] { own = ApriSessioneFedra(ctx, apri); });
  if (!own || !own->IsOpen()) {
    proc.Do([&] { Log(kSorgenteElenco, "Data base di Suite Ornavia non accessibile"); });
    return false;
  }
  bool ok = false;
  proc.Do([&] { ok = own->Execute(ElencoSpecificheFedraBatch(voci)); });
  if (!ok) {
    proc.Do([&] { Log(kSorgenteElenco, "Errore durante l'esecuzione della query"); });
    return false;
  }
  proc.Do([&] { Log(kSorgenteElenco, "Aggiornamento SCHEDA_CAMPO_SELEZ_ eseguito correttamente"); });
  // The ID becomes part of the key in the count update, so a first lookup that gave 0 is tried
  // once more.
  if (k == 0) proc.Do([&] { k = GetIDSchedeTipiCampoSpecificheFedraPlus(ctx); });
  // The count setting is only updated: one that is missing stays missing.
  const std::string sql = ContatoreUpdate(numero, k);
  // Cleared because it still holds true from the batch, which would pass for success if the
  // statement ended before assigning it.
  ok = false;
  proc.Do([&] { ok = own->Execute(sql); });
  if (!ok) return false;
  proc.Do([&] {
    Log(kSorgenteElenco,
        "Aggiornamento SCHEDA_CAMPO_NSELEZ_ a " + std::to_string(numero) + ", eseguito correttamente Query: " + sql);
  });
  return true;
}

}  // namespace

// Returns the ID of the field type, or 0 when there is no session, the query fails or no row
// matches. It is not a pure read: with several matching rows it deletes the surplus ones.
int32_t GetIDSchedeTipiCampoSpecificheFedraPlus(steps::StepContext& ctx) {
  int32_t result = 0;
  if (!ctx.session) return 0;
  db::DbSession& s = *ctx.session;
  // The session belongs to the context and is used by others, so its suppression flag is put back
  // to the saved value at the end. A new early return after this point would have to restore it
  // too.
  const bool saved = s.SuppressErrors();
  s.SetSuppressErrors(true);
  // 1.
  const std::string q = "SELECT * FROM SchedeTipiCampo WHERE sti_Descrizione = 'Seleziona specifiche FedraPlus'";
  std::unique_ptr<db::DbRecordset> rs;
  Ignorando([&] { rs = s.OpenRecordset(q, 3, 1, 2); });
  if (rs) {
    if (rs->RecordCount() == 1) {
      // 2.
      Ignorando([&] {
        result = static_cast<int32_t>(rs->Field("sti_ID").AsLong());
        Log(kSorgenteID, "Situazione OK: trovato ID = " + std::to_string(result) + ", con la query: " + q);
      });
    } else {
      // 3. Rows without a count setting are leftovers: removed with their
      // values. When no row has one, the lowest is kept all the same: the
      // field type itself must not disappear.
      Ignorando([&] {
        Log(kSorgenteID,
            "Situazione errata: trovato " + std::to_string(rs->RecordCount()) + " record, con la query: " + q);
      });
      // The field letto separates a count that was read as 0 from one that could not be read; only
      // the former permits a deletion.
      struct Copia {
        int32_t k;
        bool letto;
        long conta;
      };
      // All counts are gathered before anything is deleted, since whether a row without settings
      // may go depends on the other rows.
      std::vector<Copia> copie;
      for (; !rs->Eof(); rs->MoveNext()) {
        Copia c{0, false, 0};
        Ignorando([&] { c.k = static_cast<int32_t>(rs->Field("sti_ID").AsLong()); });
        // Every underscore of the key is matched literally: as a wildcard
        // '_' would let one key's pattern take another's settings.
        Ignorando([&] {
          auto n = s.OpenRecordset(
              "SELECT count(0) as NroRecord FROM ntrConfigurazioni WHERE (cfg_CodConfig LIKE "
              "'SCHEDA[_]CAMPO[_]NSELEZ[_]" +
                  std::to_string(c.k) + "' )",
              3, 1, 2);
          if (n && !n->Eof()) {
            c.conta = static_cast<long>(n->Field("NroRecord").AsLong());
            c.letto = true;
          }
        });
        copie.push_back(c);
      }
      const bool nessunoConImpostazioni =
          std::none_of(copie.begin(), copie.end(), [](const Copia& c) { return c.letto && c.conta != 0; });
      // For IDs 7, 4 and 9 all counted as 0, this becomes 4, and 7 and 9 are deleted. If 9 has a
      // count setting, it stays 0 and both 4 and 7 go.
      int32_t daTenere = 0;
      if (nessunoConImpostazioni)
        for (const Copia& c : copie)
          if (c.letto && (daTenere == 0 || c.k < daTenere)) daTenere = c.k;
      for (const Copia& c : copie) {
        // A count that could not be read deletes nothing.
        if (!c.letto) continue;
        // Several rows may have a count setting. All of them are kept, and the result is the last
        // one in recordset order, which the query leaves unspecified.
        if (c.conta != 0 || c.k == daTenere) {
          result = c.k;
          continue;
        }
        const std::string ks = std::to_string(c.k);
        // The closing underscore in the pattern keeps IDs apart: for 4 it matches
        // SCHEDA_CAMPO_SELEZ_4_1 but not SCHEDA_CAMPO_SELEZ_41_1. Each statement is wrapped on its
        // own, so a failed first delete does not stop the second.
        for (const std::string& sql :
             {"DELETE FROM SchedeTipiCampo WHERE sti_ID = " + ks,
              "DELETE FROM ntrConfigurazioni WHERE cfg_CodConfig LIKE 'SCHEDA[_]CAMPO[_]SELEZ[_]" + ks + "[_]%'"}) {
          Ignorando([&] {
            if (s.Execute(sql)) Log(kSorgenteID, "Eseguito query: " + sql);
          });
        }
      }
    }
  }
  // 4.
  Ignorando([&] { Log(kSorgenteID, "FINE: trovato ID = " + std::to_string(result)); });
  s.SetSuppressErrors(saved);
  return result;
}

// Builds the batch as text, with one update-or-insert block per pair inside a cursor loop over the
// matching field types. The pair {6, 69} stores 69 under SCHEDA_CAMPO_SELEZ_<ID>_6. Settings whose
// number is not in the list are left untouched.
std::string ElencoSpecificheFedraBatch(const std::vector<std::pair<int, int>>& voci) {
  std::vector<std::string> lines = {
      "DECLARE @ID int ",
      "DECLARE @T varchar(50) ",
      "DECLARE c CURSOR FOR ",
      "SELECT sti_ID FROM SchedeTipiCampo WHERE (sti_Descrizione = 'Seleziona specifiche FedraPlus') ORDER BY sti_ID ",
      "OPEN c ",
      "FETCH NEXT FROM c INTO @ID ",
      "WHILE @@FETCH_STATUS = 0 ",
      "BEGIN ",
  };
  for (const auto& [n, valore] : voci) {
    if (n == 0) {  // a blank line between groups
      lines.emplace_back("");
      continue;
    }
    const std::string v = std::to_string(valore);
    // The key fits @T: 19 characters of prefix, at most 11 for an int ID, then an underscore and
    // the number, well below 50.
    lines.push_back(" SET @T = 'SCHEDA_CAMPO_SELEZ_' + CAST(@ID as varchar(20)) + '_" + std::to_string(n) + "' ");
    lines.push_back("   IF EXISTS( SELECT * FROM ntrConfigurazioni WHERE cfg_CodConfig = @T ) ");
    lines.push_back("       UPDATE ntrConfigurazioni SET cfg_Valore=" + v + " WHERE cfg_CodConfig = @T ");
    lines.push_back("   ELSE ");
    lines.push_back(
        "       INSERT INTO ntrConfigurazioni (cfg_IDRiferimento,cfg_IDModulo,cfg_IDSottoModulo,cfg_CodConfig,"
        "cfg_Valore) VALUES (0,0,0,@T," +
        v + ") ");
  }
  // The fetch at the end of the loop body moves the cursor on; without it @@FETCH_STATUS would
  // stay 0 and the loop would not end.
  for (const char* l : {"   FETCH NEXT FROM c INTO @ID ", "END ", "CLOSE c ", "DEALLOCATE c "}) lines.emplace_back(l);
  std::string sql;
  // The line break goes before each line except the first, so the batch has no trailing one.
  for (size_t i = 0; i < lines.size(); ++i) sql += (i ? kCrLf : "") + lines[i];
  return sql;
}

// The last argument must equal the number of pairs written, as nothing derives it from the list.
// Run after the seven-value writer, this lowers the count to 5 while entries 6 and 7 remain
// stored.
bool AggiornaElencoSpecificheFedra(steps::StepContext& ctx, const ApriSessione& apri) {
  sys::Procedure proc("MainModule->AggiornaElencoSpecificheFedra");
  return ScriviElenco(ctx, proc, apri, {{1, 67}, {2, 66}, {3, 65}, {4, 60}, {5, 59}}, 5);
}

// The count is 7 although the list has eight pairs, because {0, 0} only produces a blank line.
// Unlike the five-value writer, it does not pass the outcome to the caller.
void AggiornaElencoSpecificheFedra69(steps::StepContext& ctx, const ApriSessione& apri) {
  sys::Procedure proc("MainModule->AggiornaElencoSpecificheFedra69");
  ScriviElenco(ctx, proc, apri, {{6, 69}, {7, 68}, {0, 0}, {1, 67}, {2, 66}, {3, 65}, {4, 60}, {5, 59}}, 7);
}

void ControllaNomiPraticheFedra(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->ControllaNomiPraticheFedra");
  // 1.
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    if (!ctx.session) ObjectNotSet();
    rs = ctx.session->OpenRecordset(
        "SELECT     prConvenzioni.cvz_IDPratica, prNomiPraticheFedra.npf_ID, prNomiPraticheFedra.npf_NomePraticaFedra "
        "FROM         prNegozi INNER JOIN prConvenzioni ON prNegozi.neg_IDConvenzione = prConvenzioni.cvz_ID INNER "
        "JOIN prNomiPraticheFedra ON prNegozi.neg_ID = prNomiPraticheFedra.npf_IDNegozio WHERE     (NOT "
        "(prNomiPraticheFedra.npf_NomePraticaFedra IS NULL))",
        3, 1, 2);
  });
  // A non-null recordset also proves that ctx.session was set, which the code below relies on when
  // it uses the session unchecked.
  if (!rs || rs->Eof()) return;
  // 2. A name is looked up as text across every practice.
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] { writer = ctx.session->NewRowWriter(); });
  // Lookup and insert alternate row by row, so a name that occurs twice in the result is found the
  // second time once its first insert has succeeded.
  for (; !rs->Eof(); rs->MoveNext()) {
    std::string nome;
    proc.Do([&] { nome = rs->Field("npf_NomePraticaFedra").ToText(); });
    int64_t id = 0;
    bool esiste = false, fallita = false;
    // A lookup that did not complete skips the row, since esiste would still hold its initial
    // false and read as a missing name.
    if (!proc.Do([&] {
          esiste = dbkit::EsisteRecord(*ctx.session, "prcPraticheCamerali", "prc_PraticaCamerale",
                                       dbkit::Valore(nome), "prc_ID", id, false, &fallita);
        }))
      continue;
    // A name not known to be missing is not added: it may well be there.
    if (esiste || fallita || !writer) continue;
    proc.Do([&] {
      // One writer serves all rows, so it is reset before the table, key and fields of the next
      // record are set.
      writer->Reset();
      writer->Table("prcPraticheCamerali");
      writer->KeyColumn("prc_ID", 0);
      writer->AddField("prc_IDPratica", false, rs->Field("cvz_IDPratica"));
      writer->AddField("prc_PraticaCamerale", false, rs->Field("npf_NomePraticaFedra"));
      writer->AddField("prc_Stato", false, db::Value::Integer(0));
      writer->AddField("prc_IDNegozio", false, db::Value::Integer(0));
      writer->AddField("prc_IDUnitaNegoziale", false, db::Value::Integer(0));
      writer->AddField("prc_IDPraticaTA", false, db::Value::Integer(0));
      writer->AddField("prc_IDNomePraticaFedra", false, rs->Field("npf_ID"));
      int64_t newId = 0;
      bool ok = false;
      writer->Execute(0, newId, ok);
    });
  }
  // 3.
  rs->Close();
}

}  // namespace refdata
