// placeholder: implemented next
#include "zelstart/databasedef.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfDatabaseDef> fDatabaseDef;

TfDatabaseDef::TfDatabaseDef() : ui::Form("fDatabaseDef", "データベース設定"_sj) {}
