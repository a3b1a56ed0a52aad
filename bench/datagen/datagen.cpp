// telvaro-datagen: fills a practice database with a large office, for the
// scale benchmarks of the steps and loaders.
//
//   telvaro-datagen FILE [--practices N] [--activities N] [--persons N]
//                        [--items N] [--seed N]
//
// FILE must not exist. It is created as the demo's practice database
// (schema and seed rows through the embedded engine); the bulk rows are then
// written straight into the SQLite file in the engine's storage conventions
// (integers, reals, canonical date texts), in one transaction with prepared
// statements, and the Contatori counters are raised to the new highest keys
// through the engine. Reports rows per second for each table.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbaccess/DbSession.h"
#include "demo/InitDemo.h"
#include "demo/Seed.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string file;
  long practices = 200000, activities = 1000000, persons = 100000, items = 500000;
  unsigned seed = 20241214;
};

const char* kSurnames[] = {"Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano", "Colombo", "Ricci",
                           "Marino", "Greco", "Bruno", "Gallo", "Conti", "De Luca", "Mancini", "Costa",
                           "Giordano", "Rizzo", "Lombardi", "Moretti", "Barbieri", "Fontana", "Santoro", "Mariani"};
const char* kNames[] = {"Marco", "Giulia", "Luca", "Francesca", "Alessandro", "Chiara", "Andrea", "Sara",
                        "Giuseppe", "Valentina", "Matteo", "Elena", "Roberto", "Anna", "Paolo", "Laura"};
const char* kActs[] = {"Compravendita", "Mutuo", "Donazione", "Costituzione S.r.l.", "Procura speciale",
                       "Successione", "Divisione", "Verbale di assemblea"};

std::string Date(int year, int dayOfYear, int minutes = 0) {
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int m = 0;
  while (dayOfYear >= mdays[m]) dayOfYear -= mdays[m++];
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:00.000", year, m + 1, dayOfYear + 1, minutes / 60 % 24,
                minutes % 60);
  return buf;
}

struct Sqlite {
  sqlite3* h = nullptr;
  ~Sqlite() {
    if (h) sqlite3_close(h);
  }
  bool Exec(const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      std::cerr << "telvaro-datagen: " << (msg ? msg : "error") << " in " << sql << "\n";
      sqlite3_free(msg);
      return false;
    }
    return true;
  }
};

// Runs `fill(stmt, i)` for i in [first, first+count) on one prepared INSERT.
template <typename Fill>
bool Bulk(Sqlite& db, const char* table, const std::string& sql, long first, long count, Fill fill) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::cerr << "telvaro-datagen: " << sqlite3_errmsg(db.h) << " in " << sql << "\n";
    return false;
  }
  auto t0 = Clock::now();
  for (long i = first; i < first + count; ++i) {
    sqlite3_reset(st);
    fill(st, i);
    if (sqlite3_step(st) != SQLITE_DONE) {
      std::cerr << "telvaro-datagen: " << table << ": " << sqlite3_errmsg(db.h) << "\n";
      sqlite3_finalize(st);
      return false;
    }
  }
  sqlite3_finalize(st);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("%-14s %9ld rows %7.2f s %10.0f rows/s\n", table, count, s, s > 0 ? count / s : 0.0);
  return true;
}

