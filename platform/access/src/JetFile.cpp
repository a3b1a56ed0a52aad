#include "JetFile.h"

// libmdb's header includes glib inside its extern "C" block: glib comes first.
#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "dbaccess/Utf8.h"

namespace accessfile {

namespace {

// 1899-12-30, Jet's day zero, counted from 1970-01-01.
constexpr int64_t kJetEpochFromUnix = -25569;

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

}  // namespace

bool JetDateToDateTime(double days, db::DateTime& out) {
  if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return false;
  double whole = std::trunc(days);
  int64_t day = static_cast<int64_t>(whole);
  // The fraction is the time of day counted forward from midnight, whatever the sign.
  int64_t ms = std::llround(std::fabs(days - whole) * 86400000.0);
  if (ms >= 86400000) {
    ms -= 86400000;
    ++day;
  }
  db::DateTime d;
  CivilFromDays(day + kJetEpochFromUnix, d.year, d.month, d.day);
  d.hour = static_cast<int>(ms / 3600000);
  d.minute = static_cast<int>(ms / 60000 % 60);
  d.second = static_cast<int>(ms / 1000 % 60);
  d.millisecond = static_cast<int>(ms % 1000);
  if (!d.IsValid()) return false;
  out = d;
  return true;
}

namespace detail {

namespace {

void Utf16ToUtf8(const std::vector<uint16_t>& units, std::string& out) {
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;  // a lone surrogate
    }
    db::AppendUtf8(out, u);
  }
}

int64_t Le(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  // sign-extend
  if (bytes < 8 && (p[bytes - 1] & 0x80)) v |= ~uint64_t{0} << (bytes * 8);
  return static_cast<int64_t>(v);
}

double LeDouble(const unsigned char* p) {
  uint64_t v = static_cast<uint64_t>(Le(p, 8));
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

float LeFloat(const unsigned char* p) {
  uint32_t v = static_cast<uint32_t>(Le(p, 4));
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

std::string DecimalText(unsigned __int128 magnitude, bool negative, int scale) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (scale > 0) {
    if (static_cast<int>(digits.size()) <= scale)
      digits.insert(0, static_cast<size_t>(scale - digits.size() + 1), '0');
    digits.insert(digits.size() - scale, 1, '.');
  }
  bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return (negative && !zero ? "-" : "") + digits;
}

std::string GuidText(const unsigned char* p) {
  char buf[40];
  std::snprintf(buf, sizeof buf,
                "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(static_cast<uint32_t>(Le(p, 4))),
                static_cast<unsigned>(static_cast<uint16_t>(Le(p + 4, 2))),
                static_cast<unsigned>(static_cast<uint16_t>(Le(p + 6, 2))), p[8], p[9], p[10],
                p[11], p[12], p[13], p[14], p[15]);
  return buf;
}

JetType TypeOf(int mdbType) {
  switch (mdbType) {
    case MDB_BOOL: return JetType::Boolean;
    case MDB_BYTE: return JetType::Byte;
    case MDB_INT: return JetType::Integer;
    case MDB_LONGINT: return JetType::Long;
    case MDB_MONEY: return JetType::Currency;
    case MDB_FLOAT: return JetType::Single;
    case MDB_DOUBLE: return JetType::Double;
    case MDB_DATETIME: return JetType::DateTime;
    case MDB_BINARY: return JetType::Binary;
    case MDB_TEXT: return JetType::Text;
    case MDB_OLE: return JetType::OleObject;
    case MDB_MEMO: return JetType::Memo;
    case MDB_REPID: return JetType::Guid;
    case MDB_NUMERIC: return JetType::Decimal;
    case MDB_COMPLEX: return JetType::Long;  // an attachment list id
    default: return JetType::Unknown;
  }
}

}  // namespace

std::string DecodeJet4Text(const unsigned char* p, size_t n) {
  std::vector<uint16_t> units;
  units.reserve(n);
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    // Compressed: one byte per character (high byte zero) until a zero byte
    // switches to two-byte characters, and back at the next zero.
    bool compressed = true;
    size_t i = 2;
    while (i < n) {
      if (p[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        units.push_back(p[i++]);
      } else if (i + 1 < n) {
        units.push_back(static_cast<uint16_t>(p[i] | (p[i + 1] << 8)));
        i += 2;
      } else {
        break;
      }
    }
  } else {
    for (size_t i = 0; i + 1 < n; i += 2) units.push_back(static_cast<uint16_t>(p[i] | (p[i + 1] << 8)));
  }
  std::string out;
  out.reserve(units.size());
  Utf16ToUtf8(units, out);
  return out;
}

std::string DecodeJetNumeric(const unsigned char* p, int scale) {
  // Byte 0: sign. Bytes 1..16: four little-endian 32-bit words, the most
  // significant first.
  unsigned __int128 v = 0;
  for (int word = 0; word < 4; ++word) {
    uint32_t w = static_cast<uint32_t>(Le(p + 1 + word * 4, 4));
    v = (v << 32) | w;
  }
  return DecimalText(v, (p[0] & 0x80) != 0, scale);
}

std::string DecodeJetMoney(int64_t tenThousandths) {
  bool negative = tenThousandths < 0;
  unsigned __int128 mag = negative ? static_cast<unsigned __int128>(-(static_cast<__int128>(tenThousandths)))
                                   : static_cast<unsigned __int128>(tenThousandths);
  return DecimalText(mag, negative, 4);
}

struct JetFile::Impl {
  MdbHandle* mdb = nullptr;
  std::vector<MdbCatalogEntry*> entries;  // user tables, parallel to tables_
  iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);

