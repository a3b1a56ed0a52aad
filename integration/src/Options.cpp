#include "Options.h"

#include <charconv>
#include <ostream>

#include "integration/Ladder.h"
#include "integration/Main.h"
#include "system/Text.h"

namespace integration {

namespace {

bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name, std::string& value,
               std::string& error) {
  const std::string& a = args[i];
  if (a.size() > name.size() && a[name.size()] == '=') {
    value = a.substr(name.size() + 1);
    return true;
  }
  if (i + 1 >= args.size()) {
    error = name + " needs a value";
    return false;
  }
  value = args[++i];
  return true;
}

bool WholeNumber(const std::string& text, double& v) {
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  return !text.empty() && res.ec == std::errc() && res.ptr == text.data() + text.size();
}

bool Matches(const std::string& arg, const std::string& name) {
  return arg == name || (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=');
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  std::vector<std::string> rest;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      rest.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
    } else if (Matches(a, "--config")) {
      std::string v;
      if (!TakeValue(args, i, "--config", v, error)) return false;
      o.configPath = v;
    } else if (Matches(a, "--log")) {
      std::string v;
      if (!TakeValue(args, i, "--log", v, error)) return false;
      o.logPath = v;
    } else if (a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--stop-on-error") {
      o.stopOnError = true;
    } else if (Matches(a, "--until")) {
      std::string v;
      if (!TakeValue(args, i, "--until", v, error)) return false;
      double n = 0;
      bool rung = false;
      if (WholeNumber(v, n))
        for (const Rung& r : VersionLadder()) rung = rung || r.threshold == n;
      if (!rung) {
        error = "--until " + v + ": not a rung of the version ladder (" + sys::SqlNumber(VersionLadder().front().threshold) +
                " to " + sys::SqlNumber(TopVersion()) + "; --status lists the rungs still to climb)";
        return false;
      }
      o.until = n;
    } else if (a == "--dry-run") {
      o.dryRun = true;
    } else if (Matches(a, "--lock-timeout")) {
      std::string v;
      if (!TakeValue(args, i, "--lock-timeout", v, error)) return false;
      double n = -1;
      if (!WholeNumber(v, n) || n < 0 || n > 86400 || n != static_cast<int>(n)) {
        error = "--lock-timeout needs whole seconds from 0 to 86400, not '" + v + "'";
        return false;
      }
      o.lockTimeoutSeconds = static_cast<int>(n);
    } else if (Matches(a, "--log-format")) {
      std::string v;
      if (!TakeValue(args, i, "--log-format", v, error)) return false;
      if (v != "tab" && v != "json") {
        error = "--log-format is tab or json, not '" + v + "'";
        return false;
      }
      o.jsonLog = v == "json";
    } else {
      const ToolCommand* tool = nullptr;
      for (const auto& t : ToolCommands())
        if (a == t.option) tool = &t;
      if (tool) {
        if (o.tool) {
          error = std::string(tool->option) + " cannot be combined with " + o.tool->option;
          return false;
        }
        o.tool = tool;
        for (int n = 0; n < tool->operandCount; ++n) {
          if (i + 1 >= args.size() || args[i + 1].compare(0, 2, "--") == 0) {
            error = std::string(tool->option) + " needs " + tool->operandsHelp;
            return false;
          }
          o.toolArgs.operands.push_back(args[++i]);
        }
        if (tool->optionalCount && i + 1 < args.size() && !args[i + 1].empty() &&
            args[i + 1].find_first_not_of("0123456789") == std::string::npos) {
          o.toolArgs.operands.push_back(args[++i]);
        }
        continue;
      }
      bool toolOption = false;
      if (o.tool) {
        for (const char* name : o.tool->valueOptions) {
          if (Matches(a, name)) {
            std::string v;
            if (!TakeValue(args, i, name, v, error)) return false;
            o.toolArgs.options[name] = v;
            toolOption = true;
          }
        }
      }
      if (!toolOption) {
        error = "unknown option " + a.substr(0, a.find('='));
        return false;
      }
    }
  }
  if (auto it = o.toolArgs.options.find("--start-version"); it != o.toolArgs.options.end()) {
    double v = 0;
    const std::string& text = it->second;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) {
      error = "--start-version needs a version number (such as 409.2), not '" + text + "'";
      return false;
    }
  }
  if (o.tool && (o.until || o.dryRun || o.lockTimeoutSeconds > 0)) {
    error = std::string(o.tool->option) + " cannot be combined with " +
            (o.until ? "--until" : o.dryRun ? "--dry-run" : "--lock-timeout");
    return false;
  }
  if (o.tool && !rest.empty()) {
    error = std::string(o.tool->option) + " takes no further argument (" + rest.front() + ")";
    return false;
  }
  std::string text;
  for (const auto& r : rest) {
    if (!text.empty()) text += ' ';
    text += r;
  }
  o.argumentText = sys::UpperAscii(text);
  return true;
}

