// The controls of the program's windows on Qt widgets; CP932 texts converted at the widget.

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
#include "native_qt.h"
#include "qt_text.h"

namespace ui {
namespace {

// An event filter that runs a function.
class EventHook : public QObject {
 public:
  // The hook is a child of `parent`, so Qt deletes it with that object.
  EventHook(QObject& parent, std::function<void(QEvent&)> onEvent) : QObject(&parent), onEvent_(std::move(onEvent)) {}

 private:
  bool eventFilter(QObject*, QEvent* event) override {
    onEvent_(*event);
    // Returning false passes every event on to its target: the hook only watches.
    return false;
  }
  std::function<void(QEvent&)> onEvent_;
};

// The values start at 1 because an unset property reads as 0 through toInt, which reaches the
// default case and leaves the widget undocked.
enum class Dock { Top = 1, Bottom = 2, Client = 3 };
const char* const kDock = "zelDock";
const char* const kDockSize = "zelDockSize";

// Places the docked children of a widget as Windows does: top edges, bottom edges, then the rest.
void LayOutDocked(QWidget& parent) {
  QRect free = parent.rect();
  QList<QWidget*> clients;
  // Top and bottom children are placed in the order findChildren returns them, each one taking its
  // strip from what is still free.
  for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    int size = child->property(kDockSize).toInt();
    switch (static_cast<Dock>(child->property(kDock).toInt())) {
      case Dock::Top:
        child->setGeometry(free.left(), free.top(), free.width(), size);
        free.setTop(free.top() + size);
        break;
      case Dock::Bottom:
        // QRect's bottom() is top + height - 1. In a 300-pixel-high parent with a 40-pixel top
        // strip, a 30-pixel bottom child goes at y 299 + 1 - 30 = 270. The free area then ends at
        // 269, leaving rows 40 to 269 for the client.
        child->setGeometry(free.left(), free.bottom() + 1 - size, free.width(), size);
        free.setBottom(free.bottom() - size);
        break;
      case Dock::Client:
        // Client children are kept back until every edge is placed, so they get the remainder
        // whatever their order.
        clients.append(child);
        break;
      default:
        break;
    }
  }
  // Several client children would all get the same rectangle.
  for (QWidget* child : clients) child->setGeometry(free);
}

void SetDock(QWidget& widget, Dock dock, int size) {
  QWidget* parent = widget.parentWidget();
  widget.setProperty(kDock, static_cast<int>(dock));
  widget.setProperty(kDockSize, size);
  // The "zelDocking" property marks a parent already hooked, so each parent gets one resize hook
  // however many children dock on it.
  if (!parent->property("zelDocking").toBool()) {
    parent->setProperty("zelDocking", true);
    parent->installEventFilter(new EventHook(*parent, [parent](QEvent& event) {
      if (event.type() == QEvent::Resize) LayOutDocked(*parent);
    }));
  }
  // The layout runs at once, so a new dock shows without waiting for the next resize.
  LayOutDocked(*parent);
}

// "description|pattern;pattern|..." as Qt's name filters "description (pattern pattern)". A description
// without a pattern ("*.FDB||*.*") is its own pattern, and "*.*" stands for every file, as on Windows.
QStringList NameFilters(const std::string& filter) {
  // Even indexes are descriptions and odd ones their patterns. For "*.FDB||*.*" the parts are
  // "*.FDB", "" and "*.*". This gives "*.FDB (*.FDB)", then "*.* (*)", because the last
  // description has no pattern part.
  QStringList parts = ToQt(filter).split('|');
  QStringList filters;
  for (int i = 0; i < parts.size(); i += 2) {
    // An empty description is dropped together with its pattern.
    if (parts[i].isEmpty()) continue;
    QStringList patterns = (i + 1 < parts.size() && !parts[i + 1].isEmpty() ? parts[i + 1] : parts[i]).split(';');
    for (QString& pattern : patterns) {
      if (pattern == "*.*") pattern = "*";
    }
    filters.append(parts[i] + " (" + patterns.join(' ') + ")");
  }
  return filters;
}

// A control's widget, created on its parent and named.
template <class Widget, class... Args>
std::unique_ptr<Control::Native> Made(QWidget& parent, const std::string& name, Args&&... args) {
  // The parent goes last in the constructor arguments, as Qt widgets take it, so the widget is
  // created as the parent's child.
  auto* widget = new Widget(std::forward<Args>(args)..., &parent);
  widget->setObjectName(QString::fromStdString(name));
  return std::make_unique<Control::Native>(widget);
}

template <class Widget>
Widget& As(const Control& control) {
  // The cast is unchecked: Widget must be the class that Made created for this control.
  return static_cast<Widget&>(*control.Window().widget);
}

}  // namespace

Control::Control(std::unique_ptr<Native> native) : native_(std::move(native)) {}

Control::~Control() = default;

