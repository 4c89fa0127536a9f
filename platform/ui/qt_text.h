// Helpers of the ui layer's Qt side: CP932 texts as Qt strings, the program's fonts, reactivation.
#pragma once

#include <string>

#include <QFont>
#include <QPointer>
#include <QWidget>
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

// After a modal window: the window that was active before it becomes active again, as on Windows
// (not every Qt platform does it by itself).
inline void ActivateAgain(const QPointer<QWidget>& previous) {
  if (previous && previous->isVisible()) previous->activateWindow();
}

// The font every window uses.
inline QFont FormFont() { return JapaneseFont("ＭＳ Ｐゴシック"_sj, 12); }

}  // namespace ui
