// The help window.
#include "zelstart/help.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfHelp> fHelp;

TfHelp::TfHelp() : ui::Form("fHelp", "ヘルプ"_sj) {
  SetSize(328, 250);
  SetPosition(ui::Position::ScreenCenter);

  // Within the client area a Windows frame leaves of the designed 250 pixels.
  Memo1.SetBounds(8, 8, 312, 164);
  Memo1.SetReadOnly(true);
  Memo1.SetLines({
      "本ソフト(ZelStart)は指定のデータベースより最新"_sj,
      "のソフトをダウンロードし自動起動します。"_sj,
      "ダウンロード先のデータベースを指定して下さい。"_sj,
      "設定が終わりダウンロードが出来るようになったら"_sj,
      "本ソフトを直接起動してください。"_sj,
  });
  ButtonOK.SetBounds(124, 180, 80, 28);
  ButtonOK.SetDefault(true);
  ButtonOK.SetCancel(true);
  ButtonOK.SetModalResult(ui::mrCancel);
}

void TfHelp::FormActivate() { ButtonOK.SetFocus(); }
