/*
 * Turns the button's state into a painting and mouse and keyboard input into state changes and
 * calls to the owner's handlers. Each glyph setter keeps the caller's picture and a prepared copy
 * (TDrawnGlyph) with the transparent colour removed, so painting only picks one. paintEvent first
 * runs UpdateStateForPaint to bring FState and FGlyphState into line with Enabled and Down, then
 * draws the background, border, glyph, caption, drop-down mark and focus frame in that order. A
 * left press sets FDragging; moves, the release or a drop-down menu end it. A release inside the
 * button, or Space or Enter, leads to Click.
 */
#include "app/widgets/mb_button.h"

#include <QDialog>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace trelvix::app {

namespace {

// A new button is 40 by 40 until its owner resizes it.
constexpr int kDefaultSize = 40;
// The same gap is used by paintEvent to shift the glyph and by PaintCaption to place the text, so
// both stay in step.
constexpr int kCaptionSpacing = 4;
constexpr int kDropDownMarkSize = 4;

// For example, an 80x80 picture at device pixel ratio 2 lays out as 40x40. A null picture gives an
// empty size, so the glyph rectangle collapses to the widget's centre.
QSize LogicalSize(const QImage& image) {
  return image.isNull() ? QSize() : image.deviceIndependentSize().toSize();
}

// The pointer position can be fractional; handlers and Inside get it rounded to whole pixels.
QPoint EventPoint(const QMouseEvent* event) {
  return event->position().toPoint();
}

}  // namespace

TMBButton::TMBButton(QWidget* parent) : QWidget(parent) {
  resize(kDefaultSize, kDefaultSize);
  // Reached with Tab (a click does not take the focus); Space or Enter then presses it.
  setFocusPolicy(Qt::TabFocus);
  // OnMouseMove reports moves over the button, not only while a button is held.
  setMouseTracking(true);
  // The button paints over its parent: no background of its own unless it is opaque.
  setAutoFillBackground(false);
}

TMBButton::~TMBButton() = default;

// The key colour is always recorded, even when it is not removed, because paintEvent reports it
// through TransparentColor. If that pixel is already fully transparent, nothing needs removing and
// the picture is used as it is.
void TMBButton::PrepareDrawn(const QImage& glyph, TDrawnGlyph& drawn) const {
  if (glyph.isNull()) {
    drawn = {};
    return;
  }
  drawn.transparent_color = glyph.pixelColor(0, glyph.height() - 1);
  if (!FGlyphTransparent || drawn.transparent_color.alpha() == 0) {
    drawn.image = glyph;
    return;
  }
  // Leave out every pixel of the transparent colour, once per assignment instead of per paint.
  QImage image = glyph.convertToFormat(QImage::Format_ARGB32);
  // The key is read after the conversion so it compares in the same ARGB32 form as the scan lines.
  // Only exact matches, alpha included, become fully transparent.
  const QRgb key = image.pixel(0, image.height() - 1);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] == key) line[x] = 0;
    }
  }
  // Restores the source's ratio so the prepared copy has the same logical size as the glyph.
  image.setDevicePixelRatio(glyph.devicePixelRatio());
  drawn.image = std::move(image);
}

void TMBButton::SetGlyph(QImage& glyph, TDrawnGlyph& drawn, const QImage& value) {
  // copy() makes a deep copy, so later changes to the caller's image do not reach the button.
  glyph = value.isNull() ? QImage() : value.copy();
  if (!glyph.isNull()) glyph.setDevicePixelRatio(value.devicePixelRatio());
  PrepareDrawn(glyph, drawn);
}

void TMBButton::SetGlyphUp(const QImage& value) {
  // Repaints every time because GlyphForState falls back to the up glyph whenever the glyph for
  // the current state is empty.
  SetGlyph(FBmpUp, FDrawnUp, value);
  update();
}

void TMBButton::SetGlyphOver(const QImage& value) {
  SetGlyph(FBmpOver, FDrawnOver, value);
  if (FGlyphState == TGlyphState::gsOver) update();
}

void TMBButton::SetGlyphDown(const QImage& value) {
  SetGlyph(FBmpDown, FDrawnDown, value);
  if (FDown || FState == TButtonState::bsDown) update();
}

