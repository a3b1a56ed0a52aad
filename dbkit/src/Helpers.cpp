#include "dbkit/Helpers.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace dbkit {

namespace {

constexpr std::string_view kProduct = "TelvaroDB";

void Log(const std::string& message) { sys::LogService::Instance().LogInfo(kProduct, message, ""); }

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

[[noreturn]] void ObjectNotSet() {
  sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
}

// A text compared as a literal; a text with an apostrophe also matches its
// doubled form (see EsisteRecord).
std::string TextCondition(std::string_view column, const std::string& text) {
  const std::string plain = std::string(column) + "='" + sys::LogService::SqlEscape(text) + "'";
  if (text.find('\'') == std::string::npos) return plain;
  return "(" + plain + " OR " + std::string(column) + "='" + sys::LogService::SqlEscape(DoubledForm(text)) + "')";
}

// The row of the plain text first, where a doubled form may match too.
std::string PlainFirst(const std::vector<std::pair<std::string_view, const Valore*>>& pairs, bool numericAllowed) {
  std::string order;
  for (const auto& [column, value] : pairs) {
    if ((numericAllowed && value->IsNumeric()) || value->IsNullWord()) continue;
    const std::string text = value->Text();
    if (text.find('\'') == std::string::npos) continue;
    order += std::string(order.empty() ? " ORDER BY " : ", ") + "CASE WHEN " + std::string(column) + "='" +
             sys::LogService::SqlEscape(text) + "' THEN 0 ELSE 1 END";
  }
  return order;
}

// One pair of a row test's condition. The middle pairs of EsisteRecord2/3
// end with " AND ", the last does not.
std::string Condition(std::string_view column, const Valore& value, bool numericAllowed, bool last) {
  std::string out(column);
  if (numericAllowed && value.IsNumeric()) {
    out += "=" + value.Text();
    if (!last) out += " AND ";
  } else if (value.IsNullWord()) {
    out += last ? " IS NULL" : " IS NULL AND ";
  } else {
    out = TextCondition(column, value.Text());
    if (!last) out += " AND ";
  }
  return out;
}

long failedLookups = 0;

// The answer of a lookup that could not be made.
bool Failed(bool* failed) {
  CountFailedLookup();
  if (failed) *failed = true;
  return false;
}

std::string Upper(std::string_view text) { return sys::UpperAscii(text); }

}  // namespace

// ---- identifiers and values --------------------------------------------------

bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || !IsIdentStart(part[0])) return false;
    if (!std::all_of(part.begin(), part.end(), IsIdentChar)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

void RequireIdentifier(std::string_view name, std::string_view what) {
  if (!IsPlainIdentifier(name))
    sys::Raise(kBadIdentifier, std::string(what) + " is not a plain identifier: \"" + std::string(name) + "\"");
}

std::string Valore::Text() const {
  switch (value_.Type()) {
    case db::ValueType::Float: return sys::SqlNumber(value_.AsDouble());
    default: return value_.AsString();  // NULL raises "Invalid use of Null"
  }
}

bool Valore::IsNumeric() const {
  switch (value_.Type()) {
    case db::ValueType::Integer:
    case db::ValueType::Float:
    case db::ValueType::Decimal:
      return true;
    case db::ValueType::Text: break;
    default: return false;
  }
  // A decimal number between optional blanks: sign, digits, one point,
  // exponent. Nothing else may ever stand unquoted in a statement.
  const std::string& t = value_.AsString();
  size_t i = 0, n = t.size();
  while (i < n && t[i] == ' ') ++i;
  while (n > i && t[n - 1] == ' ') --n;
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == n;
}

bool Valore::IsNullWord() const { return value_.Type() == db::ValueType::Text && value_.AsString() == "NULL"; }

// ---- row tests -----------------------------------------------------------------

long FailedLookups() { return failedLookups; }
void CountFailedLookup() { ++failedLookups; }

std::string DoubledForm(std::string_view text) { return sys::ReplaceText(text, "'", "''"); }

bool EsisteRecord(db::DbSession& session, std::string_view table, std::string_view column, const Valore& value,
                  std::string_view idColumn, int64_t& id, bool numericAllowed, bool* failed) {
  sys::Procedure proc("modShared->EsisteRecord");
  bool answer = false;
  id = 0;
  if (failed) *failed = false;
  std::string sql;
  bool built = proc.Do([&] {
    RequireIdentifier(table, "table");
    RequireIdentifier(column, "column");
    sql = "SELECT * FROM " + std::string(table) + " WHERE ";
    if (numericAllowed && value.IsNumeric())
      sql += std::string(column) + "=" + value.Text();
    else if (value.IsNullWord())
      sql += std::string(column) + " IS NULL ";
    else
      sql += TextCondition(column, value.Text()) + PlainFirst({{column, &value}}, numericAllowed);
  });
  if (!built) return Failed(failed);
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] { rs = session.OpenRecordset(sql, 3, 1, 2); });
  if (!rs) return Failed(failed);
  if (!rs->Eof()) {
    bool gotId = proc.Do([&] {
      if (!idColumn.empty()) id = rs->Field(idColumn).AsLong();
    });
    if (!gotId) {
      id = 0;
      Failed(failed);
    }
    answer = true;
  }
  proc.Do([&] { rs->Close(); });
  return answer;
}

