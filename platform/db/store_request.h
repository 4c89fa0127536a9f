// Storing rows through a compiled BLR request, as the engine's own restore does.
#pragma once

#include <ibase.h>

#include <string>
#include <vector>

#include "handles.h"
#include "platform/db/query.h"
#include "values.h"

namespace db {

// The INSERT of rows into one table as a compiled request that loops receiving rows and stores each as it
// arrives, as the engine's own restore does: a row costs one call, with no statement of its own to run.
// Rows stored before a failure stay.
class StoreRequest {
 public:
  // Names are UTF-8; a column's type tells whether it takes a BLOB.
  StoreRequest(Handles& handles, std::string table, std::vector<ColumnInfo> columns);
  StoreRequest(const StoreRequest&) = delete;
  StoreRequest& operator=(const StoreRequest&) = delete;

  // Stores one row, `parameters` bound in order, one for each column, as Statement::Execute binds them.
  void Send(const std::vector<Param*>& parameters);

 private:
  // Where a parameter travels in the message, and in which type.
  struct Slot {
    short type = SQL_SHORT;  // a slot that has only carried NULL: any type does
    short scale = 0;
    short subtype = 0;
    std::size_t capacity = 0;
    std::size_t offset = 0;
    std::size_t nullOffset = 0;
  };
  static bool Holds(const Slot& slot, const Encoded& value);
  // Lays the message out again for values the current one cannot hold, and compiles the request for it.
  void Compile();
  void FillMessage();

  Handles& handles_;
  const FbClient& client_;
  std::string table_;
  std::vector<ColumnInfo> columns_;
  std::vector<Encoded> encoded_;
  std::vector<Slot> slots_;
  std::vector<char> message_;
  RequestHandle request_;
  isc_tr_handle startedOn_ = 0;  // the transaction the request waits for rows in; 0 when it does not run
};

}  // namespace db
