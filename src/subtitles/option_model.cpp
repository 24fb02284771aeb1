/*
 * Holds the options window's subtitle settings and subtitle timetable without its widgets. Each
 * setter clamps its value to the TSubtitleSettings range and updates the derived fields, the tags
 * and the preview font, that the window's change handlers keep. LoadSettings reads each stored
 * value through small typed readers and feeds it through those same setters, then rebuilds the
 * font. FormCreate runs LoadSettings, RecordProgram and HandleCommandLine in that order. LoadTXT
 * and LoadTimetable record the format kind of each load that is not rejected.
 */
#include "subtitles/option_model.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "subtitles/subtitle_constants.h"

namespace trelvix::subtitles {
namespace {

using runtime::TSettingsKey;
using TS = TSubtitleSettings;

double Clamp(double v, double lo, double hi) {
  return std::clamp(v, lo, hi);
}
// Trunc for values shown with a decimal part: 4.3 s is 4300 ms, not 4299.
int TruncMs(double seconds) {
  // 4.3 * 1000 can come out as 4299.999…, which truncates to 4299; adding 1e-7 first gives 4300.
  return int(std::trunc(seconds * 1000 + 1e-7));
}

std::optional<double> ReadReal(const TSettingsKey& key, const char* name) {
  const auto v = key.ReadDouble(name);
  // NaN and infinities count as unreadable, so the setting keeps its default instead of reaching
  // the clamp.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}
std::optional<bool> ReadBool(const TSettingsKey& key, const char* name) {
  const auto v = key.ReadInteger(name);
  if (!v) return std::nullopt;
  // Any nonzero stored integer reads as true.
  return *v != 0;
}
// A missing text reads as empty text; one of another type cannot be read.
std::optional<QString> ReadText(const TSettingsKey& key, const char* name) {
  const auto type = key.ValueType(name);
  // No type means no value under that name.
  if (!type) return QString();
  const auto v = key.ReadString(name);
  if (!v) return std::nullopt;
  return QString::fromStdString(*v);
}
// A missing style reads as none; one longer than a byte or of another type cannot be read.
std::optional<runtime::TFontStyles> ReadStyle(const TSettingsKey& key, const char* name) {
  const auto type = key.ValueType(name);
  if (!type) return runtime::TFontStyles(0);
  const auto v = key.ReadBinary(name);
  if (!v || v->size() > 1) return std::nullopt;
  // An empty binary value means no styles; a single byte is the style set, which SetFontStyle then
  // masks to its low four bits.
  return v->empty() ? runtime::TFontStyles(0) : runtime::TFontStyles((*v)[0]);
}

}  // namespace

runtime::TFont DefaultSubtitleFont() {
  runtime::TFont f;
  f.SetName("Arial");
  f.SetHeight(-27);
  f.SetColor(runtime::clWhite);
  f.SetStyle(0);
  f.SetCharset(kEastEuropeCharset);
  return f;
}

void TOptionModel::SetFWidth(double v) {
  s_.FWidth = Clamp(v, TS::kFWidthMin, TS::kFWidthMax);
}

void TOptionModel::SetIQTime(int v) {
  s_.IQTime = std::clamp(v, TS::kIQTimeMin, TS::kIQTimeMax);
}

void TOptionModel::SetEFontSize(double v) {
  const double old = s_.EFontSize;
  s_.EFontSize = Clamp(v, TS::kEFontSizeMin, TS::kEFontSizeMax);
  // The preview font is resized only when the clamped size changes; 12.7 gives 12 points.
  if (s_.EFontSize != old) s_.PanelWzorFont.SetSize(int(std::trunc(s_.EFontSize)));
}

void TOptionModel::SetEObwodka(double v) {
  s_.EObwodka = Clamp(v, TS::kEObwodkaMin, TS::kEObwodkaMax);
  // The tag holds the whole part: 2.9 gives 2.
  s_.EObwodkaTag = int(std::trunc(s_.EObwodka));
}

void TOptionModel::SetFontVol(double v) {
  s_.FontVol = Clamp(v, TS::kFontVolMin, TS::kFontVolMax);
}

void TOptionModel::SetNapisyCzas(double v) {
  s_.NapisyCzas = Clamp(v, TS::kNapisyCzasMin, TS::kNapisyCzasMax);
  // 4.3 s gives a tag of 4300 ms.
  s_.NapisyCzasTag = TruncMs(s_.NapisyCzas);
}

void TOptionModel::SetNapisBottom(double v) {
  s_.NapisBottom = Clamp(v, TS::kNapisBottomMin, TS::kNapisBottomMax);
}

void TOptionModel::SetFontType(int v) {
  s_.FontType = std::clamp(v, TS::kFontTypeMin, TS::kFontTypeMax);
}

void TOptionModel::BuildSubtitleFont() {
  runtime::TFont& f = s_.PanelWzorFont;
  f.SetCharset(s_.FontCharset);
  f.SetColor(s_.FontColor);
  // The font is built from whatever values the settings hold now, so it must run after the font
  // setters.
  f.SetName(s_.EFontName.toStdString());
  f.SetSize(int(std::trunc(s_.EFontSize)));
  f.SetStyle(s_.FontStyle);
}

void TOptionModel::LoadSettings(runtime::TSettingsStore& store) {
  // With no key every setting keeps its default.
  if (!store.KeyExists(kSettingsKey)) return;
  const auto opened = store.OpenKey(kSettingsKey, false);
  if (!opened) return;
  const TSettingsKey& key = *opened;

  // Each value goes into its control on its own: one that is missing or cannot be read (left by
  // an older version, or edited by hand) keeps its default, and the values after it are still
  // read.
  const auto real = [&](const char* name, void (TOptionModel::*set)(double)) {
    const auto v = ReadReal(key, name);
    if (v) (this->*set)(*v);
  };
  // The integer setters take int, TColor or a lambda, so this reader takes any callable instead of
  // a member pointer.
  const auto integer = [&](const char* name, auto set) {
    const auto v = key.ReadInteger(name);
    if (v) set(*v);
  };
  const auto boolean = [&](const char* name, void (TOptionModel::*set)(bool)) {
    const auto v = ReadBool(key, name);
    if (v) (this->*set)(*v);
  };
  const auto text = [&](const char* name, void (TOptionModel::*set)(const QString&)) {
    const auto v = ReadText(key, name);
    if (v) (this->*set)(*v);
  };

  real(kValFWidth, &TOptionModel::SetFWidth);
  integer(kValIQTime, [this](int32_t v) { SetIQTime(v); });
  boolean(kValIQDziel, &TOptionModel::SetIQDziel);
  boolean(kValIQZmniejsz, &TOptionModel::SetIQZmniejsz);
  text(kValEFontName, &TOptionModel::SetEFontName);
  real(kValEFontSize, &TOptionModel::SetEFontSize);
  integer(kValFontColor, [this](int32_t v) { SetFontColor(runtime::TColor(v)); });
  // The style is stored as binary, not as an integer, so it has its own reader.
  if (const auto style = ReadStyle(key, kValFontStyle)) SetFontStyle(*style);
  integer(kValFontCharset, [this](int32_t v) { SetFontCharset(v); });
  // This runs after name, size, colour, style and charset have been read, which are the values the
  // font is built from.
  BuildSubtitleFont();
  real(kValEObwodka, &TOptionModel::SetEObwodka);
  boolean(kValIQNapisow, &TOptionModel::SetIQNapisow);
  boolean(kValFontAutoHeight, &TOptionModel::SetFontAutoHeight);
  real(kValFontVol, &TOptionModel::SetFontVol);
  real(kValNapisyCzas, &TOptionModel::SetNapisyCzas);
  real(kValNapisBottom, &TOptionModel::SetNapisBottom);
  integer(kValFontType, [this](int32_t v) { SetFontType(v); });
  boolean(kValCLoadTXT, &TOptionModel::SetCLoadTXT);
  text(kValDirectoryTXT, &TOptionModel::SetDirectoryTXT);
  boolean(kValAllTXTToMenu, &TOptionModel::SetAllTXTToMenu);
}

bool TOptionModel::RecordProgram(runtime::TSettingsStore& store, const QString& program_path,
                                 QString* error) {
  auto key = store.OpenKey(kProgramKey, true);
  // The && chain stops at the first failed write, so later values are not written; a key that
  // cannot be opened fails at once.
  const bool ok = key && key->WriteString(kValName, kProgramName) &&
                  key->WriteString(kValShortName, kProgramShortName) &&
                  key->WriteString(kValPath, program_path.toStdString()) &&
                  key->WriteString(kValVersion, kProgramVersion);
  // error is set only on failure, and only when the caller passed one.
  if (!ok && error) *error = QString::fromStdString(store.LastError());
  return ok;
}

void TOptionModel::HandleCommandLine(const QStringList& args, const TStartupActions& actions) {
  try {
    if (!args.isEmpty()) {
      const QFileInfo first(args[0]);
      // Each action is called only if it is set; a missing callback skips its step.
      if (first.exists() && first.isFile() && actions.AddEnabled && actions.AddEnabled() &&
          actions.AddFile)
        actions.AddFile(args[0]);
    }
    // The second argument is tried whether or not the first was added.
    if (args.size() >= 2 && IsSubtitleFileName(args[1]) && actions.AddSubEnabled &&
        actions.AddSubEnabled() && actions.AddSubtitle)
      actions.AddSubtitle(args[1]);
  } catch (const std::exception&) {
    // Start-up goes on without the file.
  }
}

void TOptionModel::FormCreate(runtime::TSettingsStore& store, const QString& program_path,
                              const QStringList& args, const TStartupActions& actions) {
  LoadSettings(store);
  QString error;
  // When the program cannot be recorded, the command line is not handled.
  if (!RecordProgram(store, program_path, &error)) {
    if (actions.ReportError) actions.ReportError(error);
    return;
  }
  HandleCommandLine(args, actions);
}

TLoadTXTResult TOptionModel::LoadTXT(const QString& file_name) {
  const TLoadTXTResult r = LoadTXTFile(file_name, frame_rate_, timetable_);
  // A rejected load leaves the previous format kind.
  if (!r.Rejected) kind_ = r.Kind;
  return r;
}

void TOptionModel::LoadTimetable(TSubtitleTimetable timetable, const TLoadTXTResult& loaded) {
  if (loaded.Rejected) return;
  // A rejected load keeps both the old timetable and the old kind.
  timetable_ = std::move(timetable);
  kind_ = loaded.Kind;
}

}  // namespace trelvix::subtitles
