// The parser where SQL results cannot show the fault: statement boundaries
// without separators, binding of ELSE, aliases, precedence, names, positions.
#include <gtest/gtest.h>

#include "tsql/Parser.h"

namespace {

using namespace tsql;

// Failure is reported with the text and the parser's message, but the test goes on, because
// gtest's fatal ASSERT macros cannot be used in a function that returns a value. Tests of input
// that must fail call ParseBatch directly instead.
Batch Parse(const std::string& text, bool quoted = true) {
  Batch b;
  ParseError e;
  ParseOptions o;
  o.quotedIdentifier = quoted;
  EXPECT_TRUE(ParseBatch(text, o, b, e)) << text << "\n" << e.message;
  return b;
}

// A compact picture of an expression tree: (op a b).
std::string Show(const Expr& e) {
  // Recursion goes through args, so nesting in the output mirrors the tree: 1 + 2 * 3 gives (+ 1
  // (* 2 3)), and a wrong precedence shows up as a different string.
  switch (e.kind) {
    case ExprKind::Int:
    case ExprKind::Float: return e.text;
    // The value is printed without doubling inner quotes again, so the literal 'l''uno' shows as
    // 'l'uno'.
    case ExprKind::String: return "'" + e.text + "'";
    case ExprKind::Null: return "NULL";
    case ExprKind::Var: return "@" + e.text;
    case ExprKind::Column: {
      std::string s;
      for (size_t k = 0; k < e.parts.size(); ++k) s += (k ? "." : "") + e.parts[k];
      return s;
    }
    case ExprKind::Binary: return "(" + e.text + " " + Show(*e.args[0]) + " " + Show(*e.args[1]) + ")";
    case ExprKind::Unary: return "(" + e.text + " " + Show(*e.args[0]) + ")";
    // LIKE keeps its negation in a flag instead of a NOT node around it, so the two forms need
    // different heads here.
    case ExprKind::Like: return std::string(e.negated ? "(notlike " : "(like ") + Show(*e.args[0]) + " " + Show(*e.args[1]) + ")";
    case ExprKind::Func: {
      std::string s = "(" + e.text;
      // The part: prefix tells a date part from a column reference: without it the m in
      // DATEDIFF(m, ...) would look the same whichever way it was parsed.
      for (auto& a : e.args) s += " " + (a->kind == ExprKind::DatePart ? "part:" + a->text : Show(*a));
      return s + ")";
    }
    // Kinds without a case of their own collapse to one mark, which is how CONVERT appears in the
    // Precedence test.
    default: return "?";
  }
}

TEST(tsql_parser, StatementsWithoutSeparators) {
  // Each statement has to end where the next keyword begins, since there is no semicolon. The
  // risky joins are the optional tails: EXEC arguments, the WHERE expression, and the table name
  // in FROM, which could swallow the next word as an alias.
  Batch b = Parse("DECLARE @id int EXEC @id = NewID 'TabFedra60' INSERT INTO T (a) VALUES (@id) "
                  "SELECT @x = a FROM T WHERE a <> 5 UPDATE T SET a = 1 DELETE T WHERE a = 2");
  // This one is fatal because the code below indexes statements 1 and 3.
  ASSERT_EQ(b.statements.size(), 6u);
  std::vector<StmtKind> kinds;
  for (auto& s : b.statements) kinds.push_back(s->kind);
  EXPECT_EQ(kinds, (std::vector<StmtKind>{StmtKind::Declare, StmtKind::Exec, StmtKind::Insert, StmtKind::Select,
                                          StmtKind::Update, StmtKind::Delete}));
  // The static_cast checks nothing at run time; it relies on the kind at this index being the one
  // listed above.
  auto& exec = static_cast<ExecStmt&>(*b.statements[1]);
  EXPECT_EQ(exec.returnVar, "id");
  EXPECT_EQ(exec.proc.name, "NewID");
  ASSERT_EQ(exec.args.size(), 1u);
  EXPECT_EQ(Show(*exec.args[0]), "'TabFedra60'");
  auto& sel = static_cast<SelectStatement&>(*b.statements[3]);
  // In a select list @x = a is an assignment, not a comparison: the variable's name goes to
  // assignVar, without the @.
  EXPECT_EQ(sel.select->cores[0].items[0].assignVar, "x");
  EXPECT_EQ(Show(*sel.select->cores[0].where), "(<> a 5)");
  // The table of the SELECT took no alias from the next statement's keyword.
  EXPECT_EQ(sel.select->cores[0].from[0]->alias, "");
}

TEST(tsql_parser, ElseBindsToTheNearestIf) {
  // The ELSE has two IFs it could belong to. PRINT 'z' must end up as a second statement of the
  // batch, since an ELSE branch without BEGIN holds just one statement.
  Batch b = Parse("IF @a = 1 IF @b = 2 PRINT 'x' ELSE PRINT 'y' PRINT 'z'");
  ASSERT_EQ(b.statements.size(), 2u);
  auto& outer = static_cast<IfStmt&>(*b.statements[0]);
  EXPECT_EQ(outer.otherwise, nullptr);
  auto& inner = static_cast<IfStmt&>(*outer.then);
  ASSERT_NE(inner.otherwise, nullptr);
  EXPECT_EQ(inner.otherwise->kind, StmtKind::Print);
}

TEST(tsql_parser, SelectItemAliases) {
  // Every way to name a column in one list: a bare word, AS, name = expression, a bare word after
  // a literal or a call, and a string after AS. The last item has no alias, and its following FROM
  // must not be taken for one.
  Batch b = Parse("SELECT a b, c AS d, e = f + 1, 'x' g, h AS 'i', Count(*) nConta, k FROM t x WITH (NOLOCK) WHERE x.k = 1");
  auto& core = static_cast<SelectStatement&>(*b.statements[0]).select->cores[0];
  std::vector<std::string> aliases;
  for (auto& it : core.items) aliases.push_back(it.alias);
  EXPECT_EQ(aliases, (std::vector<std::string>{"b", "d", "e", "g", "i", "nConta", ""}));
  // With the e = f + 1 form the name and the equals sign leave the expression, so only the right
  // side remains.
  EXPECT_EQ(Show(*core.items[2].expr), "(+ f 1)");
  EXPECT_EQ(core.from[0]->alias, "x");
}

TEST(tsql_parser, Precedence) {
  struct Case {
    const char* expr;
    const char* tree;
  };
  // The rows pin the order from tight to loose: * over +, comparison over NOT, NOT over AND, AND
  // over OR. Operators of equal rank group to the left. A minus directly before a number folds
  // into the literal (-5), while one before a name stays a unary node. The parser also stores !=
  // as <> and function names in lower case.
  Case cases[] = {
      {"a = 1 AND b = 2 OR c = 3", "(OR (AND (= a 1) (= b 2)) (= c 3))"},
      {"1 + 2 * 3 - 4", "(- (+ 1 (* 2 3)) 4)"},
      {"NOT a = 1 AND b = 2", "(AND (NOT (= a 1)) (= b 2))"},
      {"-5 + - x", "(+ -5 (- x))"},
      {"(CONVERT(int,acc) & 4096) = 4096", "(= (& ? 4096) 4096)"},
      {"x NOT LIKE 'a%' OR y LIKE '_'", "(OR (notlike x 'a%') (like y '_'))"},
      {"DATEDIFF(m, a, getdate()) <= 3", "(<= (datediff part:m a (getdate)) 3)"},
      {"a != b", "(<> a b)"},
  };
  for (auto& c : cases) {
    // WHERE needs no FROM here and takes plain values such as 1 + 2 * 3 - 4 as well as conditions,
    // so one template serves all rows.
    Batch b = Parse(std::string("SELECT 1 WHERE ") + c.expr);
    auto& core = static_cast<SelectStatement&>(*b.statements[0]).select->cores[0];
    EXPECT_EQ(Show(*core.where), c.tree) << c.expr;
  }
}

TEST(tsql_parser, NamesAndDatabases) {
  Batch b = Parse("UPDATE SicurDocumenti SET sid_IDGruppo = [Prat].dbo.prPratiche.pra_ID FROM SicurDocumenti "
                  "JOIN [Prat].dbo.prPratiche ON 1 = 1 JOIN Altro..T ON 1 = 1");
  // Prat is mentioned twice but listed once, and the order is that of first appearance. Altro..T
  // counts too, although its schema is left empty.
  EXPECT_EQ(b.databases, (std::vector<std::string>{"Prat", "Altro"}));
  auto& u = static_cast<UpdateStmt&>(*b.statements[0]);
  EXPECT_EQ(Show(*u.sets[0].value), "Prat.dbo.prPratiche.pra_ID");
  // Three spellings of a table name: a # prefix marks a temporary table, brackets may enclose a
  // space, and double quotes delimit a name because Parse leaves quotedIdentifier on by default.
  Batch t = Parse("SELECT * FROM #PerTelvaroDB, [dbo].[x y], \"q\"");
  auto& from = static_cast<SelectStatement&>(*t.statements[0]).select->cores[0].from;
  EXPECT_TRUE(from[0]->name.IsTemp());
  EXPECT_EQ(from[1]->name.schema, "dbo");
  EXPECT_EQ(from[1]->name.name, "x y");
  EXPECT_EQ(from[2]->name.name, "q");
}

TEST(tsql_parser, LiteralsAndQuotedIdentifierOff) {
  Batch b = Parse("SELECT N'l''uno', 'SOCIETA'' BENEFIT', \"due\" /* a /* nested */ comment */ -- end\n", false);
  auto& items = static_cast<SelectStatement&>(*b.statements[0]).select->cores[0].items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(Show(*items[0].expr), "'l'uno'");
  EXPECT_EQ(Show(*items[1].expr), "'SOCIETA' BENEFIT'");
  EXPECT_EQ(Show(*items[2].expr), "'due'");
}

// Tokens with their values and positions, and the engine's cache scan,
// which must cut every text exactly as the tokenizer does and fail where it
// fails.
TEST(tsql_lexer, TokensValuesPositionsAndTheCacheScanAgree) {
  using Toks = std::vector<std::pair<Tok, std::string>>;
  struct Case {
    const char* text;
    bool quoted;
    Toks tokens;        // without the End token
    const char* error;  // the lexical error, or null
  };
  // Values are stored without delimiters and with doubled ones undone: [a]]b] gives a]b. An
  // exponent needs digits, so 1e splits into the number 1 and the name e, and N is a string prefix
  // only when a quote follows at once. Operators keep their spelling at this level, != included.
  const Case cases[] = {
      {"SELECT [a]]b],'it''s',N'x',n'',\"q\"\"r\"", true,
       {{Tok::Ident, "SELECT"}, {Tok::QIdent, "a]b"}, {Tok::Op, ","}, {Tok::String, "it's"}, {Tok::Op, ","},
        {Tok::NString, "x"}, {Tok::Op, ","}, {Tok::NString, ""}, {Tok::Op, ","}, {Tok::QIdent, "q\"r"}},
       nullptr},
      {"\"q\"\"r\" N", false, {{Tok::String, "q\"r"}, {Tok::Ident, "N"}}, nullptr},
      {"@v=@@ROWCOUNT+.5-1e3*1e/12.5E-2%7", true,
       {{Tok::Var, "v"}, {Tok::Op, "="}, {Tok::SysVar, "ROWCOUNT"}, {Tok::Op, "+"}, {Tok::Float, ".5"},
        {Tok::Op, "-"}, {Tok::Float, "1e3"}, {Tok::Op, "*"}, {Tok::Int, "1"}, {Tok::Ident, "e"}, {Tok::Op, "/"},
        {Tok::Float, "12.5E-2"}, {Tok::Op, "%"}, {Tok::Int, "7"}},
       nullptr},
      {"a<>b!=c!<d!>e<=f>=g::h+=1-=2*=3/=4", true,
       {{Tok::Ident, "a"}, {Tok::Op, "<>"}, {Tok::Ident, "b"}, {Tok::Op, "!="}, {Tok::Ident, "c"}, {Tok::Op, "!<"},
        {Tok::Ident, "d"}, {Tok::Op, "!>"}, {Tok::Ident, "e"}, {Tok::Op, "<="}, {Tok::Ident, "f"}, {Tok::Op, ">="},
        {Tok::Ident, "g"}, {Tok::Op, "::"}, {Tok::Ident, "h"}, {Tok::Op, "+="}, {Tok::Int, "1"}, {Tok::Op, "-="},
        {Tok::Int, "2"}, {Tok::Op, "*="}, {Tok::Int, "3"}, {Tok::Op, "/="}, {Tok::Int, "4"}},
       nullptr},
      {"-- note\r\n#t$1 /* a /* b */ c */ à_1 ; x", true,
       {{Tok::Ident, "#t$1"}, {Tok::Ident, "à_1"}, {Tok::Op, ";"}, {Tok::Ident, "x"}}, nullptr},
      {"'open", true, {}, "Unclosed quotation mark after the character string."},
      {"[open", true, {}, "Unclosed quotation mark before the identifier."},
      {"\"open", true, {}, "Unclosed quotation mark before the identifier."},
      {"\"open", false, {}, "Unclosed quotation mark after the character string."},
      {"x /* a /* b */", true, {}, "Missing end comment mark '*/'."},
      {"SELECT @ x", true, {}, "Incorrect syntax near '@'."},
      {"SELECT 0x1F", true, {}, "Binary literals (0x...) are not supported by this engine."},
      {"a ? b", true, {}, "Incorrect syntax near '?'."},
      {"a ! b", true, {}, "Incorrect syntax near '!'."},
  };
  for (const Case& c : cases) {
    std::vector<Token> tokens;
    LexError error;
    std::vector<Span> spans;
    const bool ok = Tokenize(c.text, c.quoted, tokens, error);
    // Scan reports no message, only success or failure, so for bad texts agreement on the result
    // is all that can be compared.
    EXPECT_EQ(Scan(c.text, c.quoted, spans), ok) << c.text;
    if (c.error) {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_EQ(error.message, c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(ok) << c.text << ": " << error.message;
    ASSERT_EQ(tokens.back().type, Tok::End);
    // The End token has no counterpart among the spans, so it must go before the sizes are
    // compared.
    tokens.pop_back();
    Toks got;
    for (auto& t : tokens) got.emplace_back(t.type, t.value);
    EXPECT_EQ(got, c.tokens) << c.text;
    ASSERT_EQ(spans.size(), tokens.size()) << c.text;
    for (size_t k = 0; k < spans.size(); ++k) {
      EXPECT_EQ(spans[k].type, tokens[k].type) << c.text << " #" << k;
      EXPECT_EQ(spans[k].offset, tokens[k].offset) << c.text << " #" << k;
      EXPECT_EQ(spans[k].length, tokens[k].length) << c.text << " #" << k;
      // A span holds a place in the text, not a value; SpanValue derives the value from the text
      // and has to undo delimiters just as the tokenizer does.
      EXPECT_EQ(SpanValue(c.text, spans[k]), tokens[k].value) << c.text << " #" << k;
      Span one;
      // Scanning a single token from its own offset must give the same result as reaching it from
      // the start of the text.
      ASSERT_TRUE(ScanOne(c.text, tokens[k].offset, c.quoted, one)) << c.text << " #" << k;
      EXPECT_EQ(one.type, tokens[k].type) << c.text << " #" << k;
      EXPECT_EQ(one.length, tokens[k].length) << c.text << " #" << k;
    }
  }
  // Lines count line feeds; columns count bytes from the line's start.
  std::vector<Token> tokens;
  LexError error;
  ASSERT_TRUE(Tokenize("a\r\n  b /* x\n y */ c\n\n'd'", true, tokens, error));
  std::vector<std::pair<int, int>> positions;
  for (auto& t : tokens) positions.emplace_back(t.pos.line, t.pos.column);
  EXPECT_EQ(positions, (std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {3, 7}, {5, 1}, {5, 4}}));
  EXPECT_FALSE(Tokenize("x\n  'open", true, tokens, error));
  // An unclosed literal is reported where its quote opens, not at the end of the text where the
  // scan gave up.
  EXPECT_EQ(error.pos.line, 2);
  EXPECT_EQ(error.pos.column, 3);
}

TEST(tsql_parser, ErrorsSayWhereTheyStand) {
  struct Case {
    const char* text;
    long number;
    int line, column;
    const char* message;
  };
  // Positions point at the offending token, or just past the text when it ends too soon: the
  // INSERT is 24 bytes long, so its error is at column 25. An unclosed string has its own number,
  // 105, while an unclosed comment shares 102. GO is not a batch separator to this parser.
  Case cases[] = {
      {"SELECT 1\r\nSELECT * FROM WHERE", 102, 2, 15, "Incorrect syntax near 'WHERE'."},
      {"INSERT INTO T VALUES (1,", 102, 1, 25, "Incorrect syntax near the end of the batch."},
      {"SELECT 'abc", 105, 1, 8, "Unclosed quotation mark after the character string."},
      {"IF EXISTS (SELECT 1) ELSE PRINT 1", 102, 1, 22, "Incorrect syntax near 'ELSE'."},
      {"SELECT 1\nGO", 102, 2, 1, "Incorrect syntax near 'GO'."},
      {"/* open", 102, 1, 1, "Missing end comment mark '*/'."},
  };
  for (auto& c : cases) {
    Batch b;
    ParseError e;
    EXPECT_FALSE(ParseBatch(c.text, {}, b, e)) << c.text;
    EXPECT_EQ(e.number, c.number) << c.text;
    EXPECT_EQ(e.pos.line, c.line) << c.text;
    EXPECT_EQ(e.pos.column, c.column) << c.text;
    EXPECT_EQ(e.message, c.message) << c.text;
    // The result is all or nothing: SELECT 1 before GO is valid on its own, yet it is not left in
    // the batch.
    EXPECT_TRUE(b.statements.empty());
  }
}

std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += piece;
  return out;
}

// Nesting deep enough to overflow the stack is refused with SQL Server's
// error 191; nesting as deep as real batches go parses.
TEST(tsql_parser, NestingTooDeepIsError191) {
  // Each make function builds a text with n levels of one construct; for parentheses and n = 2 it
  // is SELECT ((1)). Every construct that recurses in the parser needs its own row, since each may
  // take a different path down.
  struct Case {
    const char* name;
    std::string (*make)(int depth);
  } cases[] = {
      {"parentheses", [](int n) { return "SELECT " + Repeat("(", n) + "1" + Repeat(")", n); }},
      {"subqueries", [](int n) { return Repeat("SELECT (", n) + "SELECT 1" + Repeat(")", n); }},
      {"BEGIN", [](int n) { return Repeat("BEGIN ", n) + "PRINT 1 " + Repeat("END ", n); }},
      {"IF", [](int n) { return Repeat("IF 1 = 1 ", n) + "PRINT 1"; }},
      {"NOT", [](int n) { return "SELECT 1 WHERE " + Repeat("NOT ", n) + "1 = 1"; }},
      {"unary minus", [](int n) { return "SELECT " + Repeat("- ", n) + "1"; }},
      {"CASE", [](int n) { return "SELECT " + Repeat("CASE WHEN 1 = 1 THEN ", n) + "1" + Repeat(" END", n); }},
      {"ABS(", [](int n) { return "SELECT " + Repeat("ABS(", n) + "1" + Repeat(")", n); }},
      {"CAST(", [](int n) { return "SELECT " + Repeat("CAST(", n) + "1" + Repeat(" AS int)", n); }},
      {"joins", [](int n) { return "SELECT * FROM " + Repeat("(", n) + "a" + Repeat(" JOIN b ON 1 = 1)", n); }},
      {"derived tables", [](int n) { return "SELECT * FROM " + Repeat("(SELECT * FROM ", n) + "a" + Repeat(") x", n); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Batch shallow;
    ParseError e;
    // The shallow run shows that the generated text is valid, so the failures below come from
    // depth alone.
    EXPECT_TRUE(ParseBatch(c.make(20), {}, shallow, e)) << e.message;
    for (int depth : {8000, 20000}) {
      Batch b;
      ASSERT_FALSE(ParseBatch(c.make(depth), {}, b, e)) << depth;
      EXPECT_EQ(e.number, 191);
      EXPECT_EQ(e.message,
                "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into "
                "smaller queries.");
      // No partly built tree may stay behind after the refusal.
      EXPECT_TRUE(b.statements.empty());
    }
  }
}

// What an error message repeats of the batch is cut and escaped: a huge
// name gives a short message, a line break inside [...] no second line.
TEST(tsql_parser, MessagesCutAndEscapeWhatTheyQuote) {
  // Ten mebibytes in one name: a message that copied it whole would miss the size bound below by
  // far.
  const std::string huge(10 * 1024 * 1024, 'x');
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"SELECT 1 a " + huge, "Incorrect syntax near '" + std::string(80, 'x') + "...'."},
      {"SELECT 1 a [b\r\nMsg 102, Level 15]", "Incorrect syntax near '[b\\x0d\\x0aMsg 102, Level 15]'."},
      {"SELECT a.b.c.d.[e\nf] FROM t", "The column name 'a.b.c.d.e\\x0af' has too many prefixes."},
      {"SELECT 1 \x01", "Incorrect syntax near '\\x01'."},
  };
  for (const auto& c : cases) {
    // The trace is cut as well, or a failure would print the whole huge text.
    SCOPED_TRACE(c.text.substr(0, 40));
    Batch b;
    ParseError e;
    ASSERT_FALSE(ParseBatch(c.text, {}, b, e));
    EXPECT_EQ(e.message, c.message);
    // A raw line feed would let text from the batch pass for a message line of its own, as the Msg
    // 102 row tries to do.
    EXPECT_EQ(e.message.find('\n'), std::string::npos);
    EXPECT_LT(e.message.size(), 700u);
  }
}

TEST(tsql_parser, AByteOrderMarkBeforeTheFirstTokenIsSkipped) {
  Batch b = Parse("\xEF\xBB\xBFSELECT 1");
  ASSERT_EQ(b.statements.size(), 1u);
  // The three bytes of the mark do not count towards the column, although columns otherwise count
  // bytes.
  EXPECT_EQ(b.statements[0]->pos.column, 1);
  Batch inside;
  ParseError e;
  EXPECT_FALSE(ParseBatch("SELECT 1 \xEF\xBB\xBFSELECT 2", {}, inside, e));  // only at the start
}

TEST(tsql_parser, StatementHeads) {
  // A head is the start of the statement as written, up to the name of its table: case and
  // brackets are kept, while leading blanks, the semicolon and what follows the name are left out.
  Batch b = Parse("  ALTER TABLE dbo.prVoci DROP CONSTRAINT FK_x \r\n INSERT INTO [TabFedra60] ([a]) VALUES (1); delete t");
  ASSERT_EQ(b.statements.size(), 3u);
  EXPECT_EQ(b.statements[0]->head, "ALTER TABLE dbo.prVoci");
  EXPECT_EQ(b.statements[1]->head, "INSERT INTO [TabFedra60]");
  EXPECT_EQ(b.statements[1]->pos.line, 2);
  EXPECT_EQ(b.statements[1]->pos.column, 2);
  EXPECT_EQ(b.statements[2]->head, "delete t");
}

TEST(tsql_parser, StoredTableReadsBack) {
  CreateTableStmt t;
  ParseError e;
  // This reads the stored form of a table, which differs from batch SQL: names are in double
  // quotes, a type may be one quoted name with its length inside, and AUTOINCREMENT stands for
  // identity.
  ASSERT_TRUE(ParseStoredTable(
      "CREATE TABLE \"Tipi\" (\"tip_ID\" INTEGER NOT NULL CONSTRAINT \"PK_Tipi\" PRIMARY KEY AUTOINCREMENT, "
      "\"tip_Nome\" \"nvarchar(max)\" COLLATE TSQL_CI CONSTRAINT \"DF_N\" DEFAULT ('x(1)'), "
      "\"tip_Val\" int CHECK ((\"tip_Val\" > 0)), CONSTRAINT \"FK_T\" FOREIGN KEY (\"tip_Val\") REFERENCES \"Altro\" (\"id\") ON DELETE CASCADE)",
      t, e))
      << e.message;
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_TRUE(t.columns[0].identity);
  EXPECT_TRUE(t.columns[0].primaryKey);
  EXPECT_EQ(t.columns[0].pkName, "PK_Tipi");
  EXPECT_EQ(t.columns[1].type, "nvarchar(max)");
  EXPECT_EQ(t.columns[1].defaultName, "DF_N");
  // Expressions are kept as source text with their outer parentheses. The ones inside the string
  // 'x(1)' must not count when the closing one is sought.
  EXPECT_EQ(t.columns[1].defaultSql, "('x(1)')");
  EXPECT_EQ(t.columns[2].checkSql, "((\"tip_Val\" > 0))");
  // The CHECK written within a column stays with that column, so the table's own list holds just
  // the foreign key.
  ASSERT_EQ(t.constraints.size(), 1u);
  EXPECT_EQ(t.constraints[0].name, "FK_T");
  EXPECT_EQ(t.constraints[0].refTable.name, "Altro");
  EXPECT_EQ(t.constraints[0].fkActions, "ON DELETE CASCADE");
}

}  // namespace
