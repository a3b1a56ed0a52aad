// The data files checked against each other and against the inventory of
// tables and columns: every table the suite's code names exists with its
// columns, every seed value fits its column, every counter is in place.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "TestSupport.h"
#include "demo/AccessFiles.h"
#include "demo/Csv.h"
#include "demo/Schema.h"
#include "demo/Seed.h"

namespace demo {
namespace {

using test::DataDir;

std::string Folded(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<TableDef> Tables(std::initializer_list<const char*> files) {
  std::vector<TableDef> out;
  for (auto f : files) {
    std::string text, error;
    EXPECT_TRUE(ReadTextFile(DataDir() + "/schema/" + f, text, error)) << error;
    auto t = ParseCreateTables(text);
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

std::vector<CsvTable> Seed(const std::string& folder) {
  std::vector<CsvTable> out;
  std::string error;
  EXPECT_TRUE(ReadCsvFolder(DataDir() + "/" + folder, out, error)) << error;
  return out;
}

const CsvTable* Find(const std::vector<CsvTable>& tables, const std::string& name) {
  for (auto& t : tables)
    if (Folded(t.name) == Folded(name)) return &t;
  return nullptr;
}

// Which DDL files or Access folder serve each store of the inventory.
struct Store {
  const char* headingPrefix;
  std::vector<std::string> ddl;  // DDL files, or
  const char* accessFolder;      // a folder of data/access
};
const Store kStores[] = {
    {"Practice SQL Server database", {"practice.sql", "practice-published.sql"}, nullptr},
    {"Document-management", {"document.sql"}, nullptr},
    {"Index SQL Server database", {"index.sql"}, nullptr},
    {"TelvaroDB.mdb", {}, "TelvaroDB"},
    {"MUConf.mdb", {}, "MUConf"},
    {"SuiteModComuni.mdb", {}, "SuiteModComuni"},
    {"Tariffario2002.mdb", {}, "Tariffario2002"},
    {"Appoggio.mdb", {}, "Appoggio"},
    {"QXFirmaMultipla.mdb", {}, "QXFirmaMultipla"},
    {"ConfigContabSQL.mdb", {}, "ConfigContabSQL"},
};

TEST(data_Schema, EveryInventoryTableExistsWithItsColumns) {
  auto inventory = test::ReadInventory(test::InventoryPath());
  if (inventory.empty()) GTEST_SKIP() << "no inventory at " << test::InventoryPath();
  size_t checked = 0;
  for (const auto& store : kStores) {
    // table -> columns (folded) that the store offers
    std::map<std::string, std::set<std::string>> offered;
    if (store.accessFolder) {
      for (auto& t : Seed(std::string("access/") + store.accessFolder))
        for (auto& c : t.columns) offered[Folded(t.name)].insert(Folded(c));
    } else {
      for (auto& f : store.ddl)
        for (auto& t : Tables({f.c_str()}))
          for (auto& c : t.columns) offered[Folded(t.name)].insert(Folded(c.name));
    }
    for (const auto& inv : inventory) {
      if (inv.store.rfind(store.headingPrefix, 0) != 0) continue;
      ++checked;
      auto it = offered.find(Folded(inv.name));
      if (it == offered.end()) {
        ADD_FAILURE() << inv.store << ": table " << inv.name << " missing";
        continue;
      }
      for (auto& c : inv.columns)
        EXPECT_TRUE(it->second.count(Folded(c))) << inv.store << ": " << inv.name << "." << c << " missing";
    }
  }
  EXPECT_GT(checked, 150u) << "the inventory was not read as expected";
}

TEST(data_Schema, PublishedTablesOnlyInThePublishedVariant) {
  std::set<std::string> base;
  for (auto& t : Tables({"practice.sql"})) base.insert(t.name);
  EXPECT_FALSE(base.count("qnsreInfoDB"));
  EXPECT_FALSE(base.count("qnsreTabellaDelleFK"));
  std::set<std::string> published;
  for (auto& t : Tables({"practice-published.sql"})) published.insert(t.name);
  EXPECT_EQ(published, (std::set<std::string>{"qnsreInfoDB", "qnsreTabellaDelleFK"}));
  std::string text, error;
  ASSERT_TRUE(ReadTextFile(DataDir() + "/schema/practice.sql", text, error));
  EXPECT_NE(text.find("CONSTRAINT FK_prVoci_fmo_Movimenti FOREIGN KEY (voc_IDMovimento) REFERENCES fmo_Movimenti (fmo_ID)"),
            std::string::npos);
}

struct SeedSet {
  const char* folder;
  std::vector<const char*> ddl;
};
const SeedSet kSeeds[] = {
    {"seed/practice", {"practice.sql"}},
    {"seed/published", {"practice.sql", "practice-published.sql"}},
    {"seed/document", {"document.sql"}},
    {"seed/index", {"index.sql"}},
};

TEST(data_Schema, EverySeedValueFitsItsColumnAndKeysAreUnique) {
  for (const auto& set : kSeeds) {
    std::vector<TableDef> tables;
    for (auto f : set.ddl) {
      auto t = Tables({f});
      tables.insert(tables.end(), t.begin(), t.end());
    }
    for (const auto& csv : Seed(set.folder)) {
      const TableDef* def = nullptr;
      for (auto& t : tables)
        if (Folded(t.name) == Folded(csv.name)) def = &t;
      ASSERT_NE(def, nullptr) << set.folder << "/" << csv.name << ".csv names no table";
      std::set<std::string> keys;
      int key = def->primaryKey.empty() ? -1 : csv.ColumnIndex(def->primaryKey);
      for (size_t r = 0; r < csv.rows.size(); ++r) {
        for (size_t i = 0; i < csv.columns.size(); ++i) {
          const ColumnDef* col = def->Column(csv.columns[i]);
          ASSERT_NE(col, nullptr) << csv.name << "." << csv.columns[i] << " is not a column";
          db::Value v;
          std::string error;
          EXPECT_TRUE(FieldValue(csv.rows[r][i], col->type, v, error))
              << csv.name << " row " << r + 1 << " " << col->name << ": " << error;
          if (col->notNull) {
            EXPECT_TRUE(csv.rows[r][i].has_value()) << csv.name << " row " << r + 1 << " " << col->name;
          }
        }
        if (key >= 0) {
          ASSERT_TRUE(csv.rows[r][key].has_value()) << csv.name << " row " << r + 1;
          EXPECT_NE(*csv.rows[r][key], "0") << csv.name << " row " << r + 1;
          EXPECT_TRUE(keys.insert(Folded(*csv.rows[r][key])).second) << csv.name << ": key " << *csv.rows[r][key] << " twice";
        } else if (!def->primaryKey.empty()) {
          ADD_FAILURE() << csv.name << ".csv lacks the key column " << def->primaryKey;
        }
      }
    }
  }
}

TEST(data_Schema, EveryTableWithAnIntKeyHasACounterAtOrAboveItsHighestSeededKey) {
  auto seed = Seed("seed/practice");
  const CsvTable* contatori = Find(seed, "Contatori");
  ASSERT_NE(contatori, nullptr);
  std::map<std::string, long long> counters;
  for (auto& r : contatori->rows) counters[Folded(*r[0])] = r[1] ? std::stoll(*r[1]) : 0;
  for (const auto& t : Tables({"practice.sql"})) {
    if (t.primaryKey.empty() || t.Column(t.primaryKey)->type != "int") continue;
    auto it = counters.find(Folded(t.name));
    if (it == counters.end()) {
      ADD_FAILURE() << "no Contatori row for " << t.name;
      continue;
    }
    long long highest = 0;
    if (const CsvTable* rows = Find(seed, t.name)) {
      int k = rows->ColumnIndex(t.primaryKey);
      for (auto& r : rows->rows) highest = std::max(highest, std::stoll(*r[k]));
    }
    EXPECT_GE(it->second, highest) << t.name;
  }
}

// Rows and settings that the upgrade steps expect to find before they run.
TEST(data_Schema, TheRowsTheStepsExpectAreSeeded) {
  auto seed = Seed("seed/practice");
  struct Expect {
    const char* table;
    const char* column;
    const char* value;
  } expected[] = {
      {"agTipiAttiv", "tav_ID", "2"},          {"agTipiAttiv", "tav_ID", "44"},
      {"agTipiAttiv", "tav_ID", "78"},         {"agTipiAdemp", "ata_ID", "1"},
      {"agTipiAdemp", "ata_ID", "2"},          {"agTipiAdemp", "ata_ID", "3"},
      {"agTipiAdemp", "ata_ID", "6"},          {"agTipiAdemp", "ata_ID", "7"},
      {"agTipiAdemp", "ata_ID", "8"},          {"agTipiAdemp", "ata_ID", "15"},
      {"agTipiAdemp", "ata_ID", "19"},         {"prTipiConvenzione", "tcv_ID", "2"},
      {"prTipiConvenzione", "tcv_ID", "4"},    {"prTipiConvenzione", "tcv_ID", "39"},
      {"prTipiConvenzione", "tcv_ID", "46"},   {"prTipiConvenzione", "tcv_ID", "53"},
      {"prTipiConvenzione", "tcv_ID", "83"},   {"prTipiConvenzione", "tcv_ID", "87"},
      {"prTipiNegozio", "tne_ID", "4"},        {"prTipiNegozio", "tne_ID", "5"},
      {"prTipiNegozio", "tne_ID", "12"},       {"paTipiVoce", "tvo_ID", "1"},
      {"paTipiVoce", "tvo_ID", "2"},           {"paTipiVoce", "tvo_ID", "3"},
      {"paTipiVoce", "tvo_Descrizione", "Tributi Speciali"},
      {"paTipiVoce", "tvo_Descrizione", "Liquidazione imposte"},
      {"paTipiVoce", "tvo_Descrizione", "Bollo Unico"},
      {"paSchemiAggregazione", "sag_Descrizione", "Parcella sintetica"},
      {"repCalcOno", "con_ID", "41"},          {"notaTabDescrizioneAtti", "tbd_ID", "291"},
      {"notaTabDescrizioneAtti", "tbd_ID", "292"}, {"notaTabTitoli", "tbt_ID", "8"},
      {"errTipoErrori", "err_ID", "59"},       {"errTipoErrori", "err_ID", "61"},
      {"errTipoErrori", "err_ID", "121"},      {"gdoTypologies", "typ_ID", "2"},
      {"Diritti", "dir_Abbreviato", "ENF"},    {"trfTabOnoVeicolo", "tov_Descrizione", "Procura o Mandato"},
      {"SchedeTipiCampo", "sti_Descrizione", "Usa specifiche Fedra Plus 6.0"},
      {"SchedeTipiCampo", "sti_Descrizione", "Seleziona specifiche FedraPlus"},
      {"ntrConfigurazioni", "cfg_CodConfig", "CATEGORIA_PROCEDURE_ES"},
      {"ntrConfigurazioni", "cfg_CodConfig", "CATEGORIA_CIS"},
      {"ntrConfigurazioni", "cfg_CodConfig", "ZUVUD_TIPOCONT"},
      {"ntrConfigurazioni", "cfg_CodConfig", "IND_POLISWEB_PCT"},
      {"ntrConfigurazioni", "cfg_CodConfig", "DL104/2013"},
      {"ntrConfigurazioni", "cfg_CodConfig", "TIPOATTO_PROCEDURA"},
      {"prCategorieAtto", "caa_Descrizione", "vidimazioni"},
      {"TabFedra60", "fed_Codice", "T8A"},     {"TabFedra60", "fed_Codice", "TXU"},
      {"TabFedra60", "fed_Codice", "MAC"},     {"Versione", "NumeroVersioneTelvaro", "0"},
  };
  for (const auto& e : expected) {
    const CsvTable* t = Find(seed, e.table);
    ASSERT_NE(t, nullptr) << e.table;
    int c = t->ColumnIndex(e.column);
    ASSERT_GE(c, 0) << e.table << "." << e.column;
    bool found = false;
    for (auto& r : t->rows) found = found || (r[c] && *r[c] == e.value);
    EXPECT_TRUE(found) << e.table << "." << e.column << " = " << e.value;
  }
  // ispSanzione 1 to 7 and one error type 121 exactly.
  const CsvTable* san = Find(seed, "ispSanzione");
  ASSERT_NE(san, nullptr);
  EXPECT_EQ(san->rows.size(), 7u);
}

TEST(data_Schema, AccessDataFilesAreTypedAndWriteAsAccessFiles) {
  test::TempDir dir;
  for (const auto& shipped : ShippedAccessFiles()) {
    std::vector<CsvTable> tables;
    std::string error;
    ASSERT_TRUE(ReadCsvFolder(DataDir() + "/access/" + shipped.sourceFolder, tables, error)) << error;
    std::string file = dir / (shipped.sourceFolder + std::to_string(&shipped - &ShippedAccessFiles()[0]) + ".mdb");
    ASSERT_TRUE(WriteAccessFile(file, tables, error)) << error;
    auto written = test::SqliteTables(file);
    for (auto& t : tables) {
      ASSERT_TRUE(written.count(t.name)) << t.name;
      EXPECT_EQ(written[t.name], t.columns) << t.name;
      EXPECT_EQ(test::SqliteScalar(file, "SELECT count(*) FROM \"" + t.name + "\""), std::to_string(t.rows.size()));
    }
  }
}

// Tables the steps copy from an Access file into the database of the same
// name, column by column by name: every column of the file must exist there.
TEST(data_Schema, AccessTablesCopiedIntoTheDatabasesMatchTheirColumns) {
  struct Copy {
    const char* folder;
    const char* table;
    const char* ddl;
  } copies[] = {
      {"TelvaroDB", "prTabUsufrutto", "practice.sql"},     {"TelvaroDB", "ntrCalcValoreImmobile", "practice.sql"},
      {"TelvaroDB", "errTipoErrori", "practice.sql"},      {"TelvaroDB", "ispCategoria", "practice.sql"},
      {"TelvaroDB", "ispSanzione", "practice.sql"},        {"Tariffario2002", "trfTariffario", "practice.sql"},
      {"Tariffario2002", "trfEsecAutEuro", "practice.sql"}, {"Tariffario2002", "trfTabOnoGradualeEuro", "practice.sql"},
      {"Tariffario2002", "trfTabOnoVeicolo", "practice.sql"}, {"Appoggio", "mfProntMinFatt", "practice.sql"},
      {"Appoggio", "mfCodiciStatistici", "practice.sql"},  {"Appoggio", "mfScaglioni", "practice.sql"},
      {"QXFirmaMultipla", "AllaFirma", "index.sql"},
  };
  for (const auto& c : copies) {
    auto files = Seed(std::string("access/") + c.folder);
    const CsvTable* source = Find(files, c.table);
    ASSERT_NE(source, nullptr) << c.folder << "/" << c.table;
    const TableDef* target = nullptr;
    auto tables = Tables({c.ddl});
    for (auto& t : tables)
      if (Folded(t.name) == Folded(c.table)) target = &t;
    ASSERT_NE(target, nullptr) << c.table << " in " << c.ddl;
    for (auto& col : source->columns) EXPECT_NE(target->Column(col), nullptr) << c.table << "." << col;
    // The file's values fit the database's columns too.
    for (size_t r = 0; r < source->rows.size(); ++r)
      for (size_t i = 0; i < source->columns.size(); ++i) {
        const ColumnDef* col = target->Column(source->columns[i]);
        if (!col) continue;
        db::Value v;
        std::string error;
        EXPECT_TRUE(FieldValue(source->rows[r][i], col->type, v, error)) << c.table << " row " << r + 1 << ": " << error;
      }
  }
}

TEST(data_Schema, AccessReferenceDataHoldsWhatTheLoadersNeed) {
  auto fedra = Seed("access/TelvaroDB");
  for (const char* list : {"ALB", "ATT", "CAM", "CAT", "CCC", "CRD", "CSI", "CUR", "LET", "LIC", "ORG", "RAL", "STA",
                           "TQP", "CPS", "CPC", "CSC", "SUI", "FGO", "MB"}) {
    const CsvTable* t = Find(fedra, std::string("TABELLA_") + list);
    ASSERT_NE(t, nullptr) << list;
    EXPECT_FALSE(t->rows.empty()) << "an empty list would stop the FEDRA load: " << list;
  }
  auto tariff = Seed("access/Tariffario2002");
  const CsvTable* graduated = Find(tariff, "trfTabOnoGradualeEuro");
  ASSERT_NE(graduated, nullptr);
  double lowest = 1e18;
  for (auto& r : graduated->rows) lowest = std::min(lowest, std::stod(*r[graduated->ColumnIndex("toge_Onorario")]));
  EXPECT_EQ(lowest, 37) << "the 2002 tariff is recognised by its lowest graduated fee";
  for (const char* folder : {"access/MUConf", "access/SuiteModComuni"}) {
    for (auto& t : Seed(folder)) EXPECT_FALSE(t.rows.empty()) << folder << "/" << t.name;
  }
}

TEST(data_Schema, UsufructCoefficientsAreTheShareOverTheLegalRate) {
  auto access = Seed("access/TelvaroDB");
  const CsvTable* t = Find(access, "prTabUsufrutto");
  ASSERT_NE(t, nullptr);
  int date = t->ColumnIndex("tus_Datavalidita"), from = t->ColumnIndex("tus_EtaDa"), to = t->ColumnIndex("tus_EtaA"),
      rate = t->ColumnIndex("tus_TassoLegale"), coeff = t->ColumnIndex("tus_Coefficiente"),
      share = t->ColumnIndex("tus_Percentuale");
  std::map<std::string, int> nextAge;  // edition -> the age its next bracket must start at
  for (auto& r : t->rows) {
    double expected = std::stod(*r[share]) / std::stod(*r[rate]);
    EXPECT_NEAR(std::stod(*r[coeff]), expected, 0.005 + 1e-9) << *r[date] << " age " << *r[from];
    EXPECT_EQ(std::stoi(*r[from]), nextAge[*r[date]]) << *r[date];
    nextAge[*r[date]] = std::stoi(*r[to]) + 1;
  }
  for (const char* edition : {"2008-01-01", "2010-01-01", "2011-01-01", "2012-01-01", "2018-01-01", "2024-01-01"})
    EXPECT_EQ(nextAge[edition], 100) << "edition " << edition << " must cover ages 0 to 99";
  // The practice database starts with the file's oldest editions, same keys, same values.
  auto seed = Seed("seed/practice");
  const CsvTable* held = Find(seed, "prTabUsufrutto");
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(held->columns, t->columns);
  ASSERT_LT(held->rows.size(), t->rows.size());
  for (size_t i = 0; i < held->rows.size(); ++i) EXPECT_EQ(held->rows[i], t->rows[i]);
}

}  // namespace
}  // namespace demo
