// The usufruct refresh: the year test, the copy, the missing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "demo/Dump.h"
#include "refdata/Usufrutto.h"
#include "system/Console.h"

namespace refdata {
namespace {

using namespace dbkit::test;
using db::Value;
namespace fs = std::filesystem;

const char* kFileTable =
    "#types: LONG,DATETIME,LONG,LONG,DOUBLE,DOUBLE,DOUBLE\n"
    "tus_ID,tus_Datavalidita,tus_EtaDa,tus_EtaA,tus_TassoLegale,tus_Coefficiente,tus_Percentuale\n"
    "101,2024-01-01 00:00:00,0,20,2.5,38,95\n"
    "102,2024-01-01 00:00:00,21,30,2.5,36,90\n";

struct Usufrutto {
  TempDir dir;
  steps::SuitePaths paths;
  steps::StepContext ctx;
  std::ostringstream err;
  std::istringstream in;
  sys::Console console{err, false, in, false};

  explicit Usufrutto(bool withFile = true) {
    fs::create_directories(dir / "Temp");
    if (withFile) WriteAccess(dir / "Temp/TelvaroDB.mdb", {{"prTabUsufrutto", kFileTable}});
    paths.PathDati = dir.Path();
    ctx.paths = &paths;
    ctx.console = &console;
  }
};

TEST(IntegraTabUsufrutto, CopiesOnlyWhileNoRowIsValidInTheYear) {
  struct Case {
    std::optional<db::DbRecordset> count;  // nullopt: the count query fails
    bool aligns;
  };
  const std::vector<Case> cases = {
      {Rows({"Tot"}, {{Value::Integer(0)}}), true},
      {Rows({"Tot"}, {{Value::Integer(1)}}), false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Usufrutto u;
    std::shared_ptr<FakeState> state;
    auto s = FakeSession(state);
    state->rules.push_back({"Select count(0)", !c.count.has_value(), c.count});
    u.ctx.session = s.get();
    db::SessionRecorder rec(*s);
    EXPECT_TRUE(IntegraTabUsufrutto(u.ctx));
    auto sql = rec.Statements();
    ASSERT_FALSE(sql.empty());
    EXPECT_EQ(sql[0], "Select count(0) as Tot From prTabUsufrutto Where year(tus_Datavalidita)=2024");
    EXPECT_EQ(sql.size() > 1, c.aligns);
    if (c.aligns) {
      EXPECT_EQ(sql[1], "DROP TABLE #PerTelvaroDB");
      EXPECT_EQ(state->writes.size(), 2u);
    }
  }
  // The refresh of another edition asks about its own year.
  Usufrutto u;
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  state->rules.push_back({"Select count(0)", false, Rows({"Tot"}, {{Value::Integer(3)}})});
  u.ctx.session = s.get();
  db::SessionRecorder rec(*s);
  EXPECT_TRUE(AggiornaTabUsufrutto(u.ctx, 2018));
  EXPECT_EQ(rec.Statements(),
            std::vector<std::string>{"Select count(0) as Tot From prTabUsufrutto Where year(tus_Datavalidita)=2018"});
}

TEST(IntegraTabUsufrutto, AMissingFileShowsTheMessageAndChangesNothing) {
  LogCapture log;
  Usufrutto u(false);
  std::shared_ptr<FakeState> state;
  auto s = FakeSession(state);
  u.ctx.session = s.get();
  db::SessionRecorder rec(*s);
  EXPECT_FALSE(IntegraTabUsufrutto(u.ctx));
  EXPECT_EQ(u.err.str(), "TelvaroDB: Non trovo il file " + u.dir.Path() + "/Temp/TelvaroDB.mdb\n");
  EXPECT_TRUE(rec.Statements().empty());
}

TEST(IntegraTabUsufrutto, RefreshesTheTableOnceOnTheEngine) {
  Usufrutto u;
  std::string skip;
  auto s = EmbeddedDatabase(u.dir / "p.db", SchemaFile("practice"), skip);
  SKIP_IF(skip);
  ASSERT_TRUE(s->Execute(
      "DELETE FROM prTabUsufrutto\r\n"
      "INSERT INTO prTabUsufrutto (tus_ID, tus_Datavalidita, tus_EtaDa, tus_EtaA, tus_Coefficiente) VALUES (7, '2023-01-01', 0, 20, 1)\r\n"
      "INSERT INTO prTabUsufrutto (tus_ID, tus_Datavalidita, tus_EtaDa, tus_EtaA, tus_Coefficiente) VALUES (101, '2023-01-01', 0, 20, 1)"));
  u.ctx.session = s.get();
  EXPECT_TRUE(IntegraTabUsufrutto(u.ctx));
  EXPECT_EQ(Select(*s, "SELECT tus_ID, YEAR(tus_Datavalidita), tus_Coefficiente FROM prTabUsufrutto ORDER BY tus_ID"),
            (std::vector<std::string>{"101|2024|38", "102|2024|36"}));
  // A second run copies nothing: change a row and see it stay.
  ASSERT_TRUE(s->Execute("UPDATE prTabUsufrutto SET tus_Coefficiente = 99 WHERE tus_ID = 102"));
  s.reset();
  std::string before = demo::CanonicalDump(u.dir / "p.db");
  s = OpenEmbedded(u.dir / "p.db", skip);
  u.ctx.session = s.get();
  EXPECT_TRUE(IntegraTabUsufrutto(u.ctx));
  s.reset();
  EXPECT_EQ(demo::CanonicalDump(u.dir / "p.db"), before);
}

}  // namespace
}  // namespace refdata
