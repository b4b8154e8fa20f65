// A beacon text or a paste of a megabyte: both boxes keep 64 Ki characters and
// say that the rest was cut (how fast the window stays is measured in bench/).
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <string>

#include "support/WindowFixture.h"

namespace {

using testing_support::WindowFixture;

class LongText : public WindowFixture {};

// "CQ CQ DE G4ABC " over and over, `bytes` long.
std::string Text(size_t bytes) {
    std::string t;
    while (t.size() < bytes) t += "CQ CQ DE G4ABC ";
    t.resize(bytes);
    return t;
}

TEST_F(LongText, ABeaconOrDataToSendIsCutTo64KiWithAWarning) {
    const std::string beacon = Text(1 << 20);
    WriteFile("HOLVRANE.INI", "G4ABC NONE NONE");
    WriteFile("tamblin.conf", "[beacon]\ntext=" + beacon + "\n");
    TForm1& f = MakeForm();
    EXPECT_TRUE(f.Memo6->Text() == beacon.substr(0, 65536));  // (not printed: 64 KiB)
    ASSERT_EQ(warnings.notices.size(), 1u);
    EXPECT_EQ(warnings.notices[0], (std::pair<std::string, std::string>{
                                       "Orvell Tamblin Program",
                                       "The beacon text takes at most 65536 characters: the text was cut."}));

    // Pasted into "Data to send" behind a few typed characters.
    const std::string sendCut = "Data to send takes at most 65536 characters: the text was cut.";
    TypeInto(f.Memo4, "DE ");
    QGuiApplication::clipboard()->setText(QString::fromStdString(Text(200000)));
    f.Memo4->setFocus();
    QTest::keyClick(f.Memo4, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.Memo4->GetTextLen(), 65536);
    EXPECT_TRUE(f.Memo4->Text() == "DE " + Text(65533));
    ASSERT_EQ(warnings.notices.size(), 2u);
    EXPECT_EQ(warnings.notices[1].second, sendCut);

    // A full box takes no more typing; deleting makes room again.
    QTest::keyClicks(f.Memo4, "K");
    EXPECT_EQ(f.Memo4->GetTextLen(), 65536);
    EXPECT_EQ(warnings.notices.size(), 3u);
    QTest::keyClick(f.Memo4, Qt::Key_Backspace);
    QTest::keyClicks(f.Memo4, "K");
    EXPECT_EQ(f.Memo4->GetTextLen(), 65536);
    EXPECT_EQ(f.Memo4->Text().back(), 'K');
    EXPECT_EQ(warnings.notices.size(), 3u);

    // The window's own paste (Edit menu) is held to the same limit.
    f.Memo6->SelectAll();
    clipboard.SetText(Text(70000));
    f.Memo6->PasteFromClipboard();
    EXPECT_EQ(f.Memo6->GetTextLen(), 65536);
    EXPECT_EQ(warnings.notices.size(), 4u);
    EXPECT_TRUE(warnings.boxes.empty());
}

}  // namespace
