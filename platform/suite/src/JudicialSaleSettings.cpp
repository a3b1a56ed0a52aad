#include "suite/JudicialSaleSettings.h"

#include <charconv>
#include <memory>

#include "system/ErrorPattern.h"
#include "system/Text.h"

namespace suite {

namespace {

// "Application-defined or object-defined error".
constexpr long kSettingsFailed = 1004;

std::string Where(std::string_view key) {
  return "WHERE cfg_CodConfig = " + sys::SqlQuoted(key) +
         " AND cfg_IDRiferimento = 0 AND cfg_IDModulo = 1 AND cfg_IDSottoModulo = 0";
}

// A setting's text as a whole number; anything else is no ID.
int64_t WholeNumber(std::string_view text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return 0;
  size_t e = text.find_last_not_of(' ');
  text = text.substr(b, e - b + 1);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

db::DbSession& JudicialSaleSettings::Session() {
  if (!session_) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
  return *session_;
}

int64_t JudicialSaleSettings::Read(std::string_view key) {
  db::DbSession& s = Session();
  std::unique_ptr<db::DbRecordset> rs = s.OpenRecordset("SELECT cfg_Valore FROM ntrConfigurazioni " + Where(key));
  if (!rs) sys::Raise(kSettingsFailed, "The judicial-sale setting " + std::string(key) + " cannot be read");
  int64_t value = 0;
  if (!rs->Eof() && !rs->Field("cfg_Valore").IsNull()) value = WholeNumber(rs->Field("cfg_Valore").AsString());
  rs->Close();
  return value;
}

void JudicialSaleSettings::Write(std::string_view key, int64_t value) {
  db::DbSession& s = Session();
  const std::string text = sys::SqlQuoted(std::to_string(value));
  const std::string sql = "IF EXISTS (SELECT * FROM ntrConfigurazioni " + Where(key) + ")\r\n" +
                          "UPDATE ntrConfigurazioni SET cfg_Valore = " + text + " " + Where(key) + "\r\n" +
                          "ELSE\r\n" +
                          "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, "
                          "cfg_CodConfig, cfg_Valore) VALUES (0, 1, 0, " +
                          sys::SqlQuoted(key) + ", " + text + ")";
  if (!s.Execute(sql)) sys::Raise(kSettingsFailed, "The judicial-sale setting " + std::string(key) + " cannot be written");
}

}  // namespace suite
