/*
 * Builds the options window as three tabs of controls over one subtitle option model and keeps the
 * two in step. The constructor creates the controls, copies the model's settings and timetable
 * into them and only then connects the change handlers. Each handler writes one edited value back
 * to the model. Handlers return early while FUpdating is set, so filling controls from the model
 * never writes back into it. The window also passes the main window's add actions to the model at
 * startup and builds the encoder's input and output options from its profile.
 */
#include "app/option_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/main_window.h"
#include "app/widgets/mb_button.h"
#include "subtitles/subtitle_constants.h"

namespace trelvix::app {
namespace {

constexpr char kFolderDialogTitle[] = "Wybierz Domyślny Katalog z Napisami";
constexpr char kIQExplanation[] =
    "Inteligentne napisy pokazują każdy napis tak długo, jak trzeba, by go przeczytać: czas "
    "zależy od długości tekstu i od tego, jak szybko czytasz. Napisy, które przyszłyby za "
    "wcześnie, czekają w kolejce, aż poprzedni zniknie.";

// Red is the lowest byte: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
QColor ToQColor(runtime::TColor c) {  // blue-green-red order
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The colour sample: an ellipse filled with the text colour, its pen as wide as the outline.
class TColorSample : public QWidget {
 public:
  using QWidget::QWidget;
  void Set(const QColor& fill, int pen) {
    FFill = fill;
    FPen = pen;
    update();
  }

 protected:
  // The inset is half the pen plus one, so the whole stroke stays inside the widget. With the
  // default pen of 4 the inset is 3, and a 40 by 40 sample draws its ellipse in a 34 by 34
  // rectangle.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, FPen));
    p.setBrush(FFill);
    const int inset = FPen / 2 + 1;
    p.drawEllipse(rect().adjusted(inset, inset, -inset, -inset));
  }

 private:
  QColor FFill = Qt::white;
  int FPen = 4;
};

// Makes an unparented spin box; adding it to a layout gives it its parent. The bounds come from
// the settings constants, so the controls cannot hold a value outside the model's range.
QDoubleSpinBox* Spin(double lo, double hi, int decimals = 0) {
  auto* s = new QDoubleSpinBox;
  s->setRange(lo, hi);
  s->setDecimals(decimals);
  return s;
}

QString Utf8(const char* s) {
  return QString::fromUtf8(s);
}

}  // namespace

// The order matters: the tab builders create every control that ModelToControls, TimetableToEditor
// and ConnectControls use.
TfrmOption::TfrmOption(std::function<bool()> hi_down, QWidget* parent)
    : QWidget(parent, Qt::Window), FHiDown(std::move(hi_down)) {
  setObjectName(QStringLiteral("frmOption"));
  setWindowTitle(QLatin1String(kOptionsCaption));
  auto* layout = new QVBoxLayout(this);
  Tabs = new QTabWidget(this);
  layout->addWidget(Tabs);
  Tabs->addTab(MakeSubtitlesTab(), QStringLiteral("Napisy"));
  Tabs->addTab(MakeIQTextTab(), QStringLiteral("IQText"));
  Tabs->addTab(MakeEditorTab(), QStringLiteral("Editor"));
  ModelToControls();
  TimetableToEditor();
  ConnectControls();
}

TfrmOption::~TfrmOption() = default;

// Builds the font group, the live example panel and the extra subtitle options.
QWidget* TfrmOption::MakeSubtitlesTab() {
  auto* tab = new QWidget;
  auto* v = new QVBoxLayout(tab);

  auto* font_group = new QGroupBox(QStringLiteral("Czcionka"));
  auto* fg = new QGridLayout(font_group);
  EFontName = new QLineEdit;
  EFontSize = Spin(subtitles::TSubtitleSettings::kEFontSizeMin,
                   subtitles::TSubtitleSettings::kEFontSizeMax);
  EObwodka =
      Spin(subtitles::TSubtitleSettings::kEObwodkaMin, subtitles::TSubtitleSettings::kEObwodkaMax);
  auto* sample = new TColorSample;
  sample->setFixedSize(40, 40);
  // UpdateFontPreview casts WzorKolor back to TColorSample, which holds only because the sample is
  // assigned here.
  WzorKolor = sample;
  fg->addWidget(new QLabel(QStringLiteral("Nazwa czcionki:")), 0, 0);
  fg->addWidget(EFontName, 0, 1);
  fg->addWidget(new QPushButton(Utf8("Zmień")), 0, 2);  // not connected to any action
  fg->addWidget(new QLabel(QStringLiteral("Rozmiar czcionki:")), 1, 0);
  fg->addWidget(EFontSize, 1, 1);
  fg->addWidget(WzorKolor, 1, 2);
  fg->addWidget(new QPushButton(Utf8("Zmień kolor")), 1, 3);  // not connected to any action
  fg->addWidget(new QLabel(Utf8("Szerokość obwódki dookoła napisu:")), 2, 0);
  fg->addWidget(EObwodka, 2, 1);
  auto* example = new QGroupBox(Utf8("Przykład Czcionki"));
  auto* eg = new QVBoxLayout(example);
  PanelWzor = new QLabel(QStringLiteral("- Quendal is The Best"));
  PanelWzor->setAlignment(Qt::AlignCenter);
  PanelWzor->setAutoFillBackground(true);
  PanelWzor->setMinimumHeight(48);
  eg->addWidget(PanelWzor);
  fg->addWidget(example, 3, 0, 1, 4);
  v->addWidget(font_group);

  auto* more = new QGroupBox(Utf8("Dodatkowe Opcje"));
  auto* mg = new QGridLayout(more);
  CSubFontAutoHeight = new QCheckBox(Utf8("Automatyczna wielkość czcionki"));
  FontVol =
      Spin(subtitles::TSubtitleSettings::kFontVolMin, subtitles::TSubtitleSettings::kFontVolMax);
  NapisyCzas = Spin(subtitles::TSubtitleSettings::kNapisyCzasMin,
                    subtitles::TSubtitleSettings::kNapisyCzasMax, 1);
  NapisBottom = Spin(subtitles::TSubtitleSettings::kNapisBottomMin,
                     subtitles::TSubtitleSettings::kNapisBottomMax, 1);
  FWidth = Spin(subtitles::TSubtitleSettings::kFWidthMin, subtitles::TSubtitleSettings::kFWidthMax);
  mg->addWidget(CSubFontAutoHeight, 0, 0);
  mg->addWidget(FontVol, 0, 1);
  mg->addWidget(new QLabel(Utf8("% wysokość okna")), 0, 2);
  mg->addWidget(new QLabel(Utf8("Czas wyświetlania napisów na ekranie (w sekundach): ")), 1, 0);
  mg->addWidget(NapisyCzas, 1, 1);
  mg->addWidget(new QLabel(Utf8("Odległość napisów od dolnej krawędzi (w procentach)")), 2, 0);
  mg->addWidget(NapisBottom, 2, 1);
  mg->addWidget(new QLabel(Utf8("Maksymalna szerokość napisów na ekranie")), 3, 0);
  mg->addWidget(FWidth, 3, 1);
  auto* types = new QGroupBox(Utf8("Typ Napisów"));
  auto* tg = new QGridLayout(types);
  GSubFontType = new QButtonGroup(types);
  // The button id is the subtitle type index, so ModelToControls can check the button by FontType
  // and idToggled passes the index to SetFontType. Index 3 lands in row 1, column 1.
  for (int i = 0; i < 4; ++i) {
    auto* r = new QRadioButton(Utf8(subtitles::kSubtitleTypeNames[i]));
    GSubFontType->addButton(r, i);
    tg->addWidget(r, i / 2, i % 2);  // two columns
  }
  mg->addWidget(types, 4, 0, 1, 3);
  v->addWidget(more);
  return tab;
}

QWidget* TfrmOption::MakeIQTextTab() {
  auto* tab = new QWidget;
  auto* v = new QVBoxLayout(tab);
  auto* text = new QLabel(Utf8(kIQExplanation));
  text->setWordWrap(true);
  v->addWidget(text);
  CIQText = new QCheckBox(Utf8("Inteligentne Napisy (chcę zdążyć przeczytać wszystkie) !!!"));
  QFont bold = CIQText->font();
  bold.setBold(true);
  CIQText->setFont(bold);
  CIQText->setStyleSheet(QStringLiteral("color: red"));
  v->addWidget(CIQText);

  auto* speed = new QGroupBox(QStringLiteral("Jak szybko czytasz?"));
  auto* sg = new QGridLayout(speed);
  // Single step, page step and tick interval are all the same step, so the keys and the ticks move
  // in equal stops between the fast and slow ends.
  IQTime = new QSlider(Qt::Horizontal);
  IQTime->setRange(subtitles::TSubtitleSettings::kIQTimeMin,
                   subtitles::TSubtitleSettings::kIQTimeMax);
  IQTime->setSingleStep(subtitles::TSubtitleSettings::kIQTimeStep);
  IQTime->setPageStep(subtitles::TSubtitleSettings::kIQTimeStep);
  IQTime->setTickInterval(subtitles::TSubtitleSettings::kIQTimeStep);
  IQTime->setTickPosition(QSlider::TicksBelow);
  sg->addWidget(IQTime, 0, 0, 1, 3);
  sg->addWidget(new QLabel(QStringLiteral("Szybko")), 1, 0, Qt::AlignLeft);
  sg->addWidget(new QLabel(QStringLiteral("Normalnie")), 1, 1, Qt::AlignHCenter);
  sg->addWidget(new QLabel(QStringLiteral("Wolno")), 1, 2, Qt::AlignRight);
  v->addWidget(speed);

  auto* more = new QGroupBox(Utf8("Dodatkowe opcje IQ Napisów"));
  auto* mg = new QVBoxLayout(more);
  CIQDziel = new QCheckBox(Utf8("Dziel linie, które się nie mieszczą"));
  CIQZmniejsz = new QCheckBox(Utf8("Zmniejszaj czcionkę, gdy linia się nie mieści"));
  CIQLoadTXT = new QCheckBox(Utf8("Wczytuj napisy automatycznie"));
  CIQAllTXTToMenu = new QCheckBox(Utf8("Dodaj wszystkie napisy z katalogu do menu"));
  DirectoryTXT = new QLineEdit;
  auto* browse = new QPushButton(QStringLiteral("..."));
  // Cancelling the dialog gives an empty string and keeps the current folder. A chosen folder goes
  // to the model through DirectoryTXT's textChanged handler.
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString dir =
        QFileDialog::getExistingDirectory(this, Utf8(kFolderDialogTitle), DirectoryTXT->text());
    if (!dir.isEmpty()) DirectoryTXT->setText(dir);
  });
  auto* dir_row = new QHBoxLayout;
  dir_row->addWidget(new QLabel(Utf8("Domyślny katalog z napisami:")));
  dir_row->addWidget(DirectoryTXT);
  dir_row->addWidget(browse);
  mg->addWidget(CIQDziel);
  mg->addWidget(CIQZmniejsz);
  mg->addWidget(CIQLoadTXT);
  mg->addLayout(dir_row);
  mg->addWidget(CIQAllTXTToMenu);
  v->addWidget(more);
  v->addStretch();
  return tab;
}

