// The main window's phone button: once a conversion has finished, it shows the QR code and the
// address of the page that serves the converted files to a phone on the same network, over the
// preview area, until it is clicked again. Serving goes on while the code is hidden; it stops
// after 30 minutes without a request or when the window closes.
#include "app/main_window.h"
#include "app/phone_overlay.h"
#include "app/phone_share.h"
#include "app/widgets/mb_button.h"

namespace trelvix::app {

void TfrmMain::CreatePhoneShare() {
  btnPhone = MakeButton("btnPhone", 116, 378, 27, 39, true);
  btnPhone->setEnabled(false);
  btnPhone->setAccessibleName(QStringLiteral("Send to iPhone"));
  btnPhone->setToolTip(
      QStringLiteral("Show the code that opens the converted videos on an iPhone on the same "
                     "network"));
  QWidget::setTabOrder(btnAddSub, btnPhone);
  PhoneOverlay = new TPhoneOverlay(this);
  PhoneOverlay->setObjectName(QStringLiteral("PhoneOverlay"));
  PhoneOverlay->setGeometry(25, 96, 223, 128);
  FPhoneShare = std::make_unique<TPhoneShare>(PhoneOverlay, [this](const QString& line) {
    FFLogger.Log(nullptr, media::llInfo, line.toStdString());
  });
  FPhoneShare->SetOnIdleStop([this] { btnPhone->SetDown(false); });
  btnPhone->SetOnClick([this](TMBButton*) { Guarded([this] { btnPhoneClick(); }); });
}

void TfrmMain::btnPhoneClick() {
  if (btnPhone->Down())
    FPhoneShare->ShowCode();
  else
    FPhoneShare->HideCode();
}

void TfrmMain::PhoneFileConverted(const std::string& file) {
  FPhoneShare->AddConverted(file);
  btnPhone->setEnabled(true);
}

void TfrmMain::StopPhoneShare() {
  FPhoneShare->Stop();
}

}  // namespace trelvix::app
