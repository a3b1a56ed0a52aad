#include "closer/Terminal.h"

#include "closer/modTasksList.h"

namespace closer {
namespace {

bool Load(const std::string& listFile, clsTasks& tasks, std::ostream& err) {
  return LoadTasks(listFile, tasks, [&](const std::string& message) {
    err << kProgramTitle << ": " << message << "\n";
  });
}

int Report(const std::vector<std::string>& lines, bool loaded, std::ostream& out) {
  for (const auto& line : lines) out << line << "\n";
  out.flush();
  if (!loaded) return kExitTrouble;
  return lines.empty() ? kExitNoneRunning : kExitSomeRunning;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool help = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const auto& argument = arguments[i];
    RunMode chosen;
    if (argument == "--help" || argument == "-h") {
      help = true;
      continue;
    } else if (argument == "--list-file") {
      if (i + 1 >= arguments.size()) {
        options.error = "--list-file needs a file name";
        return options;
      }
      options.listFile = arguments[++i];
      continue;
    } else if (argument == "--list") {
      chosen = RunMode::List;
    } else if (argument == "--close-all") {
      chosen = RunMode::CloseAll;
    } else {
      options.error = "unknown option: " + argument;
      return options;
    }
    if (options.mode != RunMode::Window && options.mode != chosen) {
      options.error = "--list and --close-all exclude each other";
      return options;
    }
    options.mode = chosen;
  }
  if (help) options.mode = RunMode::Help;
  return options;
}

std::string UsageText() {
  return std::string("Usage: ") + kProgramTitle + " [--list | --close-all] [--list-file FILE]\n" +
         "\n"
         "Shows which of the programs named in the list file are running and closes\n"
         "them on request. Without options it opens its window (a display is needed);\n"
         "when none of the programs runs it ends at once.\n"
         "\n"
         "  --list            print the running listed programs, one per line\n"
         "  --close-all       close them (terminate, wait up to 5 seconds, then kill\n"
         "                    what still runs) and print those that remain\n"
         "  --list-file FILE  read FILE instead of " + kProgramTitle + ".ini beside the program\n"
         "  --help            show this text\n"
         "\n"
         "Exit status of --list and --close-all: 0 when none of the programs runs,\n"
         "1 when some do, 2 when the list file cannot be read or the options are wrong.\n"
         "List file lines: description|executable file name\n";
}

int RunList(const std::string& listFile, ProcessTable& table, std::ostream& out, std::ostream& err) {
  clsTasks tasks;
  bool loaded = Load(listFile, tasks, err);
  return Report(TaskListLines(tasks, table), loaded, out);
}

int RunCloseAll(const std::string& listFile, ProcessTable& table, Clock& clock, std::ostream& out,
                std::ostream& err) {
  clsTasks tasks;
  bool loaded = Load(listFile, tasks, err);
  // As the window's button: nothing is signalled, and nobody waits, when
  // nothing listed runs.
  if (!TaskListLines(tasks, table).empty()) CloseTasks(tasks, table, clock);
  return Report(TaskListLines(tasks, table), loaded, out);
}

}  // namespace closer
