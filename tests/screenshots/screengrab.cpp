// Saves the whole screen of the current display as a PNG: scripts/screenshots takes its pictures with it.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: ZelScreenGrab FILE.png\n");
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  // Window 0 is the root window: the screen as the X server shows it, whichever program drew it.
  const QPixmap picture = screen ? screen->grabWindow(0) : QPixmap();
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "ZelScreenGrab: could not save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