// The table shows the model's timetable. The buttons edit the model first and then rebuild the
// whole table from it.
QWidget* TfrmOption::MakeEditorTab() {
  auto* tab = new QWidget;
  auto* v = new QVBoxLayout(tab);
  TimeTXTEditorView = new QTableWidget(0, 2);
  TimeTXTEditorView->setHorizontalHeaderLabels(
      {QLatin1String(subtitles::kColumnTime), QLatin1String(subtitles::kColumnText)});
  TimeTXTEditorView->horizontalHeader()->setStretchLastSection(true);
  v->addWidget(TimeTXTEditorView);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton(QStringLiteral("Dodaj"));
  auto* remove = new QPushButton(Utf8("Usuń"));
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  v->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, [this] {
    // With no selected row the new entry is appended; otherwise it goes below the selection. With
    // row 2 selected it is inserted at 3.
    const int at = TimeTXTEditorView->currentRow() < 0 ? FModel.TimeTXTEditor().Count()
                                                       : TimeTXTEditorView->currentRow() + 1;
    // A new entry has the key "0" and empty text; the rebuild then selects its time cell.
    FModel.TimeTXTEditor().Insert(at, QStringLiteral("0"), QString());
    TimetableToEditor();
    TimeTXTEditorView->setCurrentCell(at, 0);
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    const int row = TimeTXTEditorView->currentRow();
    // Returns when no row is selected and when the selection lies past the model's rows.
    if (row < 0 || row >= FModel.TimeTXTEditor().Count()) return;
    FModel.TimeTXTEditor().Delete(row);
    TimetableToEditor();
  });
  Napisy = new QPlainTextEdit;  // the raw line list, hidden
  Napisy->hide();
  v->addWidget(Napisy);
  return tab;
}