void TMBButton::SetGlyphDisable(const QImage& value) {
  SetGlyph(FBmpDisable, FDrawnDisable, value);
  if (!isEnabled()) update();
}

void TMBButton::SetGlyphState(TGlyphState value) {
  if (FGlyphState == value) return;
  FGlyphState = value;
  update();
}

void TMBButton::SetButtonStyle(TButtonStyle value) {
  if (FButtonStyle == value) return;
  FButtonStyle = value;
  // A style that does not latch cannot stay down, so Down is cleared when switching to one.
  if (!IsLatching()) SetDown(false);
  update();
}

void TMBButton::SetDown(bool value) {
  // Down stays false for a style that does not latch, whatever the caller passes.
  if (!IsLatching()) value = false;
  if (value == FDown) return;
  FDown = value;
  if (value) {
    if (FState == TButtonState::bsUp) update();
    // bsExclusive here; UpdateStateForPaint turns a Down button into bsDown at the next paint.
    FState = TButtonState::bsExclusive;
  } else {
    FState = TButtonState::bsUp;
    update();
  }
}

void TMBButton::SetBorder(bool value) {
  if (FBorder == value) return;
  FBorder = value;
  update();
}

void TMBButton::SetTransparent(bool value) {
  if (FTransparent == value) return;
  FTransparent = value;
  update();
}

void TMBButton::SetGlyphTransparent(bool value) {
  if (FGlyphTransparent == value) return;
  FGlyphTransparent = value;
  // Rebuilds all four prepared copies from the kept originals; that is why the originals are
  // stored next to them.
  PrepareDrawn(FBmpUp, FDrawnUp);
  PrepareDrawn(FBmpOver, FDrawnOver);
  PrepareDrawn(FBmpDown, FDrawnDown);
  PrepareDrawn(FBmpDisable, FDrawnDisable);
  update();
}

void TMBButton::SetMargin(int value) {
  if (value < -1 || value == FMargin) return;
  FMargin = value;
  update();
}

void TMBButton::SetTextPosition(TTextPos value) {
  if (FTextPosition == value) return;
  FTextPosition = value;
  update();
}

void TMBButton::SetShadow(bool value) {
  if (FShadow == value) return;
  FShadow = value;
  update();
}

void TMBButton::SetShadowColor(const QColor& value) {
  FShadowColor = value;
  if (FShadow) update();
}

void TMBButton::SetMarkDropDown(bool value) {
  if (FMarkDropDown == value) return;
  FMarkDropDown = value;
  update();
}

void TMBButton::SetDropDownMenu(QMenu* value) {
  FDropDownMenu = value;
  update();
}

void TMBButton::SetCaption(const QString& value) {
  if (FCaption == value) return;
  FCaption = value;
  update();
}

bool TMBButton::IsLatching() const {
  return FButtonStyle == TButtonStyle::btSpeed || FButtonStyle == TButtonStyle::btSpeedFlat;
}

bool TMBButton::IsFlat() const {
  return FButtonStyle == TButtonStyle::btFlat || FButtonStyle == TButtonStyle::btSpeedFlat;
}

// The press and release test: the bottom edge counts as inside, the right edge does not.
bool TMBButton::Inside(const QPoint& p) const {
  return p.x() >= 0 && p.x() < width() && p.y() >= 0 && p.y() <= height();
}

// Example: a latched, enabled button has FDown true, so FState becomes bsDown and FGlyphState
// becomes gsDown. Disabling it gives bsDisabled and gsDisabled and drops any press in progress.
// gsOver and gsNone are left as they are; the other glyph states follow FState.
void TMBButton::UpdateStateForPaint() {
  if (!isEnabled()) {
    FState = TButtonState::bsDisabled;
    if (FGlyphState != TGlyphState::gsNone) FGlyphState = TGlyphState::gsDisabled;
    FDragging = false;
  } else if (FState == TButtonState::bsDisabled) {
    // On re-enabling, the state is rebuilt from Down, because bsDisabled holds no memory of the
    // earlier state.
    FState = FDown ? TButtonState::bsExclusive : TButtonState::bsUp;
  }
  if (FDown && FState != TButtonState::bsDisabled) FState = TButtonState::bsDown;
  if (FGlyphState != TGlyphState::gsOver && FGlyphState != TGlyphState::gsNone) {
    switch (FState) {
      case TButtonState::bsDisabled:
        FGlyphState = TGlyphState::gsDisabled;
        break;
      case TButtonState::bsDown:
        FGlyphState = TGlyphState::gsDown;
        break;
      case TButtonState::bsUp:
      case TButtonState::bsExclusive:
        FGlyphState = TGlyphState::gsUp;
        break;
    }
  }
}