namespace {

bool RowTest(std::string_view handler, db::DbSession& session, std::string_view table,
             const std::vector<std::pair<std::string_view, const Valore*>>& pairs, std::string_view idColumn,
             int64_t& id, bool numericAllowed, bool* failed) {
  sys::Procedure proc{std::string(handler)};
  bool answer = false;
  id = 0;
  if (failed) *failed = false;
  std::string sql;
  bool built = proc.Do([&] {
    RequireIdentifier(table, "table");
    sql = "SELECT * FROM " + std::string(table) + " WHERE ";
    for (size_t i = 0; i < pairs.size(); ++i) {
      RequireIdentifier(pairs[i].first, "column");
      sql += Condition(pairs[i].first, *pairs[i].second, numericAllowed, i + 1 == pairs.size());
    }
    sql += PlainFirst(pairs, numericAllowed);
  });
  if (!built) return Failed(failed);
  std::unique_ptr<db::DbRecordset> rs;
  // No test of its own for a missing row set: the use of it is the error.
  bool ok = proc.Do([&] {
    rs = session.OpenRecordset(sql, 3, 1, 2);
    if (!rs) ObjectNotSet();
  });
  if (!ok || !rs) return Failed(failed);
  if (!rs->Eof()) {
    bool gotId = proc.Do([&] {
      if (!idColumn.empty()) id = rs->Field(idColumn).AsLong();
    });
    if (!gotId) {
      id = 0;
      Failed(failed);
    }
    answer = true;
  }
  proc.Do([&] { rs->Close(); });
  return answer;
}

}  // namespace

bool EsisteRecord2(db::DbSession& session, std::string_view table, std::string_view column1, const Valore& value1,
                   std::string_view column2, const Valore& value2, std::string_view idColumn, int64_t& id,
                   bool numericAllowed, bool* failed) {
  return RowTest("modShared->EsisteRecord2", session, table, {{column1, &value1}, {column2, &value2}}, idColumn, id,
                 numericAllowed, failed);
}

bool EsisteRecord3(db::DbSession& session, std::string_view table, std::string_view column1, const Valore& value1,
                   std::string_view column2, const Valore& value2, std::string_view column3, const Valore& value3,
                   std::string_view idColumn, int64_t& id, bool numericAllowed, bool* failed) {
  return RowTest("modShared->EsisteRecord3", session, table,
                 {{column1, &value1}, {column2, &value2}, {column3, &value3}}, idColumn, id, numericAllowed, failed);
}

bool EsisteRecordConNull(db::DbSession& session, std::string_view table, std::string_view column,
                         const Valore& value) {
  RequireIdentifier(table, "table");
  RequireIdentifier(column, "column");
  std::string sql;
  if (value.IsNullWord())
    sql = "SELECT * FROM " + std::string(table) + " WHERE " + std::string(column) + " IS NULL ";
  else
    sql = "SELECT * FROM " + std::string(table) + " WHERE " + TextCondition(column, value.Text());
  std::unique_ptr<db::DbRecordset> rs;
  try {
    rs = session.OpenRecordset(sql, 3, 1, 2);
  } catch (...) {
    CountFailedLookup();
    throw;
  }
  if (!rs) {
    CountFailedLookup();
    return false;
  }
  bool found = !rs->Eof();
  rs->Close();
  return found;
}

bool EsisteTabella(accessfile::AccessDatabase& database, std::string_view table) {
  try {
    return database.IsOpen() && database.TableExists(table);
  } catch (...) {
    return false;
  }
}

