// placeholder: implemented next
#include "zelstart/progress.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfProgress> fProgress;

TfProgress::TfProgress() : ui::Form("fProgress", "fProgress") {}
