// Scalar functions and operators driven through plain SQLite SQL, each case an
// expression and what SQL Server would answer.
#include <regex>

#include "RuntimeFixture.h"

namespace runtime_test {
namespace {

using RuntimeFunctions = RuntimeDb;

TEST_F(RuntimeFunctions, PlusConcatenatesTextsAndAddsNumbers) {
  const Case cases[] = {
      {"tsql_add('ab', 'cd')", T("abcd")},
      {"tsql_add('à', 'È')", T("àÈ")},
      {"tsql_add('a', NULL)", N()},
      {"tsql_add(NULL, 1)", N()},
      {"tsql_add(2, 3)", I(5)},
      {"tsql_add(2, 0.5)", R(2.5)},
      {"tsql_add(' 12 ', 1)", I(13)},  // the text becomes the int it meets
      {"tsql_add('-4', 1)", I(-3)},
      {"tsql_add('1.5', 1)", E(245)},  // not an int, as SQL Server refuses
      {"tsql_add('abc', 1)", E(245)},
      {"tsql_add('1.5', 1.0)", R(2.5)},  // meeting a real it reads as one
      {"tsql_add('x', 1.0)", E(8114)},
      {"tsql_add(9223372036854775807, 1)", E(8115)},
      {"tsql_add('2024-01-31 10:00:00.000', 1)", T("2024-02-01 10:00:00.000")},
      {"tsql_add(1, '2024-01-31 10:00:00.000')", T("2024-02-01 10:00:00.000")},
      {"tsql_add('2024-01-31 00:00:00.000', 0.5)", T("2024-01-31 12:00:00.000")},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, OtherOperators) {
  const Case cases[] = {
      {"tsql_sub(10, 4)", I(6)},
      {"tsql_sub('10', 4)", I(6)},
      {"tsql_sub('a', 'b')", E(8117)},
      {"tsql_sub(-9223372036854775807, 2)", E(8115)},
      {"tsql_sub('2024-03-01 00:00:00.000', 1)", T("2024-02-29 00:00:00.000")},
      {"tsql_sub('2024-01-02 06:00:00.000', '2024-01-01 00:00:00.000')",
       T("1900-01-02 06:00:00.000")},
      {"tsql_mul(6, 7)", I(42)},
      {"tsql_mul(4611686018427387904, 2)", E(8115)},
      {"tsql_mul(1.5, 2)", R(3.0)},
      {"tsql_mul('2', '3')", E(8117)},
      {"tsql_div(7, 2)", I(3)},
      {"tsql_div(-7, 2)", I(-3)},  // toward zero
      {"tsql_div(7.0, 2)", R(3.5)},
      {"tsql_div(1, 0)", E(8134)},
      {"tsql_div(1.0, 0)", E(8134)},
      {"tsql_div(-9223372036854775807 - 1, -1)", E(8115)},
      {"tsql_div(NULL, 0)", N()},
      {"tsql_mod(7, 3)", I(1)},
      {"tsql_mod(-7, 3)", I(-1)},  // sign of the dividend
      {"tsql_mod(7, 0)", E(8134)},
      {"tsql_mod(7.5, 2)", R(1.5)},
      {"tsql_neg(5)", I(-5)},
      {"tsql_neg(-2.5)", R(2.5)},
      {"tsql_neg('3')", I(-3)},
      {"tsql_neg('x')", E(8117)},
      {"tsql_neg(NULL)", N()},
      {"tsql_band(12288, 4096)", I(4096)},
      {"tsql_band('4097', 4096)", I(4096)},
      {"tsql_bor(1, 4096)", I(4097)},
      {"tsql_bxor(5, 1)", I(4)},
      {"tsql_band(1.5, 1)", E(402)},
      {"tsql_band('a', 1)", E(245)},
      {"tsql_band(NULL, 1)", N()},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, RoundAndNumericFunctions) {
  const Case cases[] = {
      {"tsql_round(2.5, 0)", R(3.0)},  // half away from zero
      {"tsql_round(-2.5, 0)", R(-3.0)},
      {"tsql_round(2.675, 2)", R(2.68)},  // the decimal 2.675, not its binary neighbour
      {"tsql_round(1.005, 2, 0)", R(1.01)},
      {"tsql_round(123.456, 2, 1)", R(123.45)},
      {"tsql_round(-123.456, 1, 1)", R(-123.4)},
      {"tsql_round(1234, -2)", I(1200)},
      {"tsql_round(1250, -2)", I(1300)},
      {"tsql_round(-1250, -2)", I(-1300)},
      {"tsql_round(1299, -2, 1)", I(1200)},
      {"tsql_round(1234.5, -2)", R(1200.0)},
      {"tsql_round(5, 2)", I(5)},  // an integer stays one
      {"tsql_round(0.004, 2)", R(0.0)},
      {"tsql_round(0.005, 2)", R(0.01)},
      {"tsql_round(1000000 / 1936.27, 2, 0)", R(516.46)},
      {"tsql_round('2.5', 0)", R(3.0)},
      {"tsql_round(NULL, 2)", N()},
      {"tsql_round(2.5, NULL)", N()},
      {"tsql_abs(-5)", I(5)},
      {"tsql_abs(-2.5)", R(2.5)},
      {"tsql_abs(-9223372036854775807 - 1)", E(8115)},
      {"tsql_floor(-2.5)", R(-3.0)},
      {"tsql_ceiling(2.1)", R(3.0)},
      {"tsql_floor(7)", I(7)},
      {"tsql_sign(-3)", I(-1)},
      {"tsql_sign(0.0)", R(0.0)},
      {"tsql_power(2, 10)", I(1024)},
      {"tsql_power(2, -1)", I(0)},  // the base's type
      {"tsql_power(2.0, -1)", R(0.5)},
      {"tsql_power(-8.0, 0.5)", E(3623)},
      {"tsql_power(10, 30)", E(8115)},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, StringFunctionsCountCharacters) {
  const Case cases[] = {
      {"tsql_len('ab  ')", I(2)},
      {"tsql_len('  ab')", I(4)},
      {"tsql_len('àèìòù')", I(5)},
      {"tsql_len('')", I(0)},
      {"tsql_len(12345)", I(5)},
      {"tsql_len(NULL)", N()},
      {"tsql_left('àbcdef', 2)", T("àb")},
      {"tsql_left('abc', 10)", T("abc")},
      {"tsql_left('abc', 0)", T("")},
      {"tsql_left('abc', -1)", E(536)},
      {"tsql_left(12345, 2)", T("12")},
      {"tsql_left('abc', NULL)", N()},
      {"tsql_right('abcdè', 2)", T("dè")},
      {"tsql_right('abc', 5)", T("abc")},
      {"tsql_right('abc', -1)", E(536)},
      {"tsql_substring('\\àbc.txt', 2, 255)", T("àbc.txt")},
      {"tsql_substring('abcdef', 0, 3)", T("ab")},  // start below 1 eats the length
      {"tsql_substring('abcdef', -2, 3)", T("")},
      {"tsql_substring('abcdef', 3, 2)", T("cd")},
      {"tsql_substring('abcdef', 10, 2)", T("")},
      {"tsql_substring('abc', 1, -1)", E(537)},
      {"tsql_charindex('B', 'abcb')", I(2)},
      {"tsql_charindex('b', 'abcb', 3)", I(4)},
      {"tsql_charindex('È', 'caffè')", I(5)},
      {"tsql_charindex('e', 'caffè')", I(0)},  // accents stay distinct
      {"tsql_charindex('x', 'abc')", I(0)},
      {"tsql_charindex('', 'abc')", I(0)},
      {"tsql_charindex('c', 'abc', -5)", I(3)},
      {"tsql_charindex(NULL, 'abc')", N()},
      {"tsql_replace('Mutuo MUTUO mutuo', 'mutuo', 'x')", T("x x x")},
      {"tsql_replace('perché Perché', 'PERCHÉ', 'ok')", T("ok ok")},
      {"tsql_replace('aaa', 'aa', 'b')", T("ba")},
      {"tsql_replace('abc', '', 'x')", T("abc")},
      {"tsql_replace('abc', 'b', NULL)", N()},
      {"tsql_upper('àbcÿž')", T("ÀBCŸŽ")},
      {"tsql_lower('ÀBCÉ')", T("àbcé")},
      {"tsql_upper(NULL)", N()},
      {"tsql_ltrim('  a b  ')", T("a b  ")},
      {"tsql_rtrim('  a b  ')", T("  a b")},
      {"tsql_space(3)", T("   ")},
      {"tsql_space(-1)", N()},
      {"length(tsql_space(9000))", I(8000)},
      {"tsql_replicate('', 4000000000000000000)", T("")},
      {"tsql_replicate('ab', 3)", T("ababab")},
      {"tsql_replicate('ab', 0)", T("")},
      {"tsql_replicate('ab', -1)", N()},
      {"tsql_reverse('àbc')", T("cbà")},
      {"tsql_stuff('abcdef', 2, 3, 'XY')", T("aXYef")},
      {"tsql_stuff('abc', 2, 10, NULL)", T("a")},
      {"tsql_stuff('abc', 4, 1, 'x')", N()},
      {"tsql_stuff('abc', 0, 1, 'x')", N()},
      {"tsql_char(65)", T("A")},
      {"tsql_char(232)", T("è")},
      {"tsql_char(128)", T("€")},
      {"tsql_char(256)", N()},
      {"tsql_ascii('A')", I(65)},
      {"tsql_ascii('è')", I(232)},
      {"tsql_ascii('€')", I(128)},
      {"tsql_ascii('')", N()},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, NullInNullOut) {
  const Case cases[] = {
      {"tsql_add(NULL, NULL)", N()},          {"tsql_sub(1, NULL)", N()},
      {"tsql_mul(NULL, 2)", N()},             {"tsql_mod(NULL, 1)", N()},
      {"tsql_bor(1, NULL)", N()},             {"tsql_bxor(NULL, 1)", N()},
      {"tsql_substring(NULL, 1, 1)", N()},    {"tsql_substring('a', NULL, 1)", N()},
      {"tsql_charindex('a', NULL)", N()},     {"tsql_replace(NULL, 'a', 'b')", N()},
      {"tsql_lower(NULL)", N()},              {"tsql_ltrim(NULL)", N()},
      {"tsql_rtrim(NULL)", N()},              {"tsql_like('a', NULL)", N()},
      {"tsql_space(NULL)", N()},              {"tsql_replicate(NULL, 2)", N()},
      {"tsql_reverse(NULL)", N()},            {"tsql_stuff(NULL, 1, 1, 'a')", N()},
      {"tsql_char(NULL)", N()},               {"tsql_ascii(NULL)", N()},
      {"tsql_cast(NULL, 'varchar(5)')", N()}, {"tsql_convert('int', NULL)", N()},
      {"tsql_coerce(NULL, 'datetime')", N()}, {"tsql_todate(NULL)", N()},
      {"tsql_datediff('d', '2024-01-01', NULL)", N()},
      {"tsql_dateadd(NULL, 1, '2024-01-01')", N()},
      {"tsql_datepart('d', NULL)", N()},      {"tsql_month(NULL)", N()},
      {"tsql_day(NULL)", N()},                {"tsql_round(NULL, 1, 1)", N()},
      {"tsql_abs(NULL)", N()},                {"tsql_floor(NULL)", N()},
      {"tsql_ceiling(NULL)", N()},            {"tsql_power(NULL, 2)", N()},
      {"tsql_str(NULL)", N()},                {"tsql_sign(NULL)", N()},
      {"tsql_nullif(NULL, NULL)", N()},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, InvalidUtf8BytesCountAsOneCharacterEach) {
  const Case cases[] = {
      {"tsql_len(CAST(x'FF41C3' AS TEXT))", I(3)},
      {"tsql_left(CAST(x'41FF42' AS TEXT), 2) = CAST(x'41FF' AS TEXT)", I(1)},
      {"tsql_reverse(CAST(x'41C3' AS TEXT)) = CAST(x'C341' AS TEXT)", I(1)},
      {"tsql_charindex('B', CAST(x'FF42' AS TEXT))", I(2)},
      {"tsql_like(CAST(x'FE41' AS TEXT), '_a')", I(1)},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, HugeResultsAreRefusedNotBuilt) {
  EXPECT_EQ(ExecError("SELECT tsql_replicate('ab', 4000000000000000000)"),
            "string or blob too big");
}

TEST_F(RuntimeFunctions, LikeMatchesAsSqlServer) {
  const Case cases[] = {
      {"tsql_like('sac_progr_utente_X', 'SAC_PROGR_UTENTE%')", I(1)},
      {"tsql_like('sacXprogr', 'sac_progr')", I(1)},  // '_' is a wildcard
      {"tsql_like('FECausaleRA', 'fecausalera')", I(1)},
      {"tsql_like('Contratto di MUTUO', '%mutuo%')", I(1)},
      {"tsql_like('EI - Esecuzione', 'EI%Esecuzion%')", I(1)},
      {"tsql_like('abc', 'ab')", I(0)},
      {"tsql_like('abc  ', 'abc')", I(1)},  // trailing blanks of the value ignored
      {"tsql_like('abc', 'abc ')", I(0)},
      {"tsql_like('PERCHÉ', 'perch_')", I(1)},
      {"tsql_like('perché', 'perche')", I(0)},
      {"tsql_like('b', '[abc]')", I(1)},
      {"tsql_like('B', '[a-c]')", I(1)},
      {"tsql_like('d', '[a-c]')", I(0)},
      {"tsql_like('à', '[a-z]')", I(1)},  // accented letters sort inside the range
      {"tsql_like('5', '[a-z]')", I(0)},
      {"tsql_like('x', '[^a]')", I(1)},
      {"tsql_like('A', '[^a]')", I(0)},
      {"tsql_like('50%', '50[%]')", I(1)},
      {"tsql_like('50x', '50[%]')", I(0)},
      {"tsql_like('a_b', 'a!_b', '!')", I(1)},
      {"tsql_like('axb', 'a!_b', '!')", I(0)},
      {"tsql_like('{1234}', '%}')", I(1)},
      {"tsql_like('', '%')", I(1)},
      {"tsql_like('abcabd', '%ab_')", I(1)},
      {"tsql_like('a[b', 'a[b')", I(1)},  // '[' without ']' is itself
      {"tsql_like('a[b', 'a[[]b')", I(1)},
      {"tsql_like('a-', 'a[x-]')", I(1)},  // a trailing '-' is a member
      {"tsql_like(NULL, '%')", N()},
      {"tsql_like('a', 'a', 'xy')", E(506)},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, CastReadsTextsAsSqlServer) {
  const Case cases[] = {
      {"tsql_cast(' 42 ', 'int')", I(42)},
      {"tsql_cast('+7', 'int')", I(7)},
      {"tsql_cast('', 'int')", I(0)},
      {"tsql_cast('   ', 'float')", R(0.0)},
      {"tsql_cast(char(10) || '1', 'int')", E(245)},  // a line break is not a blank
      {"tsql_cast('', 'bit')", I(0)},
      {"tsql_cast('', 'datetime')", T("1900-01-01 00:00:00.000")},
      {"tsql_cast('', 'uniqueidentifier')", E(8169)},
      {"tsql_cast('1.5', 'int')", E(245)},
      {"tsql_cast('abc', 'int')", E(245)},
      {"tsql_cast('3000000000', 'int')", E(248)},
      {"tsql_cast('3000000000', 'bigint')", I(3000000000LL)},
      {"tsql_cast('300', 'tinyint')", E(244)},
      {"tsql_cast(300, 'tinyint')", E(220)},
      {"tsql_cast(3000000000, 'int')", E(8115)},
      {"tsql_cast(2.9, 'int')", I(2)},  // toward zero
      {"tsql_cast(-2.9, 'int')", I(-2)},
      {"tsql_cast('1.5', 'float')", R(1.5)},
      {"tsql_cast('1e3', 'float')", R(1000.0)},
      {"tsql_cast('x', 'float')", E(8114)},
      {"tsql_cast('1e400', 'float')", E(8115)},
      {"tsql_cast('1e-400', 'float')", R(0.0)},
      {"tsql_cast('1.5', 'decimal(10,2)')", R(1.5)},
      {"tsql_cast(2.675, 'decimal(10,2)')", R(2.68)},
      {"tsql_cast('1e3', 'decimal(10,2)')", E(8114)},
      {"tsql_cast('', 'decimal')", E(8114)},
      {"tsql_cast(12345.6, 'decimal(5,2)')", E(8115)},
      {"tsql_cast(1.23456, 'money')", R(1.2346)},
      {"tsql_cast(5, 'bit')", I(1)},
      {"tsql_cast(0.0, 'bit')", I(0)},
      {"tsql_cast(' TRUE ', 'bit')", I(1)},
      {"tsql_cast('false', 'bit')", I(0)},
      {"tsql_cast('yes', 'bit')", E(245)},
      {"tsql_cast(42, 'varchar(20)')", T("42")},
      {"tsql_cast(1936.27, 'varchar')", T("1936.27")},
      {"tsql_cast(0.1 + 0.2, 'varchar')", T("0.3")},
      {"tsql_cast('abcdef', 'varchar(3)')", T("abc")},  // CAST shortens silently
      {"tsql_cast('àèìòù', 'varchar(2)')", T("àè")},
      {"tsql_cast('è', 'char(3)')", T("è  ")},  // CAST pads char(n)
      {"tsql_cast(7, 'nchar')", T("7")},
      {"tsql_cast(123456, 'varchar(3)')", T("*")},
      {"tsql_cast(123456, 'nvarchar(3)')", E(8115)},
      {"tsql_cast('1234567890123456789012345678901234', 'varchar')",
       T("123456789012345678901234567890")},
      {"tsql_cast('31/12/2024', 'datetime')", T("2024-12-31 00:00:00.000")},
      {"tsql_cast('12/31/2024', 'datetime', 'mdy')", T("2024-12-31 00:00:00.000")},
      {"tsql_cast('12/31/2024', 'datetime')", E(241)},
      {"tsql_cast('20240229', 'datetime')", T("2024-02-29 00:00:00.000")},
      {"tsql_cast('2024', 'datetime')", T("2024-01-01 00:00:00.000")},
      {"tsql_cast('2024-02-29T13:45:10', 'datetime')", T("2024-02-29 13:45:10.000")},
      {"tsql_cast('2024-02-30', 'datetime')", E(241)},
      {"tsql_cast('1700-01-01', 'datetime')", E(242)},
      {"tsql_cast('2024-05-06 13:45:10.500', 'date')", T("2024-05-06 00:00:00.000")},
      {"tsql_cast('2024-05-06 13:45:29.999', 'smalldatetime')", T("2024-05-06 13:46:00.000")},
      {"tsql_cast(1, 'datetime')", T("1900-01-02 00:00:00.000")},
      {"tsql_cast('2024-01-01 18:00:00.000', 'int')", I(45291)},
      {"tsql_cast('{6f9619ff-8b86-d011-b42d-00c04fc964ff}', 'uniqueidentifier')",
       T("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
      {"tsql_cast('not-a-guid', 'uniqueidentifier')", E(8169)},
      {"tsql_cast(NULL, 'int')", N()},
      {"tsql_cast(1, 'nosuchtype')", E(243)},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, CoerceRefusesWhatAnAssignmentRefuses) {
  const Case cases[] = {
      {"tsql_coerce('abc', 'varchar(3)')", T("abc")},
      {"tsql_coerce('abcd', 'varchar(3)')", E(8152)},
      {"tsql_coerce('abc   ', 'varchar(3)')", T("abc")},  // only blanks would be lost
      {"tsql_coerce('àèì', 'nvarchar(3)')", T("àèì")},   // characters, not bytes
      {"tsql_coerce('àèìò', 'char(3)')", E(8152)},
      {"tsql_coerce('ab', 'char(5)')", T("ab")},  // not padded
      {"tsql_coerce('ab', 'varchar')", E(8152)},  // a declaration without length is 1
      {"tsql_coerce('long text', 'varchar(max)')", T("long text")},
      {"tsql_coerce(2.9, 'int')", I(2)},
      {"tsql_coerce(-2.9, 'int')", I(-2)},
      {"tsql_coerce('abc', 'int')", E(245)},
      {"tsql_coerce(256, 'tinyint')", E(220)},
      {"tsql_coerce(2147483648, 'int')", E(8115)},
      {"tsql_coerce(7, 'bit')", I(1)},
      {"tsql_coerce('true', 'bit')", I(1)},
      {"tsql_coerce('05/04/2024', 'datetime')", T("2024-04-05 00:00:00.000")},
      {"tsql_coerce('05/04/2024', 'datetime', 'mdy')", T("2024-05-04 00:00:00.000")},
      {"tsql_coerce('24/12/31', 'datetime', 'ymd')", T("2024-12-31 00:00:00.000")},
      {"tsql_coerce('garbage', 'datetime')", E(241)},
      {"tsql_coerce('x', 'datetime', 'dym')", E(2741)},
      {"tsql_coerce(NULL, 'varchar(1)')", N()},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, ConvertStylesBothWays) {
  const Case cases[] = {
      {"tsql_convert('varchar(10)', '2024-03-05 14:07:09.123', 103)", T("05/03/2024")},
      {"tsql_convert('varchar', '2024-03-05 14:07:09.123', 3)", T("05/03/24")},
      {"tsql_convert('varchar', '2024-03-05 14:07:09.123', 104)", T("05.03.2024")},
      {"tsql_convert('varchar', '2024-03-05 14:07:09.123', 112)", T("20240305")},
      {"tsql_convert('varchar', '2024-03-05 14:07:09.123', 120)", T("2024-03-05 14:07:09")},
      {"tsql_convert('varchar(30)', '2024-03-05 14:07:09.123', 121)",
       T("2024-03-05 14:07:09.123")},
      {"tsql_convert('varchar', '2024-03-05 14:07:09.123', 108)", T("14:07:09")},
      {"tsql_convert('varchar', '2024-03-05 14:07:09.000', 126)", T("2024-03-05T14:07:09")},
      {"tsql_convert('varchar', '2024-03-05 14:07:09.123', 100)", T("Mar  5 2024  2:07PM")},
      {"tsql_convert('varchar(10)', '2024-03-05 14:07:09.123', 120)", T("2024-03-05")},
      {"tsql_convert('varchar', '2024-03-05', 103)", T("05/03/2024")},
      {"tsql_convert('varchar', '2024-03-05 14:07:09.123', 999)", E(281)},
      {"tsql_convert('datetime', '05/03/2024', 103)", T("2024-03-05 00:00:00.000")},
      {"tsql_convert('datetime', '05/03/2024', 101)", T("2024-05-03 00:00:00.000")},
      {"tsql_convert('datetime', '05.03.2024', 104)", T("2024-03-05 00:00:00.000")},
      {"tsql_convert('datetime', '20240305', 112)", T("2024-03-05 00:00:00.000")},
      {"tsql_convert('datetime', '2024-03-05 14:07:09', 120)", T("2024-03-05 14:07:09.000")},
      {"tsql_convert('datetime', '14:07:09', 108)", T("1900-01-01 14:07:09.000")},
      {"tsql_convert('datetime', '31/02/2024', 103)", E(241)},
      {"tsql_convert('datetime', '05/03/2024')", T("2024-03-05 00:00:00.000")},
      {"tsql_convert('int', '4096')", I(4096)},
      {"tsql_convert('int', 4096.7)", I(4096)},
      {"tsql_convert('varchar', 25)", T("25")},
      {"tsql_convert('varchar', -3.5)", T("-3.5")},
      {"tsql_convert('varchar', 'text', 103)", T("text")},  // a style only shapes dates
      {"tsql_convert('datetime', '12/31/2024', NULL, 'mdy')", T("2024-12-31 00:00:00.000")},
      {"tsql_convert('varchar', '2024-03-05', NULL)", T("2024-03-05")},
      {"tsql_convert('varchar', '2024-03-05', -1)", E(281)},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, DateDiffCountsBoundaries) {
  const Case cases[] = {
      {"tsql_datediff('m', '2023-12-31 23:59:59.000', '2024-01-01 00:00:00.000')", I(1)},
      {"tsql_datediff('month', '2024-01-01', '2024-01-31')", I(0)},
      {"tsql_datediff('MM', '2024-03-15', '2023-12-15')", I(-3)},
      {"tsql_datediff('yy', '2023-12-31', '2024-01-01')", I(1)},
      {"tsql_datediff('q', '2024-03-31', '2024-04-01')", I(1)},
      {"tsql_datediff('d', '2024-01-01 23:59:00.000', '2024-01-02 00:01:00.000')", I(1)},
      {"tsql_datediff('dd', '2024-02-01', '2024-03-01')", I(29)},
      {"tsql_datediff('wk', '2024-01-06', '2024-01-07')", I(1)},  // Saturday -> Sunday
      {"tsql_datediff('wk', '2024-01-07', '2024-01-13')", I(0)},  // Sunday -> Saturday
      {"tsql_datediff('hh', '2024-01-01 10:59:59.000', '2024-01-01 11:00:00.000')", I(1)},
      {"tsql_datediff('mi', '2024-01-01 10:00:59.000', '2024-01-01 10:01:00.000')", I(1)},
      {"tsql_datediff('ss', '2024-01-01 10:00:00.999', '2024-01-01 10:00:01.000')", I(1)},
      {"tsql_datediff('ms', '2024-01-01 10:00:00.000', '2024-01-01 10:00:01.250')", I(1250)},
      {"tsql_datediff('ms', '1900-01-01', '2024-01-01')", E(535)},
      {"tsql_datediff('d', 0, '1900-01-11')", I(10)},  // the DATEDIFF(d, 0, x) idiom
      {"tsql_datediff('d', '01/02/2024', '2024-02-03')", I(2)},
      {"tsql_datediff('xx', '2024-01-01', '2024-01-02')", E(155)},
      {"tsql_datediff('d', 'garbage', '2024-01-02')", E(241)},
      {"tsql_datediff('d', NULL, '2024-01-02')", N()},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, DateAddAndParts) {
  const Case cases[] = {
      {"tsql_dateadd('m', 1, '2024-01-31 10:00:00.000')", T("2024-02-29 10:00:00.000")},
      {"tsql_dateadd('m', 1, '2023-01-31')", T("2023-02-28 00:00:00.000")},
      {"tsql_dateadd('yy', -1, '2024-02-29')", T("2023-02-28 00:00:00.000")},
      {"tsql_dateadd('q', 1, '2024-11-30')", T("2025-02-28 00:00:00.000")},
      {"tsql_dateadd('d', -1, '2024-03-01')", T("2024-02-29 00:00:00.000")},
      {"tsql_dateadd('wk', 2, '2024-12-25')", T("2025-01-08 00:00:00.000")},
      {"tsql_dateadd('hh', 25, '2024-12-31 00:00:00.000')", T("2025-01-01 01:00:00.000")},
      {"tsql_dateadd('mi', -1, '2024-01-01 00:00:00.000')", T("2023-12-31 23:59:00.000")},
      {"tsql_dateadd('ms', 1500, '2024-01-01')", T("2024-01-01 00:00:01.500")},
      {"tsql_dateadd('d', 1.9, '2024-01-01')", T("2024-01-02 00:00:00.000")},
      {"tsql_dateadd('d', 0, tsql_datediff('d', 0, '2024-05-06 13:45:00.000'))",
       T("2024-05-06 00:00:00.000")},
      {"tsql_dateadd('yy', 9000, '2024-01-01')", E(517)},
      {"tsql_dateadd('zz', 1, '2024-01-01')", E(155)},
      {"tsql_dateadd('d', NULL, '2024-01-01')", N()},
      {"tsql_datepart('yyyy', '2024-05-06 13:45:10.250')", I(2024)},
      {"tsql_datepart('q', '2024-05-06')", I(2)},
      {"tsql_datepart('dy', '2024-03-01')", I(61)},
      {"tsql_datepart('wk', '2024-01-07')", I(2)},  // weeks begin on Sunday
      {"tsql_datepart('dw', '2024-01-07')", I(1)},  // Sunday
      {"tsql_datepart('dw', '2024-01-08')", I(2)},
      {"tsql_datepart('isowk', '2021-01-03')", I(53)},
      {"tsql_datepart('hh', '2024-05-06 13:45:10.250')", I(13)},
      {"tsql_datepart('ms', '2024-05-06 13:45:10.250')", I(250)},
      {"tsql_year('2024-05-06 13:45:10.250')", I(2024)},
      {"tsql_month('06/05/2024')", I(5)},
      {"tsql_day('2024-05-06')", I(6)},
      {"tsql_year(NULL)", N()},
      {"tsql_todate('31/12/2024')", T("2024-12-31 00:00:00.000")},
      {"tsql_todate('31/12/24 8:05 PM', 'dmy')", T("2024-12-31 20:05:00.000")},
      {"tsql_todate('12/31/2024 23:59:59.5', 'mdy')", T("2024-12-31 23:59:59.500")},
      {"tsql_todate('2024-12-31 10:00:00.000', 'mdy')", T("2024-12-31 10:00:00.000")},
      {"tsql_todate('', 'dmy')", T("1900-01-01 00:00:00.000")},
      {"tsql_todate('32/12/2024', 'dmy')", E(241)},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, SmallConversionFunctions) {
  const Case cases[] = {
      {"tsql_isnumeric('12')", I(1)},
      {"tsql_isnumeric(' -1.5e3 ')", I(1)},
      {"tsql_isnumeric('$1,000.50')", I(1)},
      {"tsql_isnumeric('abc')", I(0)},
      {"tsql_isnumeric('')", I(0)},
      {"tsql_isnumeric('1e')", I(0)},
      {"tsql_isnumeric(NULL)", I(0)},
      {"tsql_isnumeric(2.5)", I(1)},
      {"tsql_str(123.456)", T("       123")},
      {"tsql_str(123.456, 8, 2)", T("  123.46")},
      {"tsql_str(123.45, 5, 2)", T("123.5")},  // decimals give way first
      {"tsql_str(-2.5, 3)", T(" -3")},
      {"tsql_str(1234567, 5)", T("*****")},
      {"tsql_str(1, -1)", N()},
      {"tsql_nullif('ABC ', 'abc')", N()},
      {"tsql_nullif('abc', 'abd')", T("abc")},
      {"tsql_nullif(0, 0)", N()},
      {"tsql_nullif(1, 0.0)", I(1)},
      {"tsql_nullif('5', 5)", N()},
      {"tsql_nullif('x', 5)", E(245)},
      {"tsql_nullif(NULL, 1)", N()},
      {"tsql_nullif(1, NULL)", I(1)},
      {"tsql_truthy(1)", I(1)},
      {"tsql_truthy(0)", I(0)},
      {"tsql_truthy(-2.5)", I(1)},
      {"tsql_truthy('TRUE')", I(1)},
      {"tsql_truthy('0')", I(0)},
      {"tsql_truthy('maybe')", E(245)},
      {"tsql_truthy(NULL)", N()},
      {"tsql_col_length('nvarchar(40)')", I(80)},
      {"tsql_col_length('[int]')", I(4)},
      {"tsql_col_length('nosuchtype')", N()},
  };
  CheckAll(cases);
}

TEST_F(RuntimeFunctions, GetDateAndNewIdHaveTheirForms) {
  auto rows = Rows("SELECT tsql_getdate(), tsql_newid(), tsql_newid()");
  ASSERT_EQ(rows.size(), 1u);
  const std::regex row(
      R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\|([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})\|([0-9A-F-]{36}))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(rows[0], m, row)) << rows[0];
  EXPECT_NE(m[2].str(), m[3].str());
  // The clock reading is a date the other functions accept.
  EXPECT_EQ(Rows("SELECT tsql_datediff('d', tsql_getdate(), tsql_getdate())"),
            std::vector<std::string>{"0"});
}

TEST_F(RuntimeFunctions, AvgKeepsTheIntegerType) {
  Exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT);"
       "INSERT INTO t VALUES (1, 1.0, 'a'), (2, 2.5, 'b'), (2, NULL, 'c'), (NULL, 0.5, 'd');");
  EXPECT_EQ(Rows("SELECT tsql_avg(i), typeof(tsql_avg(i)), tsql_avg(r) FROM t"),
            std::vector<std::string>{"1|integer|1.33333333333333"});
  EXPECT_EQ(Rows("SELECT tsql_avg(i) FROM t WHERE i IS NULL"), std::vector<std::string>{"NULL"});
  EXPECT_EQ(Rows("SELECT tsql_avg(-i) FROM t"), std::vector<std::string>{"-1"});
  EXPECT_EQ(ExecError("SELECT tsql_avg(s) FROM t").substr(0, 5), "8117:");
}

TEST_F(RuntimeFunctions, PureFunctionsAreUsableInIndexesVolatileOnesAreNot) {
  Exec("CREATE TABLE t (s TEXT)");
  Exec("CREATE INDEX t_len ON t (tsql_len(s))");
  EXPECT_NE(ExecError("CREATE INDEX t_now ON t (tsql_getdate())"), "");
  EXPECT_NE(ExecError("CREATE INDEX t_id ON t (tsql_newid())"), "");
}

}  // namespace
}  // namespace runtime_test
