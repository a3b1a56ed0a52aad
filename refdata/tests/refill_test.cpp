// The tables the loaders empty and fill again whole: the reliefs of 6.5,
// the two tariff tables of 2002 and the three minimum-invoice tables. A
// refill that stops at any row leaves them as they were, counters included.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "TestSupport.h"
#include "refdata/Agevolazioni.h"
#include "refdata/Aliquote.h"
#include "refdata/Tariffe.h"
#include "system/Console.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// The 2002 tariff file: no articles and no vehicle fees to rewrite, three
// rows in each of the two tables replaced whole.
const char* kTariffario = "#types: LONG,DOUBLE\ntrf_ID,trf_OnorarioEuro\n";
const char* kVeicolo = "#types: LONG,DOUBLE\ntov_ID,tov_OnorarioEuro\n";
const char* kTipiVoce = "#types: TEXT(255),TEXT(20)\nDescrizione,Importo\n";
const char* kEsecAut =
    "#types: LONG,TEXT(255),DOUBLE\nesau_ID,esau_Descrizione,esau_OnorarioEuro\n"
    "1,riga 1,10\n2,riga 2,20\n3,riga 3,30\n";
const char* kGraduale =
    "#types: LONG,DOUBLE,DOUBLE\ntoge_ID,toge_LimiteSupEuro,toge_Onorario\n"
    "1,1000,1\n2,2000,2\n3,3000,3\n";
// Appoggio.mdb: the copy of mfScaglioni, the last table, is the one that
// fails, after the other two are filled.
const char* kProntMinFatt = "#types: LONG,TEXT(20)\nmfa_ID,mfa_Codice\n1,MF01\n2,MF02\n";
const char* kCodiciStatistici = "#types: LONG,TEXT(20)\nmfc_ID,mfc_CodiceStat\n1,1102.05\n";
const char* kScaglioni = "#types: LONG,LONG,DOUBLE\nmfs_ID,mfs_IDProntMinFatt,mfs_ImportoEuro\n1,1,1\n2,1,2\n3,1,3\n";

struct Refill {
  const char* name;
  // The table whose new row n is refused.
  std::string refused;
  // Tables and counters compared before and after: all that one
  // transaction empties and fills.
  std::vector<std::string> tables;
  // The check that refuses row n (1-based) of the new content.
  std::function<std::string(int)> refuse;
  std::function<bool(PracticeDb&)> run;
  int rows;  // rows of the new content
};

struct Office : PracticeDb {
  steps::SuitePaths paths;
  std::ostringstream err;
  std::istringstream in;
  sys::Console console{err, false, in, false};

