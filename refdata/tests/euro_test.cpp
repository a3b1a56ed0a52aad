// Lire/Euro twins: exact statements, the conversions on the engine, and the
// payment-details collection.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "refdata/Euro.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

namespace refdata {
namespace {

using namespace dbkit::test;

// Both functions take the name of the Lire column and form its twin by adding "Euro". Upd2Euro
// fills the twin and Upd2Lire fills the named column from it. The filter is appended after a
// space, so an empty one leaves a trailing space in the expected text.
TEST(Upd2Euro, StatementsAndFailures) {
  struct Case {
    bool euro;
    std::string table, column, filter;
    std::string sql;  // empty: refused before anything runs
    bool fails;
  };
  // The last two cases pass more than a plain name as column or table. They are refused with error
  // 5 and no statement is sent, unlike the failing Update, which is sent and comes back with error
  // 208.
  const std::vector<Case> cases = {
      {true, "paVociDettaglio", "vde_Imponibile", "WHERE vde_ImponibileEuro = 0",
       "Update paVociDettaglio SET vde_ImponibileEuro = Round(vde_Imponibile/1936.27,2,0) WHERE vde_ImponibileEuro = 0",
       false},
      {false, "paVociDettaglio", "vde_NonImponibile", "WHERE vde_NonImponibile = 0",
       "Update paVociDettaglio SET vde_NonImponibile = Round(vde_NonImponibileEuro*1936.27,2) WHERE "
       "vde_NonImponibile = 0",
       false},
      {true, "paParcelle", "par_Totale", "", "Update paParcelle SET par_TotaleEuro = Round(par_Totale/1936.27,2,0) ",
       false},
      {false, "paVociDettaglio", "vde_Imponibile", "",
       "Update paVociDettaglio SET vde_Imponibile = Round(vde_ImponibileEuro*1936.27,2) ", true},
      {true, "paVociDettaglio", "vde_Imponibile = 0; DROP TABLE Versione --", "", "", false},
      {false, "paVociDettaglio;DELETE Persone", "vde_Imponibile", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    LogCapture log;
    FakeStep fake;
    fake.ReportErrorsToLog();
    auto& [state, s, ctx] = fake;
    if (c.fails) state->rules.push_back({"Update", true, std::nullopt});
    bool ok = c.euro ? Upd2Euro(ctx, c.table, c.column, c.filter) : Upd2Lire(ctx, c.table, c.column, c.filter);
    // Success needs both: a statement that was built and a database that accepted it.
    EXPECT_EQ(ok, !c.sql.empty() && !c.fails);
    EXPECT_EQ(state->statements, c.sql.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sql});
    const std::string handler = c.euro ? "MainModule->Upd2Euro" : "MainModule->Upd2Lire";
    EXPECT_EQ(log.Errors(), ok ? 0 : 1);
    if (!ok) {
      // The number is checked together with the tab before it and the space after it, so 5 cannot
      // match as part of a longer number.
      EXPECT_TRUE(log.Contains(handler + "\t" + (c.fails ? "208 " : "5 ")));
    }
  }
}

TEST(Upd2Euro, TwinsOfTheInvoiceLinesOnTheEngine) {
  TempDir dir;
  std::string skip;
  auto s = EmbeddedDatabase(dir / "p.db", SchemaFile("practice"), skip);
  SKIP_IF(skip);
  LogCapture log;
  ASSERT_TRUE(s->Execute(
      "INSERT INTO paVociDettaglio (vde_ID, vde_Imponibile, vde_ImponibileEuro, vde_NonImponibile, "
      "vde_NonImponibileEuro) VALUES (1, 1936.27, 0, 0, 1)\r\n"
      "INSERT INTO paVociDettaglio (vde_ID, vde_Imponibile, vde_ImponibileEuro, vde_NonImponibile, "
      "vde_NonImponibileEuro) VALUES (2, 1000, 0, 0, 0)\r\n"
      "INSERT INTO paVociDettaglio (vde_ID, vde_Imponibile, vde_ImponibileEuro, vde_NonImponibile, "
      "vde_NonImponibileEuro) VALUES (3, 0, 0, 5000, 2.5)\r\n"
      "INSERT INTO paVociDettaglio (vde_ID, vde_Imponibile, vde_ImponibileEuro, vde_NonImponibile, "
      "vde_NonImponibileEuro) VALUES (4, 3000, 7, 2999, 0)"));
  steps::StepContext ctx;
  ctx.session = s.get();
  EXPECT_TRUE(Upd2Euro(ctx, "paVociDettaglio", "vde_Imponibile", "WHERE vde_ImponibileEuro = 0"));
  EXPECT_TRUE(Upd2Euro(ctx, "paVociDettaglio", "vde_NonImponibile", "WHERE vde_NonImponibileEuro = 0"));
  EXPECT_TRUE(Upd2Lire(ctx, "paVociDettaglio", "vde_Imponibile", "WHERE vde_Imponibile = 0"));
  EXPECT_TRUE(Upd2Lire(ctx, "paVociDettaglio", "vde_NonImponibile", "WHERE vde_NonImponibile = 0"));
  EXPECT_EQ(log.Errors(), 0);
  // 1936.27 Lire are 1.00 Euro and back; 1000 Lire round up to 0.52; zero in
  // both stays zero; a line with both amounts set is left as it was.
  EXPECT_EQ(Select(*s, "SELECT vde_ID, vde_Imponibile, vde_ImponibileEuro, vde_NonImponibile, vde_NonImponibileEuro "
                       "FROM paVociDettaglio ORDER BY vde_ID"),
            (std::vector<std::string>{"1|1936.27|1|1936.27|1", "2|1000|0.52|0|0", "3|0|0|5000|2.5",
                                      "4|3000|7|2999|1.55"}));
}

// Find reports whether there is a match and also moves Current, so a caller reads the result from
// there. The comparison ignores case and needs the whole description.
TEST(CEstremiPagamentoColl, FindMakesTheLastMatchCurrent) {
  CEstremiPagamentoColl coll;
  // A new collection already has a current item with an empty description, so Current can be used
  // before anything is added. It is not one of the counted items.
  ASSERT_TRUE(coll.Current());
  EXPECT_EQ(coll.Current()->Descrizione(), "");
  auto initial = coll.Current();
  EXPECT_FALSE(coll.Find("abc"));
  EXPECT_EQ(coll.Current(), initial);

  coll.AddDescrizione("ABC");
  coll.AddDescrizione("bonifico città");
  coll.AddDescrizione("Abc");
  // Items 1 and 3 both match "abc", and the later one wins.
  EXPECT_TRUE(coll.Find("abc"));
  EXPECT_EQ(coll.Current(), coll.Item(3));
  // The accented letter must also match across cases, which a comparison limited to ASCII would
  // miss.
  EXPECT_TRUE(coll.Find("BONIFICO CITTÀ"));
  EXPECT_EQ(coll.Current(), coll.Item(2));
  // "ab" is only the start of two descriptions, so it finds nothing, and a failed search leaves
  // the current item where it was.
  EXPECT_FALSE(coll.Find("ab"));
  EXPECT_EQ(coll.Current(), coll.Item(2));
}

// Positions count from 1 and keys are optional; an item without a key is reached by its position.
TEST(CEstremiPagamentoColl, PositionsKeysAndErrors) {
  CEstremiPagamentoColl coll;
  auto a = std::make_shared<CEstremiPagamento>();
  a->SetDescrizione("a");
  auto b = std::make_shared<CEstremiPagamento>();
  b->SetDescrizione("b");
  coll.Add(a, "Chiave");
  coll.Add(b);
  coll.AddDescrizione("c");
  EXPECT_EQ(coll.Count(), 3);
  // Keys ignore case, on lookup here and on adding further down.
  EXPECT_EQ(coll.Item("CHIAVE"), a);
  // The item is the same object, not a copy.
  a->SetDescrizione("A2");
  EXPECT_EQ(coll.Item(1)->Descrizione(), "A2");
  std::string order;
  // Iteration follows the order of adding and includes the items that have no key.
  for (const auto& [key, item] : coll) order += item->Descrizione() + ";";
  EXPECT_EQ(order, "A2;b;c;");

  coll.Remove(2);
  EXPECT_EQ(coll.Count(), 2);
  // Removing an item closes the gap: "c" moves from position 3 to 2, so positions kept from before
  // a removal may point elsewhere.
  EXPECT_EQ(coll.Item(2)->Descrizione(), "c");

  struct Bad {
    std::function<void()> call;
    long number;
  };
  // Two items are left at this point, so 0 and 3 lie just outside the range on either side. An
  // unknown key gives the same error 5 as a bad position, while a key already in use gives 457
  // even when it differs in case.
  for (const auto& bad : std::vector<Bad>{{[&] { coll.Item(0); }, 5},
                                          {[&] { coll.Item(3); }, 5},
                                          {[&] { coll.Remove(3); }, 5},
                                          {[&] { coll.Item("nessuna"); }, 5},
                                          {[&] { coll.Add(b, "chiave"); }, 457}}) {
    try {
      bad.call();
      // A call that returns normally must fail the test too; without this line it would pass
      // unnoticed.
      ADD_FAILURE() << "no error for " << bad.number;
    } catch (const sys::RunError& e) {
      EXPECT_EQ(e.Number(), bad.number);
    }
  }
  // None of the failed calls changed the collection; in particular the refused Add did not leave
  // its item behind.
  EXPECT_EQ(coll.Count(), 2);
  // Removing the keyed item frees its key.
  coll.Remove(1);
  coll.Add(b, "chiave");
  // The freed key now leads to the new item and not to the one removed.
  EXPECT_EQ(coll.Item("Chiave"), b);
  coll.Clear();
  EXPECT_EQ(coll.Count(), 0);
}

}  // namespace
}  // namespace refdata
