#include "platform/qt/QtPlatform.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/Warning.h"

namespace platform {
namespace {

void Box(QMessageBox::Icon icon, const std::string& caption, const std::string& text) {
    // No owner window: the box stands on its own, modal to the application.
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
    // Plain text: a box may quote a peer (rigctld's answer) or a file name,
    // which must never be taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

void InstallQtMessageBoxes() {
    SetWarningHandler([](const std::string& caption, const std::string& text) {
        Box(QMessageBox::Warning, caption, text);
    });
    SetNoticeHandler([](const std::string& caption, const std::string& text) {
        // Shown without waiting: every control, Tx OFF first of all, stays usable.
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(caption),
                                    QString::fromStdString(text), QMessageBox::Ok);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    });
    SetExceptionHandler([](const std::string& message) {
        Box(QMessageBox::Critical, QApplication::applicationName().toStdString(), message);
    });
}

}  // namespace platform