  Office()
      : PracticeDb(
            "INSERT INTO Contatori (Tabella, Contatore) VALUES ('trfEsecAutEuro', 60)\r\n"
            "INSERT INTO Contatori (Tabella, Contatore) VALUES ('trfTabOnoGradualeEuro', 60)\r\n"
            "INSERT INTO Contatori (Tabella, Contatore) VALUES ('mfProntMinFatt', 60)\r\n"
            "INSERT INTO Contatori (Tabella, Contatore) VALUES ('mfCodiciStatistici', 60)\r\n"
            "INSERT INTO Contatori (Tabella, Contatore) VALUES ('mfScaglioni', 60)\r\n"
            "INSERT INTO ntrTipiAgevolazione (agv_ID, agv_Descrizione) VALUES (99, 'vecchia')\r\n"
            "INSERT INTO trfEsecAutEuro (esau_ID, esau_Descrizione, esau_OnorarioEuro) VALUES (50, 'vecchia', 5)\r\n"
            "INSERT INTO trfTabOnoGradualeEuro (toge_ID, toge_LimiteSupEuro, toge_Onorario) VALUES (50, 9, 37)\r\n"
            "INSERT INTO mfProntMinFatt (mfa_ID, mfa_Codice) VALUES (50, 'OLD')\r\n"
            "INSERT INTO mfCodiciStatistici (mfc_ID, mfc_CodiceStat) VALUES (50, 'OLD')\r\n"
            "INSERT INTO mfScaglioni (mfs_ID, mfs_IDProntMinFatt, mfs_ImportoEuro) VALUES (50, 50, 9)\r\n") {
    if (!s) return;
    paths.PathDati = dir.Path();
    paths.PathMain = dir / "Programma";
    fs::create_directories(dir / "Temp");
    fs::create_directories(paths.PathMain);
    ctx.paths = &paths;
    ctx.console = &console;
    WriteAccess(dir / "Temp/Tariffario2002.mdb", {{"trfTariffario", kTariffario},
                                                   {"trfEsecAutEuro", kEsecAut},
                                                   {"trfTabOnoGradualeEuro", kGraduale},
                                                   {"trfTabOnoVeicolo", kVeicolo},
                                                   {"TipiVoce", kTipiVoce}});
    WriteAccess(paths.PathMain + "/Appoggio.mdb", {{"mfProntMinFatt", kProntMinFatt},
                                                   {"mfCodiciStatistici", kCodiciStatistici},
                                                   {"mfScaglioni", kScaglioni}});
  }
  Lines Tables(const std::vector<std::string>& tables) {
    Lines out;
    for (const auto& t : tables) {
      out.push_back("-- " + t);
      for (const auto& line : (*this)("SELECT * FROM " + t + " ORDER BY 1")) out.push_back(line);
      for (const auto& line : (*this)("SELECT Contatore FROM Contatori WHERE Tabella = '" + t + "'"))
        out.push_back("counter " + line);
    }
    out.push_back("trancount " + (*this)("SELECT @@TRANCOUNT")[0]);
    return out;
  }
};

TEST(Refill, AFailureAtAnyRowLeavesTheTablesAsTheyWere) {
  const std::vector<Refill> refills = {
      {"ntrTipiAgevolazione",
       "ntrTipiAgevolazione",
       {"ntrTipiAgevolazione"},
       [](int n) { return "agv_ID <> " + std::to_string(n); },
       [](PracticeDb& db) { return AggiornaDB_65_ntrTipiAgevolazioni(db.ctx); },
       19},
      {"trfEsecAutEuro",
       "trfEsecAutEuro",
       {"trfEsecAutEuro"},
       [](int n) { return "esau_Descrizione <> 'riga " + std::to_string(n) + "'"; },
       [](PracticeDb& db) { return AggiornaTariffario2002(db.ctx); },
       3},
      {"trfTabOnoGradualeEuro",
       "trfTabOnoGradualeEuro",
       {"trfTabOnoGradualeEuro"},
       [](int n) { return "toge_Onorario <> " + std::to_string(n); },
       [](PracticeDb& db) { return AggiornaTariffario2002(db.ctx); },
       3},
      {"mfProntMinFatt and its two tables",
       "mfScaglioni",
       {"mfProntMinFatt", "mfCodiciStatistici", "mfScaglioni"},
       [](int n) { return "mfs_ImportoEuro <> " + std::to_string(n); },
       [](PracticeDb& db) { return InizializzaTabMinFatt(db.ctx); },
       3},
  };
  for (const auto& r : refills) {
    for (int n = 1; n <= r.rows; n += (r.rows > 3 ? 9 : 1)) {
      SCOPED_TRACE(std::string(r.name) + ", failure at row " + std::to_string(n));
      LogCapture log;
      Office db;
      SKIP_IF(db.skip);
      db.Run("ALTER TABLE " + r.refused + " ADD CONSTRAINT CK_Refill CHECK (" + r.refuse(n) + ")");
      const Lines before = db.Tables(r.tables);
      EXPECT_FALSE(r.run(db));
      EXPECT_EQ(db.Tables(r.tables), before);
    }
    // Without a failure the table holds the new content.
    SCOPED_TRACE(std::string(r.name) + ", no failure");
    LogCapture log;
    Office db;
    SKIP_IF(db.skip);
    EXPECT_TRUE(r.run(db));
    EXPECT_EQ(db("SELECT COUNT(*) FROM " + r.refused), Lines{std::to_string(r.rows)});
    EXPECT_EQ(log.Errors(), 0);
  }
}

}  // namespace
}  // namespace refdata
