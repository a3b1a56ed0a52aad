// The ODBC backend's own parts: connection strings, the local-server test, the
// FreeTDS driver, connection failures and the connection check. The behaviour
// shared with the other backends is in the data-access conformance suite.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "dbaccess/DbSession.h"
#include "odbc/CheckConnection.h"
#include "odbc/OdbcBackend.h"

namespace db {
namespace {

using odbc::BuildConnectionString;
using odbc::ConnectionStringValue;
using odbc::QuoteValue;

TEST(odbc_ConnectionString, ValuesQuotedByBraceRulesAndReadBack) {
  struct Case {
    const char* value;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a;b", "{a;b}"},
      {"x}y", "{x}}y}"},
      {"{z", "{{z}"},
      {"k=v", "{k=v}"},
      {" lead", "{ lead}"},
      {"p@ss w0rd", "p@ss w0rd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteValue(c.value), c.quoted) << c.value;
    std::string cs = "Driver={FreeTDS};PWD=" + QuoteValue(c.value) + ";Database=Studio";
    EXPECT_EQ(ConnectionStringValue(cs, "pwd"), c.value) << cs;
    EXPECT_EQ(ConnectionStringValue(cs, "Database"), "Studio") << cs;
  }
}

OpenRequest SqlServer(std::map<std::string, std::string> options = {}) {
  OpenRequest r;
  r.kind = BackendKind::Odbc;
  r.serverName = "sql01\\STUDIO";
  r.databaseName = "Pratiche;1";
  r.userName = "telvaro";
  r.password = "pa;ss}word";
  r.options = std::move(options);
  return r;
}

TEST(odbc_ConnectionString, BuiltFromTheRequestPerDriver) {
  struct Case {
    std::map<std::string, std::string> options;
    std::map<std::string, std::string> want;  // key -> value in the built string
  } cases[] = {
      {{}, {{"Driver", "FreeTDS"}, {"Server", "sql01\\STUDIO"}, {"Encryption", "request"},
            {"ClientCharset", "UTF-8"}, {"Database", "Pratiche;1"}, {"UID", "telvaro"},
            {"PWD", "pa;ss}word"}, {"Port", ""}, {"TDS_Version", "7.4"}}},
      {{{"Port", "1444"}, {"TdsVersion", "7.4"}, {"Encrypt", "require"}},
       {{"Port", "1444"}, {"TDS_Version", "7.4"}, {"Encryption", "require"}}},
      {{{"Encrypt", "off"}}, {{"Encryption", "off"}}},
      {{{"Driver", "ODBC Driver 18 for SQL Server"}, {"Port", "1444"}},
       {{"Driver", "ODBC Driver 18 for SQL Server"}, {"Server", "sql01\\STUDIO,1444"},
        {"Encrypt", "Optional"}, {"TrustServerCertificate", "no"}, {"ClientCharset", ""}}},
      {{{"Driver", "ODBC Driver 18 for SQL Server"}, {"TrustServerCertificate", "yes"}, {"Encrypt", "yes"}},
       {{"Encrypt", "yes"}, {"TrustServerCertificate", "yes"}}},
  };
  for (auto& c : cases) {
    std::string cs;
    DbError e;
    ASSERT_TRUE(BuildConnectionString(SqlServer(c.options), cs, e)) << e.description;
    for (auto& [key, value] : c.want) EXPECT_EQ(ConnectionStringValue(cs, key), value) << key << " in " << cs;
  }

  // "host,port" as SQL Server tools write it.
  OpenRequest r = SqlServer();
  r.serverName = "10.0.0.5,1455";
  std::string cs;
  DbError e;
  ASSERT_TRUE(BuildConnectionString(r, cs, e));
  EXPECT_EQ(ConnectionStringValue(cs, "Server"), "10.0.0.5");
  EXPECT_EQ(ConnectionStringValue(cs, "Port"), "1455");

  // A full connection string is used as given.
  r = SqlServer({{"ConnectionString", "Driver=SQLite3;Database=/tmp/x.db"}});
  ASSERT_TRUE(BuildConnectionString(r, cs, e));
  EXPECT_EQ(cs, "Driver=SQLite3;Database=/tmp/x.db");
  // ... except that FreeTDS is always asked for UTF-8.
  r = SqlServer({{"ConnectionString", "Driver={FreeTDS};Server=s;UID=u;PWD=p"}});
  ASSERT_TRUE(BuildConnectionString(r, cs, e));
  EXPECT_EQ(cs, "Driver={FreeTDS};Server=s;UID=u;PWD=p;ClientCharset=UTF-8");
  r = SqlServer({{"ConnectionString", "Driver=FreeTDS;ClientCharset=UTF-8;Server=s;"}});
  ASSERT_TRUE(BuildConnectionString(r, cs, e));
  EXPECT_EQ(cs, "Driver=FreeTDS;ClientCharset=UTF-8;Server=s;");
}

TEST(odbc_ConnectionString, RefusedRequestsSayWhy) {
  struct Case {
    OpenRequest request;
    const char* says;
  } cases[] = {
      {[] { auto r = SqlServer(); r.userName.clear(); return r; }(), "integrated Windows login is not available on Linux"},
      {[] { auto r = SqlServer(); r.serverName.clear(); return r; }(), "ServerName"},
      {SqlServer({{"Port", "70000"}}), "Port"},
      {SqlServer({{"Port", "14x"}}), "Port"},
      {SqlServer({{"Encrypt", "maybe"}}), "Encrypt"},
      {SqlServer({{"TdsVersion", "7.4;Server=evil"}}), "TdsVersion"},
  };
  for (auto& c : cases) {
    std::string cs;
    DbError e;
    EXPECT_FALSE(BuildConnectionString(c.request, cs, e)) << c.says;
    EXPECT_NE(e.description.find(c.says), std::string::npos) << e.description;
    EXPECT_EQ(e.description.find("pa;ss}word"), std::string::npos);
    // The same refusal comes back from the backend opener.
    DbError openError;
    EXPECT_EQ(OpenOdbcBackend(c.request, openError), nullptr);
    EXPECT_EQ(openError.description, e.description);
  }
}

TEST(odbc_ConnectionString, DescriptionLeavesThePasswordOut) {
  std::string cs;
  DbError e;
  ASSERT_TRUE(BuildConnectionString(SqlServer({{"Port", "1444"}}), cs, e));
  std::string d = odbc::DescribeTarget(cs);
  EXPECT_NE(d.find("server 'sql01\\STUDIO'"), std::string::npos) << d;
  EXPECT_NE(d.find("port '1444'"), std::string::npos) << d;
  EXPECT_NE(d.find("database 'Pratiche;1'"), std::string::npos) << d;
  EXPECT_EQ(d.find("pa;ss}word"), std::string::npos) << d;
  EXPECT_EQ(d.find("PWD"), std::string::npos) << d;
}

TEST(odbc_ServerName, LocalOrRemote) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  struct Case {
    std::string name;
    bool local;
  } cases[] = {
      {"", true},           {".", true},           {"(local)", true},
      {"(LOCAL)\\SQLEXPRESS", true}, {"localhost", true}, {"LOCALHOST,1433", true},
      {"127.0.0.1", true},  {"::1", true},         {"tcp:localhost,1433", true},
      {host, true},         {std::string(host) + "\\STUDIO", true},
      {"sql01", false},     {"10.0.0.5", false},   {"sql01.studio.local\\X", false},
      {"localhost.example.com", false},
  };
  for (auto& c : cases) EXPECT_EQ(odbc::IsLocalServer(c.name), c.local) << c.name;
}

// A local port that nothing listens on: bound, then closed again.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

TEST(odbc_FreeTds, DriverLoadsAndAClosedPortFailsWithinTheLoginTimeout) {
  OpenRequest r = SqlServer();
  r.serverName = "127.0.0.1";
  r.databaseName = "Pratiche";
  r.loginTimeoutSeconds = 3;
  int port = ClosedPort();
  r.options["Port"] = std::to_string(port);

  auto start = std::chrono::steady_clock::now();
  DbError e;
  auto backend = OpenOdbcBackend(r, e);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  ASSERT_EQ(backend, nullptr);
  EXPECT_LT(seconds, 3.0 * r.loginTimeoutSeconds);
  // The driver itself answered with a connection failure (class 08), not the
  // driver manager with "cannot load the driver" (01000, IM002, IM003).
  EXPECT_EQ(e.sqlstate.rfind("08", 0), 0u) << e.description;
  // One clear line naming the target, without the password or the string.
  EXPECT_EQ(e.number, err::kOpenFailed);
  EXPECT_EQ(e.description.find('\n'), std::string::npos);
  EXPECT_NE(e.description.find("cannot open"), std::string::npos) << e.description;
  EXPECT_NE(e.description.find("127.0.0.1"), std::string::npos) << e.description;
  EXPECT_NE(e.description.find(std::to_string(port)), std::string::npos) << e.description;
  EXPECT_NE(e.description.find("[" + e.sqlstate + "]"), std::string::npos) << e.description;
  EXPECT_EQ(e.description.find("pa;ss}word"), std::string::npos) << e.description;
  EXPECT_EQ(e.description.find("PWD"), std::string::npos) << e.description;
}

// A server that accepts the TCP connection and then says nothing: the login
// must still end within the login time-out, whatever the TDS version setting.
TEST(odbc_FreeTds, ASilentServerFailsWithinTheLoginTimeout) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 8), 0);  // the kernel completes handshakes; nobody answers
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

  for (const char* tds : {"", "auto", "7.3"}) {
    OpenRequest r = SqlServer({{"Port", std::to_string(ntohs(a.sin_port))}});
    if (*tds) r.options["TdsVersion"] = tds;
    r.serverName = "127.0.0.1";
    r.loginTimeoutSeconds = 2;
    auto start = std::chrono::steady_clock::now();
    DbError e;
    auto backend = OpenOdbcBackend(r, e);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(backend, nullptr) << tds;
    EXPECT_LT(seconds, 3.0 * r.loginTimeoutSeconds) << tds;
    EXPECT_EQ(e.sqlstate, "HYT00") << tds << ": " << e.description;
    EXPECT_NE(e.description.find("cannot open"), std::string::npos) << e.description;
    EXPECT_EQ(e.description.find("pa;ss}word"), std::string::npos) << e.description;
  }
  close(listener);
}

