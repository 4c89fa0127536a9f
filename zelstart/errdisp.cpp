// The error window.
#include "zelstart/errdisp.h"

#include "zelstart/common.h"

std::unique_ptr<TfErrDisp> fErrDisp;

TfErrDisp::TfErrDisp() : ui::Form("fErrDisp", "fErrDisp") {
  SetSize(470, 311);
  SetDesignedPlace(192, 114);

  Panel1.AlignTop(57);
  Label1.SetBounds(16, 21, 200, 16);
  Button2.SetBounds(280, 16, 75, 25);
  Button1.SetBounds(376, 16, 75, 25);
  Button1.AnchorTopRight();
  Memo1.SetFont("ＭＳ ゴシック"_sj, 16);

  Button2.OnClick = [this] { Button2Click(); };
  Button1.SetModalResult(ui::mrOk);
  Button1.SetCancel(true);
}

void TfErrDisp::FormCreate() { Memo1.AlignClient(); }

void TfErrDisp::FormActivate() {
  // Filled afresh at every activation: what was typed into the memo does not survive a message box.
  Memo1.SetText(ErrorException ? ErrorException->what() : "");
}

void TfErrDisp::Button2Click() {
  Memo1.CopyToClipboard();
  InfoBox("クリップボードへコピーしました。"_sj);
}
