// TPhoneOverlay: the card laid over the preview area while the phone button is down: the QR code
// of the page's address with the address beside it, or a message saying why there is none.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace trelvix::app {

class TPhoneOverlay : public QWidget {
 public:
  explicit TPhoneOverlay(QWidget* parent);

  // Shows the code of `address` (the text too long for a code shows the address alone).
  void ShowAddress(const QString& address);
  // Shows `message` in place of a code.
  void ShowMessage(const QString& message);
  const QString& Address() const { return FAddress; }
  const QString& Message() const { return FMessage; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString FAddress;
  QString FMessage;
  QImage FCode;  // one pixel per module, with the quiet zone; null without a code
};

}  // namespace trelvix::app
