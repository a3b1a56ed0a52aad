// What the step tests share: a practice database on the embedded engine made
// from the schema, with a counter row for every table a test names, and a
// context that points at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "steps/StepContext.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/Settings.h"

namespace steps::test {

using namespace dbkit::test;

struct Practice {
  TempDir dir;
  std::unique_ptr<db::DbSession> session;
  std::string skip;
  SuitePaths paths;
  sys::InstallationSettings installation;
  std::ostringstream err;
  std::istringstream in;
  sys::Console console{err, false, in, false};
  StepContext ctx;

  // `counters`: tables whose keys NewID draws.
  explicit Practice(const std::vector<std::string>& counters = {}) {
    session = EmbeddedDatabase(dir / "practice.db", SchemaFile("practice"), skip);
    if (!session) return;
    session->SetErrorReporter(sys::ReportDataAccessError);
    for (const auto& t : counters) Exec("INSERT INTO Contatori (Tabella, Contatore) VALUES ('" + t + "', 0)");
    paths.PathDati = dir / "Dati";  // no Access files: loaders that need one say so
    paths.PathMain = dir / "Programma";
    ctx.session = session.get();
    ctx.installation = &installation;
    ctx.paths = &paths;
    ctx.console = &console;
    ctx.release = &dbkit::test::DemoRelease();
  }
  void Exec(const std::string& sql) {
    if (!session->Execute(sql)) throw std::runtime_error("fixture failed: " + session->LastError().Text() + "\n" + sql);
  }
  std::vector<std::string> Rows(const std::string& sql) { return Select(*session, sql); }
};

// A context on a scripted backend, for exact statement texts.
struct Scripted {
  std::shared_ptr<FakeState> state;
  std::unique_ptr<db::DbSession> session = FakeSession(state);
  db::SessionRecorder recorder{*session};
  sys::InstallationSettings installation;
  SuitePaths paths;
  std::ostringstream err;
  std::istringstream in;
  sys::Console console{err, false, in, false};
  StepContext ctx;

  Scripted() {
    session->SetErrorReporter(sys::ReportDataAccessError);
    paths.PathDati = "/nonexistent-telvaro-test";
    ctx.session = session.get();
    ctx.installation = &installation;
    ctx.paths = &paths;
    ctx.console = &console;
    ctx.release = &dbkit::test::DemoRelease();
  }
  // The statements and queries sent, without the row writer's rows.
  std::vector<std::string> Sql() const {
    std::vector<std::string> out;
    for (const auto& e : recorder.Entries())
      if (e.kind != "RowWriter") out.push_back(e.sql);
    return out;
  }
};

}  // namespace steps::test
