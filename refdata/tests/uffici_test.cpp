// Revenue offices: the statement forms, the change list applied to the
// Access files, and the copy of coUfficiEntrate into SuiteModComuni.mdb.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "access/AccessDatabase.h"
#include "demo/Dump.h"
#include "refdata/UfficiEntrate.h"
#include "system/LogService.h"
#include "system/Settings.h"

namespace refdata {
namespace {

using namespace dbkit::test;
namespace fs = std::filesystem;

TEST(UfficiEntrate, StatementFormsQuoteEveryValue) {
  EXPECT_EQ(SoppressioneUfficio("UfficioEntrate", "T8A"), "UPDATE UfficioEntrate SET Soppresso = 1 WHERE Codice IN ('T8A')");
  EXPECT_EQ(InserimentoUfficioEntrate("TZM", "FIRENZE"),
            "INSERT INTO UfficioEntrate ( Codice, Soppresso, Descrizione ) SELECT TOP 1  'TZM' AS c1, 0 AS c2,  "
            "'FIRENZE' As c3 FROM UfficioEntrate WHERE 0 IN (SELECT Count(0) FROM UfficioEntrate WHERE Codice='TZM')");
  EXPECT_EQ(InserimentoCoUfficiEntrate("TZM", "FI", "FIRENZE"),
            "INSERT INTO coUfficiEntrate (CODICE, PROV, DESCRIZIO) SELECT TOP 1  'TZM' AS c1, 'FI' As c2,  'FIRENZE' "
            "As c3 FROM coUfficiEntrate WHERE 0 IN (SELECT Count(0) FROM coUfficiEntrate WHERE Codice='TZM')");
  EXPECT_EQ(SoppressioneUfficio("coUfficiEntrate", "X') OR ('1'='1"),
            "UPDATE coUfficiEntrate SET Soppresso = 1 WHERE Codice IN ('X'') OR (''1''=''1')");
  EXPECT_EQ(InserimentoCoUfficiEntrate("A'", "L'", "L'AQUILA"),
            "INSERT INTO coUfficiEntrate (CODICE, PROV, DESCRIZIO) SELECT TOP 1  'A''' AS c1, 'L''' As c2,  "
            "'L''AQUILA' As c3 FROM coUfficiEntrate WHERE 0 IN (SELECT Count(0) FROM coUfficiEntrate WHERE "
            "Codice='A''')");
  EXPECT_EQ(UpperCity("città d'ìschia è"), "CITTÀ D'ÌSCHIA È");
}

// An installation's data folder with the three files, its name holding the
// characters that could break a statement or a connection string.
struct Offices {
  TempDir dir;
  std::string dati;
  steps::SuitePaths paths;
  sys::Settings settings;
  steps::StepContext ctx;

