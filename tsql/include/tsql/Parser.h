// Parses a T-SQL batch into a syntax tree. The whole batch is parsed before
// anything runs, so a syntax error anywhere runs nothing.
#pragma once

#include <string>
#include <string_view>

#include "tsql/Ast.h"

namespace tsql {

struct ParseError {
  long number = 102;  // SQL Server's "Incorrect syntax near ..."
  std::string message;
  Pos pos;
};

struct ParseOptions {
  bool quotedIdentifier = true;  // "x" is a name (SET QUOTED_IDENTIFIER ON)
  // When given, receives each literal expression with the byte offset of its
  // token, so a cached batch can take new values without being parsed again.
  std::vector<std::pair<size_t, Expr*>>* literalNodes = nullptr;
};

bool ParseBatch(std::string_view text, const ParseOptions& options, Batch& out, ParseError& error);
// The same, on the tokens Tokenize made of `text` with the same options.
bool ParseBatchTokens(std::string_view text, std::vector<Token> tokens, const ParseOptions& options, Batch& out,
                      ParseError& error);

// Re-reads a CREATE TABLE text as the engine stores it in the SQLite schema
// (DEFAULT and CHECK kept as SQLite text), so DDL can change a table.
bool ParseStoredTable(std::string_view sql, CreateTableStmt& out, ParseError& error);

// Words that end an expression or a name: never taken as an alias.
bool IsReservedWord(std::string_view word);

}  // namespace tsql
