// The other settings dialog: the length of the countdown before the unattended start, kept in the
// program's own INI file.
#pragma once

#include <memory>
#include <string>

#include "platform/text/sjis.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

class TfEtcDef : public ui::Form {
 public:
  TfEtcDef();

  // Declared in tab order.
  ui::Edit EditTimer{*this, "EditTimer"};  // the live countdown setting of the run
  ui::Label Label1{*this, "Label1", "タイマー"_sj};
  ui::Label Label2{*this, "Label2", "秒"_sj};
  ui::Button ButtonOk{*this, "ButtonOk", "OK"};
  ui::Button ButtonCancel{*this, "ButtonCancel", "ｷｬﾝｾﾙ"_sj};

  bool OkPressed = false;
  // The text of EditTimer when the dialog was last activated.
  std::string SavedTimer;

  // The countdown length in seconds as the dialog holds it now.
  int TimerSeconds();

 protected:
  void FormCreate() override;
  void FormActivate() override;
  void FormClose(ui::CloseAction& action) override;

 private:
  void EditTimerExit();
  void ButtonOkClick();
};

extern std::unique_ptr<TfEtcDef> fEtcDef;

// The program's own INI file: the program file's path with its extension replaced by ".INI".
std::string ProgramIniPath();
