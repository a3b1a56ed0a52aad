// The closer's logic: reading the list file, finding the listed executables
// among the running processes, and closing them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "closer/ProcessTable.h"
#include "closer/clsTasks.h"

namespace closer {

// The program's title: caption of its messages and stem of its list file.
inline constexpr const char* kProgramTitle = "QNProcessiAttivi";

// How long terminated processes get to end before they are killed.
inline constexpr std::chrono::milliseconds kCloseWait{5000};
// How long killed processes get to disappear before the list is shown again.
inline constexpr std::chrono::milliseconds kKillWait{1000};
// How often the wait looks whether they have ended.
inline constexpr std::chrono::milliseconds kCloseWatchStep{50};
// The largest list file read: a list of executables is a few hundred bytes,
// and a device or a runaway file must not fill the memory.
inline constexpr size_t kMaxListFileBytes = 16u << 20;

// The list file beside the running executable: <folder>/QNProcessiAttivi.ini.
std::string DefaultListFilePath();

// List file bytes as UTF-8 text: kept as they are when they are valid UTF-8
// (a leading byte-order mark dropped), otherwise read as Windows-1252, the
// code page of the offices' Windows machines.
std::string DecodeListText(std::string_view bytes);

// Adds the entry of one list-file line (without its line end), if any:
// description before the first '|', executable name after it, both trimmed
// of blanks; empty lines and lines without '|' add nothing.
void AddListLine(std::string_view line, clsTasks& tasks);

// "ERRORE(" + number + "): " + description.
std::string ErrorMessage(int number, const std::string& description);

// A text as a message or a list line shows it: control characters as \xNN,
// at most `limit` bytes (cut at a character boundary, "..." added).
std::string Printable(std::string_view text, size_t limit = 500);

// Reads the list file into tasks. On an error (missing or unreadable file
// among them) reports ErrorMessage(errno, strerror + " (" + file + ")")
// through reportError and answers false; entries read before the error
// stay. Only a regular file of at most kMaxListFileBytes is read: a FIFO,
// a device or a folder is refused without waiting on it.
bool LoadTasks(const std::string& path, clsTasks& tasks,
               const std::function<void(const std::string&)>& reportError);

// A process name matches a configured name when both are equal without
// regard to case, or equal once a trailing ".exe" is removed from one side.
// (Matching by prefix, as on Windows, would let "shell_tool.exe" match "sh".)
bool MatchesProcessName(std::string_view processName, std::string_view configuredName);

// True when some running process matches the name; false for an empty name.
bool IsProcessRunning(ProcessTable& table, const std::string& nomeEseguibile);

// Asks every running process that matches the name to terminate (SIGTERM)
// and answers those signalled. Processes that may not be signalled are
// skipped silently. Nothing happens for an empty name.
std::vector<ProcessEntry> KillProcessesByName(ProcessTable& table, const std::string& nomeEseguibile);

// The lines of the list of running executables, in list-file order:
// Descrizione + " (" + NomeEseguibile + ")" for each entry that runs (as
// Printable shows it). One snapshot of the process table serves all entries.
std::vector<std::string> TaskListLines(const clsTasks& tasks, ProcessTable& table);

// Closes the running processes of every entry: SIGTERM to each match, then
// up to kCloseWait for them to end, then SIGKILL to those still running. One
// snapshot of the process table serves all entries.
void CloseTasks(const clsTasks& tasks, ProcessTable& table, Clock& clock);

}  // namespace closer
