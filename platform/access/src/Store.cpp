#include "Store.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "access/JetSql.h"

namespace accessfile::detail {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The numbers between the brackets of "DECIMAL(18,4)".
std::vector<int> Arguments(std::string_view decl) {
  std::vector<int> out;
  size_t open = decl.find('(');
  if (open == std::string_view::npos) return out;
  size_t i = open + 1;
  while (i < decl.size() && decl[i] != ')') {
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == ',')) ++i;
    int v = 0;
    auto [p, ec] = std::from_chars(decl.data() + i, decl.data() + decl.size(), v);
    if (ec != std::errc()) break;
    out.push_back(v);
    i = static_cast<size_t>(p - decl.data());
  }
  return out;
}

// A decimal text reduced to a comparable form: no "+", no leading or trailing zeros.
std::string Canonical(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  std::string s(t);
  size_t dot = s.find('.');
  if (dot != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  size_t nz = s.find_first_not_of('0');
  if (nz == std::string::npos) return "0";
  s.erase(0, nz);
  if (s.empty() || s[0] == '.') s.insert(0, "0");
  return (negative ? "-" : "") + s;
}

bool IsDecimalText(std::string_view t) {
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  if (t.empty()) return false;
  bool digit = false, dot = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digit;
}

// Binds an exact decimal so that it reads back exactly: an integer when whole and
// in range, a real when the real gives back the same decimal, else the text as a blob.
void BindExactDecimal(sqlite3_stmt* stmt, int index, const std::string& text) {
  if (!IsDecimalText(text)) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return;
  }
  std::string canon = Canonical(text);
  if (canon.find('.') == std::string::npos) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(canon.data(), canon.data() + canon.size(), v);
    if (ec == std::errc() && p == canon.data() + canon.size()) {
      sqlite3_bind_int64(stmt, index, v);
      return;
    }
  }
  double d = std::strtod(canon.c_str(), nullptr);
  size_t dot = canon.find('.');
  int decimals = dot == std::string::npos ? 0 : static_cast<int>(canon.size() - dot - 1);
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, d);
  if (Canonical(buf) == canon) {
    sqlite3_bind_double(stmt, index, d);
  } else {
    sqlite3_bind_blob(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
}

}  // namespace

std::string ColumnDeclaration(const ColumnInfo& c, bool primaryKey) {
  switch (c.type) {
    case JetType::Text: return "VARCHAR(" + std::to_string(c.size > 0 ? c.size : 255) + ") COLLATE NOCASE";
    case JetType::Memo: return "LONGTEXT COLLATE NOCASE";
    case JetType::Byte: return "TINYINT";
    case JetType::Integer: return "SMALLINT";
    case JetType::Long: return primaryKey ? "INTEGER PRIMARY KEY" : "INTEGER";
    case JetType::Single: return "REAL";
    case JetType::Double: return "DOUBLE";
    case JetType::Currency: return "CURRENCY";
    case JetType::Decimal:
      return "DECIMAL(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
    case JetType::Boolean: return "BIT";
    case JetType::DateTime: return "DATETIME";
    case JetType::Guid: return "GUID";
    case JetType::OleObject: return "LONGBINARY";
    case JetType::Binary: return "VARBINARY(" + std::to_string(c.size > 0 ? c.size : 255) + ")";
    case JetType::Unknown: break;
  }
  return "BLOB";
}