  explicit Offices(const std::string& changes, const std::string& muConf = "T8A,0,FIRENZE\nTGD,0,PRATO\nTQB,0,PISTOIA\nT6N,0,LUCCA\n",
                   const std::string& co = "1,T8A,FI,FIRENZE,0\n2,TGD,PO,PRATO,0\n3,TQB,PT,PISTOIA,0\n") {
    dati = dir / "Dati l'ufficio; \"x\"";
    fs::create_directories(dati + "/Temp");
    WriteAccess(dati + "/MUConf.mdb", {{"UfficioEntrate", "#types: TEXT(10),LONG,TEXT(100)\nCodice,Soppresso,Descrizione\n" + muConf}});
    WriteAccess(dati + "/SuiteModComuni.mdb",
                {{"coUfficiEntrate", "#types: COUNTER,TEXT(10),TEXT(5),TEXT(100),LONG\nID,CODICE,PROV,DESCRIZIO,Soppresso\n" + co}});
    WriteAccess(dati + "/Temp/TelvaroDB.mdb",
                {{"curUfficiRegistro", "#types: TEXT(10),TEXT(10),TEXT(100),TEXT(5)\nuff_CodiceNuovo,uff_CodiceVecchio,uff_Citta,uff_PR\n" + changes}});
    paths.PathDati = dati;
    ctx.paths = &paths;
    ctx.settings = &settings;
  }
  std::vector<std::string> Rows(const std::string& file, const std::string& sql) {
    db::DbError error;
    auto db = accessfile::AccessDatabase::Open(dati + "/" + file, error);
    auto rs = db->Query(sql, error);
    std::vector<std::string> out;
    for (; rs && !rs->Eof(); rs->MoveNext()) {
      std::string line;
      for (size_t i = 0; i < rs->FieldCount(); ++i) line += (i ? "|" : "") + rs->Field(i).ToText("NULL");
      out.push_back(line);
    }
    return out;
  }
  std::string Dumps() { return demo::CanonicalDump(dati + "/MUConf.mdb") + demo::CanonicalDump(dati + "/SuiteModComuni.mdb"); }
};

const char* kChanges =
    "TZM,T8A,firenze,FI\n"             // renumbering: old withdrawn, new added
    "\"\",TQB,PISTOIA,PT\n"            // withdrawal only
    "T6N,\"\",LUCCA,LU\n"              // in MUConf already: added to coUfficiEntrate only
    "XAQ,,l'aquila,AQ\n"               // NULL old code, apostrophe, lower case
    ",,NESSUNO,NN\n"                   // NULL codes: no change
    "\"Z1') OR ('1'='1\",\"TGD') OR ('1'='1\",ROMA,RM\n";  // injection attempts stay texts

TEST(AllineaCodicUfficiEntrate, AppliesTheChangeListToBothFilesOnceForAll) {
  LogCapture log;
  Offices o(kChanges);
  EXPECT_TRUE(AllineaCodicUfficiEntrate(o.ctx));
  EXPECT_EQ(o.Rows("MUConf.mdb", "SELECT Codice, Soppresso, Descrizione FROM UfficioEntrate ORDER BY Codice"),
            (std::vector<std::string>{"T6N|0|LUCCA", "T8A|1|FIRENZE", "TGD|0|PRATO", "TQB|1|PISTOIA", "TZM|0|FIRENZE",
                                      "XAQ|0|L'AQUILA", "Z1') OR ('1'='1|0|ROMA"}));
  EXPECT_EQ(o.Rows("SuiteModComuni.mdb", "SELECT CODICE, PROV, DESCRIZIO, Soppresso FROM coUfficiEntrate ORDER BY CODICE"),
            (std::vector<std::string>{"T6N|LU|LUCCA|NULL", "T8A|FI|FIRENZE|1", "TGD|PO|PRATO|0", "TQB|PT|PISTOIA|1",
                                      "TZM|FI|FIRENZE|NULL", "XAQ|AQ|L'AQUILA|NULL", "Z1') OR ('1'='1|RM|ROMA|NULL"}));
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{
                "AllineaCodicUfficiEntrate Inizio", "Cerca Codici --- INIZIO RICERCA CODICI ---",
                "Codici nuovi o da modificare o da sopprimere trovati = 6---",
                "codice soppresso = T8A per la città FIRENZE ---",
                "codice nuovo inserito = TZM per la città FIRENZE, prov = FI ---",
                "codice nuovo inserito = XAQ per la città L'AQUILA, prov = AQ ---",
                "codice nuovo inserito = T6N per la città LUCCA, prov = LU ---",
                "codice soppresso = TQB per la città PISTOIA ---",
                "codice soppresso = TGD') OR ('1'='1 per la città ROMA ---",
                "codice nuovo inserito = Z1') OR ('1'='1 per la città ROMA, prov = RM ---",
                "AllineaCodicUfficiEntrate --- FINE ---"}));
  EXPECT_EQ(log.Errors(), 0);
  // A second run with the same list changes nothing.
  std::string before = o.Dumps();
  EXPECT_TRUE(AllineaCodicUfficiEntrate(o.ctx));
  EXPECT_EQ(o.Dumps(), before);
}

TEST(AllineaCodicUfficiEntrate, FarmLeavesOutTheOfficeLinesAndEmptyTablesGetNoRows) {
  LogCapture log;
  sys::LogService::Instance().SetFarm(true);
  Offices o("TZM,T8A,FIRENZE,FI\n", "", "");
  EXPECT_TRUE(AllineaCodicUfficiEntrate(o.ctx));
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"AllineaCodicUfficiEntrate Inizio",
                                                      "Cerca Codici --- INIZIO RICERCA CODICI ---",
                                                      "Codici nuovi o da modificare o da sopprimere trovati = 1---",
                                                      "AllineaCodicUfficiEntrate --- FINE ---"}));
  EXPECT_TRUE(o.Rows("MUConf.mdb", "SELECT * FROM UfficioEntrate").empty());
  EXPECT_TRUE(o.Rows("SuiteModComuni.mdb", "SELECT * FROM coUfficiEntrate").empty());
}

TEST(AllineaCodicUfficiEntrate, LongTextsAreStoredWhole) {
  LogCapture log;
  std::string city(3000, 'a');
  Offices o("TLL,\"\"," + city + ",XX\n");
  AllineaCodicUfficiEntrate(o.ctx);
  EXPECT_EQ(o.Rows("MUConf.mdb", "SELECT Descrizione FROM UfficioEntrate WHERE Codice='TLL'"),
            std::vector<std::string>{std::string(3000, 'A')});
}

