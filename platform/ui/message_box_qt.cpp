// Message boxes on QMessageBox: no icon, Japanese button texts, the caller's CP932 text kept for tests.
#include "platform/ui/message_box.h"

#include <QApplication>
#include <QByteArray>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include "platform/text/sjis.h"
#include "platform/ui/form.h"
#include "qt_text.h"

namespace ui {

int MessageBox(const std::string& text, const std::string& caption, Buttons buttons) {
  QMessageBox box;
  box.setObjectName(QStringLiteral("MessageBox"));
  // The text as given, for whoever looks at the box from outside (the tests).
  box.setProperty("cp932Text", QByteArray::fromStdString(text));
  box.setFont(FormFont());
  box.setIcon(QMessageBox::NoIcon);
  box.setWindowTitle(ToQt(caption));
  if (caption.empty()) {
    // The platform puts the application's name on a window without a title; a blank shows none.
    box.winId();
    box.windowHandle()->setTitle(QStringLiteral(" "));
  }
  box.setTextFormat(Qt::PlainText);
  QString lines = ToQt(text);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
  box.setText(lines);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  ok->setObjectName(QStringLiteral("OK"));
  QPushButton* escape = ok;  // a box with OK alone answers Esc and the close box with OK
  if (buttons == Buttons::OkCancel) {
    escape = box.addButton(ToQt("キャンセル"_sj), QMessageBox::RejectRole);
    escape->setObjectName(QStringLiteral("Cancel"));
  }
  box.setDefaultButton(ok);
  box.setEscapeButton(escape);
  QPointer<QWidget> previous = QApplication::activeWindow();
  box.exec();
  ActivateAgain(previous);
  return box.clickedButton() == ok ? mrOk : mrCancel;
}

}  // namespace ui
