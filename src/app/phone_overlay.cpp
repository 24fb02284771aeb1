/*
 * Paints the phone card: a light background, the QR image enlarged by a whole number of screen
 * pixels per module at the left, and beside it a bold heading with the address under it in a
 * smaller font. ShowAddress and ShowMessage each clear the other's text and the code before asking
 * for a repaint, so the card shows either a code with its address, an address alone, or a message
 * alone.
 */
#include "app/phone_overlay.h"

#include <QPainter>
#include <QTextOption>

#include "serve/qr_code.h"

namespace trelvix::app {
namespace {

constexpr int kMargin = 6;
const QColor kCard(250, 250, 250);
const QColor kText(20, 22, 26);

}  // namespace

TPhoneOverlay::TPhoneOverlay(QWidget* parent) : QWidget(parent) {
  // paintEvent fills the whole rectangle itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("Address for the phone"));
  hide();
}

void TPhoneOverlay::ShowAddress(const QString& address) {
  FAddress = address;
  FMessage.clear();
  // When Encode gives nothing, FCode stays null and paintEvent draws only text, across the full
  // width.
  const auto code = serve::TQrCode::Encode(address.toStdString());
  FCode = code ? code->Image(1) : QImage();
  setAccessibleDescription(address);
  setToolTip(address);
  update();
}

void TPhoneOverlay::ShowMessage(const QString& message) {
  FAddress.clear();
  FMessage = message;
  FCode = QImage();
  setAccessibleDescription(message);
  setToolTip(QString());
  update();
}

void TPhoneOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kCard);
  QRect text_area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
  if (!FCode.isNull()) {
    // Whole pixels per module, as large as the height allows, so that every module is sharp.
    const int module =
        std::max(1, (height() - 2 * kMargin + 2 * serve::kQrQuietZone) / FCode.width());
    const int side = FCode.width() * module;
    // The code is centred vertically: (height - side) / 2.
    const QRect target(kMargin - serve::kQrQuietZone, (height() - side) / 2, side, side);
    p.drawImage(target, FCode);
    // The text column starts just right of the code's drawn square.
    text_area.setLeft(target.right() + 1);
  }
  QFont font = p.font();
  font.setPixelSize(10);
  font.setBold(true);
  p.setFont(font);
  p.setPen(kText);
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const QString heading =
      FMessage.isEmpty() ? QStringLiteral("Scan with the iPhone's camera, or open:") : FMessage;
  // The heading's wrapped height is measured so that the address starts 4 pixels below its last
  // line.
  QRectF used = p.boundingRect(QRectF(text_area), heading, wrap);
  p.drawText(QRectF(text_area), heading, wrap);
  // A message has no address under it.
  if (FAddress.isEmpty()) return;
  font.setBold(false);
  font.setPixelSize(9);
  p.setFont(font);
  // An address may have no spaces, so it is broken at any character.
  wrap.setWrapMode(QTextOption::WrapAnywhere);
  p.drawText(QRectF(text_area).adjusted(0, used.height() + 4, 0, 0), FAddress, wrap);
}

}  // namespace trelvix::app