void Control::SetBounds(int left, int top, int width, int height) { native_->widget->setGeometry(left, top, width, height); }
void Control::SetVisible(bool visible) { native_->widget->setVisible(visible); }
// isHidden reflects only this widget's own hide, so a control on a form not yet shown still reads
// as visible.
bool Control::Visible() const { return !native_->widget->isHidden(); }
void Control::SetEnabled(bool enabled) { native_->widget->setEnabled(enabled); }
// WA_ForceDisabled is set only by an explicit disable. A control inside a disabled parent
// therefore still reads as enabled, as set.
bool Control::Enabled() const { return !native_->widget->testAttribute(Qt::WA_ForceDisabled); }
void Control::SetFocus() { native_->widget->setFocus(Qt::OtherFocusReason); }
void Control::AlignTop(int height) { SetDock(*native_->widget, Dock::Top, height); }
void Control::AlignBottom(int height) { SetDock(*native_->widget, Dock::Bottom, height); }
void Control::AlignClient() { SetDock(*native_->widget, Dock::Client, 0); }

void Control::AnchorTopRight() {
  QWidget* widget = native_->widget;
  QWidget* parent = widget->parentWidget();
  // The gap is measured once, here. With a parent 400 wide and a control at x 300 and width 80,
  // the gap is 20. When the parent grows to 500, the control moves to 500 - 20 - 80 = 400.
  const int rightGap = parent->width() - (widget->x() + widget->width());
  // The hook is installed on the parent but is a child of the control's hooks object, so it is
  // deleted with that object and stops moving the widget.
  parent->installEventFilter(new EventHook(*native_->hooks, [widget, parent, rightGap](QEvent& event) {
    if (event.type() == QEvent::Resize) widget->move(parent->width() - rightGap - widget->width(), widget->y());
  }));
}

Button::Button(Form& owner, const std::string& name, const std::string& caption)
    : Control(Made<QPushButton>(Parent(owner), name, ToQt(caption))), owner_(owner) {
  Connect();
}

Button::Button(Form& owner, Panel& parent, const std::string& name, const std::string& caption)
    : Control(Made<QPushButton>(Parent(parent), name, ToQt(caption))), owner_(owner) {
  Connect();
}

void Button::Connect() {
  auto& button = As<QPushButton>(*this);
  // Enter is the form's business (its Default button), not QDialog's auto-default.
  button.setAutoDefault(false);
  owner_.AddButton(*this);
  // The hooks object is the connection's context, so Qt drops the connection when that object is
  // destroyed.
  QObject::connect(&button, &QPushButton::clicked, Window().hooks.get(), [this] { Click(); });
}

std::string Button::Caption() const { return FromQt(As<QPushButton>(*this).text()); }
// isVisible, unlike Control::Visible, also needs every ancestor shown, so a button on a hidden
// form cannot be pressed.
bool Button::Pressable() const { return Window().widget->isVisible() && Window().widget->isEnabled(); }
bool Button::Focused() const { return Window().widget->hasFocus(); }
void Button::ShowDefault(bool on) { As<QPushButton>(*this).setDefault(on); }

Edit::Edit(Form& owner, const std::string& name) : Control(Made<QLineEdit>(Parent(owner), name)) {
  Window().widget->installEventFilter(new EventHook(*Window().hooks, [this](QEvent& event) {
    if (event.type() != QEvent::FocusOut) return;
    // Leaving the field, not the window losing the focus to another one.
    Qt::FocusReason reason = static_cast<QFocusEvent&>(event).reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    Guarded([this] {
      if (OnExit) OnExit();
    });
  }));
}

std::string Edit::Text() const { return FromQt(As<QLineEdit>(*this).text()); }
void Edit::SetText(const std::string& text) { As<QLineEdit>(*this).setText(ToQt(text)); }
void Edit::SetReadOnly(bool on) { As<QLineEdit>(*this).setReadOnly(on); }
bool Edit::ReadOnly() const { return As<QLineEdit>(*this).isReadOnly(); }
// Any nonzero character masks the text, using Qt's own mask character rather than `c`, and 0
// unmasks it.
void Edit::SetPasswordChar(char c) { As<QLineEdit>(*this).setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal); }

Label::Label(Form& owner, const std::string& name, const std::string& caption)
    : Control(Made<QLabel>(Parent(owner), name)) {
  // Plain text keeps "&" and markup-like captions literal.
  As<QLabel>(*this).setTextFormat(Qt::PlainText);
  SetCaption(caption);
}

Label::Label(Panel& parent, const std::string& name, const std::string& caption)
    : Control(Made<QLabel>(Parent(parent), name)) {
  As<QLabel>(*this).setTextFormat(Qt::PlainText);
  SetCaption(caption);
}

std::string Label::Caption() const { return FromQt(As<QLabel>(*this).text()); }

void Label::SetCaption(const std::string& caption) {
  auto& label = As<QLabel>(*this);
  label.setText(ToQt(caption));
  label.adjustSize();  // labels size themselves to their text
}

void Label::SetFontPixels(int pixels) {
  auto& label = As<QLabel>(*this);
  QFont font = label.font();
  font.setPixelSize(pixels);
  label.setFont(font);
  label.adjustSize();
}