TEST(odbc_FreeTds, UnregisteredDriverIsNamed) {
  OpenRequest r = SqlServer({{"Driver", "No Such Driver 99"}});
  DbError e;
  EXPECT_EQ(OpenOdbcBackend(r, e), nullptr);
  EXPECT_NE(e.description.find("No Such Driver 99"), std::string::npos) << e.description;
  EXPECT_NE(e.description.find("odbcinst"), std::string::npos) << e.description;
}

class odbc_Check : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("odbc_check_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  OpenRequest Sqlite(const std::string& file) {
    OpenRequest r;
    r.kind = BackendKind::Odbc;
    r.options["ConnectionString"] = "Driver=SQLite3;Database=" + (dir_ / file).string();
    return r;
  }
  std::filesystem::path dir_;
};

// Should a server echo the password in a message, it is masked there.
TEST_F(odbc_Check, ThePasswordIsMaskedInServerMessages) {
  OpenRequest r = Sqlite("mask.db");
  r.password = "Segreto42";
  DbSession s(r);
  s.SetSuppressErrors(true);
  ASSERT_TRUE(s.Open()) << s.LastError().description;
  EXPECT_FALSE(s.Execute("SELECT Segreto42"));
  EXPECT_EQ(s.LastError().description.find("Segreto42"), std::string::npos) << s.LastError().description;
  EXPECT_NE(s.LastError().description.find("***"), std::string::npos) << s.LastError().description;
}

