// The subtitle timetable: rows of start time (milliseconds as decimal text), end time where the
// file gives one, and text (lines joined by "|"), kept in insertion order (the burn-in shows them
// in time order whatever their order here). It is the model of the
// options window's editor (columns "Czas" and "Tekst"), so rows can be edited, added and deleted.
// Main thread; a conversion works on its own copy (see TSubtitleHook).
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace trelvix::subtitles {

// A subtitle's text holds at most this many characters, in every layout: the loader keeps no more
// of any row, and the burn-in queue takes no more of a row edited by hand.
inline constexpr int kMaxSubtitleText = 255;

// The text cut to at most kMaxSubtitleText characters, at the end of a whole character as the
// reader sees it: an emoji or a letter with its accents is kept whole or left out whole.
QString BoundedSubtitleText(const QString& text);

// An end time that the file does not give.
inline constexpr int64_t kNoEnd = -1;

struct TTimetableRow {
  QString Key;             // start time in milliseconds, decimal text
  QString Text;            // the subtitle, lines separated by "|"
  int64_t EndMs = kNoEnd;  // end time in milliseconds; kNoEnd when the file gives none
};

class TSubtitleTimetable {
 public:
  // Data rows, index 0 first. The editor shows a title row in front of them, so the editor's row
  // count is Count() + 1 and its row i is data row i - 1.
  int Count() const { return int(rows_.size()); }
  int RowCount() const { return Count() + 1; }
  const TTimetableRow& Row(int index) const { return rows_.at(size_t(index)); }
  const std::vector<TTimetableRow>& Rows() const { return rows_; }

  void Clear() { rows_.clear(); }
  void Append(const QString& key, const QString& text) { rows_.push_back({key, text}); }
  void Append(int64_t key_ms, const QString& text) { Append(QString::number(key_ms), text); }
  void Append(int64_t key_ms, int64_t end_ms, const QString& text) {
    rows_.push_back({QString::number(key_ms), text, end_ms});
  }
  void Insert(int index, const QString& key, const QString& text);
  void Delete(int index);
  void SetKey(int index, const QString& key) { rows_.at(size_t(index)).Key = key; }
  void SetText(int index, const QString& text) { rows_.at(size_t(index)).Text = text; }
  void SetEnd(int index, int64_t end_ms) { rows_.at(size_t(index)).EndMs = end_ms; }

  // The text of the first row with this key; empty text when there is none.
  QString Value(const QString& key) const;
  // The key of a data row in milliseconds; nothing when it is not a whole decimal number.
  std::optional<int64_t> KeyMs(int index) const;
  static std::optional<int64_t> ParseKey(const QString& key);

 private:
  std::vector<TTimetableRow> rows_;
};

}  // namespace trelvix::subtitles