const TMBButton::TDrawnGlyph* TMBButton::GlyphForState() const {
  const TDrawnGlyph* drawn = nullptr;
  switch (FGlyphState) {
    case TGlyphState::gsDisabled:
      drawn = &FDrawnDisable;
      break;
    case TGlyphState::gsDown:
      drawn = &FDrawnDown;
      break;
    case TGlyphState::gsUp:
      drawn = &FDrawnUp;
      break;
    case TGlyphState::gsOver:
      drawn = &FDrawnOver;
      break;
    case TGlyphState::gsNone:
      return nullptr;
  }
  // May still return an empty up glyph, so callers check image.isNull() before drawing.
  return drawn->image.isNull() ? &FDrawnUp : drawn;
}

void TMBButton::paintEvent(QPaintEvent*) {
  UpdateStateForPaint();
  QPainter painter(this);
  const QColor face = palette().color(backgroundRole());
  if (!FTransparent) painter.fillRect(rect(), face);

  const bool pressed_look = FState == TButtonState::bsDown || FState == TButtonState::bsExclusive;
  // Non-flat styles draw the border whenever Border is on. Flat styles draw it only while hovered
  // or latched, and never when disabled. A pressed look swaps the light and dark edges so the
  // button looks sunk.
  const bool border = (FBorder && !IsFlat()) || ((FMouseInControl || FDown) &&
                                                 FState != TButtonState::bsDisabled && IsFlat());
  if (border) {
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor top_left = pressed_look ? dark : light;
    const QColor bottom_right = pressed_look ? light : dark;
    const QRect r = rect();
    if (!FTransparent) painter.fillRect(r.adjusted(1, 1, -1, -1), face);
    painter.setPen(top_left);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(bottom_right);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }

  const TDrawnGlyph* glyph = GlyphForState();
  const QSize glyph_size = glyph ? LogicalSize(glyph->image) : QSize();
  const bool with_caption = FTextPosition != TTextPos::tpNone && !FCaption.isEmpty();
  // Example with tpRight: width 100, glyph 32, text 40. The left edge is (100-40-4-32)/2 = 12, and
  // PaintCaption puts the text at 43+1+4 = 48 to 87. That leaves 12 pixels on each side of the
  // glyph-and-text group.
  QRect glyph_rect(QPoint((width() - glyph_size.width()) / 2, (height() - glyph_size.height()) / 2),
                   glyph_size);
  if (with_caption) {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, FCaption);
    switch (FTextPosition) {
      case TTextPos::tpLeft:
        glyph_rect.moveLeft((width() + text.width() + kCaptionSpacing - glyph_size.width()) / 2);
        break;
      case TTextPos::tpRight:
        glyph_rect.moveLeft((width() - text.width() - kCaptionSpacing - glyph_size.width()) / 2);
        break;
      case TTextPos::tpAbove:
        glyph_rect.moveTop((height() + text.height() + kCaptionSpacing - glyph_size.height()) / 2);
        break;
      case TTextPos::tpBelow:
        glyph_rect.moveTop((height() - text.height() - kCaptionSpacing - glyph_size.height()) / 2);
        break;
      case TTextPos::tpNone:
      case TTextPos::tpOnGlyph:
        break;
    }
  }
  // The one-pixel shift that looks like a press happens only when Border is on.
  if ((FState == TButtonState::bsDown || FDown) && FBorder) glyph_rect.translate(1, 1);
  // The margin is added to the computed position; it does not replace it.
  if (FMargin != -1) glyph_rect.translate(FMargin, 0);
  if (glyph && !glyph->image.isNull()) {
    FTransparentColor = glyph->transparent_color;
    painter.drawImage(glyph_rect.topLeft(), glyph->image);
  }
  // Also called when there is only a drop-down menu, so that the mark gets drawn.
  if (with_caption || FDropDownMenu) PaintCaption(painter, glyph_rect);
  if (FKeyboardFocus && hasFocus()) {  // reached by Tab: a dotted frame in the skin's silver
    painter.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TMBButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // A key acts only without modifiers, while the button is enabled and not during a mouse press.
  // Auto-repeat events are consumed without a click, so holding Space clicks once.
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier && isEnabled() && !FDragging) {
    if (!event->isAutoRepeat()) {
      // As a click with the mouse: a latching button toggles before OnClick runs.
      if (IsLatching()) SetDown(!FDown);
      update();
      Click();
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

void TMBButton::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The dotted frame is kept for focus that came by Tab or Backtab, not for focus set by code or
  // by a click.
  FKeyboardFocus =
      event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  update();
}

void TMBButton::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  FKeyboardFocus = false;
  update();
}

