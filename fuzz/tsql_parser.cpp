// The T-SQL lexer and parser on any text: a batch parses or gives a parse
// error, never a crash, a hang or a stack overflow. Both quoting modes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tsql/Lexer.h"
#include "tsql/Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool quoted : {true, false}) {
    std::vector<tsql::Token> tokens;
    tsql::LexError lexError;
    tsql::Tokenize(text, quoted, tokens, lexError);
    tsql::ParseOptions options;
    options.quotedIdentifier = quoted;
    tsql::Batch batch;
    tsql::ParseError error;
    tsql::ParseBatch(text, options, batch, error);
  }
  tsql::CreateTableStmt table;
  tsql::ParseError error;
  tsql::ParseStoredTable(text, table, error);
  return 0;
}
