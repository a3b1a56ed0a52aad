// The closer's logic on a fake process table.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "FakeProcessTable.h"
#include "closer/Terminal.h"
#include "closer/modTasksList.h"

namespace closer {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::FakeProcessTable;
using namespace std::chrono_literals;

// Exercises list parsing, name matching, closing and the terminal commands against a fake process
// table and a fake clock, and the process reader against a folder built to look like /proc. A test
// starts fake processes, supplies entries through clsTasks or a written list file, runs the code,
// then reads back the lines, the signals in table.sent and the time in clock.slept. Many tests
// walk a table of cases and name the failing one in the message. Entry is a plain copy of a task's
// two texts, so that whole lists can be compared at once.
struct Entry {
  std::string descrizione;
  std::string nome;
  // Makes vectors of Entry comparable in a single EXPECT_EQ. The comparison is exact, so a change
  // of letter case or a lost blank in either text fails, as does a different order.
  bool operator==(const Entry&) const = default;
};

// Copies in the collection's own iteration order and sorts nothing, so the comparisons that use it
// also check the order of the entries.
std::vector<Entry> Entries(const clsTasks& tasks) {
  std::vector<Entry> result;
  for (const auto& task : tasks) result.push_back({task.Descrizione, task.NomeEseguibile});
  return result;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string; path_ takes
    // its own copy of the result before pattern goes away.
    std::string pattern = (fs::temp_directory_path() / "closer_unit_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  // Also runs when an ASSERT leaves the test early. remove_all deletes symbolic links without
  // following them, so the exe links made in the /proc test never touch their targets.
  ~ScratchFolder() { fs::remove_all(path_); }
  // The unnamed stream is destroyed at the end of its statement, so the bytes are in the file
  // before the path is returned. A name may contain a folder, as in "9/stat", but that folder must
  // already exist. Zero bytes in the text are written too, which the cmdline files need.
  std::string Write(const std::string& name, const std::string& bytes) const {
    auto file = (path_ / name).string();
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// ---- list file -------------------------------------------------------------

TEST(closer_ListFile, EachLineGivesAtMostOneEntry) {
  struct Case {
    std::string line;
    std::vector<Entry> expected;
  };
  // Only the first bar splits the line and blanks are trimmed around both halves: " A | b|c.exe "
  // gives "A" and "b|c.exe". Either half may be empty and still give an entry, while a line with
  // no bar gives none.
  const std::vector<Case> cases = {
      {"Gestione pratiche|main.exe", {{"Gestione pratiche", "main.exe"}}},
      {"  Agenda  |  agenda.exe  ", {{"Agenda", "agenda.exe"}}},
      {"\tFirma\t|\tfirma.exe\t", {{"Firma", "firma.exe"}}},
      {"|main.exe", {{"", "main.exe"}}},
      {"Solo descrizione|", {{"Solo descrizione", ""}}},
      {" A | b|c.exe ", {{"A", "b|c.exe"}}},
      {"", {}},
      {"   ", {}},
      {"senza barra main.exe", {}},
  };
  for (const auto& c : cases) {
    clsTasks tasks;
    AddListLine(c.line, tasks);
    EXPECT_EQ(Entries(tasks), c.expected) << "line: \"" << c.line << "\"";
  }
}

TEST(closer_ListFile, LoadsEntriesInFileOrderWithEitherLineEnd) {
  ScratchFolder folder;
  // Five lines give three entries: the blank line and "rumore", which has no bar, are dropped
  // without an error. Line ends are mixed, and the last line has none yet still counts.
  auto file = folder.Write("list.ini",
                           "Gestione pratiche|main.exe\r\n\r\nrumore\r\n"
                           "Agenda | agenda.exe\nUltima|ultima.exe");
  clsTasks tasks;
  std::vector<std::string> errors;
  EXPECT_TRUE(LoadTasks(file, tasks, [&](const std::string& m) { errors.push_back(m); }));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Entries(tasks), (std::vector<Entry>{{"Gestione pratiche", "main.exe"},
                                                {"Agenda", "agenda.exe"},
                                                {"Ultima", "ultima.exe"}}));
}

TEST(closer_ListFile, DecodesUtf8AndFallsBackToWindows1252) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // The choice of encoding is made for the whole text, not byte by byte. In the "\xC3\xA8|\xE8"
  // case the final E8 starts a sequence that never continues, so even the valid pair before it is
  // read as Windows-1252: C3 becomes C3 83, A8 becomes C2 A8 and E8 becomes C3 A8. A byte with no
  // meaning in 1252 keeps its number as the code point, so 81 becomes C2 81.
  const std::vector<Case> cases = {
      {"plain ASCII", "Agenda|agenda.exe", "Agenda|agenda.exe"},
      {"UTF-8 kept", "Caff\xC3\xA8 \xE2\x82\xAC|x.exe", "Caff\xC3\xA8 \xE2\x82\xAC|x.exe"},
      {"UTF-8 byte-order mark dropped", "\xEF\xBB\xBFPrima|p.exe", "Prima|p.exe"},
      {"Windows-1252 letters", "Caff\xE8 societ\xE0|x.exe", "Caff\xC3\xA8 societ\xC3\xA0|x.exe"},
      {"Windows-1252 0x80-0x9F", "\x80 \x93q\x94 \x8A", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC5\xA0"},
      {"undefined 1252 byte", "a\x81z", "a\xC2\x81z"},
      {"one stray byte turns the whole file", "\xC3\xA8|\xE8", "\xC3\x83\xC2\xA8|\xC3\xA8"},
      {"UTF-8 sequence cut short", "abc\xE2\x82", "abc\xC3\xA2\xE2\x80\x9A"},
      {"overlong form is not UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeListText(c.bytes), c.text) << c.what;
}

TEST(closer_ListFile, Windows1252FileReadsRight) {
  ScratchFolder folder;
  // E0 would open a three-byte UTF-8 sequence, but a bar follows it, so the file is read as
  // Windows-1252. There 96 is an en dash, which becomes E2 80 93.
  auto file = folder.Write("list.ini", "Contabilit\xE0|conta.exe\r\nAtti \x96 firma|firma.exe\r\n");
  clsTasks tasks;
  EXPECT_TRUE(LoadTasks(file, tasks, [](const std::string&) {}));
  EXPECT_EQ(Entries(tasks), (std::vector<Entry>{{"Contabilit\xC3\xA0", "conta.exe"},
                                                {"Atti \xE2\x80\x93 firma", "firma.exe"}}));
}

// The message names the file; what is not a regular file of a sane size is
// refused at once (a FIFO would block, /dev/zero fill the memory).
TEST(closer_ListFile, MissingUnreadableOrUnfitFileReportsTheErrorAndTheFile) {
  ScratchFolder folder;
  const std::string fifo = (folder.path() / "fifo.ini").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = (folder.path() / "huge.ini").string();
  std::ofstream(huge) << "A|a.exe\n";
  // One byte over the limit is the smallest size that has to be refused. The valid first line
  // stays in the file, so an entry would turn up if the start were parsed before the size was
  // checked.
  fs::resize_file(huge, kMaxListFileBytes + 1);  // sparse: costs no disk
  // The file is written only to obtain its path and removed again, so that loading it fails and
  // the message has to show a name with a line break in it.
  const std::string odd = folder.Write("odd\nname.ini", "");
  fs::remove(odd);
  struct Case {
    std::string path;
    int error;
    std::string description;
  };
  // A folder has its own system error, EISDIR. The FIFO and the device share EINVAL with a text of
  // their own in place of the system's description.
  const std::vector<Case> cases = {
      {(folder.path() / "absent.ini").string(), ENOENT, std::strerror(ENOENT)},
      {folder.path().string(), EISDIR, std::strerror(EISDIR)},
      {fifo, EINVAL, "not a regular file"},
      {"/dev/zero", EINVAL, "not a regular file"},
      {huge, EFBIG, std::string(std::strerror(EFBIG)) + ", more than 16 MiB"},
  };
  for (const auto& c : cases) {
    clsTasks tasks;
    std::vector<std::string> messages;
    EXPECT_FALSE(LoadTasks(c.path, tasks, [&](const std::string& m) { messages.push_back(m); }));
    EXPECT_EQ(messages, std::vector<std::string>{"ERRORE(" + std::to_string(c.error) + "): " + c.description +
                                                 " (" + c.path + ")"});
    // A refused file must leave the collection empty, not partly filled.
    EXPECT_EQ(tasks.Count(), 0u);
  }
  // The file's name is shown escaped: it cannot break the message's line.
  std::vector<std::string> messages;
  clsTasks tasks;
  EXPECT_FALSE(LoadTasks(odd, tasks, [&](const std::string& m) { messages.push_back(m); }));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("odd\\x0aname.ini)"), std::string::npos) << messages[0];
  if (geteuid() != 0) {  // root reads files whatever their mode
    auto locked = folder.Write("locked.ini", "A|a.exe\n");
    // Takes the read permission from the owner as well. The folder can still be removed
    // afterwards, because deleting a file depends on the permissions of its folder.
    chmod(locked.c_str(), 0);
    // The vector still holds the message about the odd name; without this the comparison below
    // would see two messages.
    messages.clear();
    EXPECT_FALSE(LoadTasks(locked, tasks, [&](const std::string& m) { messages.push_back(m); }));
    EXPECT_EQ(messages, std::vector<std::string>{ErrorMessage(EACCES, std::string(std::strerror(EACCES)) + " (" +
                                                                          locked + ")")});
  }
}

// /proc/self/exe leads to the running test program, so the expected folder is that of the
// executable, whatever the working directory is.
TEST(closer_ListFile, ListFileLivesBesideTheProgram) {
  auto path = fs::path(DefaultListFilePath());
  EXPECT_EQ(path.filename(), "QNProcessiAttivi.ini");
  EXPECT_EQ(path.parent_path(), fs::canonical("/proc/self/exe").parent_path());
}

TEST(closer_Tasks, CollectionKeepsFileOrderAndCountsFromOne) {
  clsTasks tasks;
  tasks.Add("Uno", "uno.exe");
  tasks.Add("Due", "due.exe");
  tasks.Add("Tre", "tre.exe");
  ASSERT_EQ(tasks.Count(), 3u);
  EXPECT_EQ(tasks.Item(1).Descrizione, "Uno");
  EXPECT_EQ(tasks.Item(3).NomeEseguibile, "tre.exe");
  // Removing an entry closes the gap: "Tre" moves from position 3 to 2. That is why Item(3) and
  // Remove(3), valid before, must now throw, and the failed Remove must leave the count at 2.
  tasks.Remove(2);
  EXPECT_EQ(Entries(tasks), (std::vector<Entry>{{"Uno", "uno.exe"}, {"Tre", "tre.exe"}}));
  EXPECT_THROW(tasks.Item(0), std::out_of_range);
  EXPECT_THROW(tasks.Item(3), std::out_of_range);
  EXPECT_THROW(tasks.Remove(3), std::out_of_range);
  EXPECT_EQ(tasks.Count(), 2u);
}

// ---- matching ----------------------------------------------------------------

TEST(closer_Matching, NamesMatchWithoutCaseAndWithOrWithoutExe) {
  struct Case {
    std::string process;
    std::string configured;
    bool matches;
  };
  // Only a whole ".exe" may be absent, on either side, so "main.ex" does not match "main.exe". An
  // empty name matches nothing: "" and ".exe" would be equal once the ending is dropped, yet the
  // answer must be false.
  const std::vector<Case> cases = {
      {"main.exe", "main.exe", true},
      {"main.exe", "MAIN.EXE", true},
      {"MAIN.EXE", "main.exe", true},
      {"main", "main.exe", true},
      {"Main", "MAIN.EXE", true},
      {"main.exe", "main", true},
      {"sh", "shell_tool.exe", false},  // a prefix is not a match
      {"main.e", "main.exe", false},
      {"mai", "main.exe", false},
      {"main.exe", "main.ex", false},
      {"main.exe.old", "main.exe", false},
      {"notmain.exe", "main.exe", false},
      {"main.com", "main.exe", false},
      {"", "main.exe", false},
      {"main.exe", "", false},
      {"", ".exe", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesProcessName(c.process, c.configured), c.matches)
        << "process \"" << c.process << "\", configured \"" << c.configured << "\"";
}

// ---- the table of running processes -----------------------------------------

class closer_WithProcesses : public ::testing::Test {
 protected:
  clsTasks Tasks(std::vector<Entry> entries) {
    clsTasks tasks;
    for (auto& e : entries) tasks.Add(e.descrizione, e.nome);
    return tasks;
  }
  // Must stay above table, which is constructed from it: members are initialised in the order of
  // their declaration.
  FakeClock clock;
  FakeProcessTable table{clock};
};

TEST_F(closer_WithProcesses, IsProcessRunningFindsAnyMatch) {
  table.Start(10, "sh");
  table.Start(11, "Main.exe");
  EXPECT_TRUE(IsProcessRunning(table, "MAIN.EXE"));
  EXPECT_TRUE(IsProcessRunning(table, "main"));
  EXPECT_FALSE(IsProcessRunning(table, "shell_tool.exe"));
  EXPECT_FALSE(IsProcessRunning(table, ""));
}

TEST_F(closer_WithProcesses, ListShowsRunningEntriesOnceInFileOrderAsWritten) {
  table.Start(30, "agenda");
  table.Start(31, "main.exe");
  table.Start(32, "main.exe");
  table.Start(33, "sh");
  // Two main.exe processes still give one line, and it shows the name as the list writes it,
  // "MAIN.EXE". An empty description leaves the blank before the bracket, and an entry with no
  // program name never shows.
  auto tasks = Tasks({{"Gestione pratiche", "MAIN.EXE"},
                      {"Firma", "firma.exe"},
                      {"", "agenda.exe"},
                      {"Vuoto", ""},
                      {"Strumento", "shell_tool.exe"}});
  EXPECT_EQ(TaskListLines(tasks, table),
            (std::vector<std::string>{"Gestione pratiche (MAIN.EXE)", " (agenda.exe)"}));
}

TEST_F(closer_WithProcesses, CloseTerminatesEveryMatchAndWaitsOnlyUntilTheyEnd) {
  table.Start(40, "main.exe");
  // Start returns a reference to the fake process, so its behaviour can be set in the same
  // statement. This one outlives the request by 300 ms and so forces CloseTasks to wait.
  table.Start(41, "main.exe").endsAfterTerminate = 300ms;
  table.Start(42, "agenda.exe");
  table.Start(43, "sh");           // unrelated, though a prefix of shell_tool.exe
  table.Start(44, "firma.exe");    // listed after a refresh that did not show it
  auto tasks = Tasks({{"Pratiche", "main.exe"},
                      {"Agenda", "agenda"},
                      {"Strumento", "shell_tool.exe"},
                      {"Firma", "firma.exe"},
                      {"Vuoto", ""}});
  CloseTasks(tasks, table, clock);
  EXPECT_EQ(table.SentTo(StopSignal::Terminate), (std::vector<pid_t>{40, 41, 42, 44}));
  EXPECT_TRUE(table.SentTo(StopSignal::Kill).empty());
  // The two bounds together show that the wait lasts until the slowest process has ended, but is
  // cut short as soon as it has.
  EXPECT_GE(clock.slept, 300ms);
  EXPECT_LT(clock.slept, kCloseWait);
  EXPECT_TRUE(TaskListLines(tasks, table).empty());
  EXPECT_TRUE(IsProcessRunning(table, "sh"));
}

TEST_F(closer_WithProcesses, ProcessIgnoringTerminateIsKilledAfterTheWait) {
  table.Start(50, "main.exe").ignoresTerminate = true;
  table.Start(51, "main.exe");
  auto tasks = Tasks({{"Pratiche", "main.exe"}});
  CloseTasks(tasks, table, clock);
  // The order matters: both processes get the request before anyone is killed, and 51, which obeys
  // it, gets no second signal.
  EXPECT_EQ(table.sent, (std::vector<std::pair<pid_t, StopSignal>>{
                            {50, StopSignal::Terminate}, {51, StopSignal::Terminate}, {50, StopSignal::Kill}}));
  // The comparison is exact, so a change to the waiting steps that overshoots kCloseWait fails
  // here.
  EXPECT_EQ(clock.slept, kCloseWait);
  EXPECT_TRUE(TaskListLines(tasks, table).empty());
}

TEST_F(closer_WithProcesses, ProcessThatMayNotBeSignalledIsSkippedAndStaysListed) {
  table.Start(60, "main.exe").mayBeSignalled = false;
  table.Start(61, "agenda.exe");
  auto tasks = Tasks({{"Pratiche", "main.exe"}, {"Agenda", "agenda.exe"}});
  CloseTasks(tasks, table, clock);
  // The refusal for 60 must not stop the round: 61 still gets its request, and no Kill follows for
  // either.
  EXPECT_EQ(table.sent, (std::vector<std::pair<pid_t, StopSignal>>{{61, StopSignal::Terminate}}));
  EXPECT_EQ(TaskListLines(tasks, table), std::vector<std::string>{"Pratiche (main.exe)"});
}

// ---- terminal options ---------------------------------------------------------

TEST(closer_Terminal, OptionsAreUnderstoodOrRefused) {
  struct Case {
    std::vector<std::string> arguments;
    RunMode mode;
    std::string listFile;
    bool error;
  };
  // Help wins over another mode and repeating a mode is harmless, but two different modes
  // contradict each other and are refused. An option that lacks its value and an unknown word are
  // errors too.
  const std::vector<Case> cases = {
      {{}, RunMode::Window, "", false},
      {{"--list"}, RunMode::List, "", false},
      {{"--close-all", "--list-file", "x.ini"}, RunMode::CloseAll, "x.ini", false},
      {{"--list-file", "y.ini"}, RunMode::Window, "y.ini", false},
      {{"--list", "--help"}, RunMode::Help, "", false},
      {{"--list", "--list"}, RunMode::List, "", false},
      {{"--list", "--close-all"}, RunMode::Window, "", true},
      {{"--list-file"}, RunMode::Window, "", true},
      {{"/INDEX"}, RunMode::Window, "", true},
  };
  for (const auto& c : cases) {
    auto options = ParseOptions(c.arguments);
    std::string shown;
    for (auto& a : c.arguments) shown += a + " ";
    EXPECT_EQ(!options.error.empty(), c.error) << shown;
    // After an error only the presence of a message counts; mode and listFile are not compared.
    if (!c.error) {
      EXPECT_EQ(options.mode, c.mode) << shown;
      EXPECT_EQ(options.listFile, c.listFile) << shown;
    }
  }
}

// A long list costs one look at the process table per refresh or close,
// not one per line.
TEST_F(closer_WithProcesses, OneSnapshotServesTheWholeList) {
  clsTasks tasks;
  for (int i = 0; i < 100000; ++i) tasks.Add("Voce " + std::to_string(i), "prog" + std::to_string(i) + ".exe");
  // Pids 1000 to 1499 give prog7000 to prog10493 in steps of 7, all within the 100000 entries, so
  // each process matches one entry and 500 lines are expected.
  for (pid_t pid = 1000; pid < 1500; ++pid) table.Start(pid, "prog" + std::to_string(pid * 7) + ".exe");
  const int before = table.snapshots;
  auto lines = TaskListLines(tasks, table);
  EXPECT_EQ(table.snapshots - before, 1);
  EXPECT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front(), "Voce 7000 (prog7000.exe)");

  CloseTasks(tasks, table, clock);
  // CloseTasks may add only one snapshot, so its wait for the processes to end must not take
  // further ones.
  EXPECT_EQ(table.snapshots - before, 2);
  EXPECT_EQ(table.SentTo(StopSignal::Terminate).size(), 500u);
}

// What a list file gives is shown with its control characters escaped and
// cut to a sane length, on the terminal as in the window.
TEST_F(closer_WithProcesses, ListLinesAreEscapedAndCut) {
  clsTasks tasks;
  tasks.Add("Pratiche\x1b[2J\r", "main.exe");
  tasks.Add(std::string(10000, 'x'), "agenda.exe");
  table.Start(10, "main.exe");
  table.Start(11, "agenda.exe");
  auto lines = TaskListLines(tasks, table);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Pratiche\\x1b[2J\\x0d (main.exe)");
  // The cut applies to the finished line, not to the description alone: the program name in
  // brackets falls away with the rest after 500 characters.
  EXPECT_EQ(lines[1], std::string(500, 'x') + "...");
}

// Adds a folder for real list files and two separate streams, so a test can tell what goes to the
// output from what goes to the errors.
class closer_TerminalRun : public closer_WithProcesses {
 protected:
  ScratchFolder folder;
  std::ostringstream out, err;
};

TEST_F(closer_TerminalRun, ListPrintsRunningEntriesAndAnswersWhetherAnyRuns) {
  auto file = folder.Write("list.ini", "Pratiche|main.exe\n|agenda.exe\nFirma|firma.exe\n");
  table.Start(70, "agenda");
  EXPECT_EQ(RunList(file, table, out, err), kExitSomeRunning);
  EXPECT_EQ(out.str(), " (agenda.exe)\n");
  EXPECT_EQ(err.str(), "");

  // Empties the stream, so that the next check sees only what the second run prints.
  out.str("");
  auto idle = folder.Write("idle.ini", "Firma|firma.exe\n");
  EXPECT_EQ(RunList(idle, table, out, err), kExitNoneRunning);
  EXPECT_EQ(out.str(), "");
}

TEST_F(closer_TerminalRun, UnreadableListFileIsReportedAndAnswered) {
  EXPECT_EQ(RunList((folder.path() / "absent.ini").string(), table, out, err), kExitTrouble);
  EXPECT_EQ(err.str(), "QNProcessiAttivi: ERRORE(" + std::to_string(ENOENT) + "): " + std::strerror(ENOENT) +
                           " (" + (folder.path() / "absent.ini").string() + ")\n");
  EXPECT_EQ(out.str(), "");
}

TEST_F(closer_TerminalRun, CloseAllClosesAndPrintsWhatRemains) {
  auto file = folder.Write("list.ini", "Pratiche|main.exe\nAgenda|agenda.exe\n");
  table.Start(80, "main.exe");
  // This process survives the closing, so it must be what the output names and what turns the
  // answer into kExitSomeRunning.
  table.Start(81, "agenda.exe").mayBeSignalled = false;
  EXPECT_EQ(RunCloseAll(file, table, clock, out, err), kExitSomeRunning);
  EXPECT_EQ(out.str(), "Agenda (agenda.exe)\n");
  EXPECT_EQ(table.SentTo(StopSignal::Terminate), std::vector<pid_t>{80});
}

TEST_F(closer_TerminalRun, CloseAllWithNothingListedRunningSignalsNothingAndDoesNotWait) {
  auto file = folder.Write("list.ini", "Pratiche|main.exe\n");
  table.Start(90, "agenda.exe");
  EXPECT_EQ(RunCloseAll(file, table, clock, out, err), kExitNoneRunning);
  EXPECT_TRUE(table.sent.empty());
  // With nothing to close there is nothing to wait for, so the clock must not advance at all.
  EXPECT_EQ(clock.slept, 0ms);
  EXPECT_EQ(out.str(), "");
}

// ---- the /proc reader ----------------------------------------------------------

TEST(closer_ProcTable, ExecutableNameComesFromExeThenFirstArgumentThenKernelName) {
  using namespace std::string_literals;
  struct Case {
    std::string exe, cmdline, comm, name;
  };
  // The s suffix keeps the zero bytes that separate arguments; a plain literal would end at the
  // first one. The exe link comes first, without the " (deleted)" the kernel adds once the file is
  // gone. The kernel name comes last because it holds at most 15 characters, as in
  // "a_very_long_pro". Windows paths may mix both slashes and contain blanks. wineserver is not a
  // loader, so it keeps its own name even with a Windows path as its first argument.
  const std::vector<Case> cases = {
      {"/opt/suite/main.exe", "main\0-x\0"s, "main", "main.exe"},
      {"/opt/suite/main.exe (deleted)", "", "main.exe", "main.exe"},
      {"", "/opt/suite/a_very_long_program_name.exe\0--opt\0"s, "a_very_long_pro",
       "a_very_long_program_name.exe"},
      {"", "relative.exe\0"s, "relative.exe", "relative.exe"},
      {"", "", "kworker/0:1", "kworker/0:1"},
      // Windows programs under Wine: the loader runs them, the Windows path
      // in the command line names them.
      {"/usr/lib/wine/wine64-preloader", "C:\\Programmi\\Ornavia\\Ornavia.exe\0"s, "Ornavia.exe", "Ornavia.exe"},
      {"/usr/bin/wine64", "wine64\0C:\\Programmi\\Ornavia\\Agenda.EXE\0/x\0"s, "wine64", "Agenda.EXE"},
      {"/usr/lib/wine/wine-preloader", "/usr/bin/wine\0Z:/srv/a b\\Ornavia.exe\0"s, "wine", "Ornavia.exe"},
      // another user's Wine process: no exe link, argv[0] still names it
      {"", "C:\\Programmi\\Ornavia\\Ornavia.exe\0"s, "Ornavia.exe", "Ornavia.exe"},
      // the loader with nothing Windows-like to name stays the loader
      {"/usr/bin/wine", "wine\0--version\0"s, "wine", "wine"},
      {"/usr/bin/wineserver", "C:\\x\\Ornavia.exe\0"s, "wineserver", "wineserver"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExecutableNameOf(c.exe, c.cmdline, c.comm), c.name) << c.exe;
}

// A /proc look-alike: pid folders with stat, cmdline and an exe link.
TEST(closer_ProcTable, SnapshotReadsProcInPidOrderWithoutZombies) {
  ScratchFolder proc;
  auto addProcess = [&](const std::string& pid, const std::string& comm, char state,
                        const std::string& start, const std::string& cmdline, const std::string& exe) {
    fs::create_directory(proc.path() / pid);
    std::string stat = pid + " (" + comm + ") " + state;
    // Pid, name and state are fields 1 to 3; the 18 zeros fill fields 4 to 21, so the start time
    // lands in field 22, where the kernel puts it. The zero in field 9 also means that no kernel
    // thread flag is set.
    for (int field = 4; field <= 21; ++field) stat += " 0";
    stat += " " + start + " 4096 77\n";
    proc.Write(pid + "/stat", stat);
    proc.Write(pid + "/cmdline", cmdline);
    // The link's target need not exist, since only its text matters. With an empty exe there is no
    // link, and the name must come from cmdline or, failing that, from the name in stat.
    if (!exe.empty()) fs::create_symlink(exe, proc.path() / pid / "exe");
  };
  using namespace std::string_literals;
  // The brackets inside the name mean that the fields can only be found after the last closing
  // bracket; stopping at the first would misread the state and the start time.
  addProcess("10", "odd) (name", 'S', "777", "/usr/bin/odd\0"s, "/opt/suite/odd name.exe");
  // Pid 9 is added after 10 and would also sort after it as text, so finding it first proves an
  // order by number.
  addProcess("9", "sleeper", 'S', "5", "", "");
  addProcess("11", "gone.exe", 'Z', "800", "", "");
  addProcess("100", "long_program_na", 'R', "900", "/opt/suite/long_program_name.exe\0"s, "");
  // Never listed, never signalled: a kernel thread (flag PF_KTHREAD in field
  // 9) and the closer itself.
  fs::create_directory(proc.path() / "2");
  proc.Write("2/stat", "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 3 0 0\n");
  proc.Write("2/cmdline", "");
  // The reader knows itself by its real pid, so the folder must carry the pid of this test
  // program.
  const std::string self = std::to_string(getpid());
  addProcess(self, "QNProcessiAttivi", 'R', "950", "/opt/suite/QNProcessiAttivi\0"s, "");
  fs::create_directory(proc.path() / "self");

  ProcProcessTable table(proc.path().string());
  auto snapshot = table.Snapshot();
  // What remains is 9, 10 and 100. The zombie, the kernel thread, the test itself and the folder
  // "self", whose name is not a number, are left out.
  ASSERT_EQ(snapshot.size(), 3u);
  EXPECT_EQ(snapshot[0].pid, 9);
  EXPECT_EQ(snapshot[0].name, "sleeper");
  EXPECT_EQ(snapshot[1].pid, 10);
  EXPECT_EQ(snapshot[1].name, "odd name.exe");
  EXPECT_EQ(snapshot[1].startTime, 777u);
  EXPECT_EQ(snapshot[2].name, "long_program_name.exe");
  // Pid and start time agree with the stat files here, 3 and 950, so the refusal cannot come from
  // a mismatch: it must come from what these processes are.
  EXPECT_FALSE(table.Signal({2, 3, "kthreadd"}, StopSignal::Kill));
  EXPECT_FALSE(table.Signal({getpid(), 950, "QNProcessiAttivi"}, StopSignal::Kill));

  EXPECT_TRUE(table.IsAlive(snapshot[1]));
  auto reused = snapshot[1];
  reused.startTime = 778;  // same pid, another process
  EXPECT_FALSE(table.IsAlive(reused));
  // The start time 800 is the right one, so the state Z alone makes this process count as ended.
  // Pid 12 below has no folder at all.
  EXPECT_FALSE(table.IsAlive({11, 800, "gone.exe"}));
  EXPECT_FALSE(table.IsAlive({12, 1, "never.exe"}));
}

}  // namespace
}  // namespace closer