void Text(sqlite3_stmt* st, int k, const std::string& s) {
  sqlite3_bind_text(st, k, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto number = [&](long& out) {
      if (i + 1 >= argc) return false;
      out = std::atol(argv[++i]);
      return out >= 0;
    };
    if (a == "--practices") { if (!number(o.practices)) return false; }
    else if (a == "--activities") { if (!number(o.activities)) return false; }
    else if (a == "--persons") { if (!number(o.persons)) return false; }
    else if (a == "--items") { if (!number(o.items)) return false; }
    else if (a == "--seed") { long s; if (!number(s)) return false; o.seed = static_cast<unsigned>(s); }
    else if (!a.empty() && a[0] != '-' && o.file.empty()) o.file = a;
    else return false;
  }
  return !o.file.empty() && o.practices > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::cerr << "usage: telvaro-datagen FILE [--practices N] [--activities N] [--persons N] [--items N] [--seed N]\n";
    return 2;
  }
  std::string root = demo::DataRoot();
  std::string error;
  auto t0 = Clock::now();
  if (root.empty() || !demo::CreateEmbeddedDatabase(o.file, demo::PracticeRecipe(root), std::nullopt, std::cout, error)) {
    std::cerr << "telvaro-datagen: " << (root.empty() ? "data files not found" : error) << "\n";
    return 1;
  }
  // Keys start above the demo office's own rows.
  const long base = 1000;
  std::mt19937 rng(o.seed);
  auto pick = [&](long n) { return static_cast<long>(rng() % static_cast<unsigned long>(n)); };

  Sqlite db;
  if (sqlite3_open_v2(o.file.c_str(), &db.h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::cerr << "telvaro-datagen: cannot open " << o.file << "\n";
    return 1;
  }
  db.Exec("PRAGMA journal_mode=OFF");
  db.Exec("PRAGMA synchronous=OFF");
  // The activity index on the practice key is filled in random order: a large
  // page cache keeps it in memory.
  db.Exec("PRAGMA cache_size=-262144");
  auto tb = Clock::now();
  if (!db.Exec("BEGIN")) return 1;
  bool ok =
      Bulk(db, "Persone",
           "INSERT INTO Persone (per_ID, per_Cognome, per_Nome, per_CodiceFiscale, per_DataNascita, per_Documento, "
           "per_TipoIdentif, per_DataIdentif) VALUES (?,?,?,?,?,?,?,?)",
           base, o.persons,
           [&](sqlite3_stmt* st, long i) {
             sqlite3_bind_int64(st, 1, i);
             Text(st, 2, kSurnames[pick(24)]);
             Text(st, 3, kNames[pick(16)]);
             char cf[17];
             std::snprintf(cf, sizeof cf, "XXXYYY%02ldA%02ldD612%c", 40 + pick(60), 1 + pick(28), 'A' + char(pick(26)));
             Text(st, 4, cf);
             Text(st, 5, Date(1940 + static_cast<int>(pick(60)), static_cast<int>(pick(365))));
             // One person in ten still has the identification packed into the document text.
             std::string doc = "Carta d'identita' AX" + std::to_string(1000000 + i);
             if (i % 10 == 0) {
               doc += "#1" + std::string("15062019");
               sqlite3_bind_null(st, 7);
               sqlite3_bind_null(st, 8);
             } else {
               sqlite3_bind_int(st, 7, 1);
               Text(st, 8, Date(2015 + static_cast<int>(pick(10)), static_cast<int>(pick(365))));
             }
             Text(st, 6, doc);
           }) &&
      Bulk(db, "prPratiche",
           "INSERT INTO prPratiche (pra_ID, pra_Nome, pra_IDNotaio, pra_DataApertura, pra_DataChiusura, pra_IDStato, "
           "pra_IDResponsabile, pra_IDPraticaRiferimento, pra_Tipo, pra_DaRepertoriare, pra_idtipoatto) "
           "VALUES (?,?,?,?,?,?,?,?,?,?,?)",
           base, o.practices,
           [&](sqlite3_stmt* st, long i) {
             sqlite3_bind_int64(st, 1, i);
             Text(st, 2, std::string(kActs[i % 8]) + " " + kSurnames[pick(24)] + " n. " + std::to_string(i));
             sqlite3_bind_int(st, 3, 1 + static_cast<int>(i % 2));
             int year = 2000 + static_cast<int>(pick(25));
             Text(st, 4, Date(year, static_cast<int>(pick(365))));
             bool closed = year < 2024 && pick(10) < 8;
             if (closed) Text(st, 5, Date(year + 1, static_cast<int>(pick(365))));
             else sqlite3_bind_null(st, 5);
             sqlite3_bind_int(st, 6, closed ? 5 : 1 + static_cast<int>(pick(4)));
             sqlite3_bind_int(st, 7, 3 + static_cast<int>(pick(2)));
             sqlite3_bind_int(st, 8, 0);
             Text(st, 9, "F");
             sqlite3_bind_int(st, 10, 0);
             sqlite3_bind_int(st, 11, 1 + static_cast<int>(i % 9));
           }) &&
      Bulk(db, "agAttivita",
           "INSERT INTO agAttivita (att_ID, att_IDPratica, att_IDTipoAttiv, att_Descrizione, att_Data, "
           "att_DataEffettiva, att_DataInvio, att_CodiceInvio, att_IDOperatore) VALUES (?,?,?,?,?,?,?,?,?)",
           base, o.activities,
           [&](sqlite3_stmt* st, long i) {
             static const int types[] = {1, 3, 4, 5, 6, 7, 8, 9, 11, 44, 78};
             sqlite3_bind_int64(st, 1, i);
             sqlite3_bind_int64(st, 2, base + pick(o.practices));
             int type = types[pick(11)];
             sqlite3_bind_int(st, 3, type);
             Text(st, 4, "Attivita' " + std::to_string(i));
             int year = 2000 + static_cast<int>(pick(25));
             Text(st, 5, Date(year, static_cast<int>(pick(365)), static_cast<int>(480 + pick(600))));
             bool done = pick(4) != 0;
             if (done) Text(st, 6, Date(year, static_cast<int>(pick(365))));
             else sqlite3_bind_null(st, 6);
             if (done && (type == 44 || type == 78)) {
               Text(st, 7, Date(year, static_cast<int>(pick(365))));
               sqlite3_bind_int64(st, 8, 100 + i);
             } else {
               sqlite3_bind_null(st, 7);
               sqlite3_bind_int(st, 8, 0);
             }
             sqlite3_bind_int(st, 9, 1 + static_cast<int>(pick(5)));
           }) &&
      Bulk(db, "paParcelle",
           "INSERT INTO paParcelle (par_ID, par_IDPratica, par_IDRiferimento, par_Numero, par_Data, "
           "par_DataRegistrazione, par_TipoDocumento, par_Flag, par_SoggettoASplitpayment, par_TotaleEuro, "
           "par_LivelloSollecito, par_Note) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
           base, o.practices / 2,
           [&](sqlite3_stmt* st, long i) {
             sqlite3_bind_int64(st, 1, i);
             sqlite3_bind_int64(st, 2, base + (i - base) * 2);
             sqlite3_bind_int(st, 3, 1 + static_cast<int>(i % 3));
             sqlite3_bind_int64(st, 4, i - base + 1);
             int year = 2002 + static_cast<int>(pick(23));
             Text(st, 5, Date(year, static_cast<int>(pick(365))));
             if (pick(3)) Text(st, 6, Date(year, static_cast<int>(pick(365))));
             else sqlite3_bind_null(st, 6);
             Text(st, 7, pick(5) ? "F" : "P");
             Text(st, 8, "00000");
             sqlite3_bind_int(st, 9, pick(20) == 0);
             sqlite3_bind_double(st, 10, 100.0 + static_cast<double>(pick(500000)) / 100.0);
             sqlite3_bind_int(st, 11, 0);
             if (pick(4) == 0) Text(st, 12, "Pagamento con bonifico; Lire " + std::to_string(pick(10000000)));
             else sqlite3_bind_null(st, 12);
           }) &&
      Bulk(db, "prVoci",
           "INSERT INTO prVoci (voc_ID, voc_IDPratica, voc_IDCategoria, voc_IDTipoVoce, voc_IDRiferimento, "
           "voc_Descrizione, voc_Quantita, voc_ImportoEuro, voc_IDMovimento, voc_Pagata) VALUES (?,?,?,?,?,?,?,?,?,?)",
           base, o.items,
           [&](sqlite3_stmt* st, long i) {
             sqlite3_bind_int64(st, 1, i);
             sqlite3_bind_int64(st, 2, base + pick(o.practices));
             long type = 1 + pick(14);
             sqlite3_bind_int(st, 3, type == 4 || type == 8 || type == 14 ? 2 : 1);
             sqlite3_bind_int64(st, 4, type);
             sqlite3_bind_int(st, 5, 1 + static_cast<int>(i % 3));
             Text(st, 6, "Voce " + std::to_string(type));
             sqlite3_bind_int(st, 7, 1);
             sqlite3_bind_double(st, 8, static_cast<double>(pick(300000)) / 100.0);
             sqlite3_bind_null(st, 9);
             sqlite3_bind_int(st, 10, pick(2) != 0);
           });
  if (!ok || !db.Exec("COMMIT")) return 1;
  double bulk = std::chrono::duration<double>(Clock::now() - tb).count();
  sqlite3_close(db.h);
  db.h = nullptr;

  // Counters through the engine, so they follow its own rules.
  db::OpenRequest req;
  req.kind = db::BackendKind::Embedded;
  req.file = o.file;
  db::DbSession session(req);
  if (!session.Open()) {
    std::cerr << "telvaro-datagen: " << session.LastError().Text() << "\n";
    return 1;
  }
  for (auto [table, key] : {std::pair{"Persone", "per_ID"}, {"prPratiche", "pra_ID"}, {"agAttivita", "att_ID"},
                            {"paParcelle", "par_ID"}, {"prVoci", "voc_ID"}}) {
    std::string sql = std::string("UPDATE Contatori SET Contatore = (SELECT MAX(") + key + ") FROM " + table +
                      ") WHERE Tabella = '" + table + "'";
    if (!session.Execute(sql)) {
      std::cerr << "telvaro-datagen: " << session.LastError().Text() << "\n";
      return 1;
    }
  }
  long total = o.persons + o.practices + o.activities + o.practices / 2 + o.items;
  double all = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("bulk rows      %9ld rows %7.2f s %10.0f rows/s\n", total, bulk, bulk > 0 ? total / bulk : 0.0);
  std::printf("total          %7.2f s (schema, seed, bulk rows, counters)\n", all);
  return 0;
}