ColumnInfo ColumnFromDeclared(std::string name, std::string_view declared) {
  ColumnInfo c;
  c.name = std::move(name);
  std::string d = Upper(declared);
  auto args = Arguments(d);
  auto has = [&](std::string_view p) { return StartsWith(d, p); };
  if (has("VARCHAR") || has("CHAR") || has("NVARCHAR") || (has("TEXT") && args.size() == 1)) {
    c.type = JetType::Text;
    c.size = args.empty() ? 255 : args[0];
  } else if (has("LONGTEXT") || has("MEMO") || has("TEXT") || has("CLOB") || has("NTEXT")) {
    c.type = JetType::Memo;
  } else if (has("TINYINT") || has("BYTE")) {
    c.type = JetType::Byte;
  } else if (has("SMALLINT") || has("SHORT")) {
    c.type = JetType::Integer;
  } else if (has("INTEGER") || has("INT") || has("LONG") || has("COUNTER") || has("AUTOINCREMENT")) {
    c.type = JetType::Long;
    c.autoNumber = has("COUNTER") || has("AUTOINCREMENT") || d.find("PRIMARY KEY") != std::string::npos;
  } else if (has("REAL") || has("SINGLE") || has("FLOAT4")) {
    c.type = JetType::Single;
  } else if (has("DOUBLE") || has("FLOAT")) {
    c.type = JetType::Double;
  } else if (has("CURRENCY") || has("MONEY")) {
    c.type = JetType::Currency;
  } else if (has("DECIMAL") || has("NUMERIC")) {
    c.type = JetType::Decimal;
    c.precision = args.size() > 0 ? args[0] : 18;
    c.scale = args.size() > 1 ? args[1] : 0;
  } else if (has("BIT") || has("BOOLEAN") || has("YESNO") || has("LOGICAL")) {
    c.type = JetType::Boolean;
  } else if (has("DATETIME") || has("DATE") || has("TIME")) {
    c.type = JetType::DateTime;
  } else if (has("GUID") || has("UNIQUEIDENTIFIER")) {
    c.type = JetType::Guid;
  } else if (has("LONGBINARY") || has("IMAGE") || has("BLOB") || has("OLEOBJECT")) {
    c.type = JetType::OleObject;
  } else if (has("VARBINARY") || has("BINARY")) {
    c.type = JetType::Binary;
    c.size = args.empty() ? 255 : args[0];
  }
  return c;
}

ReadKind ReadKindOf(const char* declared) {
  ReadKind k;
  if (!declared) return k;
  ColumnInfo c = ColumnFromDeclared("", declared);
  switch (c.type) {
    case JetType::DateTime: k.kind = ReadKind::Date; break;
    case JetType::Boolean: k.kind = ReadKind::Bit; break;
    case JetType::Currency: k.kind = ReadKind::Decimal; k.scale = 4; break;
    case JetType::Decimal: k.kind = ReadKind::Decimal; k.scale = c.scale; break;
    default: break;
  }
  return k;
}

db::Value ReadValue(sqlite3_stmt* stmt, int i, const ReadKind& kind) {
  int type = sqlite3_column_type(stmt, i);
  if (type == SQLITE_NULL) return db::Value::Null();
  auto text = [&] {
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
  };
  auto blob = [&] {
    const char* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
  };
  switch (kind.kind) {
    case ReadKind::Date:
      if (type == SQLITE_TEXT) {
        std::string t = text();
        if (auto d = db::DateTime::FromCanonical(t)) return db::Value::Date(*d);
        return db::Value::Text(std::move(t));
      }
      break;
    case ReadKind::Bit:
      if (type == SQLITE_INTEGER) return db::Value::Bit(sqlite3_column_int64(stmt, i) != 0);
      if (type == SQLITE_FLOAT) return db::Value::Bit(sqlite3_column_double(stmt, i) != 0);
      break;
    case ReadKind::Decimal: {
      if (type == SQLITE_INTEGER) {
        std::string s = std::to_string(sqlite3_column_int64(stmt, i));
        if (kind.scale > 0) s += "." + std::string(static_cast<size_t>(kind.scale), '0');
        return db::Value::Decimal(std::move(s));
      }
      if (type == SQLITE_FLOAT) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", kind.scale, sqlite3_column_double(stmt, i));
        std::string s = buf;
        if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);
        return db::Value::Decimal(std::move(s));
      }
      if (type == SQLITE_BLOB) return db::Value::Decimal(blob());
      return db::Value::Decimal(text());
    }
    case ReadKind::Plain: break;
  }
  switch (type) {
    case SQLITE_INTEGER: return db::Value::Integer(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return db::Value::Float(sqlite3_column_double(stmt, i));
    case SQLITE_BLOB: return db::Value::Text(blob());
    default: return db::Value::Text(text());
  }
}

