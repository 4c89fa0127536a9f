// The error window: shows the message of an exception that a caller has caught and lets the user copy it.
#pragma once

#include <exception>
#include <memory>

#include "platform/text/sjis.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

class TfErrDisp : public ui::Form {
 public:
  TfErrDisp();

  ui::Panel Panel1{*this, "Panel1"};
  ui::Label Label1{Panel1, "Label1", "エラー発生確認してください。"_sj};
  ui::Button Button2{*this, Panel1, "Button2", "コピー"_sj};
  ui::Button Button1{*this, Panel1, "Button1", "閉じる"_sj};
  ui::Memo Memo1{*this, "Memo1"};

  // The caught exception to show; the caller keeps it alive while the window is shown.
  const std::exception* ErrorException = nullptr;

 protected:
  void FormCreate() override;
  void FormActivate() override;

 private:
  void Button2Click();
};

extern std::unique_ptr<TfErrDisp> fErrDisp;
