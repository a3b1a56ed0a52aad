// AggiornaCronologiaPratiche on an embedded practice database of 20,000
// practices with a state: the set-wise insert the loader makes, against one
// row writer per practice (the way the history was first written, kept here
// as the reference). Both report practices per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "dbaccess/DbSession.h"
#include "demo/InitDemo.h"
#include "demo/Seed.h"
#include "refdata/Agenda.h"
#include "system/LogService.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPratiche = 20000;

// The lambda fills the static on the first call only, so the folder is wiped and made once per
// process and later calls just return its path. The process id in the name keeps two benchmark
// processes from deleting each other's files.
const std::string& Folder() {
  static const std::string folder = [] {
    fs::path p = fs::temp_directory_path() / ("telvaro-refdata-bench-" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
  }();
  return folder;
}

// A practice database (DDL only) with the practices, made once and copied
// for each run.
const std::string& Template() {
  // An exception leaves the static unset, so the next call would build the template again from the
  // start. The session here is destroyed when the lambda returns, before Copy duplicates the file.
  static const std::string file = [] {
    const std::string f = Folder() + "/template.db";
    demo::DatabaseRecipe recipe = demo::PracticeRecipe(demo::DataRoot());
    recipe.seedFolders.clear();
    std::ostringstream log;
    std::string error;
    if (!demo::CreateEmbeddedDatabase(f, recipe, std::nullopt, log, error)) throw std::runtime_error(error);
    db::OpenRequest req;
    req.kind = db::BackendKind::Embedded;
    req.file = f;
    db::DbSession s(req);
    if (!s.Open()) throw std::runtime_error(s.LastError().Text());
    std::string batch = "BEGIN TRANSACTION\r\n";
    // Every practice gets a state from 1 to 5, so all of them pass the state filter in
    // RowWriterPerPractice. The responsible is NULL for multiples of 7: practice 7 gets state 3
    // and NULL, practice 9 gets state 5 and responsible 0.
    for (int i = 1; i <= kPratiche; ++i)
      batch += "INSERT INTO prPratiche (pra_ID, pra_IDStato, pra_IDResponsabile, pra_DataApertura) VALUES (" +
               std::to_string(i) + ", " + std::to_string(i % 5 + 1) + ", " + (i % 7 ? std::to_string(i % 9) : "NULL") +
               ", '20240102')\r\n";
    // The history table's counter starts at 0. It is committed together with the practices, as the
    // whole batch is one transaction.
    batch += "INSERT INTO Contatori (Tabella, Contatore) VALUES ('prCronologiaPratiche', 0)\r\nCOMMIT TRANSACTION";
    if (!s.Execute(batch)) throw std::runtime_error(s.LastError().Text());
    return f;
  }();
  return file;
}

// Each run writes into its own copy, so no run finds history rows left by an earlier one. Both
// benchmarks number their runs from 0, hence overwrite_existing. The first call also builds the
// template, which is why callers pause the clock around it.
std::unique_ptr<db::DbSession> Copy(int run) {
  const std::string f = Folder() + "/run" + std::to_string(run) + ".db";
  fs::copy_file(Template(), f, fs::copy_options::overwrite_existing);
  db::OpenRequest req;
  req.kind = db::BackendKind::Embedded;
  req.file = f;
  auto s = std::make_unique<db::DbSession>(req);
  if (!s->Open()) return nullptr;
  return s;
}

// The session is destroyed at the end of each pass with the clock running, so closing it is part
// of the time here and in RowWriterPerPractice.
void SetWise(benchmark::State& state) {
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto s = Copy(run++);
    state.ResumeTiming();
    refdata::AggiornaCronologiaPratiche(*s);
  }
  state.SetItemsProcessed(state.iterations() * kPratiche);
}

// One row writer per practice, each drawing its key from NewID.
void RowWriterPerPractice(benchmark::State& state) {
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto s = Copy(run++);
    state.ResumeTiming();
    auto rs = s->OpenRecordset(
        "Select pra_ID, pra_IDStato, pra_IDResponsabile, pra_DataApertura, pra_DataChiusura From prPratiche WHERE "
        "pra_IDStato IS NOT NULL AND pra_IDStato > 0");
    // One writer serves all the rows; Reset comes first in each round, before the table, key and
    // fields are given again.
    auto writer = s->NewRowWriter();
    for (; rs && !rs->Eof(); rs->MoveNext()) {
      writer->Reset();
      writer->Table("prCronologiaPratiche");
      writer->KeyColumn("prp_ID", 0);
      writer->AddField("prp_IDPratica", false, rs->Field("pra_ID"));
      writer->AddField("prp_IDStato", false, rs->Field("pra_IDStato"));
      writer->AddField("prp_IDOperatore", false, rs->Field("pra_IDResponsabile"));
      writer->AddField("prp_DataOraInizio", false, rs->Field("pra_DataApertura"));
      writer->AddField("prp_DataOraFine", false, rs->Field("pra_DataChiusura"));
      int64_t id = 0;
      bool ok = false;
      writer->Execute(0, id, ok);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPratiche);
}

// The iteration counts are fixed, so the library does not choose them by elapsed time. Three
// passes here count as 60,000 practices.
BENCHMARK(SetWise)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RowWriterPerPractice)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