void TfrmOption::ConnectControls() {
  using Spin = QDoubleSpinBox;
  // Binds a spin box to one model setter through a member function pointer. Every change also
  // refreshes the preview, since size and outline change how the sample looks.
  const auto spin = [this](Spin* s, void (subtitles::TOptionModel::*set)(double)) {
    connect(s, &Spin::valueChanged, this, [this, set](double v) {
      if (FUpdating) return;
      (FModel.*set)(v);
      UpdateFontPreview();
    });
  };
  spin(EFontSize, &subtitles::TOptionModel::SetEFontSize);
  spin(EObwodka, &subtitles::TOptionModel::SetEObwodka);
  spin(FontVol, &subtitles::TOptionModel::SetFontVol);
  spin(NapisyCzas, &subtitles::TOptionModel::SetNapisyCzas);
  spin(NapisBottom, &subtitles::TOptionModel::SetNapisBottom);
  spin(FWidth, &subtitles::TOptionModel::SetFWidth);
  // Check boxes only write to the model; none of them changes the font preview.
  const auto check = [this](QCheckBox* c, void (subtitles::TOptionModel::*set)(bool)) {
    connect(c, &QCheckBox::toggled, this, [this, set](bool v) {
      if (!FUpdating) (FModel.*set)(v);
    });
  };
  check(CSubFontAutoHeight, &subtitles::TOptionModel::SetFontAutoHeight);
  check(CIQText, &subtitles::TOptionModel::SetIQNapisow);
  check(CIQDziel, &subtitles::TOptionModel::SetIQDziel);
  check(CIQZmniejsz, &subtitles::TOptionModel::SetIQZmniejsz);
  check(CIQLoadTXT, &subtitles::TOptionModel::SetCLoadTXT);
  check(CIQAllTXTToMenu, &subtitles::TOptionModel::SetAllTXTToMenu);
  connect(EFontName, &QLineEdit::textChanged, this, [this](const QString& v) {
    if (FUpdating) return;
    FModel.SetEFontName(v);
  });
  connect(DirectoryTXT, &QLineEdit::textChanged, this, [this](const QString& v) {
    if (!FUpdating) FModel.SetDirectoryTXT(v);
  });
  connect(IQTime, &QSlider::valueChanged, this, [this](int v) {
    if (!FUpdating) FModel.SetIQTime(v);
  });
  // idToggled fires for the button switched off as well as the one switched on; only the one
  // switched on is stored.
  connect(GSubFontType, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on && !FUpdating) FModel.SetFontType(id);
  });
  // Column 0 holds the time key and column 1 the text. Rows the model does not have are ignored.
  connect(TimeTXTEditorView, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (FUpdating || item->row() >= FModel.TimeTXTEditor().Count()) return;
    if (item->column() == 0)
      FModel.TimeTXTEditor().SetKey(item->row(), item->text());
    else
      FModel.TimeTXTEditor().SetText(item->row(), item->text());
  });
}