  ~Impl() {
    if (toUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf8);
    if (mdb) mdb_close(mdb);
  }

  bool Jet3() const { return mdb->f->jet_version == MDB_VER_JET3; }

  // Jet 3 text: the file's code page.
  std::string DecodeText(const unsigned char* p, size_t n) {
    if (!Jet3()) return DecodeJet4Text(p, n);
    if (toUtf8 == reinterpret_cast<iconv_t>(-1)) {
      int cp = mdb->f->code_page ? mdb->f->code_page : 1252;
      std::string name = "CP" + std::to_string(cp);
      toUtf8 = iconv_open("UTF-8", name.c_str());
      if (toUtf8 == reinterpret_cast<iconv_t>(-1)) toUtf8 = iconv_open("UTF-8", "CP1252");
    }
    std::string out(n * 4 + 4, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
    size_t inLeft = n;
    char* dst = out.data();
    size_t outLeft = out.size();
    iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
      if (iconv(toUtf8, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) {
        // A byte the code page does not define: keep a replacement and go on.
        ++in;
        --inLeft;
        const char rep[] = "\xEF\xBF\xBD";
        if (outLeft < 3) break;
        std::memcpy(dst, rep, 3);
        dst += 3;
        outLeft -= 3;
      }
    }
    out.resize(out.size() - outLeft);
    return out;
  }

  // The bytes of a memo or OLE value, whole: inline, on one page, or a chain of pages.
  bool ReadLongValue(const unsigned char* field, size_t size, std::string& out) {
    out.clear();
    if (size < MDB_MEMO_OVERHEAD) return false;
    uint32_t header = static_cast<uint32_t>(Le(field, 4));
    size_t total = header & 0x3FFFFFFF;
    if (header & 0x80000000) {
      size_t n = std::min(total, size - MDB_MEMO_OVERHEAD);
      out.assign(reinterpret_cast<const char*>(field + MDB_MEMO_OVERHEAD), n);
      return true;
    }
    int pgRow = static_cast<int>(Le(field + 4, 4));
    bool single = (header & 0x40000000) != 0;
    out.reserve(std::min<size_t>(total, size_t{1} << 20));  // a damaged header may claim 1 GB
    int guard = 0;
    while (pgRow != 0 && out.size() < total) {
      void* buf = nullptr;
      int off = 0;
      size_t len = 0;
      if (mdb_find_pg_row(mdb, pgRow, &buf, &off, &len) != 0) return false;
      const unsigned char* row = static_cast<const unsigned char*>(buf) + off;
      if (single) {
        out.append(reinterpret_cast<const char*>(row), std::min(len, total));
        return true;
      }
      if (len < 4) return false;
      pgRow = static_cast<int>(Le(row, 4));
      out.append(reinterpret_cast<const char*>(row + 4), std::min(len - 4, total - out.size()));
      if (++guard > 1000000) return false;  // a cycle in a damaged file
    }
    return out.size() == total;
  }
};

std::unique_ptr<JetFile> JetFile::Open(const std::string& path, db::DbError& error) {
  FileKind kind = DetectFileKind(path);
  if (kind != FileKind::Jet3 && kind != FileKind::Jet4 && kind != FileKind::Ace) {
    error = {jeterr::kUnrecognizedFormat,
             "'" + path + "' is not a Jet (Access) file (" + FileKindName(kind) + ")", "", 0};
    return nullptr;
  }
  // Jet files are whole pages; anything else was cut short.
  struct stat st{};
  long pageSize = kind == FileKind::Jet3 ? 2048 : 4096;
  if (stat(path.c_str(), &st) != 0 || st.st_size < 3 * pageSize || st.st_size % pageSize != 0) {
    error = {jeterr::kUnrecognizedFormat, "'" + path + "' is damaged: the Jet file is truncated",
             "", 0};
    return nullptr;
  }
  std::unique_ptr<JetFile> f(new JetFile());
  f->path_ = path;
  f->impl_ = std::make_unique<Impl>();
  f->impl_->mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (!f->impl_->mdb) {
    error = {jeterr::kUnrecognizedFormat, "'" + path + "' cannot be read as a Jet file", "", 0};
    return nullptr;
  }
  // Every object of the catalogue, held against the row count of its table
  // (MSysObjects, at page 2): a damaged catalogue page makes libmdb list
  // fewer objects, or none, without a word.
  GPtrArray* catalog = mdb_read_catalog(f->impl_->mdb, MDB_ANY);
  if (!catalog) {
    error = {jeterr::kUnrecognizedFormat, "'" + path + "' is damaged: no table catalogue", "", 0};
    return nullptr;
  }
  {
    MdbCatalogEntry objects;
    std::memset(&objects, 0, sizeof objects);
    objects.mdb = f->impl_->mdb;
    objects.object_type = MDB_TABLE;
    objects.table_pg = 2;
    std::strcpy(objects.object_name, "MSysObjects");
    MdbTableDef* def = mdb_read_table(&objects);
    const long declared = def ? static_cast<long>(def->num_rows) : -1;
    if (def) mdb_free_tabledef(def);
    if (declared != static_cast<long>(catalog->len)) {
      error = {jeterr::kUnrecognizedFormat,
               "'" + path + "' is damaged: the catalogue " +
                   (declared < 0 ? std::string("cannot be read")
                                 : "counts " + std::to_string(declared) + " objects, " +
                                       std::to_string(catalog->len) + " could be read"),
               "", 0};
      return nullptr;
    }
  }
  for (guint i = 0; i < catalog->len; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
    if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry)) continue;
    f->tables_.push_back(entry->object_name);
    f->impl_->entries.push_back(entry);
  }
  return f;
}

