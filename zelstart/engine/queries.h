// The dataset helpers: SQL texts run in place of a query's, BLOBs written to files, rows copied and located
// by field name. Database errors reach the caller as the database layer raises them.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "zelstart/engine/filedigest.h"

// Runs the SQL text (after BangToDoubleQuote) in place of the query's; true when the result has a row.
// The query stays open either way.
bool OpenQuery(db::Query& query, const std::string& sql);
// Runs a statement without a result (after BangToDoubleQuote); does not commit.
void ExecSql(db::Query& query, const std::string& sql);
// Closes the queries a window owns, in its component order.
void CloseAllQueries(std::initializer_list<db::Query*> queries);
// The digests of the whole BLOB of the field of the current row (the SHA-256 when `withSha256`), read in blocks.
// `onRead`, when given, is told the bytes read so far after each piece. `eachBlock`, when given, is done with each
// block in turn on the digests' thread, before its digests are taken.
FileDigests DigestsOfBlob(db::Query& query, const std::string& fieldName, bool withSha256,
                          const std::function<void(std::uint64_t read)>& onRead = {},
                          const RunningDigests::PieceWork& eachBlock = {});
// Writes the whole BLOB of the field of the current row into the file, created or truncated, and returns the
// digests of the bytes written (the SHA-256 when `withSha256`). The blocks are written, and their digests taken,
// behind the reading: `onRead`, when given, is told the bytes read so far after each piece, and every byte is in
// the file, on the disk, once the call has returned.
FileDigests SaveBlobToFile(db::Query& query, const std::string& fieldName, const std::string& path,
                           const std::function<void(std::uint64_t read)>& onRead = {}, bool withSha256 = false);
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
// The columns of a table named without quotes, as the database spells them (CP932); none when there is no such
// table. Runs on `query`, which it leaves closed.
std::set<std::string> ColumnsOf(db::Query& query, const std::string& table);
// Whether the table named without quotes exists.
bool IsTable(db::Connection& connection, const std::string& table);
// Makes the first row whose field equals `value` exactly (case-sensitive) current; false when none does.
bool LocateRow(db::Query& query, const std::string& fieldName, const std::string& value);
// A text column or a text BLOB exactly as the database holds it, UTF-8 as the connection carries it: what
// signatures cover, never passed through CP932.
std::string Utf8TextOf(const db::Field& field);
