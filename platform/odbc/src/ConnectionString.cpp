// Connection strings for the ODBC backend: building, quoting, describing.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "odbc/OdbcBackend.h"

namespace db::odbc {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool AllOf(std::string_view s, std::string_view allowed) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
    return allowed.find(c) != std::string_view::npos;
  });
}

std::string Option(const OpenRequest& r, const std::string& key, std::string fallback = "") {
  auto it = r.options.find(key);
  return it == r.options.end() ? fallback : it->second;
}

DbError OptionError(std::string text) {
  return DbError{err::kOpenFailed, std::move(text), "", 0};
}

}  // namespace

std::string QuoteValue(std::string_view value) {
  bool needs = value.find_first_of(";{}=") != std::string_view::npos ||
               (!value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                                   std::isspace(static_cast<unsigned char>(value.back()))));
  if (!needs) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

std::string ConnectionStringValue(std::string_view cs, std::string_view key) {
  size_t i = 0;
  std::string wanted = Lower(Trim(key));
  while (i < cs.size()) {
    size_t eq = cs.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string k = Lower(Trim(cs.substr(i, eq - i)));
    i = eq + 1;
    while (i < cs.size() && cs[i] == ' ') ++i;
    std::string value;
    if (i < cs.size() && cs[i] == '{') {
      ++i;
      while (i < cs.size()) {
        if (cs[i] == '}') {
          if (i + 1 < cs.size() && cs[i + 1] == '}') {
            value += '}';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += cs[i++];
      }
      while (i < cs.size() && cs[i] != ';') ++i;
    } else {
      size_t semi = cs.find(';', i);
      if (semi == std::string_view::npos) semi = cs.size();
      value = std::string(Trim(cs.substr(i, semi - i)));
      i = semi;
    }
    if (i < cs.size() && cs[i] == ';') ++i;
    if (k == wanted) return value;
  }
  return {};
}

std::string DescribeTarget(std::string_view cs) {
  std::string out;
  auto add = [&](const char* label, const char* key) {
    std::string v = ConnectionStringValue(cs, key);
    if (v.empty()) return;
    if (!out.empty()) out += ", ";
    out += label;
    out += " '" + v + "'";
  };
  add("driver", "Driver");
  add("data source", "DSN");
  add("server", "Server");
  add("port", "Port");
  add("database", "Database");
  add("user", "UID");
  return out.empty() ? "the ODBC data source" : out;
}

bool BuildConnectionString(const OpenRequest& r, std::string& out, DbError& error) {
  std::string given = Option(r, "ConnectionString");
  if (!given.empty()) {
    out = given;
    // Texts travel as UTF-8 in this program: FreeTDS must be told so.
    if (Lower(ConnectionStringValue(given, "Driver")).find("freetds") != std::string::npos &&
        ConnectionStringValue(given, "ClientCharset").empty()) {
      if (!out.empty() && out.back() != ';') out += ';';
      out += "ClientCharset=UTF-8";
    }
    return true;
  }
  std::string server(Trim(r.serverName));
  if (server.empty()) {
    error = OptionError("no SQL Server name is configured (setting ServerName)");
    return false;
  }
  if (r.userName.empty()) {
    error = OptionError("integrated Windows login is not available on Linux: set UserName and "
                        "Password for SQL Server '" + server + "'");
    return false;
  }

  std::string driver = Option(r, "Driver", "FreeTDS");
  bool freetds = Lower(driver).find("freetds") != std::string::npos;

  std::string port = std::string(Trim(Option(r, "Port")));
  if (!port.empty()) {
    if (!AllOf(port, "0123456789") || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) {
      error = OptionError("option Port must be a number from 1 to 65535, not '" + port + "'");
      return false;
    }
  }
  // "host,1433" is how SQL Server tools write a port; FreeTDS wants it apart.
  if (size_t comma = server.find(','); comma != std::string::npos) {
    if (port.empty()) port = std::string(Trim(server.substr(comma + 1)));
    server = std::string(Trim(server.substr(0, comma)));
  }

  // 7.4 (SQL Server 2012 and later; older servers answer with their own
  // version). FreeTDS's "auto" probing can wait without limit on a server
  // that does not answer; "auto" is still accepted and then passed on.
  std::string tds = std::string(Trim(Option(r, "TdsVersion", "7.4")));
  if (Lower(tds) == "auto") tds = "auto";
  if (!tds.empty() && tds != "auto" && !AllOf(tds, "0123456789.")) {
    error = OptionError("option TdsVersion must look like 7.4, not '" + tds + "'");
    return false;
  }

  std::string encrypt = Lower(Trim(Option(r, "Encrypt", "request")));
  enum { kOff, kRequest, kRequire } level;
  if (encrypt == "request" || encrypt == "optional" || encrypt.empty()) level = kRequest;
  else if (encrypt == "require" || encrypt == "yes" || encrypt == "mandatory" || encrypt == "true" || encrypt == "1") level = kRequire;
  else if (encrypt == "off" || encrypt == "no" || encrypt == "false" || encrypt == "0") level = kOff;
  else {
    error = OptionError("option Encrypt must be request, require or off, not '" + encrypt + "'");
    return false;
  }
  std::string trust = Lower(Trim(Option(r, "TrustServerCertificate", "no")));
  bool trustAny = trust == "yes" || trust == "true" || trust == "1";

  std::string cs = "Driver={";
  for (char c : driver) {
    cs += c;
    if (c == '}') cs += '}';
  }
  cs += "}";
  if (freetds) {
    cs += ";Server=" + QuoteValue(server);
    if (!port.empty()) cs += ";Port=" + port;
    if (!tds.empty()) cs += ";TDS_Version=" + tds;
    // FreeTDS converts between UTF-8 and the server's UCS-2, whatever the collation.
    cs += ";ClientCharset=UTF-8";
    cs += std::string(";Encryption=") + (level == kOff ? "off" : level == kRequest ? "request" : "require");
    // FreeTDS verifies the certificate when freetds.conf names a CA file; it has
    // no per-connection switch to skip that, so TrustServerCertificate is a
    // matter of freetds.conf there (see docs/sqlserver.md).
  } else {
    cs += ";Server=" + QuoteValue(port.empty() ? server : server + "," + port);
    cs += std::string(";Encrypt=") + (level == kOff ? "no" : level == kRequest ? "Optional" : "yes");
    cs += std::string(";TrustServerCertificate=") + (trustAny ? "yes" : "no");
  }
  if (!r.databaseName.empty()) cs += ";Database=" + QuoteValue(r.databaseName);
  cs += ";UID=" + QuoteValue(r.userName);
  cs += ";PWD=" + QuoteValue(r.password);
  out = std::move(cs);
  return true;
}

bool IsLocalServer(std::string_view serverName) {
  std::string s = Lower(Trim(serverName));
  for (std::string_view prefix : {"tcp:", "np:", "lpc:"}) {
    if (s.rfind(prefix, 0) == 0) s.erase(0, prefix.size());
  }
  if (size_t cut = s.find_first_of("\\,"); cut != std::string::npos) s.erase(cut);
  s = std::string(Trim(s));
  if (s.empty() || s == "." || s == "(local)" || s == "localhost" || s == "127.0.0.1" ||
      s == "::1" || s == "[::1]" || s == "(localdb)")
    return true;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    std::string h = Lower(host);
    std::string shortName = h.substr(0, h.find('.'));
    std::string sShort = s.substr(0, s.find('.'));
    // "office01" and "office01.studio.local" both name this machine when it is office01.
    if (!h.empty() && (s == h || s == shortName || (sShort == h && h.find('.') == std::string::npos)))
      return true;
  }
  return false;
}

}  // namespace db::odbc