void TMBButton::PaintCaption(QPainter& painter, const QRect& glyph_rect) {
  if (FTextPosition != TTextPos::tpNone && !FCaption.isEmpty()) {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, FCaption);
    QRect text_rect(QPoint(), text);
    // Without a glyph the text is centred in the widget; otherwise it starts on the glyph's centre
    // and is then pushed to one side of it.
    text_rect.moveCenter(glyph_rect.isEmpty() ? rect().center() : glyph_rect.center());
    switch (FTextPosition) {
      case TTextPos::tpLeft:
        text_rect.moveRight(glyph_rect.left() - kCaptionSpacing);
        break;
      case TTextPos::tpRight:
        text_rect.moveLeft(glyph_rect.right() + 1 + kCaptionSpacing);
        break;
      case TTextPos::tpAbove:
        text_rect.moveBottom(glyph_rect.top() - kCaptionSpacing);
        break;
      case TTextPos::tpBelow:
        text_rect.moveTop(glyph_rect.bottom() + 1 + kCaptionSpacing);
        break;
      case TTextPos::tpNone:
      case TTextPos::tpOnGlyph:
        break;
    }
    if (FShadow) {
      painter.setPen(FShadowColor);
      painter.drawText(text_rect.translated(1, 1), Qt::AlignCenter, FCaption);
    }
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(text_rect, Qt::AlignCenter, FCaption);
  }
  if (FDropDownMenu && FMarkDropDown) {
    // A small filled triangle in the corner, pointing where the menu opens.
    const int s = kDropDownMarkSize;
    // The mark is centred 6 pixels in from the bottom-right corner. With size 4, dmpBottom gives a
    // 4-pixel-wide triangle pointing down, and dmpRight a 4-pixel-tall one pointing right.
    const QPoint c(width() - s - 2, height() - s - 2);
    QPolygon mark;
    if (FMenuPosition == TDropDownMenuPos::dmpBottom) {
      mark << QPoint(c.x() - s / 2, c.y()) << QPoint(c.x() + s / 2, c.y())
           << QPoint(c.x(), c.y() + s / 2);
    } else {
      mark << QPoint(c.x(), c.y() - s / 2) << QPoint(c.x(), c.y() + s / 2)
           << QPoint(c.x() + s / 2, c.y());
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::ButtonText));
    painter.drawPolygon(mark);
  }
}

void TMBButton::enterEvent(QEnterEvent*) {
  QWidget* grabber = QWidget::mouseGrabber();
  // Ignored while another widget holds the mouse grab or a press is in progress. The
  // FMouseInControl test makes a repeated enter a no-op.
  if (FMouseInControl || !isEnabled() || FDragging || (grabber && grabber != this)) return;
  FMouseInControl = true;
  if (IsFlat()) update();
  // The over glyph is shown only when one is set and the button is not latched down.
  if (FGlyphState != TGlyphState::gsNone && !FBmpOver.isNull() && !FDown) {
    FGlyphState = TGlyphState::gsOver;
    update();
  }
  if (FOnMouseEnter) FOnMouseEnter(this);
}

void TMBButton::leaveEvent(QEvent*) {
  // Ignored during a press, so the hover state lasts until the release decides it.
  if (!FMouseInControl || !isEnabled() || FDragging) return;
  FMouseInControl = false;
  if (IsFlat()) update();
  if (FGlyphState != TGlyphState::gsNone && !FBmpOver.isNull()) {
    FGlyphState = TGlyphState::gsUp;
    update();
  }
  if (FOnMouseLeave) FOnMouseLeave(this);
}

