// A Qt plugin the install test loads into an installed program (QT_QPA_GENERIC_PLUGINS=zelwindowprobe): when
// the first top-level window is shown on the screen it prints "exposed <width>x<height> <normal|minimized>
// <title>" and ends the program, which would otherwise wait for a user.
#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QWindow>
#include <cstdio>

namespace {

class WindowProbe : public QObject {
 public:
  WindowProbe() { QCoreApplication::instance()->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (!reported_ && event->type() == QEvent::Expose && window && !window->parent() && window->isExposed()) {
      reported_ = true;
      const char* state = window->windowStates().testFlag(Qt::WindowMinimized) ? "minimized" : "normal";
      std::printf("exposed %dx%d %s %s\n", window->width(), window->height(), state,
                  window->title().toUtf8().constData());
      std::fflush(stdout);
      QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  bool reported_ = false;
};

}  // namespace

class WindowProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_probe.json")

 public:
  QObject* create(const QString&, const QString&) override { return new WindowProbe; }
};

#include "window_probe.moc"
