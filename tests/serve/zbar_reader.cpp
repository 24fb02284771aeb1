#include "serve/zbar_reader.h"

#include <QColor>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <vector>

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

QImage HalfBlocksPicture(const std::string& text, int px) {
  std::vector<std::vector<int>> rows;  // per line: cells as 2-bit (top, bottom) light masks
  std::vector<int> line;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b') {
      const size_t end = text.find('m', i);
      if (end == std::string::npos) return {};
      i = end + 1;
    } else if (text[i] == '\n') {
      rows.push_back(line);
      line.clear();
      ++i;
    } else if (text[i] == ' ') {
      line.push_back(0);
      ++i;
    } else {
      const std::string glyph = text.substr(i, 3);
      const int cell = glyph == "\u2588" ? 3 : glyph == "\u2580" ? 2 : glyph == "\u2584" ? 1 : -1;
      if (cell < 0) return {};
      line.push_back(cell);
      i += 3;
    }
  }
  if (rows.empty() || rows[0].empty()) return {};
  const int width = static_cast<int>(rows[0].size());
  QImage image(width * px, static_cast<int>(rows.size()) * 2 * px, QImage::Format_Grayscale8);
  image.fill(0);
  for (size_t y = 0; y < rows.size(); ++y) {
    if (static_cast<int>(rows[y].size()) != width) return {};
    for (int x = 0; x < width; ++x)
      for (int half = 0; half < 2; ++half) {
        if (!(rows[y][x] & (half == 0 ? 2 : 1))) continue;
        for (int py = 0; py < px; ++py)
          for (int qx = 0; qx < px; ++qx)
            image.setPixel(x * px + qx, (static_cast<int>(y) * 2 + half) * px + py,
                           QColor(Qt::white).rgb());
      }
  }
  return image;
}

}  // namespace trelvix::test