// FUpdating stays set while every control is filled, so none of the setValue, setText or
// setChecked calls write back into the model. The preview is refreshed once at the end, after the
// flag is cleared.
void TfrmOption::ModelToControls() {
  FUpdating = true;
  const subtitles::TSubtitleSettings& s = FModel.Settings();
  EFontName->setText(s.EFontName);
  EFontSize->setValue(s.EFontSize);
  EObwodka->setValue(s.EObwodka);
  FontVol->setValue(s.FontVol);
  NapisyCzas->setValue(s.NapisyCzas);
  NapisBottom->setValue(s.NapisBottom);
  FWidth->setValue(s.FWidth);
  CSubFontAutoHeight->setChecked(s.FontAutoHeight);
  CIQText->setChecked(s.IQNapisow);
  CIQDziel->setChecked(s.IQDziel);
  CIQZmniejsz->setChecked(s.IQZmniejsz);
  CIQLoadTXT->setChecked(s.CLoadTXT);
  CIQAllTXTToMenu->setChecked(s.AllTXTToMenu);
  DirectoryTXT->setText(s.DirectoryTXT);
  IQTime->setValue(s.IQTime);
  // A FontType with no matching button, outside 0 to 3, leaves every type unchecked.
  if (QAbstractButton* b = GSubFontType->button(s.FontType)) b->setChecked(true);
  FUpdating = false;
  UpdateFontPreview();
}

