// The controls of the program's windows on Qt widgets; CP932 texts converted at the widget.
#include "platform/ui/controls.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "qt_text.h"

namespace ui {
namespace {

// An event filter that runs a function.
class EventHook : public QObject {
 public:
  EventHook(QObject& parent, std::function<void(QEvent&)> onEvent) : QObject(&parent), onEvent_(std::move(onEvent)) {}

 private:
  bool eventFilter(QObject*, QEvent* event) override {
    onEvent_(*event);
    return false;
  }
  std::function<void(QEvent&)> onEvent_;
};

enum class Dock { Top = 1, Bottom = 2, Client = 3 };
const char* const kDock = "zelDock";
const char* const kDockSize = "zelDockSize";

// Places the docked children of a widget as Windows does: top edges, bottom edges, then the rest.
void LayOutDocked(QWidget& parent) {
  QRect free = parent.rect();
  QList<QWidget*> clients;
  for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    int size = child->property(kDockSize).toInt();
    switch (static_cast<Dock>(child->property(kDock).toInt())) {
      case Dock::Top:
        child->setGeometry(free.left(), free.top(), free.width(), size);
        free.setTop(free.top() + size);
        break;
      case Dock::Bottom:
        child->setGeometry(free.left(), free.bottom() + 1 - size, free.width(), size);
        free.setBottom(free.bottom() - size);
        break;
      case Dock::Client:
        clients.append(child);
        break;
      default:
        break;
    }
  }
  for (QWidget* child : clients) child->setGeometry(free);
}

void SetDock(QWidget& widget, Dock dock, int size) {
  QWidget* parent = widget.parentWidget();
  widget.setProperty(kDock, static_cast<int>(dock));
  widget.setProperty(kDockSize, size);
  if (!parent->property("zelDocking").toBool()) {
    parent->setProperty("zelDocking", true);
    parent->installEventFilter(new EventHook(*parent, [parent](QEvent& event) {
      if (event.type() == QEvent::Resize) LayOutDocked(*parent);
    }));
  }
  LayOutDocked(*parent);
}

// "description|pattern;pattern|..." as Qt's name filters "description (pattern pattern)". A description
// without a pattern ("*.FDB||*.*") is its own pattern, and "*.*" stands for every file, as on Windows.
QStringList NameFilters(const std::string& filter) {
  QStringList parts = ToQt(filter).split('|');
  QStringList filters;
  for (int i = 0; i < parts.size(); i += 2) {
    if (parts[i].isEmpty()) continue;
    QStringList patterns = (i + 1 < parts.size() && !parts[i + 1].isEmpty() ? parts[i + 1] : parts[i]).split(';');
    for (QString& pattern : patterns) {
      if (pattern == "*.*") pattern = "*";
    }
    filters.append(parts[i] + " (" + patterns.join(' ') + ")");
  }
  return filters;
}

}  // namespace

Control::Control(QWidget* widget, const std::string& name) : widget_(widget), hooks_(std::make_unique<QObject>()) {
  widget_->setObjectName(QString::fromStdString(name));
}

Control::~Control() = default;

QObject& Control::Hooks() { return *hooks_; }

void Control::SetBounds(int left, int top, int width, int height) { widget_->setGeometry(left, top, width, height); }
void Control::SetVisible(bool visible) { widget_->setVisible(visible); }
bool Control::Visible() const { return !widget_->isHidden(); }
void Control::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
bool Control::Enabled() const { return !widget_->testAttribute(Qt::WA_ForceDisabled); }
void Control::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }
void Control::AlignTop(int height) { SetDock(*widget_, Dock::Top, height); }
void Control::AlignBottom(int height) { SetDock(*widget_, Dock::Bottom, height); }
void Control::AlignClient() { SetDock(*widget_, Dock::Client, 0); }

void Control::AnchorTopRight() {
  QWidget* parent = widget_->parentWidget();
  const int rightGap = parent->width() - (widget_->x() + widget_->width());
  parent->installEventFilter(new EventHook(Hooks(), [this, parent, rightGap](QEvent& event) {
    if (event.type() == QEvent::Resize) widget_->move(parent->width() - rightGap - widget_->width(), widget_->y());
  }));
}

Button::Button(Form& owner, const std::string& name, const std::string& caption) : Button(owner, owner, name, caption) {}

Button::Button(Form& owner, QWidget& parent, const std::string& name, const std::string& caption)
    : Control(new QPushButton(ToQt(caption), &parent), name), owner_(owner), button_(static_cast<QPushButton*>(widget_)) {
  // Enter is the form's business (its Default button), not QDialog's auto-default.
  button_->setAutoDefault(false);
  owner_.AddButton(*this);
  QObject::connect(button_, &QPushButton::clicked, &Hooks(), [this] { Click(); });
}

Button::~Button() { owner_.RemoveButton(*this); }

std::string Button::Caption() const { return FromQt(button_->text()); }
bool Button::Pressable() const { return button_->isVisible() && button_->isEnabled(); }
bool Button::Focused() const { return button_->hasFocus(); }

void Button::SetCancel(bool on) { owner_.SetCancelButton(on ? this : nullptr); }

void Button::SetDefault(bool on) {
  button_->setDefault(on);
  owner_.SetDefaultButton(on ? this : nullptr);
}

void Button::Click() {
  Guarded([this] {
    if (OnClick) OnClick();
  });
  if (modalResult_ != mrNone) owner_.SetModalResult(modalResult_);
}

