// placeholder: implemented next
#include "zelstart/dbrestructure.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfDbRestructure> fDbRestructure;

TfDbRestructure::TfDbRestructure() : ui::Form("fDbRestructure", "データベース更新中!!!"_sj) {}
