// The restructuring window: drives the restructuring engine and shows the tables as they are carried, with a
// bar over the tables and one over the rows of each; it refuses to close while the run is busy.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "zelstart/engine/restructure.h"

class TfDbRestructure : public ui::Form, private RestructureEvents {
 public:
  TfDbRestructure();

  // Declared in docking order: the panel at the top, the table bar at the very bottom, the row bar above it.
  ui::Panel Panel1;
  ui::Label LabelInfoDsp;
  ui::ProgressBar ProgressBarAllTable;
  ui::ProgressBar ProgressBarOneTable;
  ui::Grid dbgList;  // the tables in the order they are filled; its current row follows the loop

  // Set while RunRestructure runs; the window refuses to close meanwhile.
  bool Busy = false;
  // The error the last RunRestructure showed; empty when it showed none.
  std::string ErrorShown;

  // Runs the restructuring with the main settings of fDatabaseDef (see RestructureEngine::Run), closes the
  // window and tells what the run came to; a raised error passes to the caller with Busy cleared and the
  // window closed.
  RestructureResult RunRestructure();

 protected:
  void FormCreate() override;
  void FormCloseQuery(bool& canClose) override;

 private:
  void ShowError(const std::string& message) override;
  void ShowNotice(const std::string& message) override;
  void Tick() override;
  void CopyStarted(const std::vector<std::string>& tables) override;
  void TableStarted(std::size_t index) override;
  void RowsToCarry(int rows) override;
  void RowsCarried(int rows) override;
  void Finishing(int attempt) override;
  void StepRecorded(RestructureStep step) override;

  RestructureEngine engine_{*this};
};

extern std::unique_ptr<TfDbRestructure> fDbRestructure;