Edit::Edit(Form& owner, const std::string& name) : Control(new QLineEdit(&owner), name), edit_(static_cast<QLineEdit*>(widget_)) {
  edit_->installEventFilter(new EventHook(Hooks(), [this](QEvent& event) {
    if (event.type() != QEvent::FocusOut) return;
    // Leaving the field, not the window losing the focus to another one.
    Qt::FocusReason reason = static_cast<QFocusEvent&>(event).reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    Guarded([this] {
      if (OnExit) OnExit();
    });
  }));
}

std::string Edit::Text() const { return FromQt(edit_->text()); }
void Edit::SetText(const std::string& text) { edit_->setText(ToQt(text)); }
void Edit::SetReadOnly(bool on) { edit_->setReadOnly(on); }
bool Edit::ReadOnly() const { return edit_->isReadOnly(); }
void Edit::SetPasswordChar(char c) { edit_->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal); }

Label::Label(Form& owner, const std::string& name, const std::string& caption) : Label(static_cast<QWidget&>(owner), name, caption) {}

Label::Label(QWidget& parent, const std::string& name, const std::string& caption)
    : Control(new QLabel(&parent), name), label_(static_cast<QLabel*>(widget_)) {
  label_->setTextFormat(Qt::PlainText);
  SetCaption(caption);
}

std::string Label::Caption() const { return FromQt(label_->text()); }

void Label::SetCaption(const std::string& caption) {
  label_->setText(ToQt(caption));
  label_->adjustSize();  // labels size themselves to their text
}

void Label::SetFontPixels(int pixels) {
  QFont font = label_->font();
  font.setPixelSize(pixels);
  label_->setFont(font);
  label_->adjustSize();
}

Panel::Panel(Form& owner, const std::string& name) : Control(new QFrame(&owner), name) {}

void Panel::SetBevel(bool raisedInner, bool loweredOuter) {
  auto* frame = static_cast<QFrame*>(widget_);
  frame->setFrameShape(raisedInner || loweredOuter ? QFrame::Panel : QFrame::NoFrame);
  frame->setFrameShadow(loweredOuter ? QFrame::Sunken : QFrame::Raised);
  frame->setLineWidth(raisedInner && loweredOuter ? 2 : 1);
}

Memo::Memo(Form& owner, const std::string& name) : Control(new QPlainTextEdit(&owner), name), memo_(static_cast<QPlainTextEdit*>(widget_)) {}

std::string Memo::Text() const { return FromQt(memo_->toPlainText().replace('\n', QStringLiteral("\r\n"))); }

void Memo::SetText(const std::string& text) {
  QString lines = ToQt(text);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
  memo_->setPlainText(lines);
}

void Memo::SetLines(const std::vector<std::string>& lines) {
  QStringList all;
  for (const std::string& line : lines) all.append(ToQt(line));
  memo_->setPlainText(all.join('\n'));
}

void Memo::SetReadOnly(bool on) { memo_->setReadOnly(on); }
void Memo::SetFont(const std::string& family, int pixels) { memo_->setFont(JapaneseFont(family, pixels)); }
void Memo::SelectAll() { memo_->selectAll(); }
void Memo::CopyToClipboard() { memo_->copy(); }

ProgressBar::ProgressBar(Form& owner, const std::string& name)
    : Control(new QProgressBar(&owner), name), bar_(static_cast<QProgressBar*>(widget_)) {
  bar_->setTextVisible(false);
  bar_->setRange(0, 100);
  bar_->setValue(0);
}

int ProgressBar::Min() const { return bar_->minimum(); }
int ProgressBar::Max() const { return bar_->maximum(); }
int ProgressBar::Position() const { return bar_->value(); }
void ProgressBar::SetMin(int value) { bar_->setMinimum(value); }
void ProgressBar::SetMax(int value) { bar_->setMaximum(value); }
void ProgressBar::SetPosition(int value) { bar_->setValue(std::clamp(value, Min(), Max())); }

void ProgressBar::StepIt() {
  // As the Windows control does: past the maximum the bar starts over from the minimum.
  long long next = static_cast<long long>(Position()) + step_;
  if (Max() > Min() && next > Max()) next = (next - Min()) % (static_cast<long long>(Max()) - Min()) + Min();
  SetPosition(static_cast<int>(next));
}

Grid::Grid(Form& owner, const std::string& name) : Control(new QTableWidget(&owner), name), table_(static_cast<QTableWidget*>(widget_)) {
  table_->setColumnCount(1);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->horizontalHeader()->setStretchLastSection(true);
}

void Grid::SetColumnTitle(const std::string& title) { table_->setHorizontalHeaderItem(0, new QTableWidgetItem(ToQt(title))); }

void Grid::SetRows(const std::vector<std::string>& rows) {
  table_->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) table_->setItem(i, 0, new QTableWidgetItem(ToQt(rows[i])));
}

int Grid::RowCount() const { return table_->rowCount(); }
void Grid::SetCurrentRow(int row) { table_->setCurrentCell(row, 0); }
int Grid::CurrentRow() const { return table_->currentRow(); }

Image::Image(QWidget& parent, const std::string& name) : Control(new QLabel(&parent), name) {}

OpenDialog::OpenDialog(Form& owner) : owner_(owner) {}

bool OpenDialog::Execute() {
  QFileDialog dialog(&owner_);
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);  // a widget dialog, the same everywhere and in tests
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(NameFilters(filter_));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName_ = FromQt(dialog.selectedFiles().first());
  return true;
}

}  // namespace ui
