/*
 * Draws one reference sheet of the program's skin at a given device pixel ratio. The window
 * appears in four moments, each built as a TMockWindow from real TMBButton controls over the skin
 * background and clipped to the window's shape. Below them come every control's glyphs in the up,
 * over, down and disabled states; to the right, the two progress patterns tiled and doubled and
 * the program icon at four sizes; then the English and Polish information pictures. ButtonPlaces
 * supplies the mock window's button rectangles, and the moments differ only through
 * TMockWindow::TState.
 */
#include "app/widgets/skin_sheet.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <map>
#include <memory>

#include "app/widgets/mb_button.h"
#include "app/widgets/skin.h"

namespace trelvix::app::test {

// Name and logical rectangle (x, y, width, height) of each button; the three convert buttons share
// one rectangle, and TMockWindow's default visibility shows only btnStartConvert there.
const std::vector<TControlPlace>& ButtonPlaces() {
  static const std::vector<TControlPlace> places = {
      {"btnAdd", {30, 378, 34, 39}},           {"btnAddSub", {68, 378, 35, 39}},
      {"btnSubOn", {98, 390, 14, 12}},         {"btnHi", {83, 352, 20, 15}},
      {"btnLo", {108, 352, 21, 15}},           {"btnInfo", {155, 378, 27, 39}},
      {"btnMinimize", {185, 378, 27, 39}},     {"btnClose", {216, 378, 27, 39}},
      {"btnPlay", {78, 223, 36, 34}},          {"btnPause", {114, 223, 41, 34}},
      {"btnStop", {155, 223, 39, 34}},         {"btnStartConvert", {32, 303, 210, 40}},
      {"btnPauseConvert", {32, 303, 210, 40}}, {"btnResumeConvert", {32, 303, 210, 40}},
      {"btnPhone", {116, 378, 27, 39}},
  };
  return places;
}

// ImageProgress and Panel match kBar and kPreview below.
const std::vector<TControlPlace>& OtherVisiblePlaces() {
  static const std::vector<TControlPlace> places = {
      {"LProgress", {37, 264, 76, 13}},
      {"ImageProgress", {36, 282, 202, 12}},
      {"Panel", {25, 96, 223, 128}},
  };
  return places;
}

namespace {

// Preview area, progress bar and the information picture's corner, in logical window coordinates;
// kInfoAt is the preview's top-left corner.
constexpr QRect kPreview(25, 96, 223, 128);
constexpr QRect kBar(36, 282, 202, 12);
constexpr QPoint kInfoAt(25, 96);

// A stand-in video frame: a dusk sky over hills.
QImage SampleFrame(qreal dpr) {
  // The image holds dpr times the logical pixels while its pixel ratio keeps the painter in the
  // preview's 223 x 128 logical units, so the fixed coordinates below fit any dpr: dpr 2 gives a
  // 446 x 256 image.
  QImage frame((QSizeF(kPreview.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(dpr);
  QPainter p(&frame);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, kPreview.height());
  sky.setColorAt(0, QColor(38, 62, 122));
  sky.setColorAt(0.65, QColor(238, 138, 92));
  sky.setColorAt(1, QColor(250, 196, 120));
  p.fillRect(QRect(QPoint(), kPreview.size()), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 236, 180));
  p.drawEllipse(QPointF(150, 78), 16, 16);
  p.setBrush(QColor(44, 40, 70));
  // Far and near hills are each closed down to y 128, the frame's bottom, so their fill reaches
  // the edge.
  QPainterPath far;
  far.moveTo(0, 96);
  far.cubicTo(50, 70, 90, 100, 140, 84);
  far.cubicTo(180, 72, 200, 90, 223, 86);
  far.lineTo(223, 128);
  far.lineTo(0, 128);
  p.drawPath(far);
  p.setBrush(QColor(22, 20, 36));
  QPainterPath near;
  near.moveTo(0, 110);
  near.cubicTo(60, 96, 120, 122, 223, 104);
  near.lineTo(223, 128);
  near.lineTo(0, 128);
  p.drawPath(near);
  return frame;
}

// The window's look in one state, built from the real buttons over the skin's background.
class TMockWindow : public QWidget {
 public:
  // One moment of the window; the maps are keyed by button name, and names not in a map take the
  // constructor's defaults.
  struct TState {
    QString progress;
    int bar_column = -1;  // -1: the bar as the window leaves it before anything is loaded
    bool preview = false;
    bool info = false;
    std::map<QString, bool> enabled, down, visible;
  };

  TMockWindow(qreal dpr, const TState& state) : dpr_(dpr), state_(state) {
    // The window has the skin background's size and a black palette.
    setFixedSize(skin::kBackgroundWidth, skin::kBackgroundHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    for (const TControlPlace& place : ButtonPlaces()) {
      auto* button = new TMBButton(this);
      button->setGeometry(place.rect);
      button->SetBorder(false);
      const skin::TGlyphSet glyphs = skin::Glyphs(place.name, dpr);
      button->SetGlyphUp(glyphs.up);
      button->SetGlyphOver(glyphs.over);
      button->SetGlyphDown(glyphs.down);
      button->SetGlyphDisable(glyphs.disabled);
      // Only the 210-wide convert buttons are drawn opaque; the rest are transparent over the
      // background.
      const bool wide = place.rect.width() == 210;
      button->SetTransparent(!wide);
      // Looks this button up in one state map, giving the fallback when its name is absent.
      const auto value = [&](const std::map<QString, bool>& m, bool fallback) {
        auto it = m.find(place.name);
        return it == m.end() ? fallback : it->second;
      };
      button->setEnabled(value(state.enabled, true));
      button->SetDown(value(state.down, false));
      // Hidden unless the state says otherwise: the pause and resume convert buttons, which share
      // btnStartConvert's place, and btnSubOn, which lies inside btnAddSub's rectangle.
      button->setVisible(value(state.visible, place.name != "btnPauseConvert" &&
                                                  place.name != "btnResumeConvert" &&
                                                  place.name != "btnSubOn"));
    }
    auto* label = new QLabel(state.progress, this);
    label->setGeometry(37, 264, 200, 13);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: silver; background: transparent"));
    // Raised above the buttons; it spans y 96 to 376, covering the preview and progress area and
    // stopping just above the button row at 378.
    if (state.info) {
      auto* info = new QLabel(this);
      info->setPixmap(QPixmap::fromImage(skin::InfoPicture(false, dpr)));
      info->setGeometry(QRect(kInfoAt, QSize(223, 281)));
      info->raise();
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(QPoint(0, 0), skin::Background(dpr_));
    // The sample frame is painted over the background only in moments where a file is loaded.
    if (state_.preview) p.drawImage(kPreview.topLeft(), SampleFrame(dpr_));
    if (state_.bar_column >= 0) {
      const QImage done = skin::Pattern(QStringLiteral("ImgT"), dpr_);
      const QImage todo = skin::Pattern(QStringLiteral("ImgN"), dpr_);
      // Both patterns tile from the bar's corner rather than from the window's.
      p.setBrushOrigin(kBar.topLeft());
      p.fillRect(QRect(kBar.left(), kBar.top(), state_.bar_column, kBar.height()), QBrush(done));
      p.fillRect(QRect(kBar.left() + state_.bar_column + 1, kBar.top(),
                       kBar.width() - state_.bar_column - 1, kBar.height()),
                 QBrush(todo));
    }
  }

 private:
  qreal dpr_;
  TState state_;
};

// DrawChildren without DrawWindowBackground leaves the image transparent where nothing paints;
// paintEvent supplies the background itself.
QImage Render(QWidget& widget, qreal dpr) {
  QImage image((QSizeF(widget.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

void Caption(QPainter& p, QPoint at, const QString& text) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(70, 76, 86));
  p.drawText(at, text);
}

}  // namespace

QImage RenderSkinSheet(qreal dpr) {
  const int margin = 20, gap = 24;
  // Logical size of the sheet; the image holds dpr times as many pixels, like the other images
  // here.
  const QSize size(1370, 1640);
  QImage sheet((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  sheet.setDevicePixelRatio(dpr);
  sheet.fill(QColor(228, 231, 236));
  QPainter p(&sheet);
  // Smooth transforms off, so the doubled patterns keep hard pixel edges.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);

  // The window in four moments of its life.
  std::vector<std::pair<QString, TMockWindow::TState>> moments;
  {
    TMockWindow::TState start;
    start.progress = QStringLiteral("Progress: 0%");
    for (const char* name : {"btnAddSub", "btnPlay", "btnPause", "btnStop", "btnStartConvert"})
      start.enabled[name] = false;
    start.down["btnHi"] = true;
    moments.emplace_back(QStringLiteral("Start"), start);

    TMockWindow::TState loaded;
    loaded.progress = QStringLiteral("0:00:12/0:42:10");
    loaded.bar_column = 1;
    loaded.preview = true;
    loaded.down["btnHi"] = true;
    loaded.down["btnPlay"] = true;
    loaded.visible["btnSubOn"] = true;
    loaded.down["btnSubOn"] = true;
    moments.emplace_back(QStringLiteral("File and subtitles loaded, playing"), loaded);

    TMockWindow::TState converting;
    converting.progress = QStringLiteral("Progress: 42% (-03:15)");
    converting.bar_column = 84;
    converting.preview = true;
    for (const char* name : {"btnAdd", "btnAddSub", "btnHi", "btnLo", "btnStartConvert"})
      converting.enabled[name] = false;
    converting.down["btnHi"] = true;
    converting.visible["btnStartConvert"] = false;
    converting.visible["btnPauseConvert"] = true;
    moments.emplace_back(QStringLiteral("Converting"), converting);

    // Starts from the Start moment and adds the pressed info button and the picture.
    TMockWindow::TState info = start;
    info.down["btnInfo"] = true;
    info.info = true;
    moments.emplace_back(QStringLiteral("Information"), info);
  }
  int x = margin;
  for (const auto& [title, state] : moments) {
    Caption(p, QPoint(x, margin + 12), title);
    TMockWindow window(dpr, state);
    // As the desktop shows it: only the window's shape.
    p.save();
    // The window's shape, moved to where the window is drawn, clips away the corners outside it,
    // which keep the sheet's colour.
    p.setClipRegion(skin::WindowShape().translated(x, margin + 20));
    p.drawImage(QPoint(x, margin + 20), Render(window, dpr));
    p.restore();
    // Moments side by side, each a window width plus the gap further right.
    x += skin::kBackgroundWidth + gap;
  }

  // Every glyph in its four states, on the screen's black.
  int y = margin + 20 + skin::kBackgroundHeight + gap + 12;
  Caption(p, QPoint(margin, y - 8), QStringLiteral("Glyphs: up, over, down, disabled"));
  const QStringList names = skin::ControlNames();
  for (const QString& name : names) {
    const QSize glyph = skin::ControlSize(name);
    // A column is the glyph width, at least 40, plus 12, so a 210-wide convert button's four
    // states take 888 px after the 150 px label.
    const int column = std::max(glyph.width(), 40) + 12;
    const QRect row(margin, y, 150 + 4 * column, glyph.height() + 10);
    p.fillRect(row, QColor(4, 5, 7));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(150, 158, 170));
    p.drawText(QRect(row.left() + 8, row.top(), 140, row.height()), Qt::AlignVCenter,
               QStringLiteral("%1  %2x%3").arg(name).arg(glyph.width()).arg(glyph.height()));
    const skin::TGlyphSet set = skin::Glyphs(name, dpr);
    int gx = row.left() + 150;
    for (const QImage* g : {&set.up, &set.over, &set.down, &set.disabled}) {
      p.drawImage(QPoint(gx, row.top() + 5), *g);
      gx += column;
    }
    y += row.height() + 4;
  }

  // The information pictures, the patterns tiled (and enlarged), the icon.
  int ix = margin + 150 + 4 * (210 + 12) + gap;
  int iy = margin + 20 + skin::kBackgroundHeight + gap + 12;
  Caption(p, QPoint(ix, iy - 8), QStringLiteral("Patterns ImgT, ImgN: 3 x 3 tiles, 2x"));
  for (const QString& name : {QStringLiteral("ImgT"), QStringLiteral("ImgN")}) {
    const QImage tile = skin::Pattern(name, dpr);
    // A 99 x 99 logical area filled with the tiled pattern, drawn into 198 x 198, twice its size.
    QImage tiled((QSizeF(99, 99) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    tiled.setDevicePixelRatio(dpr);
    QPainter tp(&tiled);
    tp.fillRect(QRect(0, 0, 99, 99), QBrush(tile));
    tp.end();
    p.drawImage(QRect(ix, iy, 198, 198), tiled);
    iy += 198 + 8;
  }
  Caption(p, QPoint(ix, iy + 14), QStringLiteral("Icon"));
  const QIcon icon = skin::ProgramIcon();
  int icx = ix;
  for (int s : {128, 48, 32, 16}) {
    p.drawPixmap(QRect(icx, iy + 22, s, s), icon.pixmap(QSize(s, s), dpr));
    icx += s + 10;
  }
  // The information pictures go below whichever ends lower, the glyph rows or the icons, whose
  // largest size is 128.
  y = std::max(y, iy + 22 + 128) + gap;
  Caption(p, QPoint(margin, y + 4), QStringLiteral("Information pictures: English, Polish"));
  p.drawImage(QPoint(margin, y + 12), skin::InfoPicture(false, dpr));
  // Placed 223 plus the gap to the right, 223 being the width TMockWindow gives the information
  // picture.
  p.drawImage(QPoint(margin + 223 + gap, y + 12), skin::InfoPicture(true, dpr));
  return sheet;
}

}  // namespace trelvix::app::test
