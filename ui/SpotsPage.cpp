#include "ui/SpotsPage.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace app {

SpotsPage::SpotsPage(std::function<void(const station::SpotsSection&)> apply, QWidget* parent)
    : OptionsPage(parent), apply_(std::move(apply)) {
    setObjectName("SpotsPage");
    PskReporter = new QCheckBox("Spot the callsigns heard to PSK Reporter", this);
    PskReporter->setObjectName("SpotPskReporter");
    Locator = new QLineEdit(this);
    Locator->setObjectName("SpotLocator");
    Locator->setPlaceholderText("FN42hn");
    Locator->setMaxLength(6);
    Antenna = new QLineEdit(this);
    Antenna->setObjectName("SpotAntenna");
    Server = new QLineEdit(this);
    Server->setObjectName("SpotServer");
    Server->setPlaceholderText(station::kDefaultSpotServer);
    MinConfidence = new QDoubleSpinBox(this);
    MinConfidence->setObjectName("SpotMinConfidence");
    MinConfidence->setRange(0.0, 1.0);
    MinConfidence->setDecimals(2);
    MinConfidence->setSingleStep(0.05);
    Problem = new QLabel(this);
    Problem->setObjectName("SpotProblem");
    Problem->setTextFormat(Qt::PlainText);
    auto* note = new QLabel(
        "A callsign is spotted only when every character of it is sure, with the radio's frequency from rigctld. "
        "Port 14739 is PSK Reporter's test port.",
        this);
    note->setWordWrap(true);
    auto* form = new QFormLayout(this);
    form->addRow(PskReporter);
    form->addRow("Locator (4 or 6 characters)", Locator);
    form->addRow("Antenna", Antenna);
    form->addRow("Server", Server);
    form->addRow("Least confidence of a spotted character", MinConfidence);
    form->addRow(Problem);
    form->addRow(note);
    connect(Locator, &QLineEdit::textChanged, this, [this] { Check(); });
    connect(Server, &QLineEdit::textChanged, this, [this] { Check(); });
    connect(PskReporter, &QCheckBox::toggled, this, [this] { Check(); });
}

void SpotsPage::Load(const station::Conf& conf) {
    loaded_ = station::ReadSpotsSection(conf);
    PskReporter->setChecked(loaded_.pskreporter);
    Locator->setText(QString::fromStdString(loaded_.locator));
    Antenna->setText(QString::fromStdString(loaded_.antenna));
    Server->setText(QString::fromStdString(loaded_.server));
    MinConfidence->setValue(loaded_.minConfidence);
    Check();
}

station::SpotsSection SpotsPage::Section() const {
    station::SpotsSection s = loaded_;
    s.pskreporter = PskReporter->isChecked();
    const std::string locator = Locator->text().trimmed().toStdString();
    if (locator.empty() || station::IsLocator(locator)) s.locator = locator;
    s.antenna = Antenna->text().trimmed().toStdString();
    std::string server = Server->text().trimmed().toStdString();
    if (server.empty()) server = station::kDefaultSpotServer;
    std::string host;
    int port = 0;
    if (station::SplitHostPort(server, host, port)) s.server = server;
    s.minConfidence = static_cast<float>(MinConfidence->value());
    return s;
}

void SpotsPage::Check() {
    const std::string locator = Locator->text().trimmed().toStdString();
    const std::string server = Server->text().trimmed().toStdString();
    std::string host;
    int port = 0;
    QString problem;
    if (!locator.empty() && !station::IsLocator(locator))
        problem = "Not a locator: kept as before.";
    else if (locator.empty() && PskReporter->isChecked())
        problem = "Spots need the locator.";
    else if (!server.empty() && !station::SplitHostPort(server, host, port))
        problem = "The server is HOST:PORT: kept as before.";
    Problem->setText(problem);
}

void SpotsPage::Store(station::Conf& conf) const { station::WriteSpotsSection(conf, Section()); }

void SpotsPage::Apply() {
    if (apply_) apply_(Section());
}

}  // namespace app
