// placeholder: implemented next
#include "zelstart/main.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfMain> fMain;

TfMain::TfMain() : ui::Form("fMain", "ZelStart") {}
