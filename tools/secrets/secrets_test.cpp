// Passwords never leave the settings: every password of a demo installation
// (practice, index and document databases, through env: and file:) is set to
// a distinctive text, telvarodb is run as an operator runs it (climbs with
// both log formats, /INDEX, the read-only commands, --help, --dry-run) and
// on every error path that names a connection, and every log, output, error
// text, JSON line, database file and canonical dump is searched for the
// texts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/InitDemo.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs `program args` with `env` added to the environment; a run that does
// not end within two minutes is killed (and fails the test).
Ran RunProgram(const std::string& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env, const fs::path& work) {
  const fs::path out = work / "run.out", err = work / "run.err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int n = ::open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || n < 0) ::_exit(126);
    ::dup2(n, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  Ran r;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << program << " did not end within two minutes";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

// The demo's settings with `change` applied: each pair replaces the first
// line that is its first text (or, when that ends in '=', begins with it)
// by its second; a pair that matches no line is appended, which puts it in
// [TelvaroDB], the last section.
using Changes = std::vector<std::pair<std::string, std::string>>;
std::string Settings(const std::string& base, const Changes& change) {
  std::vector<std::string> lines;
  std::istringstream in(base);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const auto& [match, replacement] : change) {
    bool done = false;
    for (auto& line : lines)
      if (line == match || (match.back() == '=' && line.rfind(match, 0) == 0)) {
        line = replacement;
        done = true;
        break;
      }
    if (!done) lines.push_back(replacement);
  }
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

class tools_Secrets : public ::testing::Test {
 protected:
  void SetUp() override {
    work = fs::temp_directory_path() / ("secrets_" + std::to_string(::getpid()));
    fs::remove_all(work);
    inst = work / "demo";
    std::ostringstream log;
    std::string error;
    ASSERT_TRUE(demo::InitDemo(inst.string(), 0, log, error)) << error;
    base = ReadAll(inst / "telvarodb.ini");
  }
  void TearDown() override { fs::remove_all(work); }

  // A secret file as docs/settings.md asks for it: owner only.
  std::string SecretFile(const std::string& name, const std::string& secret, mode_t mode = 0600) {
    const fs::path file = work / name;
    std::ofstream(file) << secret << "\n";
    ::chmod(file.c_str(), mode);
    return file.string();
  }

  // Every place a secret could have reached: what the runs printed, every
  // file of the installation (logs, JSON logs, databases, lock files) and
  // the canonical dump of every database.
  void ExpectNoSecret(const std::string& where, const std::string& text) {
    for (const auto& s : secrets)
      EXPECT_EQ(text.find(s), std::string::npos) << "a password in " << where;
  }
  void ExpectNoSecretInFiles() {
    for (const auto& entry : fs::recursive_directory_iterator(inst)) {
      if (!entry.is_regular_file()) continue;
      ExpectNoSecret(entry.path().string(), ReadAll(entry.path()));
      const std::string ext = entry.path().extension().string();
      if (ext == ".db" || ext == ".mdb") {
        Ran dump = RunProgram(TELVARODB_DUMP, {entry.path().string()}, {}, work);
        ExpectNoSecret("the dump of " + entry.path().string(), dump.out + dump.err);
      }
    }
  }

  fs::path work, inst;
  std::string base;
  const std::vector<std::string> secrets = {"Pr4tica-Zq7#segreta", "Ind1ce-Wk3#segreta", "D0cum-Jx5#segreta"};
};

TEST_F(tools_Secrets, NoPasswordReachesALogAnOutputOrAFile) {
  const std::string ini = (inst / "telvarodb.ini").string();
  const std::string jsonLog = (inst / "telvarodb-json.log").string();
  // Each password once through env: and once through file:.
  struct Variant {
    const char* name;
    Changes settings;
    std::map<std::string, std::string> env;
  } variants[] = {
      {"practice and index through env:, documents through file:",
       {{"WSID=", "WSID=indexUser\nPWD=env:TLV_INDEX_PWD"},
        {"User=", "User=telvaro"},
        {"Password=", "Password=env:TLV_PRACTICE_PWD"},
        {"DocDbPassword=", "DocDbPassword=file:" + SecretFile("doc.pwd", secrets[2])}},
       {{"TLV_PRACTICE_PWD", secrets[0]}, {"TLV_INDEX_PWD", secrets[1]}}},
      {"practice and index through file:, documents through env:",
       {{"WSID=", "WSID=indexUser\nPWD=file:" + SecretFile("index.pwd", secrets[1])},
        {"User=", "User=telvaro"},
        {"Password=", "Password=file:" + SecretFile("practice.pwd", secrets[0])},
        {"DocDbPassword=", "DocDbPassword=env:TLV_DOC_PWD"}},
       {{"TLV_DOC_PWD", secrets[2]}}},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    std::ofstream(ini) << Settings(base, v.settings);
    struct Call {
      std::vector<std::string> args;
      int status;
    } calls[] = {
        {{"--config", ini}, 0},
        {{"--config", ini, "--log", jsonLog, "--log-format", "json"}, 0},
        {{"--config", ini, "/INDEX"}, -1},
        {{"--config", ini, "--check-connection"}, 0},
        {{"--config", ini, "--status"}, 0},
        {{"--config", ini, "--status", "--format", "json"}, 0},
        {{"--config", ini, "--history", "--format", "json"}, 0},
        {{"--config", ini, "--dry-run", "--log-format", "json"}, 0},
        {{"--config", ini, "--help"}, 0},
    };
    for (const auto& c : calls) {
      const std::string line = ::testing::PrintToString(c.args);
      SCOPED_TRACE(line);
      Ran r = RunProgram(TELVARODB, c.args, v.env, work);
      if (c.status >= 0) EXPECT_EQ(r.status, c.status) << r.err;
      ExpectNoSecret("the output of " + line, r.out + r.err);
    }
    ExpectNoSecretInFiles();
  }
}

// The errors that name a connection: a server that refuses, a database file
// that is not there (practice, index, documents), a secret file others may
// read, an unset variable. Each must fail, say why, and show no password.
TEST_F(tools_Secrets, NoPasswordInTheErrorsThatNameAConnection) {
  const std::string ini = (inst / "telvarodb.ini").string();
  const std::map<std::string, std::string> env = {
      {"TLV_PRACTICE_PWD", secrets[0]}, {"TLV_INDEX_PWD", secrets[1]}, {"TLV_DOC_PWD", secrets[2]}};
  const Changes passwords = {{"WSID=", "WSID=indexUser\nPWD=env:TLV_INDEX_PWD"},
                             {"User=", "User=telvaro"},
                             {"Password=", "Password=env:TLV_PRACTICE_PWD"},
                             {"DocDbPassword=", "DocDbPassword=env:TLV_DOC_PWD"}};
  const Changes server = {{"DatabaseKind=", "DatabaseKind=sqlserver"},
                          {"SERVER=", "SERVER=127.0.0.1"},
                          {"Port=", "Port=1"},
                          {"LoginTimeout=", "LoginTimeout=2"}};
  struct Case {
    const char* name;
    Changes settings;
    std::vector<std::string> options;
    const char* said;  // in the output or the log: the failure is reported and named
    bool fails = true;  // false: the run goes on past the error, which is logged
  } cases[] = {
      // Port 1 on the loopback refuses at once: the login's text is built,
      // handed to the driver and the refusal reported.
      {"SQL Server that refuses, climb", server, {}, "could not be opened"},
      {"SQL Server that refuses, --check-connection", server, {"--check-connection"}, "127.0.0.1"},
      {"SQL Server that refuses, --status", server, {"--status"}, "127.0.0.1"},
      {"practice database missing", {{"DATABASE=Ornavia", "DATABASE=Assente"}}, {}, "Assente"},
      {"practice database missing, --check-connection",
       {{"DATABASE=Ornavia", "DATABASE=Assente"}},
       {"--check-connection"},
       "Assente"},
      {"index database missing, /INDEX",
       {{"DATABASE=OrnaviaIndice", "DATABASE=Smarrito"}},
       {"/INDEX"},
       "Smarrito",
       false},
      {"index database missing, --check-connection",
       {{"DATABASE=OrnaviaIndice", "DATABASE=Smarrito"}},
       {"--check-connection"},
       "Smarrito"},
      {"document database missing, --check-connection",
       {{"DATABASE_DOC=", "DATABASE_DOC=Sparito"}},
       {"--check-connection"},
       "Sparito"},
      {"secret file readable by others",
       {{"Password=", "Password=file:" + SecretFile("open.pwd", secrets[0], 0644)}},
       {},
       "open.pwd"},
      {"secret variable unset", {{"Password=", "Password=env:TLV_NOT_SET"}}, {}, "TLV_NOT_SET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = passwords;
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    std::ofstream(ini) << Settings(base, settings);
    std::vector<std::string> args = {"--config", ini};
    args.insert(args.end(), c.options.begin(), c.options.end());
    fs::remove(inst / "telvarodb.log");
    Ran r = RunProgram(TELVARODB, args, env, work);
    const std::string said = r.out + r.err + ReadAll(inst / "telvarodb.log");
    if (c.fails) EXPECT_NE(r.status, 0) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    ExpectNoSecret("the output", r.out + r.err);
  }
  ExpectNoSecretInFiles();
}

}  // namespace
