// The restructuring: carries the data of the local database file into a delivered file of the new structure
// and puts that file in the old one's place, the old file archived in the folder Old; on any failure the old
// file goes back where it was, and the failure with what became of the files is told and logged.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "zelstart/engine/connectionsettings.h"
#include "zelstart/engine/events.h"
#include "zelstart/engine/restructureplan.h"
#include "zelstart/engine/restructurenames.h"

// The order tables are filled in: a table after the tables its foreign keys reference (`references` holds
// pairs of referencing and referenced table); otherwise, and inside cycles, the order of `tables`, which the
// server lists by name.
std::vector<std::string> CopyOrder(const std::vector<std::string>& tables,
                                   const std::vector<std::pair<std::string, std::string>>& references);

// What a restructuring run came to.
enum class RestructureResult {
  None,    // nothing was delivered, or the database is not local
  Done,    // the new structure is in the database's place
  Failed,  // an error was reported to the events, the old database in its place
};

class RestructureEngine {
 public:
  explicit RestructureEngine(RestructureEvents& events);

  // For the local database of `settings`: first finishes a run that was interrupted, by its recorded plan;
  // then restructures when a new structure has been delivered beside the database and its disk has room for
  // it. What it could not do (too little room, a file in use, a plan that cannot be written, a row the new
  // structure refuses) is an error to the events, with the old database back in its place. Errors of the
  // database and the file system pass to the caller after the files are back. Either message ends by saying
  // whether the database is back, or where it is; files that could not go back stay recorded for the next
  // start.
  RestructureResult Run(const ConnectionSettings& settings);

 private:
  // True when it put a new structure in place.
  bool RestructureDatabase(const RestructureNames& names);
  // The failure that ended the run, as a line of the run's log beside the database, which the next
  // download does not start afresh as it does its own: the administrator reads it there.
  void Log(const RestructureNames& names, const text::Exception& failure);
  // Raises EngineFailure, before anything moves, when the database's folder has too little room for the
  // filled file.
  void CheckSpace(const RestructureNames& names);
  // After a failure of the run: the files go back, and the failure's message and the log say how that went.
  // The failure is rethrown as it came.
  [[noreturn]] void GoBackAfter(RestructurePlan& plan, const RestructureNames& names);
  // A run that a kill or a power cut interrupted is finished before anything else: by its plan, forward when
  // the filled file was complete, else back; without a plan, by the files it left. Raises EngineFailure, with
  // the plan kept for the next start. True when it went forward: the new structure is in place.
  bool FinishInterruptedRun(const RestructureNames& names);
  // A run without a plan (by an earlier version) that left no database at DbPath, only IngFile: the newest
  // archive goes back there and the delivered file back to New (or, when New holds another one, into Old),
  // recorded as any way back.
  void RecoverInterruptedRun(const RestructureNames& names);
  // Writes the plan down with its first step before anything moves; raises EngineFailure when it cannot.
  void BeginPlan(RestructurePlan& plan, const RestructureNames& names, RestructureStep step);
  void Record(RestructurePlan& plan, RestructureStep step);
  // A step recorded where the plan can still be written. For the steps of the way back and of the filled file
  // in place: they need no room on the disk, and each is skipped when it is found done, so a plan that lags
  // behind does no harm.
  void RecordIfPossible(RestructurePlan& plan, RestructureStep step);
  // From the archived database on: takes the delivered file, fills it and puts it at DbPath.
  void FillDeliveredFile(RestructurePlan& plan, const RestructureNames& names);
  // A filled file the run left at IngFile goes to DbPath.
  void GoForward(RestructurePlan& plan, const RestructureNames& names);
  // The filled file at DbPath is the database: its forced writes on, the plan done.
  void FinishInPlace(RestructurePlan& plan, const RestructureNames& names);
  // Connects both files, fills the new one and lets it go.
  void CarryData(const RestructureNames& names);
  // The tables of the file `query` reads, in the server's order; with views when `withViews`.
  std::vector<std::string> Relations(db::Query& query, bool withViews);
  std::vector<std::string> TablesInCopyOrder();
  void CarryTable(const std::string& table);
  void CarryGenerators();
  // Appends a row to the table in the new file for each row of the table in the old file, with the values of
  // the columns of the same name, converted by the server; committed every so many rows. The old table is
  // read forward-only and its BLOBs are copied segment by segment, so memory does not grow with the table.
  void CopyTableData(const std::string& table);
  // Takes over the two margins from the old row of the same "名称" into each row of the new file.
  void MergePrinterMargins(const std::string& table);
  bool RenameIntoPlace(const RestructureNames& names);
  // Connects with the main settings, changing the file's forced writes when `forceWrites` says so.
  void ConnectTo(db::Connection& connection, const std::string& file, std::optional<bool> forceWrites = {});
  // Connects with the forced writes set to `on` where the user may change them, else as they are.
  void ConnectSettingForcedWrites(db::Connection& connection, const std::string& file, bool on);
  void ReleaseFiles();
  // Forced writes on for the file where the user may change them, so that a power cut cannot corrupt it; a
  // user who may not leaves it as it is. Raises the database layer's errors.
  void SetForcedWritesOn(const std::string& file);
  // The way back: the archive back at DbPath, a delivered file the run took back at NewFile (or, when New
  // holds another one, in Old), both with their forced writes on where the server can be reached, so the
  // application finds its old database and the next start tries again. Every step is recorded and safe to
  // repeat; the plan goes once all are done. Nothing is deleted. Raises EngineFailure for a rename that
  // failed, with the plan kept.
  void PutFilesBack(RestructurePlan& plan, const RestructureNames& names);
  // Serves the events while it waits.
  void Wait(int milliseconds);
  // An attachment that has just ended may hold its file a moment longer: tries again for a while.
  bool RenameSoon(const std::string& from, const std::string& to);

  RestructureEvents& events_;
  ConnectionSettings settings_;
  db::Connection ZConnectionOld;  // the archived old file
  db::Connection ZConnectionNow;  // the file being filled
  db::Query qryList{ZConnectionNow};
  db::Query qryNow{ZConnectionNow};
  db::Query qryOld{ZConnectionOld};
  // The tables and views of the old file, which a table of the new structure may lack.
  std::set<std::string> oldRelations_;
};