JetFile::~JetFile() = default;

int JetFile::Version() const { return static_cast<int>(impl_->mdb->f->jet_version); }
int JetFile::CodePage() const { return impl_->mdb->f->code_page; }

std::string JetFile::FindTable(std::string_view name) const {
  for (auto& t : tables_)
    if (t.size() == name.size() && strncasecmp(t.data(), name.data(), name.size()) == 0) return t;
  return {};
}

namespace {

struct OpenTable {
  MdbTableDef* def = nullptr;
  ~OpenTable() {
    if (def) mdb_free_tabledef(def);
  }
};

}  // namespace

static bool OpenJetTable(JetFile::Impl& impl, const std::vector<std::string>& names,
                         std::string_view table, const std::string& path, OpenTable& t,
                         std::vector<ColumnInfo>& columns, db::DbError& error) {
  MdbCatalogEntry* entry = nullptr;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].size() == table.size() &&
        strncasecmp(names[i].data(), table.data(), table.size()) == 0)
      entry = impl.entries[i];
  if (!entry) {
    error = {jeterr::kNoSuchTable, "'" + path + "' has no table '" + std::string(table) + "'", "", 0};
    return false;
  }
  t.def = mdb_read_table(entry);
  if (!t.def || !mdb_read_columns(t.def)) {
    error = {jeterr::kUnrecognizedFormat,
             "'" + path + "' is damaged: table '" + std::string(table) + "' cannot be read", "", 0};
    return false;
  }
  columns.clear();
  bool jet3 = impl.Jet3();
  for (guint i = 0; i < t.def->num_cols; ++i) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t.def->columns, i));
    ColumnInfo c;
    c.name = col->name;
    c.type = TypeOf(col->col_type);
    c.autoNumber = col->is_long_auto != 0;
    if (c.type == JetType::Text) c.size = jet3 ? col->col_size : col->col_size / 2;
    if (c.type == JetType::Binary) c.size = col->col_size;
    if (c.type == JetType::Decimal) {
      // libmdb reads these two the other way round.
      c.precision = col->col_scale;
      c.scale = col->col_prec;
    }
    columns.push_back(std::move(c));
  }
  return true;
}

