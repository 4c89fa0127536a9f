// The program's common vocabulary: message boxes, byte-counted text cuts, the "!" convention of SQL texts,
// files beside the program, the stored password form; and the main connection with the dataset helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

// The protocol every connection of ZelStart names.
inline constexpr const char* kFirebirdProtocol = "firebird-1.5";

// A never-shown window that holds the connection to the central database for the whole run.
class TfCommon : public ui::Form {
 public:
  TfCommon();
  // Read committed, no automatic commit; its settings are applied before each connection.
  db::Connection ZConnectionMain;
};

extern std::unique_ptr<TfCommon> fCommon;

// Sets maximum, minimum 0, position 0, step 1 and the smooth style, in this order.
void InitProgressBar(ui::ProgressBar& bar, int max);

// Modal message boxes; they return when the user has closed them.
bool ConfirmBox(const std::string& text);  // OK and Cancel, caption "確認！"; true only for OK
void InfoBox(const std::string& text);     // OK, empty caption
void ErrorBox(const std::string& text);    // OK, caption "エラー"

// The integer the whole text spells, or 0 when it is empty or no integer.
int TextToIntOrZero(const std::string& s);

// Byte counts and byte cuts: a double-byte character counts two and may be cut in half. n <= 0 gives "",
// n beyond the length the whole text.
int TextLength(const std::string& s);
std::string LeftText(const std::string& s, int n);
std::string RightText(const std::string& s, int n);

// Replaces every occurrence (double-byte-aware search), each pass from the start, so occurrences that a
// replacement forms with its neighbours are replaced too. `replacement` must not contain `searched`.
std::string ReplaceAll(const std::string& s, const std::string& searched, const std::string& replacement);
// The SQL texts write "!" where the server is to receive a double quote.
std::string BangToDoubleQuote(const std::string& sql);

// Appends the bytes of `text` to the file, creating it. When it cannot be opened or written, says so in a
// message box and returns false.
bool AppendTextToFile(const std::string& path, const std::string& text);

// The current local time as "yyyy/mm/dd hh:nn:ss".
std::string NowText();

// The stored form of passwords: each byte inverted, as two uppercase hexadecimal digits ("abc" -> 9E9D9C).
std::string EncodeHexInverted(const std::string& s);
// The inverse for every text EncodeHexInverted made; anything else gives bytes of no meaning, never an error.
std::string DecodeHexInverted(const std::string& s);
std::uint8_t HexDigitValue(std::uint8_t c);

// Copies the main settings of fDatabaseDef's edits into the connection; does not connect. Raises
// text::Exception naming the setting and its file when one is longer than a connection takes.
void ApplyMainDatabaseSettings(db::Connection& connection);
// Runs the SQL text (after BangToDoubleQuote) in place of the query's; true when the result has a row.
// The query stays open either way. Database errors reach the caller.
bool OpenQuery(db::Query& query, const std::string& sql);
// Runs a statement without a result (after BangToDoubleQuote); does not commit.
void ExecSql(db::Query& query, const std::string& sql);
// Closes the queries a window owns, in its component order.
void CloseAllQueries(std::initializer_list<db::Query*> queries);
// Writes the whole BLOB of the field of the current row into the file, created or truncated. `onWritten`, when
// given, is told the bytes written so far after each piece.
void SaveBlobToFile(db::Query& query, const std::string& fieldName, const std::string& path,
                    const std::function<void(std::uint64_t written)>& onWritten = {});
// The fields of the source whose name, as the database spells it, the destination has as a field it can
// modify, each with that destination field.
struct FieldPair {
  db::Field* destination;
  db::Field* source;
};
std::vector<FieldPair> MatchingFields(db::Query& destination, db::Query& source);
// Copies the source's current row into the destination's row being edited, field by field by name: a NULL
// clears, fields missing on either side or read-only in the destination are skipped. Values keep their
// native form.
void CopyMatchingFields(db::Query& destination, db::Query& source);
// Makes the first row whose field equals `value` exactly (case-sensitive) current; false when none does.
bool LocateRow(db::Query& query, const std::string& fieldName, const std::string& value);