// ---- tables and counters ---------------------------------------------------------

bool AzzeraTabella(db::DbSession& session, std::string_view table, bool resetCounter) {
  sys::Procedure proc("MainModule->AzzeraTabella");
  bool answer = false;
  if (!proc.Do([&] { RequireIdentifier(table, "table"); })) return false;
  proc.Do([&] { answer = session.Execute("DELETE FROM " + std::string(table)); });
  if (answer && resetCounter)
    proc.Do([&] {
      answer = session.Execute("UPDATE contatori SET contatore = 0 WHERE tabella = '" + std::string(table) + "'");
    });
  return answer;
}

bool AllineaContatoriDellaTabella(db::DbSession& shared, std::string_view table, std::string_view idColumn) {
  sys::Procedure proc("MainModule->AllineaContatoriDellaTabella");
  if (!proc.Do([&] {
        RequireIdentifier(table, "table");
        RequireIdentifier(idColumn, "id column");
      }))
    return false;
  const std::string t(table), id(idColumn);
  // The range is read again before each statement, as the suite does.
  auto lo = [&] { return std::to_string(shared.ServerInfo().IdRangeStart()); };
  auto hi = [&] { return std::to_string(shared.ServerInfo().IdRangeEnd()); };
  std::vector<std::function<std::string()>> statements = {
      [&] {
        std::string l = lo();
        return "UPDATE Contatori SET ContatoreTMP = (SELECT MAX([" + id + "]) FROM [" + t + "] WHERE " + id +
               " >= " + l + " AND " + id + " <= " + hi() + ") WHERE Tabella = '" + t + "'";
      },
      [&] { return "UPDATE Contatori SET ContatoreTMP = " + lo() + " WHERE ContatoreTMP IS NULL AND Tabella = '" + t + "'"; },
      [&] {
        std::string l = lo();
        return "UPDATE Contatori SET Contatore = ContatoreTMP WHERE Tabella = '" + t + "' AND ( NOT (Contatore>= " +
               l + " AND Contatore<= " + hi() + ") OR Contatore < ContatoreTMP )";
      },
      // A NULL counter takes the table's highest ID in the range (already in
      // ContatoreTMP), not the range start: NewID must never hand out an ID
      // that a row already has.
      [&] { return "UPDATE Contatori SET Contatore = ContatoreTMP WHERE Contatore IS NULL AND Tabella = '" + t + "'"; },
  };
  for (auto& make : statements) {
    bool ok = false;
    proc.Do([&] { ok = shared.Execute(make()); });
    if (!ok) return false;
  }
  return true;
}

std::string CounterAtLeastStatement(std::string_view table, std::string_view idColumn, int64_t value) {
  const std::string t(table), id(idColumn), v = std::to_string(value);
  // MAX of an empty table is NULL, and then the value alone counts.
  const std::string target =
      "(SELECT CASE WHEN MAX([" + id + "]) > " + v + " THEN MAX([" + id + "]) ELSE " + v + " END FROM [" + t + "])";
  return "UPDATE Contatori SET Contatore = " + target + " WHERE Tabella = '" + t +
         "' AND (Contatore IS NULL OR Contatore < " + target + ")";
}

bool CounterAtLeast(db::DbSession& session, std::string_view table, std::string_view idColumn, int64_t value) {
  RequireIdentifier(table, "table");
  RequireIdentifier(idColumn, "id column");
  return session.Execute(CounterAtLeastStatement(table, idColumn, value));
}

Transaction::Transaction(sys::Procedure& proc, db::DbSession& session) : session_(session) {
  proc.Do([&] { open_ = session_.Execute("BEGIN TRANSACTION"); });
}

bool Transaction::Commit(sys::Procedure& proc) {
  if (!open_) return false;
  open_ = false;
  bool ok = false;
  proc.Do([&] { ok = session_.Execute("COMMIT TRANSACTION"); });
  // A commit that did not run must not leave the transaction open for the
  // session's later statements.
  if (!ok) {
    open_ = true;
    Rollback(proc);
  }
  return ok;
}

void Transaction::Rollback(sys::Procedure& proc) {
  if (!open_) return;
  open_ = false;
  // A server that already rolled back on a severe error has none to undo.
  proc.Do([&] { session_.Execute("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"); });
}

