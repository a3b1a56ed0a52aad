#include "demo/Seed.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>

#include "Text.h"

namespace demo {

namespace fs = std::filesystem;

namespace {

std::string BaseType(const std::string& sqlType) {
  std::string t = Lower(sqlType);
  auto p = t.find('(');
  if (p != std::string::npos) t = t.substr(0, p);
  return Trim(t);
}

bool ParseInteger(const std::string& s, int64_t& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

bool ParseDouble(const std::string& s, double& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// A T-SQL literal of a typed value: numbers with a point, texts as N'..'
// with apostrophes doubled, dates in the ISO form every DATEFORMAT reads.
std::string Literal(const db::Value& v) {
  switch (v.Type()) {
    case db::ValueType::Null: return "NULL";
    case db::ValueType::Integer: return std::to_string(v.AsLong());
    case db::ValueType::Bit: return v.AsBool() ? "1" : "0";
    case db::ValueType::Float: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v.AsDouble());
      return std::string(buf, r.ptr);
    }
    case db::ValueType::Date: {
      std::string c = v.AsDate().ToCanonical();
      c[10] = 'T';
      return "'" + c + "'";
    }
    default: {
      std::string out = "N'";
      for (char ch : v.ToText()) {
        if (ch == '\'') out += '\'';
        out += ch;
      }
      return out + "'";
    }
  }
}

}  // namespace

bool FieldValue(const CsvField& field, const std::string& sqlType, db::Value& value, std::string& error) {
  if (!field) {
    value = db::Value::Null();
    return true;
  }
  const std::string& s = *field;
  std::string t = BaseType(sqlType);
  if (t == "int" || t == "smallint" || t == "bigint" || t == "tinyint") {
    int64_t v;
    if (!ParseInteger(s, v)) {
      error = "'" + s + "' is not a whole number";
      return false;
    }
    value = db::Value::Integer(v);
  } else if (t == "bit") {
    if (s != "0" && s != "1") {
      error = "'" + s + "' is not 0 or 1";
      return false;
    }
    value = db::Value::Bit(s == "1");
  } else if (t == "float" || t == "real" || t == "decimal" || t == "numeric" || t == "money") {
    double v;
    if (!ParseDouble(s, v)) {
      error = "'" + s + "' is not a number (use a point for decimals)";
      return false;
    }
    value = db::Value::Float(v);
  } else if (t == "datetime" || t == "date" || t == "smalldatetime") {
    auto d = db::DateTime::FromCanonical(s);
    if (!d || !d->IsValid()) {
      error = "'" + s + "' is not a date YYYY-MM-DD[ HH:MM:SS]";
      return false;
    }
    value = db::Value::Date(*d);
  } else {
    // A declared length is a limit in characters (trailing blanks aside), as
    // SQL Server applies it on insert.
    auto open = sqlType.find('(');
    if (open != std::string::npos && sqlType.find("max") == std::string::npos) {
      size_t limit = std::stoul(sqlType.substr(open + 1));
      size_t end = s.find_last_not_of(' ');
      size_t chars = 0;
      for (size_t i = 0; end != std::string::npos && i <= end; ++i)
        chars += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
      if (chars > limit) {
        error = "'" + s + "' is longer than " + sqlType;
        return false;
      }
    }
    value = db::Value::Text(s);
  }
  return true;
}

bool RunScript(db::DbSession& session, const std::string& script, std::string& error) {
  for (const auto& batch : SplitBatches(script)) {
    if (!session.Execute(batch)) {
      std::string first;
      for (size_t p = 0; p < batch.size();) {
        size_t nl = batch.find('\n', p);
        std::string line = Trim(batch.substr(p, nl == std::string::npos ? std::string::npos : nl - p));
        p = nl == std::string::npos ? batch.size() : nl + 1;
        if (!line.empty() && !StartsWith(line, "--")) {
          first = line;
          break;
        }
      }
      error = "batch \"" + first + "\" failed: " + session.LastError().Text();
      return false;
    }
  }
  return true;
}

bool LoadSeed(db::DbSession& session, const std::vector<TableDef>& tables, const std::vector<CsvTable>& seed,
              std::string& error) {
  for (const auto& csv : seed) {
    const TableDef* def = nullptr;
    for (auto& t : tables)
      if (EqualsFolded(t.name, csv.name)) def = &t;
    if (!def) {
      error = csv.name + ".csv: no table " + csv.name + " in the schema";
      return false;
    }
    std::vector<const ColumnDef*> cols;
    int keyIndex = -1;
    for (size_t i = 0; i < csv.columns.size(); ++i) {
      const ColumnDef* c = def->Column(csv.columns[i]);
      if (!c) {
        error = csv.name + ".csv: table " + def->name + " has no column " + csv.columns[i];
        return false;
      }
      cols.push_back(c);
      if (!def->primaryKey.empty() && EqualsFolded(c->name, def->primaryKey) && BaseType(c->type) == "int")
        keyIndex = static_cast<int>(i);
    }
    db::DbRowWriter writer(session);
    for (size_t r = 0; r < csv.rows.size(); ++r) {
      const auto& row = csv.rows[r];
      writer.Reset();
      writer.Table(def->name);
      std::string names, literals;
      for (size_t i = 0; i < cols.size(); ++i) {
        db::Value v;
        std::string why;
        if (!FieldValue(row[i], cols[i]->type, v, why)) {
          error = csv.name + ".csv row " + std::to_string(r + 1) + ", " + cols[i]->name + ": " + why;
          return false;
        }
        names += (i ? ", [" : "[") + cols[i]->name + "]";
        literals += (i ? ", " : "") + Literal(v);
        if (static_cast<int>(i) == keyIndex) {
          if (v.IsNull() || v.AsLong() == 0) {
            // A key of 0 would draw a new key; seed rows carry their own.
            error = csv.name + ".csv row " + std::to_string(r + 1) + ": the key " + cols[i]->name + " must not be 0";
            return false;
          }
          writer.KeyColumn(cols[i]->name, v.AsLong());
        } else {
          writer.AddField(cols[i]->name, false, v);
        }
      }
      int64_t newId = 0;
      bool ok = false;
      if (keyIndex >= 0) {
        writer.Execute(0, newId, ok);
      } else {
        // The engine's row writer needs a key column; a table without an int
        // key gets an INSERT whose literals come from the typed values.
        ok = session.Execute("INSERT INTO [" + def->name + "] (" + names + ") VALUES (" + literals + ")");
      }
      if (!ok) {
        error = csv.name + ".csv row " + std::to_string(r + 1) + ": " + session.LastError().Text();
        return false;
      }
    }
  }
  return true;
}

bool CreateEmbeddedDatabase(const std::string& file, const DatabaseRecipe& recipe, std::optional<double> version,
                            std::ostream& log, std::string& error) {
  auto started = std::chrono::steady_clock::now();
  std::error_code ec;
  if (fs::exists(file, ec)) {
    error = file + " exists already";
    return false;
  }
  std::string all;
  std::vector<TableDef> tables;
  std::vector<std::string> scripts;
  for (const auto& path : recipe.scripts) {
    std::string text;
    if (!ReadTextFile(path, text, error)) return false;
    auto defs = ParseCreateTables(text);
    tables.insert(tables.end(), defs.begin(), defs.end());
    scripts.push_back(std::move(text));
  }
  std::vector<CsvTable> seed;
  for (const auto& folder : recipe.seedFolders) {
    std::vector<CsvTable> part;
    if (!ReadCsvFolder(folder, part, error)) return false;
    seed.insert(seed.end(), part.begin(), part.end());
  }
  if (version) {
    for (auto& t : seed) {
      int c = t.ColumnIndex("NumeroVersioneTelvaro");
      if (EqualsFolded(t.name, "Versione") && c >= 0) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, *version);
        for (auto& row : t.rows) row[c] = std::string(buf, r.ptr);
      }
    }
  }

  db::OpenRequest req;
  req.kind = db::BackendKind::Embedded;
  req.file = file;
  req.options = {{"Create", "1"}};
  db::DbSession session(req);
  session.SetSuppressErrors(true);
  if (!session.Open()) {
    error = file + ": cannot create the embedded database: " + session.LastError().Text();
    return false;
  }
  for (size_t i = 0; i < scripts.size(); ++i) {
    if (!RunScript(session, scripts[i], error)) {
      error = recipe.scripts[i] + ": " + error;
      return false;
    }
  }
  // One transaction for the rows when the engine offers it: much faster on
  // SQLite, and the file never holds half a seed.
  bool inTransaction = session.Execute("BEGIN TRANSACTION");
  if (!LoadSeed(session, tables, seed, error)) {
    if (inTransaction) session.Execute("ROLLBACK TRANSACTION");
    return false;
  }
  if (inTransaction && !session.Execute("COMMIT TRANSACTION")) {
    error = file + ": commit failed: " + session.LastError().Text();
    return false;
  }
  size_t rows = 0;
  for (auto& t : seed) rows += t.rows.size();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  log << "creato " << file << ": " << tables.size() << " tabelle, " << rows << " righe (" << ms << " ms)\n";
  return true;
}

DatabaseRecipe PracticeRecipe(const std::string& dataRoot, bool published) {
  DatabaseRecipe r;
  r.scripts.push_back(dataRoot + "/schema/practice.sql");
  r.seedFolders.push_back(dataRoot + "/seed/practice");
  if (published) {
    r.scripts.push_back(dataRoot + "/schema/practice-published.sql");
    r.seedFolders.push_back(dataRoot + "/seed/published");
  }
  return r;
}

DatabaseRecipe DocumentRecipe(const std::string& dataRoot) {
  return DatabaseRecipe{{dataRoot + "/schema/document.sql"}, {dataRoot + "/seed/document"}};
}

DatabaseRecipe IndexRecipe(const std::string& dataRoot) {
  return DatabaseRecipe{{dataRoot + "/schema/index.sql"}, {dataRoot + "/seed/index"}};
}

}  // namespace demo
