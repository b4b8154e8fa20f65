// The program's boxes show their text as it is: a rigctld answer, a file name
// or anything else quoted in a warning never becomes markup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <string>

#include "platform/Warning.h"
#include "platform/qt/QtPlatform.h"

namespace {

constexpr const char* kHostile = "PTT port lost: rigctld said <h1>RPRT</h1><img src=x> & <b>bold</b>";

// The box's message label, as Qt names it.
QLabel* MessageLabel(QMessageBox* box) { return box->findChild<QLabel*>("qt_msgbox_label"); }

QMessageBox* OpenBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

TEST(Boxes, EveryBoxShowsPlainText) {
    const auto oldWarning = platform::SetWarningHandler(nullptr);
    const auto oldNotice = platform::SetNoticeHandler(nullptr);
    const auto oldException = platform::SetExceptionHandler(nullptr);
    platform::InstallQtMessageBoxes();
    struct Case {
        const char* name;
        void (*show)();
    } cases[] = {
        {"warning", [] { platform::ShowWarning("Orvell Tamblin Program", kHostile); }},
        {"notice", [] { platform::ShowNotice("Orvell Tamblin Program", kHostile); }},
        {"exception", [] { platform::ShowException(kHostile); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool seen = false;
        // The modal boxes wait in their own loop: looked at from inside it.
        auto look = [&] {
            QMessageBox* box = OpenBox();
            if (!box) return;
            seen = true;
            QLabel* label = MessageLabel(box);
            EXPECT_NE(label, nullptr);
            if (label) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                EXPECT_EQ(label->text().toStdString(), kHostile);
            }
            box->done(QMessageBox::Ok);
        };
        QTimer::singleShot(0, look);
        c.show();
        QApplication::processEvents();
        if (!seen) look();
        QApplication::processEvents();
        EXPECT_TRUE(seen);
    }
    platform::SetWarningHandler(oldWarning);
    platform::SetNoticeHandler(oldNotice);
    platform::SetExceptionHandler(oldException);
}

}  // namespace