Transaction::~Transaction() {
  if (!open_) return;
  const bool saved = session_.SuppressErrors();
  session_.SetSuppressErrors(true);
  try {
    session_.Execute("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
  } catch (...) {
  }
  session_.SetSuppressErrors(saved);
}

// ---- Access files ---------------------------------------------------------------

std::string CreateTableStatement(std::string_view sourceTable, std::string_view targetTable,
                                 const std::string& targetPath) {
  // The path is a Jet text literal: apostrophes doubled, so a folder named
  // with ' neither breaks nor changes the statement.
  return "SELECT * INTO " + std::string(targetTable) + " IN '" + sys::SqlEscape(targetPath) + "' FROM " +
         std::string(sourceTable);
}

bool CreateTableSql(accessfile::AccessDatabase& database, std::string_view sourceTable,
                    std::string_view targetTable, const std::string& targetPath) {
  // Errors are not reported here: the answer says whether the copy was made.
  try {
    if (!IsPlainIdentifier(sourceTable) || !IsPlainIdentifier(targetTable)) {
      Log("CreateTableSql - nome di tabella non valido: \"" + std::string(sourceTable) + "\" -> \"" +
          std::string(targetTable) + "\"");
      return false;
    }
    std::string q = CreateTableStatement(sourceTable, targetTable, targetPath);
    Log("CreateTableSql - q = " + q);
    db::DbError error;
    return database.Execute(q, error);
  } catch (...) {
    return false;
  }
}

bool CreaIndice(std::string_view table, std::string_view column,
                std::unique_ptr<accessfile::AccessDatabase>& database, bool openFile, const std::string& path,
                bool primary) {
  const std::string failed =
      "Creazione dell' indice " + Upper(column) + " nella tabella " + Upper(table) + " fallita.";
  try {
    db::DbError error;
    if (openFile) {
      database = accessfile::AccessDatabase::Open(path, error);
      if (!database) {
        Log(failed);
        return false;
      }
    }
    if (!database) {
      Log(failed);
      return false;
    }
    bool ok = database->CreateIndex(table, column,
                                    primary ? accessfile::IndexKind::Primary : accessfile::IndexKind::Plain, error);
    if (openFile) {
      database->Close();
      database.reset();
    }
    if (!ok) {
      Log(failed);
      return false;
    }
    Log("Indice " + Upper(column) + " creato con successo nella tabella " + Upper(table));
    return true;
  } catch (...) {
    if (openFile) database.reset();
    Log(failed);
    return false;
  }
}

// ---- texts and scripts -------------------------------------------------------------

std::vector<std::string> GetColFromStringa(std::string& text, std::string_view separator) {
  sys::Procedure proc("MainModule->GetColFromStringa");
  std::vector<std::string> out;
  proc.Do([&] {
    auto fold = [](unsigned char c) { return std::tolower(c); };
    while (!text.empty()) {
      auto it = separator.empty()
                    ? text.end()
                    : std::search(text.begin(), text.end(), separator.begin(), separator.end(),
                                  [&](char a, char b) { return fold(a) == fold(b); });
      if (it == text.end()) {
        out.push_back(text);
        text.clear();
      } else {
        size_t p = static_cast<size_t>(it - text.begin());
        out.push_back(text.substr(0, p));
        // The text goes on one character after the separator's start; the
        // callers' separators are one character long.
        text.erase(0, p + 1);
      }
    }
  });
  return out;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  // 0x80..0x9F of Windows-1252; the unassigned bytes keep their C1 code point.
  static const uint16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) {
    uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0) cp = kHigh[c - 0x80];
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string DammiTestoSQL(const std::string& path, sys::Console* console) {
  std::string description;
  try {
    std::ifstream in(sys::NativePath(path), std::ios::binary);
    if (!in) {
      description = "File not found";
    } else {
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (in.bad()) {
        description = "Input past end of file";
      } else {
        std::string text;
        if (IsValidUtf8(bytes)) {
          text = std::move(bytes);
          if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark is no text
        } else {
          text = Windows1252ToUtf8(bytes);
        }
        size_t b = text.find_first_not_of(' ');
        if (b == std::string::npos) return {};
        size_t e = text.find_last_not_of(' ');
        return text.substr(b, e - b + 1);
      }
    }
  } catch (const std::exception& e) {
    description = e.what();
  }
  sys::Console& box = console ? *console : sys::Console::Standard();
  box.MessageBox("QNDBUpdate", "ERRORE: durante il caricamento dello script \"" + path + "\".\r\n\r\n" + description);
  return {};
}

}  // namespace dbkit