void TMBButton::mousePressEvent(QMouseEvent* event) {
  if (FDragging) return;
  const QPoint p = EventPoint(event);
  // Every call to a handler is followed by a check that the button still exists before it touches
  // its own fields.
  QPointer<TMBButton> self(this);  // a handler may delete the button
  if (FOnMouseDown) FOnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
  if (!self) return;
  // Marks the pointer as inside even if no enter event came first.
  if (!FMouseInControl && isEnabled()) {
    FMouseInControl = true;
    update();
  }
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  if (!FDown) {
    FState = TButtonState::bsDown;
    if (FGlyphState != TGlyphState::gsNone) FGlyphState = TGlyphState::gsDown;
    update();
  }
  // Set only for an enabled left press; cleared by the release or by PopUpMenu.
  FDragging = true;
  if (FDropDownMenu) {
    FMenuTracking = true;
    // exec runs a nested event loop until the menu closes, and the button may be deleted
    // meanwhile, hence the check.
    PopUpMenu();
    if (!self) return;
    FMenuTracking = false;
  }
}

void TMBButton::PopUpMenu() {
  const QPoint at =
      FMenuPosition == TDropDownMenuPos::dmpBottom ? QPoint(0, height()) : QPoint(width(), 0);
  QPointer<TMBButton> self(this);
  FDropDownMenu->exec(mapToGlobal(at));
  if (!self) return;
  // The menu took the release: end the press here, without a click.
  FDragging = false;
  FState = FDown ? TButtonState::bsExclusive : TButtonState::bsUp;
  update();
}

void TMBButton::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = EventPoint(event);
  QPointer<TMBButton> self(this);
  if (FOnMouseMove) FOnMouseMove(this, event->buttons(), event->modifiers(), p.x(), p.y());
  if (!self || !FDragging) return;
  // Inside the button it shows pressed (or stays exclusive when latched); outside it shows its
  // resting state. It repaints only when this changes.
  TButtonState state = FDown ? TButtonState::bsExclusive : TButtonState::bsUp;
  if (Inside(p)) state = FDown ? TButtonState::bsExclusive : TButtonState::bsDown;
  if (state != FState) {
    FState = state;
    update();
  }
}

void TMBButton::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = EventPoint(event);
  QPointer<TMBButton> self(this);
  if (FOnMouseUp) FOnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
  // Only the release of the left button that started a press counts.
  if (!self || event->button() != Qt::LeftButton || !FDragging) return;
  FDragging = false;
  FState = TButtonState::bsUp;
  if (Inside(p)) {
    if (IsLatching()) {
      // Toggled before Click, so OnClick already sees the new Down.
      FDown = !FDown;
      if (FDown) FState = TButtonState::bsDown;
    }
    update();
    Click();
  } else {
    // A release outside neither toggles nor clicks, and it clears the hover state, since no leave
    // event was handled during the press.
    FMouseInControl = false;
    if (FDown) FState = TButtonState::bsExclusive;
    update();
  }
}

// Qt gives a widget the second press of a double click as this event alone: the double click
// first, then the press it also is.
void TMBButton::mouseDoubleClickEvent(QMouseEvent* event) {
  QPointer<TMBButton> self(this);
  // DblClick runs first and acts only while latched Down. The press that follows then starts a
  // normal press, because the first release already cleared FDragging.
  DblClick();
  if (self) mousePressEvent(event);
}

void TMBButton::DblClick() {
  if (FDragging) return;
  if (FDown && FOnDblClick) FOnDblClick(this);
}

void TMBButton::Click() {
  // The result goes to the enclosing window only when it is a QDialog; OnClick runs in either
  // case.
  if (FModalResult != 0) {
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(FModalResult);
  }
  if (FOnClick) FOnClick(this);
}

void TMBButton::changeEvent(QEvent* event) {
  // Enabling, the font and the palette all change how the button looks, so each of these changes
  // leads to a repaint.
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::PaletteChange) {
    update();
  }
  QWidget::changeEvent(event);
}

}  // namespace trelvix::app