bool JetFile::ReadColumns(std::string_view table, std::vector<ColumnInfo>& columns,
                          db::DbError& error) {
  OpenTable t;
  return OpenJetTable(*impl_, tables_, table, path_, t, columns, error);
}

bool JetFile::ReadTable(std::string_view table, std::vector<ColumnInfo>& columns,
                        const std::function<bool(std::vector<db::Value>&)>& onRow,
                        db::DbError& error) {
  OpenTable t;
  if (!OpenJetTable(*impl_, tables_, table, path_, t, columns, error)) return false;
  MdbHandle* mdb = impl_->mdb;
  const size_t ncols = t.def->num_cols;
  std::vector<MdbColumn*> cols(ncols);
  for (size_t i = 0; i < ncols; ++i) cols[i] = static_cast<MdbColumn*>(g_ptr_array_index(t.def->columns, i));
  std::vector<MdbField> fields(MDB_MAX_COLS);
  std::vector<db::Value> row(ncols);
  std::vector<size_t> longValues;
  std::string bytes;
  auto damaged = [&](const std::string& what) {
    error = {jeterr::kUnrecognizedFormat,
             "'" + path_ + "' is damaged: table '" + std::string(table) + "': " + what, "", 0};
    return false;
  };
  mdb_rewind_table(t.def);
  // The table's definition counts its rows: a damaged page map makes libmdb
  // stop early without a word, so the count read is held against it.
  unsigned long long rowsRead = 0;
  while (mdb_fetch_row(t.def)) {
    ++rowsRead;
    int start = 0;
    size_t size = 0;
    if (mdb_find_row(mdb, static_cast<int>(t.def->cur_row) - 1, &start, &size) != 0)
      return damaged("a row cannot be found");
    start &= 0x1FFF;
    int n = mdb_crack_row(t.def, start, size, fields.data());
    if (n < 0) return damaged("a row cannot be decoded");
    std::fill(row.begin(), row.end(), db::Value());
    longValues.clear();
    const unsigned char* pg = mdb->pg_buf;
    for (size_t k = 0; k < ncols; ++k) {
      const MdbField& f = fields[k];
      if (f.colnum < 0 || static_cast<size_t>(f.colnum) >= ncols) return damaged("bad column number");
      MdbColumn* col = cols[f.colnum];
      db::Value& v = row[f.colnum];
      if (col->col_type == MDB_BOOL) {
        v = db::Value::Bit(!f.is_null);  // a Yes/No lives in the null bitmap
        continue;
      }
      if (f.is_null) continue;
      if (f.start < 0 || f.siz < 0 || static_cast<size_t>(f.start) + f.siz > static_cast<size_t>(mdb->fmt->pg_size))
        return damaged("a value lies outside its page");
      const unsigned char* p = pg + f.start;
      auto need = [&](int bytes) { return f.siz >= bytes; };
      switch (col->col_type) {
        case MDB_BYTE:
          if (!need(1)) return damaged("short value");
          v = db::Value::Integer(p[0]);
          break;
        case MDB_INT:
          if (!need(2)) return damaged("short value");
          v = db::Value::Integer(Le(p, 2));
          break;
        case MDB_LONGINT:
        case MDB_COMPLEX:
          if (!need(4)) return damaged("short value");
          v = db::Value::Integer(Le(p, 4));
          break;
        case MDB_MONEY:
          if (!need(8)) return damaged("short value");
          v = db::Value::Decimal(DecodeJetMoney(Le(p, 8)));
          break;
        case MDB_FLOAT:
          if (!need(4)) return damaged("short value");
          v = db::Value::Float(LeFloat(p));
          break;
        case MDB_DOUBLE:
          if (!need(8)) return damaged("short value");
          v = db::Value::Float(LeDouble(p));
          break;
        case MDB_DATETIME: {
          if (!need(8)) return damaged("short value");
          double days = LeDouble(p);
          db::DateTime d;
          if (!JetDateToDateTime(days, d)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.17g", days);
            return damaged(std::string("column '") + col->name + "' holds a date out of range (" + buf + ")");
          }
          v = db::Value::Date(d);
          break;
        }
        case MDB_NUMERIC:
          if (!need(17)) return damaged("short value");
          v = db::Value::Decimal(DecodeJetNumeric(p, col->col_prec));
          break;
        case MDB_REPID:
          if (!need(16)) return damaged("short value");
          v = db::Value::Text(GuidText(p));
          break;
        case MDB_TEXT:
          v = db::Value::Text(impl_->DecodeText(p, static_cast<size_t>(f.siz)));
          break;
        case MDB_BINARY:
          v = db::Value::Text(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(f.siz)));
          break;
        case MDB_MEMO:
        case MDB_OLE:
          longValues.push_back(k);  // read after the row's other values: it reads other pages
          break;
        default:
          v = db::Value::Text(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(f.siz)));
          break;
      }
    }
    // Copy the long values' headers first: reading a chain swaps page buffers.
    std::vector<std::pair<size_t, std::string>> headers;
    for (size_t k : longValues)
      headers.emplace_back(k, std::string(reinterpret_cast<const char*>(pg + fields[k].start),
                                          static_cast<size_t>(fields[k].siz)));
    for (auto& [k, h] : headers) {
      MdbColumn* col = cols[fields[k].colnum];
      if (h.empty()) {
        row[fields[k].colnum] = db::Value::Text("");
        continue;
      }
      if (!impl_->ReadLongValue(reinterpret_cast<const unsigned char*>(h.data()), h.size(), bytes))
        return damaged(std::string("the long value of column '") + col->name + "' cannot be read");
      if (col->col_type == MDB_MEMO)
        row[fields[k].colnum] =
            db::Value::Text(impl_->DecodeText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
      else
        row[fields[k].colnum] = db::Value::Text(bytes);
    }
    if (!onRow(row)) return false;
  }
  if (rowsRead != t.def->num_rows)
    return damaged("its definition counts " + std::to_string(t.def->num_rows) + " rows, " +
                   std::to_string(rowsRead) + " could be read");
  return true;
}

}  // namespace detail

}  // namespace accessfile
