// placeholder: implemented next
#include "zelstart/aboutbox.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfAboutBox> fAboutBox;

TfAboutBox::TfAboutBox() : ui::Form("fAboutBox", "バージョン情報"_sj) {}