Panel::Panel(Form& owner, const std::string& name) : Control(Made<QFrame>(Parent(owner), name)) {}

void Panel::SetBevel(bool raisedInner, bool loweredOuter) {
  auto& frame = As<QFrame>(*this);
  // With neither edge there is no frame. With both, the line is 2 pixels wide and the shadow
  // sunken.
  frame.setFrameShape(raisedInner || loweredOuter ? QFrame::Panel : QFrame::NoFrame);
  frame.setFrameShadow(loweredOuter ? QFrame::Sunken : QFrame::Raised);
  frame.setLineWidth(raisedInner && loweredOuter ? 2 : 1);
}

Memo::Memo(Form& owner, const std::string& name) : Control(Made<QPlainTextEdit>(Parent(owner), name)) {}

std::string Memo::Text() const {
  // QPlainTextEdit separates lines with "\n", which becomes CR LF here.
  return FromQt(As<QPlainTextEdit>(*this).toPlainText().replace('\n', QStringLiteral("\r\n")));
}

void Memo::SetText(const std::string& text) {
  QString lines = ToQt(text);
  // CR LF is replaced before a lone CR. In the other order, "a\r\nb" would become "a\n\nb", with a
  // blank line added.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
  As<QPlainTextEdit>(*this).setPlainText(lines);
}

void Memo::SetLines(const std::vector<std::string>& lines) {
  QStringList all;
  for (const std::string& line : lines) all.append(ToQt(line));
  As<QPlainTextEdit>(*this).setPlainText(all.join('\n'));
}

void Memo::SetReadOnly(bool on) { As<QPlainTextEdit>(*this).setReadOnly(on); }
void Memo::SetFont(const std::string& family, int pixels) { As<QPlainTextEdit>(*this).setFont(JapaneseFont(family, pixels)); }
void Memo::SelectAll() { As<QPlainTextEdit>(*this).selectAll(); }
void Memo::CopyToClipboard() { As<QPlainTextEdit>(*this).copy(); }

ProgressBar::ProgressBar(Form& owner, const std::string& name) : Control(Made<QProgressBar>(Parent(owner), name)) {
  auto& bar = As<QProgressBar>(*this);
  bar.setTextVisible(false);
  // The initial range and position match the Windows control: 0 to 100 at 0.
  bar.setRange(0, 100);
  bar.setValue(0);
}

int ProgressBar::Min() const { return As<QProgressBar>(*this).minimum(); }
int ProgressBar::Max() const { return As<QProgressBar>(*this).maximum(); }
int ProgressBar::Position() const { return As<QProgressBar>(*this).value(); }
void ProgressBar::SetMin(int value) { As<QProgressBar>(*this).setMinimum(value); }
void ProgressBar::SetMax(int value) { As<QProgressBar>(*this).setMaximum(value); }
// The value is clamped to the range read back from the widget at this moment.
void ProgressBar::SetPosition(int value) { As<QProgressBar>(*this).setValue(std::clamp(value, Min(), Max())); }

Grid::Grid(Form& owner, const std::string& name) : Control(Made<QTableWidget>(Parent(owner), name)) {
  auto& table = As<QTableWidget>(*this);
  table.setColumnCount(1);
  table.setEditTriggers(QAbstractItemView::NoEditTriggers);
  table.setSelectionBehavior(QAbstractItemView::SelectRows);
  table.setSelectionMode(QAbstractItemView::SingleSelection);
  // Stretching the last section makes the only column fill the grid's width.
  table.horizontalHeader()->setStretchLastSection(true);
}

void Grid::SetColumnTitle(const std::string& title) {
  // The table takes ownership of the header item and deletes any previous one.
  As<QTableWidget>(*this).setHorizontalHeaderItem(0, new QTableWidgetItem(ToQt(title)));
}

void Grid::SetRows(const std::vector<std::string>& rows) {
  auto& table = As<QTableWidget>(*this);
  table.setRowCount(static_cast<int>(rows.size()));
  // setRowCount drops or adds rows first, then every row gets a new item that the table owns.
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) table.setItem(i, 0, new QTableWidgetItem(ToQt(rows[i])));
}

int Grid::RowCount() const { return As<QTableWidget>(*this).rowCount(); }
void Grid::SetCurrentRow(int row) { As<QTableWidget>(*this).setCurrentCell(row, 0); }
int Grid::CurrentRow() const { return As<QTableWidget>(*this).currentRow(); }

Image::Image(Panel& parent, const std::string& name) : Control(Made<QLabel>(Parent(parent), name)) {}

bool OpenDialog::Execute() {
  // The dialog lives on the stack and is modal to the owner form's window.
  QFileDialog dialog(&owner_.Window());
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);  // a widget dialog, the same everywhere and in tests
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(NameFilters(filter_));
  // On a cancel, fileName_ keeps the value of the previous successful call.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName_ = FromQt(dialog.selectedFiles().first());
  return true;
}

}  // namespace ui