TEST(AllineaCodicUfficiEntrate, AMissingFileOnlyLogsFirstAndLastLine) {
  for (const char* missing : {"MUConf.mdb", "Temp/TelvaroDB.mdb"}) {
    LogCapture log;
    Offices o(kChanges);
    fs::remove(o.dati + "/" + missing);
    std::string before = demo::CanonicalDump(o.dati + "/SuiteModComuni.mdb");
    EXPECT_TRUE(AllineaCodicUfficiEntrate(o.ctx));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"AllineaCodicUfficiEntrate Inizio",
                                                        "AllineaCodicUfficiEntrate --- FINE ---"}));
    EXPECT_EQ(demo::CanonicalDump(o.dati + "/SuiteModComuni.mdb"), before);
  }
}

// ---- CopiaTabella2SuiteModComuni --------------------------------------------------

const char* kStagingOffices =
    "#types: COUNTER,TEXT(10),TEXT(5),TEXT(100),LONG\n"
    "ID,CODICE,PROV,DESCRIZIO,Soppresso\n"
    "1,T8A,FI,FIRENZE,0\n"
    "2,TGD,PO,PRATO,0\n";

TEST(CopiaTabella2SuiteModComuni, CopiesOnceWithItsIndexes) {
  LogCapture log;
  Offices o("");
  fs::remove(o.dati + "/SuiteModComuni.mdb");
  WriteAccess(o.dati + "/SuiteModComuni.mdb", {{"coComuni", "#types: TEXT(10)\nCODICE\nA001\n"}});
  WriteAccess(o.dati + "/Temp/SuiteModComuni.mdb", {{"coUfficiEntrate", kStagingOffices}});
  EXPECT_TRUE(CopiaTabella2SuiteModComuni(o.ctx));
  auto messages = log.Messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].rfind("CreateTableSql - q = SELECT * INTO coUfficiEntrate IN '", 0), 0u);
  EXPECT_NE(messages[0].find("Dati l''ufficio; \"x\"/SuiteModComuni.mdb' FROM coUfficiEntrate"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()),
            (std::vector<std::string>{"Indice CODICE creato con successo nella tabella COUFFICIENTRATE",
                                      "Indice DESCRIZIO creato con successo nella tabella COUFFICIENTRATE",
                                      "Indice ID creato con successo nella tabella COUFFICIENTRATE"}));
  EXPECT_EQ(o.Rows("SuiteModComuni.mdb", "SELECT ID, CODICE FROM coUfficiEntrate ORDER BY ID"),
            (std::vector<std::string>{"1|T8A", "2|TGD"}));
  // The second run finds the table: nothing copied, no index made.
  std::string before = demo::CanonicalDump(o.dati + "/SuiteModComuni.mdb");
  LogCapture second;
  EXPECT_TRUE(CopiaTabella2SuiteModComuni(o.ctx));
  EXPECT_TRUE(second.Messages().empty());
  EXPECT_EQ(demo::CanonicalDump(o.dati + "/SuiteModComuni.mdb"), before);
}

TEST(CopiaTabella2SuiteModComuni, NoStagingFileOrAFailedCopyMakesNoIndex) {
  {
    LogCapture log;
    Offices o("");
    EXPECT_FALSE(CopiaTabella2SuiteModComuni(o.ctx));  // no staging file
    EXPECT_TRUE(log.Messages().empty());
  }
  LogCapture log;
  Offices o("");
  fs::remove(o.dati + "/SuiteModComuni.mdb");
  WriteAccess(o.dati + "/Temp/SuiteModComuni.mdb", {{"coUfficiEntrate", kStagingOffices}});
  EXPECT_FALSE(CopiaTabella2SuiteModComuni(o.ctx));
  for (const auto& m : log.Messages()) EXPECT_EQ(m.find("Indice"), std::string::npos) << m;
  EXPECT_TRUE(log.Contains("CopiaTabella2SuiteModComuni - tabella coUfficiEntrate non copiata in "));
  EXPECT_FALSE(fs::exists(o.dati + "/SuiteModComuni.mdb"));
}

TEST(CopiaTabella2SuiteModComuni, TheDataFolderComesFromTheSettings) {
  LogCapture log;
  Offices o("");
  TempDir other;
  fs::create_directories(other / "Temp");
  WriteAccess(other / "Temp/SuiteModComuni.mdb", {{"coUfficiEntrate", kStagingOffices}});
  WriteAccess(other / "SuiteModComuni.mdb", {{"coComuni", "#types: TEXT(10)\nCODICE\nA001\n"}});
  o.settings.Set(sys::kSectionTelvaro, "SuiteDataFolder", other.Path() + "/");
  EXPECT_EQ(SuiteDataFolder(o.ctx), other.Path());
  EXPECT_TRUE(CopiaTabella2SuiteModComuni(o.ctx));
  db::DbError error;
  auto shared = accessfile::AccessDatabase::Open(other / "SuiteModComuni.mdb", error);
  EXPECT_TRUE(shared->TableExists("coUfficiEntrate"));
}

}  // namespace
}  // namespace refdata
