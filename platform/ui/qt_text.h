// Conversions between the program's CP932 texts and Qt's strings, and the program's fonts (platform/ui only).
#pragma once

#include <string>

#include <QFont>
#include <QString>

#include "platform/text/sjis.h"

namespace ui {

inline QString ToQt(const std::string& cp932) { return QString::fromStdString(text::ToUtf8(cp932)); }
inline std::string FromQt(const QString& s) { return text::FromUtf8(s.toStdString()); }

// A Japanese font: `family` (CP932) when the system has it, else the IPA font of the same pitch.
inline QFont JapaneseFont(const std::string& family, int pixels) {
  bool proportional = family.find("Ｐ"_sj) != std::string::npos;
  QFont font;
  font.setFamilies({ToQt(family), proportional ? QStringLiteral("IPAPGothic") : QStringLiteral("IPAGothic")});
  font.setPixelSize(pixels);
  return font;
}

// The font every window uses.
inline QFont FormFont() { return JapaneseFont("ＭＳ Ｐゴシック"_sj, 12); }

}  // namespace ui
