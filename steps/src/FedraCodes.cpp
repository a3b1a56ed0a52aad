// The guarded insert of one FEDRA code in its short form: valid in 6.5, not
// in 6.0; the 6.9 flag is left to its default.
#include "steps/Frame.h"
#include "steps/Steps.h"

namespace steps {

// The statement is built from quoted text values plus the plain number. The caller runs it, and
// nothing touches the database here.
std::string FedraShortInsert(const FedraCode& c) {
  auto text = [](std::string_view v) { return "'" + db::DbSession::SqlText(v) + "'"; };
  std::string parent;
  // An empty superTable is stored as NULL below, and SQL's = does not match NULL, hence the
  // separate is null test. With anySuperTable set the parent is left out, so the same table and
  // code under another parent already blocks the insert.
  if (!c.anySuperTable)
    parent = c.superTable.empty() ? " AND fed_SupTabella is null" : " AND fed_SupTabella=" + text(c.superTable);
  std::string guard = "IF NOT EXISTS( SELECT * FROM TabFedra60 WHERE fed_Tabella=" + text(c.table) +
                      "  AND fed_Codice=" + text(c.code) + parent + " ) ";
  std::string values = "   (@id," + text(c.table) + "," + (c.superTable.empty() ? "NULL" : text(c.superTable)) + "," +
                       text(c.code) + "," + text(c.description) + "," + std::to_string(c.number) + ",null,null,0,1) ";
  return Batch({guard, "BEGIN ", "   DECLARE @id int EXEC @id = NewID 'TabFedra60' ",
                "   INSERT INTO TabFedra60 ([fed_ID],[fed_Tabella],[fed_SupTabella],[fed_Codice],[fed_Descrizione],"
                "[fed_NroEnum],[fed_DaEVA],[fed_AltriDati],[fed_Fedra60],[fed_Fedra65]) ",
                "   VALUES ", values, "END", ""});
}

// Stops at the first insert that fails and answers false. Earlier inserts are not undone here; a
// repeated run passes over them because each batch tests for its own row.
bool AddFedraCodes(Step& step, const std::vector<FedraCode>& codes) {
  for (const auto& c : codes)
    if (!step.Execute(FedraShortInsert(c))) return false;
  return true;
}

}  // namespace steps
