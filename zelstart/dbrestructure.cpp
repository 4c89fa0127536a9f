// The restructuring window: what the engine reports, shown in the table list, the two bars and the label.
#include "zelstart/dbrestructure.h"

#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "zelstart/common.h"
#include "zelstart/databasedef.h"

std::unique_ptr<TfDbRestructure> fDbRestructure;

TfDbRestructure::TfDbRestructure()
    : ui::Form("fDbRestructure", "データベース更新中!!!"_sj),
      Panel1(*this, "Panel1"),
      LabelInfoDsp(Panel1, "LabelInfoDsp", ""),
      ProgressBarAllTable(*this, "ProgressBarAllTable"),
      ProgressBarOneTable(*this, "ProgressBarOneTable"),
      dbgList(*this, "dbgList") {
  SetStayOnTop(true);
  SetPosition(ui::Position::DefaultPosOnly);
  SetSize(364, 446);
  Panel1.AlignTop(41);
  LabelInfoDsp.SetBounds(16, 12, 320, 16);
  // The table bar docks to the bottom first, so the row bar, docked after it, sits just above it.
  ProgressBarAllTable.AlignBottom(16);
  ProgressBarOneTable.AlignBottom(16);
  dbgList.SetColumnTitle("テーブル名"_sj);
}

// The list takes the room left between the top panel and the two bottom bars.
void TfDbRestructure::FormCreate() { dbgList.AlignClient(); }

// A close is refused only while a run is busy; otherwise canClose stays as the caller set it.
void TfDbRestructure::FormCloseQuery(bool& canClose) {
  if (!Busy) return;
  InfoBox("実行中しばらくお待ち下さい"_sj);
  canClose = false;
}

RestructureResult TfDbRestructure::RunRestructure() {
  // Busy is set first because Tick and TableStarted process messages mid-run, and a close asked
  // for then must be refused.
  Busy = true;
  // Cleared so that ErrorShown tells only of this run.
  ErrorShown.clear();
  dbgList.SetEnabled(false);
  LabelInfoDsp.SetCaption("しばらくお待ち下さい。"_sj);
  RestructureResult result;
  try {
    result = engine_.Run(fDatabaseDef->Settings());
  } catch (...) {
    // The error goes on to the caller, which ends the program: a window left busy would refuse to close.
    Busy = false;
    Close();
    throw;
  }
  // Busy is cleared before Close, or FormCloseQuery would refuse the close.
  Busy = false;
  Close();
  return result;
}

void TfDbRestructure::ShowError(const std::string& message) {
  // Each error overwrites the last, so ErrorShown keeps the latest one.
  ErrorShown = message;
  ErrorBox(message);
}

void TfDbRestructure::ShowNotice(const std::string& message) { InfoBox(message); }

void TfDbRestructure::Tick() { ui::Application::ProcessMessages(); }

// The window shows only once copying begins, and the table bar's range is set to the number of
// tables.
void TfDbRestructure::CopyStarted(const std::vector<std::string>& tables) {
  Show();
  dbgList.SetRows(tables);
  InitProgressBar(ProgressBarAllTable, static_cast<int>(tables.size()));
}

void TfDbRestructure::TableStarted(std::size_t index) {
  ProgressBarAllTable.StepIt();
  dbgList.SetCurrentRow(static_cast<int>(index));
  ui::Application::ProcessMessages();
}

// The row bar is set up again for each table, with that table's row count.
void TfDbRestructure::RowsToCarry(int rows) { InitProgressBar(ProgressBarOneTable, rows); }

void TfDbRestructure::RowsCarried(int rows) { ProgressBarOneTable.SetPosition(rows); }

void TfDbRestructure::Finishing(int attempt) { LabelInfoDsp.SetCaption(text::Format("終了処理中　%d"_sj, attempt)); }

// Steps are not shown in this window.
void TfDbRestructure::StepRecorded(RestructureStep /*step*/) {}
