#include "ui/WindowPrints.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QTimer>
#include <cmath>

#include "grab/PrintPicture.h"
#include "platform/Canvas.h"
#include "platform/Warning.h"
#include "platform/WholeFile.h"
#include "rx/RxState.h"
#include "station/StationState.h"

namespace app {
namespace {

constexpr const char* kCaption = "Orvell Tamblin Program";

// Shown from the event loop, not inside the analysis tick, so the receiver
// goes on while the box waits.
void WarnLater(const std::string& text) {
    QTimer::singleShot(0, [text] { platform::ShowWarning(kCaption, text); });
}

}  // namespace

WindowPrints::WindowPrints(QWidget* parent, const platform::Canvas& print, const platform::Canvas& waterfall,
                           int printLeft, int printTop)
    : QObject(parent), parent_(parent), print_(print), waterfall_(waterfall), printTop_(printTop),
      clock_(print.Width()), grabber_(GrabSettings{}, WarnLater), ruler_(new QLabel(parent)) {
    now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    askSavePath = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(parent_, "Save Print", suggested, "PNG pictures (*.png)");
    };
    ruler_->setObjectName("PrintRuler");
    ruler_->move(printLeft, printTop + print.Height());
    ruler_->setFixedSize(print.Width(), kRulerHeight);
    ShowRuler(speedIndex_);
}

void WindowPrints::ShowRuler(int speedIndex) {
    speedIndex_ = speedIndex;
    ruler_->setPixmap(QPixmap::fromImage(RenderRuler(clock_, speedIndex)));
}

void WindowPrints::PrintResized() { ruler_->move(ruler_->x(), printTop_ + print_.Height()); }

void WindowPrints::AfterTick(int hellRowBefore, int speedIndex, unsigned waitingBlocks) {
    // The tick's audio ended before the blocks still waiting were recorded.
    const rx::UtcMs end = now() - static_cast<rx::UtcMs>(std::llround(waitingBlocks * rx::kBlockMs));
    lastEnd_ = end;
    clock_.AfterTick(hellRowBefore, end);
    if (rx::Rx().HellRow > hellRowBefore || speedIndex != speedIndex_) ShowRuler(speedIndex);
    if (!grabber_.Due(clock_.Newest())) return;
    grabber_.SetCallsign(station::Station().settings.Callsign);
    // One reading for the picture and its name.
    const std::optional<double> radioHz = RadioHz();
    grabber_.Save(PictureWith(speedIndex, radioHz), clock_.Newest(), rx::Rx().CursorFrequency, speedIndex, radioHz);
}

std::optional<double> WindowPrints::RadioHz() const {
    return radioAt ? radioAt(rx::Rx().CursorFrequency) : std::nullopt;
}

QImage WindowPrints::Picture(int speedIndex) const { return PictureWith(speedIndex, RadioHz()); }

QImage WindowPrints::PictureWith(int speedIndex, std::optional<double> radioHz) const {
    const PrintHeader header{station::Station().settings.Callsign, rx::Rx().CursorFrequency, speedIndex, radioHz,
                             heardLine ? heardLine() : std::string()};
    return RenderPrintPicture(header, print_, waterfall_, clock_);
}

void WindowPrints::SavePrintAs(int speedIndex) {
    const rx::UtcMs t = clock_.Newest() == rx::kNoTime ? now() : clock_.Newest();
    const QString folder = QString::fromStdString(Grab().folder.empty() ? DefaultGrabFolder() : Grab().folder);
    const std::optional<double> radioHz = RadioHz();
    const QString suggested = QDir(folder).filePath(
        QString::fromStdString(GrabFileName(t, rx::Rx().CursorFrequency, speedIndex, radioHz)));
    QDir().mkpath(folder);
    const QString path = askSavePath ? askSavePath(suggested) : QString();
    if (path.isEmpty()) return;
    // Whole or not at all, also over a file the operator chose to replace.
    std::string bytes, error;
    if (EncodePng(PictureWith(speedIndex, radioHz), bytes, error) && !platform::ReplaceWholeFile(path.toStdString(), bytes, error))
        error = "cannot write " + path.toStdString() + ": " + error;
    if (!error.empty()) platform::ShowWarning(kCaption, "Print not saved: " + error);
}

// ---------------------------------------------------------------- Options page

PrintsPage::PrintsPage(std::function<void(const GrabSettings&)> apply, QWidget* parent)
    : OptionsPage(parent), every(new QSpinBox(this)), folder(new QLineEdit(this)), afterSave(new QLineEdit(this)),
      web(new QCheckBox("Write latest.png and index.html beside each saved print", this)), apply_(std::move(apply)) {
    every->setRange(0, 1440);
    every->setSpecialValueText("off");
    every->setSuffix(" min");
    folder->setPlaceholderText(QString::fromStdString(DefaultGrabFolder()));
    afterSave->setPlaceholderText("none");
    every->setObjectName("GrabEvery");
    folder->setObjectName("GrabFolder");
    afterSave->setObjectName("GrabAfterSave");
    web->setObjectName("GrabWeb");
    auto* form = new QFormLayout(this);
    form->addRow("Save a print every", every);
    form->addRow("Folder", folder);
    form->addRow("Then start program", afterSave);
    form->addRow("Web page", web);
}

void PrintsPage::Load(const station::Conf& conf) {
    const GrabSettings g = ReadGrabSettings(conf);
    every->setValue(g.everyMinutes);
    folder->setText(QString::fromStdString(g.folder));
    afterSave->setText(QString::fromStdString(g.afterSave));
    web->setChecked(g.web);
}

GrabSettings PrintsPage::Current() const {
    return GrabSettings{every->value(), folder->text().trimmed().toStdString(), afterSave->text().trimmed().toStdString(),
                        web->isChecked()};
}

void PrintsPage::Store(station::Conf& conf) const { WriteGrabSettings(conf, Current()); }

void PrintsPage::Apply() {
    if (apply_) apply_(Current());
}

}  // namespace app
