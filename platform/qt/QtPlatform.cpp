#include "platform/qt/QtPlatform.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>

#include "platform/Warning.h"

namespace platform {
namespace {

class QtClipboard : public Clipboard {
public:
    bool SetText(const std::string& text) override {
        QClipboard* cb = QGuiApplication::clipboard();
        QString t = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        cb->setText(t);
        return cb->text() == t;
    }
    std::optional<std::string> Text() override {
        QClipboard* cb = QGuiApplication::clipboard();
        if (!cb->mimeData() || !cb->mimeData()->hasText()) return std::nullopt;
        return cb->text().toLatin1().toStdString();
    }
};

void Box(QMessageBox::Icon icon, const std::string& caption, const std::string& text) {
    // No owner window: the box stands on its own, modal to the application.
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

void InstallQtMessageBoxes() {
    SetWarningHandler([](const std::string& caption, const std::string& text) {
        Box(QMessageBox::Warning, caption, text);
    });
    SetExceptionHandler([](const std::string& message) {
        Box(QMessageBox::Critical, QApplication::applicationName().toStdString(), message);
    });
}

std::unique_ptr<Clipboard> MakeQtClipboard() { return std::make_unique<QtClipboard>(); }

}  // namespace platform
