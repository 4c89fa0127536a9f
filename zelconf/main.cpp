// ZelConf's window: starts ZelStart from ZelConf's own folder in its menu mode.
#include "zelconf/main.h"

#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "platform/ui/message_box.h"

std::unique_ptr<TfMain> fMain;

namespace {

// ZelStart's file name as the build names it ("ZelStart.exe" on Windows).
constexpr const char* kLauncherFileName = ZEL_LAUNCHER_FILE_NAME;

void InfoBox(const std::string& text) { ui::MessageBox(text, "", ui::Buttons::Ok); }

}  // namespace

TfMain::TfMain()
    : ui::Form("fMain", "fMain"),
      ButtonConf(*this, "ButtonConf", "設定を行う"_sj),
      ButtonClose(*this, "ButtonClose", "閉じる"_sj) {
  SetSize(208, 186);
  SetPosition(ui::Position::DefaultPosOnly);
  ButtonConf.SetBounds(32, 24, 137, 41);
  ButtonClose.SetBounds(96, 88, 75, 25);
  ButtonClose.SetCancel(true);
  ButtonConf.OnClick = [this] { ButtonConfClick(); };
  ButtonClose.OnClick = [this] { ButtonCloseClick(); };
}

void TfMain::ButtonConfClick() {
  const std::string path = os::PathBesideProgram(kLauncherFileName);
  if (!StartLauncher(path)) InfoBox(text::Format("ソフト起動に失敗しました。\r%s"_sj, path));
}

void TfMain::ButtonCloseClick() { Close(); }

bool StartLauncher(const std::string& path) {
  // Any argument at all opens ZelStart's menu instead of its unattended run.
  return os::StartProgram(path, "this_is_auto_start") == os::StartResult::Started;
}
