// Prepared DSQL statements with their XSQLDA buffers: executed with bound parameters, their rows fetched in
// turn, in full or read ahead on a thread of their own.
#pragma once

#include <ibase.h>

#include <memory>
#include <string>
#include <vector>

#include "handles.h"
#include "platform/db/query.h"
#include "values.h"

namespace db {

// An XSQLDA with a buffer for each variable.
class Sqlda {
 public:
  explicit Sqlda(int capacity);
  XSQLDA* get() { return reinterpret_cast<XSQLDA*>(storage_.data()); }
  int Count() { return get()->sqld; }
  bool Complete() { return get()->sqld <= get()->sqln; }
  XSQLVAR& Var(int index) { return get()->sqlvar[index]; }
  const XSQLVAR& Var(int index) const { return reinterpret_cast<const XSQLDA*>(storage_.data())->sqlvar[index]; }
  // Points every variable at a buffer of the size its type needs (for output).
  void AllocateBuffers();
  // A buffer of `size` bytes for variable `index`, replacing its data pointer; sets its indicator to 0.
  char* Buffer(int index, std::size_t size);

 private:
  std::vector<char> storage_;
  std::vector<std::vector<char>> buffers_;
  std::vector<short> indicators_;
};

class ReadAhead;

// A prepared statement on the connection's transaction, dropped when it goes; its parameters ("?") are bound
// anew at each execution, so one statement serves any number of rows.
class Statement {
 public:
  Statement(Handles& handles, const std::string& utf8Sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ReturnsRows() const { return returnsRows_; }
  const std::vector<ColumnInfo>& Columns() const { return columns_; }
  // Prepared on the current attachment of `handles`.
  bool Of(const Handles& handles) const { return &handles == &handles_ && statement_.origin().Alive(); }

  // Runs the statement with `parameters` bound in order, one for each "?"; a value is sent in its own type
  // and converted by the server to the parameter's (a text to an integer...), a BLOB parameter gets a new
  // BLOB. A selecting statement's rows are then read with Fetch.
  void Execute(const std::vector<Param*>& parameters);
  // From now on the rows of the executed selection are fetched ahead on a thread of their own, so that
  // reading this database overlaps with the caller's work on another; until the next execution.
  void StartReadingAhead();
  // Makes the next row of the executed selection current; false after the last one.
  bool Fetch();
  // A column of the fetched row.
  Cell CellAt(std::size_t index) const;
  // A column of the fetched row into a parameter, in its native form: a BLOB as a stream over it, copied
  // when the parameter's statement runs.
  void AssignColumn(std::size_t index, Param::Bound& bound) const;
  // Runs a selecting statement and fetches every row.
  std::vector<std::vector<Cell>> FetchAll(const std::vector<Param*>& parameters);
  // Runs a statement that returns one row (INSERT ... RETURNING) and gives that row.
  std::vector<Cell> ExecuteReturning(const std::vector<Param*>& parameters);

 private:
  void Bind(const std::vector<Param*>& parameters);
  // A column of the current row.
  const XSQLVAR& Output(std::size_t index) const;
  std::vector<Cell> CurrentRow() const;

  Handles& handles_;
  const FbClient& client_;
  StatementHandle statement_{handles_};
  Sqlda output_{20};
  Sqlda input_{1};
  std::vector<XSQLVAR> described_;  // the parameters as the server described them
  std::vector<Encoded> encoded_;    // the parameters' values of the current execution
  bool returnsRows_ = false;
  bool cursorOpen_ = false;
  std::vector<ColumnInfo> columns_;
  // Declared last: it stops reading before the statement goes.
  std::unique_ptr<ReadAhead> readAhead_;
};

}  // namespace db
