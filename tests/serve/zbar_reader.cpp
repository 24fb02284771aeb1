/*
 * Test helpers that turn a QR code picture back into text by running the zbarimg command-line
 * tool, plus a decoder that rebuilds a picture from half-block terminal text so the same reader
 * can check it. ReadQrCode writes the image as a PNG into a temporary directory, spawns zbarimg
 * with stdout sent to a file there, waits for it and returns the file's text. HalfBlocksPicture
 * parses the glyphs into per-line cell masks and paints the lit halves white on black.
 */
#include "serve/zbar_reader.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <vector>

// The process environment, passed on to zbarimg by posix_spawnp.
extern char** environ;

namespace trelvix::test {

bool ZbarAvailable() {
  return !QStandardPaths::findExecutable("zbarimg").isEmpty();
}

std::optional<std::string> ReadQrCode(const QImage& image) {
  QTemporaryDir dir;
  const QString file = dir.filePath("code.png");
  // Both files live in `dir` and are removed with it when the function returns.
  if (!dir.isValid() || !image.save(file)) return std::nullopt;
  // posix_spawn, not QProcess: a fork of a process with threads is refused under
  // ThreadSanitizer, a spawn is not.
  const std::string out = dir.filePath("code.txt").toStdString();
  const std::string png = file.toStdString();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout goes to a fresh, truncated file that is read after the child exits; stderr is thrown
  // away.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // --raw prints only the decoded data, and -Sdisable followed by -Sqrcode.enable leaves QR codes
  // as the only symbology read.
  std::vector<std::string> args = {"zbarimg",   "--quiet",         "--raw",
                                   "-Sdisable", "-Sqrcode.enable", png};
  std::vector<char*> argv;
  // argv points into the strings of `args`, which must outlive the spawn call.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH, as ZbarAvailable's lookup does.
  const int spawned = posix_spawnp(&pid, "zbarimg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  // A failed wait, a signal or any non-zero exit gives nothing, which is how a picture without a
  // readable code ends.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

QImage HalfBlocksPicture(const std::string& text, int px) {
  // Value 2 marks a lit top half and 1 a lit bottom half, so a full block is 3 and a space is 0.
  std::vector<std::vector<int>> rows;  // per line: cells as 2-bit (top, bottom) light masks
  std::vector<int> line;
  for (size_t i = 0; i < text.size();) {
    // An escape sequence is skipped through its final 'm'; one without an 'm' makes the whole text
    // unreadable.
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
      // Each block glyph is three UTF-8 bytes: full, upper half or lower half.
      const std::string glyph = text.substr(i, 3);
      const int cell = glyph == "\u2588" ? 3 : glyph == "\u2580" ? 2 : glyph == "\u2584" ? 1 : -1;
      if (cell < 0) return {};
      line.push_back(cell);
      i += 3;
    }
  }
  // Only lines ended by '\n' are kept, and the first line fixes the width every other line must
  // match.
  if (rows.empty() || rows[0].empty()) return {};
  const int width = static_cast<int>(rows[0].size());
  // Each text line holds two module rows, so 29 cells on 15 lines at px 4 give a 116 × 120
  // picture.
  QImage image(width * px, static_cast<int>(rows.size()) * 2 * px, QImage::Format_Grayscale8);
  // Starts all dark; only lit halves are painted white, as a light-on-dark terminal shows them.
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
