// The engine running a whole batch on a scratch database: it succeeds or
// reports an error, never crashes. A fresh in-memory database per input, a
// few tables to work on, and a command time-out so that a loop the batch
// asks for ends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "tsql/Engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Big batches only slow the search down.
  if (size > 64 * 1024) return 0;
  tsql::EngineOptions options;
  options.file = ":memory:";
  options.create = true;
  options.databaseName = "Scratch";
  db::DbError error;
  std::unique_ptr<tsql::Engine> engine = tsql::Engine::Open(options, error);
  if (!engine) __builtin_trap();  // the scratch database itself must open
  engine->Execute(
      "CREATE TABLE Contatori (Tabella varchar(100) NOT NULL PRIMARY KEY, Contatore int NULL DEFAULT 0) "
      "CREATE TABLE Voci (v_ID int NOT NULL PRIMARY KEY, v_Codice varchar(20) NULL, v_Data datetime NULL, "
      "v_Importo decimal(18, 2) NULL, v_Testo nvarchar(200) NULL) "
      "INSERT INTO Contatori VALUES ('Voci', 2) "
      "INSERT INTO Voci VALUES (1, 'A', '2024-01-31', 12.5, N'prima') "
      "INSERT INTO Voci VALUES (2, 'b', NULL, NULL, NULL)",
      error);
  engine->SetCommandTimeout(1);
  std::vector<db::DbRecordset> sets;
  engine->ExecuteAll(std::string_view(reinterpret_cast<const char*>(data), size), error, sets);
  engine->TakeMessages();
  return 0;
}
