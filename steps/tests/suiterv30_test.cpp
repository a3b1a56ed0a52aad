// Suite Ornavia 3.0 and 3.1: capital-gain fulfilments, Single Fulfilment
// kinds, a counter's name, and the tables from TelvaroDB.mdb.
#include <gtest/gtest.h>

#include <filesystem>

#include "StepTest.h"
#include "steps/Steps.h"

namespace steps {
namespace {

namespace fs = std::filesystem;
using namespace steps::test;
using Lines = std::vector<std::string>;

// Runs the 3.0 and 3.1 upgrade steps and compares the tables with literal rows. CapitalGain sets
// the counters to 100, which makes the new keys predictable from 101 on.
// AggiornaDB_RV_30_RC2_daSP6 is tested alone, and its three fulfilments are expected again from
// AggiornaDB_RV_30_RC2, where they may appear only after the loader callback. The 3.1 tests use
// FromTelvaroDB, which seeds rows to be replaced or kept, names the Access file the step reads and
// supplies a function that opens a second session on the same practice file.
struct CapitalGain : Practice {
  CapitalGain() : Practice({"agTipiAttiv", "paTipiVoce"}) {
    if (skip.empty()) Exec("UPDATE Contatori SET Contatore = 100");
  }
};

TEST(AggiornaDB_RV_30_RC2_daSP6, AddsTheCapitalGainRowsOnceAndBindsTheTax) {
  struct Case {
    const char* name;
    bool ownType;  // a type of fulfilment 32 is there already
    std::string plusvalenza;
  } cases[] = {
      {"fresh database", false, "103"},
      {"the capital-gain type exists: its ID is held", true, "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    CapitalGain p;
    SKIP_IF(p.skip);
    if (c.ownType)
      p.Exec("INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_IDTipoAdempimento) VALUES (7, 'Mia', 32)");
    // The result of the call is not looked at, so the tables and the log are what shows whether
    // both runs went well.
    for (int run = 1; run <= 2; ++run) AggiornaDB_RV_30_RC2_daSP6(p.ctx);
    EXPECT_EQ(p.Rows("SELECT * FROM agTipiAdemp ORDER BY ata_ID"),
              (Lines{"30|Modello 2 A.U.|1|1|1", "31|Plusvalenza A.U.|1|1|1", "32|Richiesta di Plusvalenza|0|0|1"}));
    // The first two types are the same in both cases. The third is either the new Plusvalenza or
    // the user's Mia, whose NULL columns show that an existing type is not filled in.
    Lines types = {"Adempimento Unico Modello 2|30|44|D|2", "Adempimento Unico di Plusvalenza|31|44|D|2"};
    types.push_back(c.ownType ? "Mia|32|NULL|NULL|NULL" : "Plusvalenza|32|0|D|2");
    EXPECT_EQ(p.Rows("SELECT tav_Descrizione, tav_IDTipoAdempimento, tav_parentIDTipoAttiv, tav_Categoria, "
                     "tav_Classificazione FROM agTipiAttiv ORDER BY tav_IDTipoAdempimento"),
              types);
    EXPECT_EQ(p.Rows("SELECT tvo_ID, tvo_Categoria FROM paTipiVoce "
                     "WHERE tvo_Descrizione = 'Imposta sostitutiva sulla plusvalenza'"),
              Lines{"101|A"});
    // The tax must be bound to the type that holds fulfilment 32. On a fresh database three types
    // draw 101, 102 and 103, and Plusvalenza is the last; with the user's type in place it is 7.
    // The 101 beside it is the tax item, which draws from a counter of its own.
    EXPECT_EQ(p.Rows("SELECT tag_IDTipoAttiv, tag_IDCategoria, tag_IDProntuario FROM agTAttivCategorie"),
              Lines{c.plusvalenza + "|101|0"});
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaDB_RV_30_RC2_daSP6, FillsOnlyUnknownFulfilmentKindsInBothTables) {
  LogCapture log;
  CapitalGain p;
  SKIP_IF(p.skip);
  // kind, rectification, integration, compensation
  const char* rows[] = {"NULL, 1, 0, 0", "-1, 0, 1, 0", "-1, 0, 0, 1", "NULL, 0, 0, 0", "3, 1, 0, 0", "-1, 1, 1, 1"};
  int id = 0;
  for (const char* r : rows) {
    ++id;
    p.Exec("INSERT INTO AdempUnico (aau_ID, aau_IDTipoAdempimento, aau_Rettifica, aau_Integrazione, aau_Compensazione) "
           "VALUES (" + std::to_string(id) + ", " + r + ")");
    // The same values go into the second table under the same number, so one expected list serves
    // both.
    p.Exec("INSERT INTO xmlAUFile (xml_Movimento, xml_IDTipoAdempimento, xml_Rettifica, xml_Integrazione, "
           "xml_Compensazione) VALUES (" + std::to_string(id) + ", " + r + ")");
  }
  AggiornaDB_RV_30_RC2_daSP6(p.ctx);
  // NULL and -1 both count as unknown. The flags then give 2 for rectification, 1 for integration
  // and 5 for compensation, and 0 when none is set. Row 5 keeps its 3 although its rectification
  // flag is set; row 6 has all three flags and gets 2, so rectification comes first.
  const Lines expected = {"1|2", "2|1", "3|5", "4|0", "5|3", "6|2"};
  EXPECT_EQ(p.Rows("SELECT aau_ID, aau_IDTipoAdempimento FROM AdempUnico ORDER BY aau_ID"), expected);
  EXPECT_EQ(p.Rows("SELECT xml_Movimento, xml_IDTipoAdempimento FROM xmlAUFile ORDER BY xml_Movimento"), expected);
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_30_RC2, RepairsTheCounterNameAndCallsTheLoaderBeforeTheCapitalGainRows) {
  struct Case {
    const char* name;
    Lines before;
    Lines after;
  } cases[] = {
      {"no old counter", {"gdoDownUp_Load|5"}, {"gdoDownUp_Load|5"}},
      {"only the old name", {"gdo_DownUp_Load|7"}, {"gdoDownUp_Load|7"}},
      {"both names", {"gdo_DownUp_Load|7", "gdoDownUp_Load|5"}, {"gdoDownUp_Load|5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    CapitalGain p;
    SKIP_IF(p.skip);
    // An entry such as "gdo_DownUp_Load|7" is split at the bar into the counter's name and its
    // value, the same form in which Rows gives the result back.
    for (const auto& row : c.before) {
      const auto bar = row.find('|');
      p.Exec("INSERT INTO Contatori (Tabella, Contatore) VALUES ('" + row.substr(0, bar) + "', " +
             row.substr(bar + 1) + ")");
    }
    // Document 1 has its file name as description and is expected to lose it; document 2 has a
    // description of its own and keeps it.
    p.Exec("INSERT INTO gdoDocumentHeader (doc_ID, doc_Description, doc_Name) VALUES (1, 'atto.pdf', 'atto.pdf')");
    p.Exec("INSERT INTO gdoDocumentHeader (doc_ID, doc_Description, doc_Name) VALUES (2, 'Atto', 'atto.pdf')");
    Lines seen;
    // The query runs inside the callback and so records the state at the moment of the call.
    // Afterwards the fulfilments are there and the order could no longer be seen.
    EXPECT_TRUE(AggiornaDB_RV_30_RC2(p.ctx, [&] {
      seen = p.Rows("SELECT (SELECT COUNT(*) FROM agTipiAdemp), doc_Description FROM gdoDocumentHeader "
                    "ORDER BY doc_ID");
    }));
    // The loader ran once, after the descriptions and before the fulfilments.
    EXPECT_EQ(seen, (Lines{"0|", "0|Atto"}));
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM agTipiAdemp"), Lines{"3"});
    // When both names exist the old row goes and the right one keeps its 5; the old counter's 7 is
    // not carried over.
    EXPECT_EQ(p.Rows("SELECT Tabella, Contatore FROM Contatori WHERE Tabella LIKE 'gdo%' ORDER BY Tabella"), c.after);
    EXPECT_EQ(log.Errors(), 0);
  }
}

// The first line gives the column types, the second the names, and the rows follow. IDs 101 and
// 102 differ from the fixture's row 7, so a replaced table can be told from an extended one.
const char* kUsufrutto =
    "#types: LONG,DATETIME,LONG,LONG,DOUBLE,DOUBLE,DOUBLE\n"
    "tus_ID,tus_Datavalidita,tus_EtaDa,tus_EtaA,tus_TassoLegale,tus_Coefficiente,tus_Percentuale\n"
    "101,2024-01-01 00:00:00,0,20,2.5,38,95\n"
    "102,2024-01-01 00:00:00,21,30,2.5,36,90\n";
const char* kValoreImmobile =
    "#types: LONG,TEXT(255),DOUBLE,DOUBLE,LONG,TEXT(10),LONG\n"
    "cvi_ID,cvi_Descrizione,cvi_Coefficiente,cvi_PercIncremento,cvi_BaseCalcolo,cvi_CategoriaCatastale,"
    "cvi_AnnoValidita\n"
    "1,Terreni agricoli,90,25,0,T,2024\n";

// The Temp folder is created but not the file, so a test that writes none is testing its absence.
// The property counter stands at 50, the ID of the seeded row, which makes 51 the next key.
struct FromTelvaroDB : Practice {
  FromTelvaroDB() : Practice({"prTabUsufrutto", "ntrCalcValoreImmobile"}) {
    if (!skip.empty()) return;
    paths.PathDati = dir / "Dati";
    fs::create_directories(paths.PathDati + "/Temp");
    Exec("INSERT INTO prTabUsufrutto (tus_ID, tus_EtaDa, tus_Coefficiente) VALUES (7, 0, 1)");
    Exec("INSERT INTO ntrCalcValoreImmobile (cvi_ID, cvi_Descrizione) VALUES (50, 'Fabbricati')");
    Exec("UPDATE Contatori SET Contatore = 50 WHERE Tabella = 'ntrCalcValoreImmobile'");
  }
  std::string file() const { return paths.PathDati + "/Temp/TelvaroDB.mdb"; }
  // The returned function holds a pointer to this fixture and must not be used after the fixture
  // is gone. The reason for a failed opening is dropped.
  SessionOpener Opener() {
    return [this](StepContext&) {
      std::string why;
      return OpenEmbedded(dir / "practice.db", why);
    };
  }
};

TEST(AggiornaDB_RV_31, AlignsUsufructAndAddsPropertyValuesFromTheFile) {
  LogCapture log;
  FromTelvaroDB p;
  SKIP_IF(p.skip);
  WriteAccess(p.file(), {{"prTabUsufrutto", kUsufrutto}, {"ntrCalcValoreImmobile", kValoreImmobile}});
  int isa = 0;
  EXPECT_TRUE(AggiornaDB_RV_31(p.ctx, [&] { ++isa; }, p.Opener()));
  EXPECT_EQ(isa, 1);
  // The usufruct table is replaced: row 7 is gone and the file's IDs are kept. The property values
  // below are added to, so row 50 stays.
  EXPECT_EQ(p.Rows("SELECT tus_ID, tus_Coefficiente FROM prTabUsufrutto ORDER BY tus_ID"),
            (Lines{"101|38", "102|36"}));
  // Inserted under a new key: the file's is not kept.
  EXPECT_EQ(p.Rows("SELECT cvi_ID, cvi_Descrizione, cvi_Coefficiente FROM ntrCalcValoreImmobile ORDER BY cvi_ID"),
            (Lines{"50|Fabbricati|NULL", "51|Terreni agricoli|90"}));
  // The counter was set from the table before the file's rows came.
  EXPECT_EQ(p.Rows("SELECT Prefisso FROM Contatori WHERE Tabella = 'ntrCalcValoreImmobile'"), Lines{"cvi"});
  EXPECT_EQ(p.err.str(), "");
  EXPECT_EQ(log.Errors(), 0);
}

TEST(AggiornaDB_RV_31, CountersFollowTheUsufructTableEvenWhenItIsEmpty) {
  struct Case {
    const char* name;
    bool empty;
    Lines counter;
  } cases[] = {{"rows up to 7", false, {"7"}}, {"empty table", true, {"0"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FromTelvaroDB p;
    SKIP_IF(p.skip);
    if (c.empty) p.Exec("DELETE FROM prTabUsufrutto");
    p.Exec("UPDATE Contatori SET Contatore = 99 WHERE Tabella = 'prTabUsufrutto'");
    // This counter may go down: from 99 it is set to the highest ID in the table, 7, or to 0 when
    // there are no rows. It happens although the file is missing and the answer is still true.
    EXPECT_TRUE(AggiornaDB_RV_31(p.ctx, [] {}, p.Opener()));
    EXPECT_EQ(p.Rows("SELECT Contatore FROM Contatori WHERE Tabella = 'prTabUsufrutto'"), c.counter);
    // Without the file: the message box, and the tables stay as they were.
    EXPECT_EQ(p.err.str(), "TelvaroDB: Non trovo il file " + p.file() + "\n");
    EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM ntrCalcValoreImmobile"), Lines{"1"});
    EXPECT_EQ(log.Errors(), 0);
  }
}

TEST(AggiornaDB_RV_31_daTelvaroDB, ASecondSessionThatDoesNotOpenChangesNothing) {
  LogCapture log;
  FromTelvaroDB p;
  SKIP_IF(p.skip);
  WriteAccess(p.file(), {{"prTabUsufrutto", kUsufrutto}, {"ntrCalcValoreImmobile", kValoreImmobile}});
  // The file is written beforehand so that the empty session is the one thing that can stop the
  // work. The old usufruct row must survive, so nothing may be deleted before the second session
  // is known to be open.
  AggiornaDB_RV_31_daTelvaroDB(p.ctx, [](StepContext&) { return std::unique_ptr<db::DbSession>(); });
  EXPECT_EQ(p.Rows("SELECT tus_ID FROM prTabUsufrutto"), Lines{"7"});
  EXPECT_EQ(p.Rows("SELECT COUNT(*) FROM ntrCalcValoreImmobile"), Lines{"1"});
}

}  // namespace
}  // namespace steps
