// The Options dialog: its menu command, and how its pages read and write their
// own sections of tamblin.conf.
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/OptionsDialog.h"
#include "support/WindowFixture.h"

using testing_support::WindowFixture;

namespace {

// A page of one text setting in [test] value.
class TextPage : public app::OptionsPage {
public:
    explicit TextPage(int* applied) : edit(new QLineEdit(this)), applied_(applied) {
        (new QVBoxLayout(this))->addWidget(edit);
    }
    QString Title() const override { return "Test"; }
    void Load(const station::Conf& conf) override {
        edit->setText(QString::fromStdString(conf.Text("test", "value").value_or("")));
    }
    void Store(station::Conf& conf) const override { conf.SetText("test", "value", edit->text().toStdString()); }
    void Apply() override { ++*applied_; }
    QLineEdit* edit;

private:
    int* applied_;
};

class Options : public WindowFixture {};

}  // namespace

TEST_F(Options, TheMenuCommandOpensTheDialogAndCancelWritesNothing) {
    TForm1& f = MakeForm();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<app::OptionsDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        seen = true;
        EXPECT_EQ(d->PageCount(), 5);  // "Prints", "Sound", "Keying", "Reader" and "Spots"
        d->Buttons()->button(QDialogButtonBox::Cancel)->click();
    });
    f.Options1->trigger();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(std::filesystem::exists("tamblin.conf"));
    EXPECT_TRUE(exceptions.empty());
}

TEST_F(Options, APageReadsAndWritesItsOwnSectionOnOkOnly) {
    WriteFile("tamblin.conf", "[receive]\nspeed=2\n\n[test]\nvalue=old\n");
    int applied = 0;
    {
        app::OptionsDialog d;
        auto* page = new TextPage(&applied);
        d.AddPage(page);
        EXPECT_EQ(page->edit->text(), "old");
        page->edit->setText("changed");
        d.Buttons()->button(QDialogButtonBox::Cancel)->click();
    }
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(station::Conf::Load().Text("test", "value"), "old");

    app::OptionsDialog d;
    auto* page = new TextPage(&applied);
    d.AddPage(page);
    page->edit->setText("new, with a comma");
    d.Buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(applied, 1);
    const station::Conf conf = station::Conf::Load();
    EXPECT_EQ(conf.Text("test", "value"), "new, with a comma");
    EXPECT_EQ(conf.Int("receive", "speed", 0, 3), 2);  // other sections kept
}

TEST_F(Options, AFileThatCannotBeWrittenIsReportedAndThePageStillApplies) {
    std::filesystem::create_directory("tamblin.conf");
    int applied = 0;
    app::OptionsDialog d;
    d.AddPage(new TextPage(&applied));
    ::testing::internal::CaptureStderr();
    d.Buttons()->button(QDialogButtonBox::Ok)->click();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(applied, 1);
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].find("tamblin.conf"), std::string::npos);
}