void PrintHelp(std::ostream& out, const std::string& exe) {
  out << "Usage: " << exe << " [OPTIONS] [/INDEX | /NOGESTDOC | /USUFRUTTO]\n"
      << "       " << exe << " [OPTIONS] COMMAND\n"
      << "\n"
      << "Brings the practice database up to the newest integration version: reads the\n"
      << "stored version, runs every rung of the version ladder above it, then the\n"
      << "closing phase. The arguments that are no options, joined with blanks and\n"
      << "upper-cased, select the run:\n"
      << "  /INDEX       only move the pending-signature table into the index database\n"
      << "  /USUFRUTTO   only refresh the usufruct coefficient table\n"
      << "  /NOGESTDOC   a normal run that leaves the document database alone\n"
      << "  (anything else, nothing included: a normal run)\n"
      << "\n"
      << "Options:\n"
      << "  --config FILE     settings file (default: $XDG_CONFIG_HOME/telvarodb/telvarodb.ini;\n"
      << "                    without it the embedded default database is used)\n"
      << "  --log FILE        write the log to FILE instead of the configured log file\n"
      << "  --stop-on-error   end the run at the first error (ErrorPolicy=stop)\n"
      << "  --until VERSION   climb up to and including that rung (a threshold of the ladder,\n"
      << "                    such as 409.2), then run the closing phase as usual\n"
      << "  --dry-run         embedded engine only: run on copies of the databases and Access\n"
      << "                    files in a scratch folder and report per table the rows the run\n"
      << "                    would add, change and delete, and the versions reached; the\n"
      << "                    originals stay untouched. Refused on SQL Server\n"
      << "  --lock-timeout SECONDS\n"
      << "                    wait up to SECONDS for another run of the same practice database\n"
      << "                    to end (default 0: refuse at once, status 24)\n"
      << "  --log-format tab|json\n"
      << "                    tab-separated log lines (default) or JSON lines\n"
      << "  --help            this text\n"
      << "  --version         program and integration version\n"
      << "  --                end of options\n"
      << "\n"
      << "Commands:\n";
  for (const auto& t : ToolCommands()) {
    std::string head = std::string(t.option) + " " + t.operandsHelp;
    out << "  " << head << "\n      " << t.help << "\n";
  }
  out << "\n"
      << "Exit status:\n"
      << "   0  complete (also a database marked -99, or a special run that finished)\n"
      << "   1  --check-release-data: the climb cannot complete (a list or a step is missing);\n"
      << "      --status: rungs are still to climb\n"
      << "  10  integration not completed (\"Integrazione NON completata\")\n"
      << "  11  interrupted by SIGINT or SIGTERM (\"interrupted at rung N\"); the next run resumes\n"
      << "  20  the practice database could not be opened\n"
      << "  21  the preliminary batch failed\n"
      << "  22  the database is under maintenance\n"
      << "  23  the database server is remote\n"
      << "  24  another run holds the run lock of this practice database (the message names\n"
      << "      host, process and start), or the lock could not be asked for\n"
      << "  30  an error ended the run (error policy stop)\n"
      << "  40  /INDEX or /USUFRUTTO is not available yet\n"
      << "  41  a tool command failed (--init-demo, --convert-mdb, --check-connection,\n"
      << "      --check-release-data, --status, --history), or --dry-run could not be made\n"
      << "      (it is refused on SQL Server)\n"
      << "  64  unknown option or missing operand\n"
      << "  70  internal check of the version ladder failed\n"
      << "  74  the log file cannot be opened (not a regular file) or written\n"
      << "  78  the settings file is missing, unreadable or malformed\n";
}

}  // namespace integration
