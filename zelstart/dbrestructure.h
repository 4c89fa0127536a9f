// The restructuring window: carries the data of the local database file into a delivered file of the new
// structure and puts that file in the old one's place, the old file archived in the folder Old.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/os/path.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "zelstart/restructureplan.h"

// The files of one run, all named before any file is touched.
struct RestructureNames {
  std::string Stamp;      // the time of the run, "yyyy-mm-dd_hh-nn-ss"
  std::string DbPath;     // the database file of the main settings
  std::string DbFolder;   // up to and including its last delimiter; empty when there is none
  std::string Ext;        // from the last '.' of the file name on, dot included; may be empty
  std::string BaseName;   // the file name with every occurrence of Ext removed
  std::string NewFolder;  // DbFolder + "New" + separator
  std::string OldFolder;  // DbFolder + "Old" + separator
  std::string NewFile;    // the delivered file: NewFolder + BaseName + "_New" + Ext
  std::string IngFile;    // the file being filled: DbFolder + BaseName + "_Ing" + Ext
  std::string OldFile;    // the archive: OldFolder + BaseName + "_Old_" + stamp + Ext
  std::string PlanFile;   // the recorded plan of a run: DbFolder + BaseName + "_Restructure.ini"
};
RestructureNames MakeRestructureNames(const std::string& dbPath, const std::string& stamp,
                                      const os::PathRules& rules = os::HostPaths());
// NowText as a part of a file name: "2006/04/01 09:05:07" gives "2006-04-01_09-05-07".
std::string StampOf(const std::string& nowText);
// The database file lies on this workstation: an empty host name, or "localhost" in any letter case.
bool IsLocalHost(const std::string& hostName);
// The order tables are filled in: a table after the tables its foreign keys reference (`references` holds
// pairs of referencing and referenced table); otherwise, and inside cycles, the order of `tables`, which the
// server lists by name.
std::vector<std::string> CopyOrder(const std::vector<std::string>& tables,
                                   const std::vector<std::pair<std::string, std::string>>& references);

class TfDbRestructure : public ui::Form {
 public:
  TfDbRestructure();

  // Declared in docking order: the panel at the top, the table bar at the very bottom, the row bar above it.
  ui::Panel Panel1;
  ui::Label LabelInfoDsp;
  ui::ProgressBar ProgressBarAllTable;
  ui::ProgressBar ProgressBarOneTable;
  ui::Grid dbgList;  // the tables in the order they are filled; its current row follows the loop

  db::Connection ZConnectionOld;  // the archived old file
  db::Connection ZConnectionNow;  // the file being filled
  db::Query qryList{ZConnectionNow};
  db::Query qryNow{ZConnectionNow};
  db::Query qryOld{ZConnectionOld};

  // Set while RunRestructure runs; the window refuses to close meanwhile.
  bool Busy = false;
  // Called with each step of a run just recorded in its plan; tests stop a run there.
  std::function<void(RestructureStep)> OnStepRecorded;

  // First finishes a run that was interrupted, by its recorded plan. Then restructures the local database
  // when a new structure has been delivered beside it, and closes the window. Expected failures are
  // reported in an error box, with the old database back in its place. A raised error passes to the caller
  // after the files are back, with Busy cleared and the window closed; files that could not go back stay
  // recorded for the next start.
  void RunRestructure();

  // Appends a row to the table in the new file for each row of the table in the old file, with the values of
  // the columns of the same name, converted by the server; committed every so many rows. The old table is read
  // forward-only and its BLOBs are copied segment by segment, so memory does not grow with the table. False,
  // with nothing copied, when the table cannot be opened in either file.
  bool CopyTableData(const std::string& table);
  // Takes over the two margins from the old row of the same "名称" into each row of the new file. False when
  // the table cannot be opened in either file.
  bool MergePrinterMargins(const std::string& table);

 protected:
  void FormCreate() override;
  void FormCloseQuery(bool& canClose) override;
  void FormClose(ui::CloseAction& action) override;

 private:
  void RestructureDatabase();
  // A run that a kill or a power cut interrupted is finished before anything else: by its plan, forward when
  // the filled file was complete, else back; without a plan, by the files it left. False after a failure,
  // which it reports, with the plan kept for the next start.
  bool FinishInterruptedRun(const RestructureNames& names);
  // A run without a plan (by an earlier version) that left no database at DbPath, only IngFile: the newest
  // archive goes back there and the delivered file back to New (or, when New holds another one, into Old),
  // recorded as any way back. The message of a failure, else empty.
  std::string RecoverInterruptedRun(const RestructureNames& names);
  // Writes the plan down with its first step before anything moves; the message of a plan that cannot be
  // written, else empty.
  std::string BeginPlan(RestructurePlan& plan, const RestructureNames& names, RestructureStep step);
  void Record(RestructurePlan& plan, RestructureStep step);
  // From the archived database on: takes the delivered file, fills it and puts it at DbPath; the message of
  // an expected failure, else empty.
  std::string FillDeliveredFile(RestructurePlan& plan, const RestructureNames& names);
  // A filled file the run left at IngFile goes to DbPath; the message of a failed rename, else empty.
  std::string GoForward(RestructurePlan& plan, const RestructureNames& names);
  // The filled file at DbPath is the database: its forced writes on, the plan done.
  void FinishInPlace(RestructurePlan& plan, const RestructureNames& names);
  // Connects both files, fills the new one and lets it go; the message of an expected failure, else empty.
  std::string CarryData(const RestructureNames& names);
  std::vector<std::string> TablesInCopyOrder();
  void CarryTable(const std::string& table);
  void CarryGenerators();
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
  // repeat; the plan goes once all are done. Nothing is deleted. The message of a rename that failed, with
  // the plan kept; else empty.
  std::string PutFilesBack(RestructurePlan& plan, const RestructureNames& names);
};

extern std::unique_ptr<TfDbRestructure> fDbRestructure;
