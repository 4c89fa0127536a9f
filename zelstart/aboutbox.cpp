// The version window.
#include "zelstart/aboutbox.h"

#include "platform/text/sjis.h"

// Null until a window is assigned to it.
std::unique_ptr<TfAboutBox> fAboutBox;

TfAboutBox::TfAboutBox() : ui::Form("fAboutBox", "バージョン情報"_sj) {
  SetClientSize(355, 220);
  SetDialogBorder();
  SetPosition(ui::Position::ScreenCenter);

  Panel1.SetBounds(8, 8, 339, 161);
  Panel1.SetBevel(true, true);
  ProgramIcon.SetBounds(16, 16, 32, 32);
  ProductName.SetFontPixels(16);
  ProductName.SetBounds(72, 24, 240, 24);
  LabelVersion.SetBounds(72, 72, 56, 16);
  LabelVerNo.SetBounds(136, 72, 56, 16);
  ButtonOK.SetBounds(140, 184, 75, 25);
  // The OK button is both default and cancel, so Enter and Esc close the window with mrOk, the
  // same as a click.
  ButtonOK.SetDefault(true);
  ButtonOK.SetCancel(true);
  ButtonOK.SetModalResult(ui::mrOk);
}
