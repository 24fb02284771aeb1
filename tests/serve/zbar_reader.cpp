#include "serve/zbar_reader.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace trelvix::test {

bool ZbarAvailable() {
  return !QStandardPaths::findExecutable("zbarimg").isEmpty();
}

std::optional<std::string> ReadQrCode(const QImage& image) {
  QTemporaryDir dir;
  const QString file = dir.filePath("code.png");
  if (!dir.isValid() || !image.save(file)) return std::nullopt;
  QProcess zbar;
  zbar.start("zbarimg", {"--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", file});
  if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0) return std::nullopt;
  std::string text = zbar.readAllStandardOutput().toStdString();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace trelvix::test