// Builds the example panel's font from the model's preview font. Style is a bit set: 1 bold, 2
// italic, 4 underline, 8 strike-out, so a style of 5 shows bold and underlined text. The size is
// raised to at least 1 point because QFont needs a positive size.
void TfrmOption::UpdateFontPreview() {
  const subtitles::TSubtitleSettings& s = FModel.Settings();
  const runtime::TFont& f = s.PanelWzorFont;
  QFont font(QString::fromStdString(f.Name()));
  font.setPointSize(std::max(1, f.Size()));
  font.setBold(f.Style() & 1);
  font.setItalic(f.Style() & 2);
  font.setUnderline(f.Style() & 4);
  font.setStrikeOut(f.Style() & 8);
  PanelWzor->setFont(font);
  QPalette pal = PanelWzor->palette();
  pal.setColor(QPalette::Window, QColor(0, 0, 0x80));  // navy
  pal.setColor(QPalette::WindowText, ToQColor(s.FontColor));
  PanelWzor->setPalette(pal);
  // The sample's pen width comes from EObwodkaTag, not from the EObwodka spin value.
  static_cast<TColorSample*>(WzorKolor)->Set(ToQColor(s.FontColor), s.EObwodkaTag);
}

// Sets the row count to the model's count, which drops surplus rows, and replaces every cell with
// a new item owned by the table. FUpdating keeps these setItem calls from reaching the itemChanged
// handler.
void TfrmOption::TimetableToEditor() {
  FUpdating = true;
  const subtitles::TSubtitleTimetable& t = FModel.TimeTXTEditor();
  TimeTXTEditorView->setRowCount(t.Count());
  for (int i = 0; i < t.Count(); ++i) {
    TimeTXTEditorView->setItem(i, 0, new QTableWidgetItem(t.Row(i).Key));
    TimeTXTEditorView->setItem(i, 1, new QTableWidgetItem(t.Row(i).Text));
  }
  FUpdating = false;
}

// The startup actions reach the main window's add buttons and loaders by reference. The model's
// startup may change the settings, so the controls are filled again afterwards.
void TfrmOption::FormCreate(runtime::TSettingsStore& store, const QString& program_path,
                            const QStringList& args, TfrmMain& main) {
  subtitles::TStartupActions actions;
  actions.AddEnabled = [&main] { return main.btnAdd->isEnabled(); };
  actions.AddFile = [&main](const QString& file) { main.AddFile(file); };
  actions.AddSubEnabled = [&main] { return main.btnAddSub->isEnabled(); };
  actions.AddSubtitle = [&main](const QString& file) { main.LoadSubtitles(file); };
  actions.ReportError = [](const QString& error) {
    QMessageBox::critical(nullptr, QLatin1String(kApplicationTitle), error);
  };
  FModel.FormCreate(store, program_path, args, actions);
  ModelToControls();
}

void TfrmOption::BuildOutputOptions(encoder::TOutputOptions& out) {
  // The quality is Hi when no callback was given or when it returns true; Lo needs a callback that
  // returns false. The deinterlace choice is read again from the user settings on each call.
  FProfile.SetQuality(!FHiDown || FHiDown() ? profile::TQuality::Hi : profile::TQuality::Lo);
  FProfile.SetDeinterlace(profile::ReadDeinterlaceSetting(runtime::UserSettings()));
  FProfile.BuildOutputOptions(out);
}

void TfrmOption::BuildInputOptions(encoder::TInputOptions& in) {
  FProfile.BuildInputOptions(in);
}

// After loading, the editor table is rebuilt, so it shows the timetable the model now holds.
subtitles::TLoadTXTResult TfrmOption::LoadTXT(const QString& file_name) {
  const subtitles::TLoadTXTResult r = FModel.LoadTXT(file_name);
  TimetableToEditor();
  return r;
}

void TfrmOption::LoadTimetable(subtitles::TSubtitleTimetable timetable,
                               const subtitles::TLoadTXTResult& loaded) {
  // The timetable is moved into the model, and the table is then rebuilt from it.
  FModel.LoadTimetable(std::move(timetable), loaded);
  TimetableToEditor();
}

}  // namespace trelvix::app