TEST_F(odbc_Check, ReportsReachableDatabaseAndVersionWithoutChangingIt) {
  OpenRequest r = Sqlite("studio.db");
  {
    DbSession s(r);
    ASSERT_TRUE(s.Open()) << s.LastError().description;
    ASSERT_TRUE(s.Execute("CREATE TABLE Versione (NumeroVersioneTelvaro float)"));
    ASSERT_TRUE(s.Execute("INSERT INTO Versione VALUES (918.5)"));
  }
  auto before = std::filesystem::last_write_time(dir_ / "studio.db");
  std::ostringstream out;
  EXPECT_TRUE(CheckConnection(r, out)) << out.str();
  EXPECT_NE(out.str().find("server reachable: yes"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("database present: yes"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("version: 918.5"), std::string::npos) << out.str();
  EXPECT_EQ(std::filesystem::last_write_time(dir_ / "studio.db"), before);
}

TEST_F(odbc_Check, MissingVersionTableAndUnreachableServerAreReported) {
  OpenRequest r = Sqlite("empty.db");
  std::ostringstream out;
  EXPECT_FALSE(CheckConnection(r, out));
  EXPECT_NE(out.str().find("version: not read"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Versione"), std::string::npos) << out.str();

  OpenRequest down = SqlServer({{"Port", std::to_string(ClosedPort())}});
  down.serverName = "127.0.0.1";
  down.loginTimeoutSeconds = 2;
  std::ostringstream out2;
  EXPECT_FALSE(CheckConnection(down, out2));
  EXPECT_NE(out2.str().find("server reachable: no"), std::string::npos) << out2.str();
  EXPECT_EQ(out2.str().find("pa;ss}word"), std::string::npos) << out2.str();
}

}  // namespace
}  // namespace db