void BindValue(sqlite3_stmt* stmt, int index, const db::Value& v, JetType type, int scale) {
  switch (v.Type()) {
    case db::ValueType::Null: sqlite3_bind_null(stmt, index); return;
    case db::ValueType::Date: {
      std::string t = v.AsDate().ToCanonical();
      sqlite3_bind_text(stmt, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      return;
    }
    case db::ValueType::Bit: sqlite3_bind_int(stmt, index, v.AsBool() ? 1 : 0); return;
    default: break;
  }
  if (type == JetType::Currency || type == JetType::Decimal) {
    if (v.Type() == db::ValueType::Float) {
      sqlite3_bind_double(stmt, index, v.AsDouble());
    } else {
      BindExactDecimal(stmt, index, v.AsString());
    }
    return;
  }
  if (type == JetType::Boolean && v.Type() == db::ValueType::Integer) {
    sqlite3_bind_int(stmt, index, v.AsLong() != 0 ? 1 : 0);  // Jet's True (-1) is stored as 1
    return;
  }
  if ((type == JetType::OleObject || type == JetType::Binary) && v.Type() == db::ValueType::Text) {
    std::string t = v.AsString();
    sqlite3_bind_blob(stmt, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    return;
  }
  switch (v.Type()) {
    case db::ValueType::Integer: sqlite3_bind_int64(stmt, index, v.AsLong()); return;
    case db::ValueType::Float: sqlite3_bind_double(stmt, index, v.AsDouble()); return;
    default: {
      std::string t = v.AsString();
      sqlite3_bind_text(stmt, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      return;
    }
  }
}

std::string PlainFileName(const std::string& path) {
  if (path.size() >= 5 && strncasecmp(path.c_str(), "file:", 5) == 0) return "./" + path;
  return path;
}

db::DbError SqliteError(sqlite3* db, long number, std::string_view what) {
  std::string text(what);
  if (db) {
    if (!text.empty()) text += ": ";
    text += sqlite3_errmsg(db);
  }
  return db::DbError{number, text, "", db ? sqlite3_extended_errcode(db) : 0};
}

bool Exec(sqlite3* db, const std::string& sql, db::DbError& error) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
  error = db::DbError{jeterr::kExecute, msg ? msg : "statement failed", "", sqlite3_extended_errcode(db)};
  sqlite3_free(msg);
  return false;
}

bool CopyJetTable(JetFile& jet, const std::string& table, sqlite3* db, const std::string& schema,
                  const std::string& target, db::DbError& error, long* rows) {
  std::vector<ColumnInfo> columns;
  if (!jet.ReadColumns(table, columns, error)) return false;
  int autoNumbers = 0;
  for (auto& c : columns) autoNumbers += c.autoNumber && c.type == JetType::Long;
  std::string create = "CREATE TABLE " + QuoteIdentifier(schema) + "." + QuoteIdentifier(target) + " (";
  std::string insert = "INSERT INTO " + QuoteIdentifier(schema) + "." + QuoteIdentifier(target) + " VALUES (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) {
      create += ", ";
      insert += ", ";
    }
    create += QuoteIdentifier(columns[i].name) + " " +
              ColumnDeclaration(columns[i], columns[i].autoNumber && autoNumbers == 1);
    insert += "?";
  }
  create += ")";
  insert += ")";
  if (columns.empty()) {
    error = {jeterr::kUnrecognizedFormat, "table '" + table + "' has no columns", "", 0};
    return false;
  }
  if (!Exec(db, create, error)) return false;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    error = SqliteError(db, jeterr::kExecute, "insert into '" + target + "'");
    return false;
  }
  long count = 0;
  bool ok = jet.ReadTable(table, columns, [&](std::vector<db::Value>& row) {
    for (size_t i = 0; i < row.size(); ++i)
      BindValue(stmt, static_cast<int>(i + 1), row[i], columns[i].type, columns[i].scale);
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) {
      error = SqliteError(db, jeterr::kExecute, "row " + std::to_string(count + 1) + " of '" + table + "'");
      return false;
    }
    ++count;
    return true;
  }, error);
  sqlite3_finalize(stmt);
  if (rows) *rows = count;
  return ok;
}

std::unique_ptr<db::DbRecordset> Collect(sqlite3_stmt* stmt, sqlite3* db, db::DbError& error) {
  int n = sqlite3_column_count(stmt);
  std::vector<std::string> names;
  std::vector<ReadKind> kinds;
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    names.emplace_back(name ? name : "");
    kinds.push_back(ReadKindOf(sqlite3_column_decltype(stmt, i)));
  }
  auto rs = std::make_unique<db::DbRecordset>();
  rs->SetColumns(std::move(names));
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<db::Value> row;
    row.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(ReadValue(stmt, i, kinds[static_cast<size_t>(i)]));
    rs->AddRow(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    error = SqliteError(db, jeterr::kExecute, "");
    return nullptr;
  }
  return rs;
}

}  // namespace accessfile::detail
