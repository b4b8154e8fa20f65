// The Heard window and the Reader page: text off the air shown as plain
// characters, unsure ones marked, the message still arriving below the rest,
// rows copied as text; the page writes [reader] and [files] heard.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QFontMetrics>
#include <QImage>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "ui/HeardWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/ReaderPage.h"
#include "rx/Heard.h"
#include "rx/RxState.h"
#include "station/Config.h"
#include "support/HellAudio.h"
#include "support/WindowFixture.h"

namespace {

// 2026-12-15 20:30:12 UTC.
constexpr rx::UtcMs kStart = ((int64_t{20802} * 24 + 20) * 60 + 30) * 60000 + 12000;

app::HeardItem Item(const std::string& text, const std::vector<float>& conf, int channel, double hz) {
    app::HeardItem item;
    item.audioHz = hz;
    item.message.channel = channel;
    for (size_t i = 0; i < text.size(); ++i) item.message.chars.push_back({text[i], conf[i], kStart + 20000 * int(i)});
    return item;
}

class HeardWindowTest : public testing_support::WindowFixture {
protected:
    static QStringList Row(const QTableWidget* t, int row) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c) cells << (t->item(row, c) ? t->item(row, c)->text() : "(none)");
        return cells;
    }
};

TEST_F(HeardWindowTest, HostileTextLiterallyUnsureMarkedPendingBelowRowsCopied) {
    TForm1& f = MakeForm();
    ASSERT_EQ(f.Heard1->text(), "Heard");
    f.Heard1->trigger();
    app::HeardWindow* w = f.Heard->Window();
    ASSERT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowTitle(), "Heard");
    // The main window's controls stay where they are.
    EXPECT_EQ(f.Image2->geometry(), QRect(8, 104, 521, 433));
    EXPECT_EQ(f.Memo4->geometry(), QRect(528, 424, 257, 81));

    QTableWidget* t = w->Table;
    w->AddFinished(Item("<b>&\"", {0.9f, 0.2f, 0.8f, 0.7f, 0.6f}, 2, 996.0));
    w->ShowPending({Item("CQ", {0.9f, 0.9f}, 3, 1000.0)});
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(Row(t, 0), QStringList({"2026-12-15 20:30:12", "", "996.000", "-1", "<b>&\"", "0.64"}));
    EXPECT_EQ(t->item(0, app::HeardWindow::kText)->data(app::HeardWindow::kSureRole).toByteArray(),
              QByteArray("\1\0\1\1\1", 5));
    EXPECT_EQ(Row(t, 1), QStringList({"2026-12-15 20:30:12", "", "1000.000", "0", "CQ", "0.90"}));
    // Painted as characters: markup would leave only "&\"" on the screen.
    {
        QTableWidgetItem* cell = t->item(0, app::HeardWindow::kText);
        const QImage shown = t->viewport()->grab(t->visualItemRect(cell)).toImage();
        int left = shown.width(), right = -1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qGray(shown.pixel(x, y)) < 160) left = std::min(left, x), right = std::max(right, x);
        const QFontMetrics fm(cell->font());
        EXPECT_GT(right - left, fm.horizontalAdvance("b&\""));
        EXPECT_LE(right - left, fm.horizontalAdvance("<b>&\""));
    }

    // The pending message grows in place; a finished one goes above it.
    w->ShowPending({Item("CQ D", {0.9f, 0.9f, 0.3f, 0.9f}, 3, 1000.0)});
    w->AddFinished(Item("73", {1.0f, 1.0f}, 6, 1012.0));
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(t->item(1, app::HeardWindow::kText)->text(), "73");
    EXPECT_EQ(t->item(1, app::HeardWindow::kBand)->text(), "+3");
    EXPECT_EQ(t->item(2, app::HeardWindow::kText)->text(), "CQ D");
    w->ShowPending({});
    EXPECT_EQ(t->rowCount(), 2);

    t->selectAll();
    EXPECT_EQ(w->SelectedText(), "2026-12-15 20:30:12\t\t996.000\t-1\t<b>&\"\t0.64\n"
                                 "2026-12-15 20:30:12\t\t1012.000\t+3\t73\t1.00\n");
    // Pasted into a spreadsheet, a text that would open a quoted field or start
    // a formula stays one cell: an apostrophe before it, as in the heard log.
    w->AddFinished(Item("=1+1", {0.9f, 0.9f, 0.9f, 0.9f}, 3, 1000.0));
    w->AddFinished(Item("\"CQ", {0.9f, 0.9f, 0.9f}, 3, 1000.0));
    t->clearSelection();
    t->selectRow(2);
    EXPECT_EQ(w->SelectedText(), "2026-12-15 20:30:12\t\t1000.000\t0\t'=1+1\t0.90\n");
    t->selectRow(3);
    EXPECT_EQ(w->SelectedText(), "2026-12-15 20:30:12\t\t1000.000\t0\t'\"CQ\t0.90\n");
    EXPECT_EQ(t->item(3, app::HeardWindow::kText)->text(), "\"CQ");  // shown as read
    // A station outside the seven print bands: no band.
    w->AddFinished(Item("QRZ", {0.9f, 0.9f, 0.9f}, rx::kOutsideBands, 1234.5));
    EXPECT_EQ(t->item(4, app::HeardWindow::kBand)->text(), "");
    EXPECT_EQ(t->item(4, app::HeardWindow::kAudioHz)->text(), "1234.500");
}

TEST_F(HeardWindowTest, TheArrivingMessageGrowsAndGoesOnAfterACursorClick) {
    WriteFile("tamblin.conf", "[files]\nheard=" + dir_.filePath("heard.tsv").toStdString() + "\n");
    // "CQ DE N0CALL" still being sent: no end yet. Made before the window, as
    // the synthesis leaves the receive state reset.
    auto samples = testing_support::MakeHellAudio(1, "  CQ DE N0CALL", 1.0, 5 * 11025, 0);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1000.0);  // seeded hiss, sigma 1000
    for (int16_t& v : samples) v = static_cast<int16_t>(std::clamp(std::lround(v + noise(random)), -32768L, 32767L));
    TForm1& f = MakeForm();
    QTableWidget* t = f.Heard->Window()->Table;
    std::vector<std::string> seen;  // the middle band's arriving row as it changes
    for (size_t i = 0; i + rx::kBlockSamples <= samples.size(); i += rx::kBlockSamples) {
        capture.Feed(&samples[i], rx::kBlockSamples);
        f.Timer3Timer();
        f.Timer1Timer();
        for (int r = 0; r < t->rowCount(); ++r) {
            if (t->item(r, app::HeardWindow::kBand)->text() != "0") continue;
            const std::string text = t->item(r, app::HeardWindow::kText)->text().toStdString();
            if (seen.empty() || seen.back() != text) seen.push_back(text);
        }
    }
    // Character by character, each a start of what was sent, in one row only.
    ASSERT_GE(seen.size(), 5u);
    for (const std::string& text : seen) EXPECT_EQ(std::string("CQ DE N0CALL").rfind(text, 0), 0u) << text;
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].size(), seen[i - 1].size());
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(t->item(0, app::HeardWindow::kText)->text().toStdString(), seen.back());
    EXPECT_TRUE(t->item(0, app::HeardWindow::kText)->font().italic());

    // A click elsewhere moves the print, not the reading: the station goes on
    // being read, and once it has been silent long enough (about 35 glyph
    // columns: the search looks ahead, and a gap must be sure) its message is
    // finished once and logged, now outside the seven bands (no band).
    f.Image3MouseUp(400);
    EXPECT_EQ(t->rowCount(), 1);
    const std::vector<int16_t> silence(120 * 11025, 0);
    for (size_t i = 0; i + rx::kBlockSamples <= silence.size(); i += rx::kBlockSamples) {
        capture.Feed(&silence[i], rx::kBlockSamples);
        f.Timer3Timer();
        f.Timer1Timer();
    }
    EXPECT_TRUE(f.Heard->Reading().Reader().Pending().empty());
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(t->item(0, app::HeardWindow::kText)->text(), "CQ DE N0CALL");
    EXPECT_FALSE(t->item(0, app::HeardWindow::kText)->font().italic());
    EXPECT_EQ(t->item(0, app::HeardWindow::kBand)->text(), "");
    std::ifstream log(dir_.filePath("heard.tsv").toStdString());
    std::string header, line, more;
    ASSERT_TRUE(std::getline(log, header) && std::getline(log, line));
    EXPECT_FALSE(std::getline(log, more)) << more;
    EXPECT_EQ(line.substr(line.rfind('\t') + 1), "CQ DE N0CALL");

    // Double-clicking its row tunes to it: the print carries it in the middle
    // band again.
    t->cellDoubleClicked(0, app::HeardWindow::kText);
    const double hz = t->item(0, app::HeardWindow::kAudioHz)->text().toDouble();
    EXPECT_NEAR(hz, 1000.0, 1.0);
    EXPECT_EQ(rx::PrintChannelAt(1, rx::Rx().PrintColumn, hz), 3);
    EXPECT_NEAR(rx::Rx().CursorFrequency, hz, 5512.5 / 4096);
}

TEST_F(HeardWindowTest, ClosingTheMainWindowEndsTheProgramWithTheHeardWindowOpen) {
    TForm1& f = MakeForm();
    f.show();
    f.Heard1->trigger();
    ASSERT_TRUE(f.Heard->Window()->isVisible());
    // As the program runs: the event loop ends when the last window closes.
    QTimer::singleShot(0, &f, [&f] { f.close(); });
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    stuck.start(3000);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(HeardWindowTest, ReaderPageWritesAndAppliesItsSettings) {
    struct Case {
        const char* conf;  // [reader] min_confidence as found in the file
        double shown;
    } cases[] = {{nullptr, rx::kDefaultMinConfidence}, {"0.7", 0.7}, {" 0.30 ", 0.3}, {"1.5", rx::kDefaultMinConfidence},
                 {"abc", rx::kDefaultMinConfidence}, {"0,5", rx::kDefaultMinConfidence}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf ? c.conf : "absent");
        WriteFile("tamblin.conf", c.conf ? std::string("[reader]\nmin_confidence=") + c.conf + "\n" : "");
        app::OptionsDialog dialog;
        auto* page = new app::ReaderPage(nullptr);
        dialog.AddPage(page);
        EXPECT_NEAR(page->MinConfidence->value(), c.shown, 1e-6);
        EXPECT_EQ(page->Heard->text(), "~/tamblin/heard.tsv");
    }

    float applied = -1;
    std::string appliedPath;
    app::OptionsDialog dialog;
    auto* page = new app::ReaderPage([&](float m, const std::string& p) { applied = m, appliedPath = p; });
    dialog.AddPage(page);
    page->MinConfidence->setValue(0.65);
    page->Heard->setText("~/logs/h.tsv");
    dialog.accept();
    EXPECT_FLOAT_EQ(applied, 0.65f);
    EXPECT_EQ(appliedPath, dir_.filePath("home/logs/h.tsv").toStdString());
    const station::Conf conf = station::Conf::Load();
    EXPECT_EQ(conf.Text("reader", "min_confidence").value_or(""), "0.65");
    EXPECT_EQ(conf.Text("files", "heard").value_or(""), "~/logs/h.tsv");

    // The window reads with the file's settings, and with the page's after OK.
    TForm1& f = MakeForm();
    EXPECT_FLOAT_EQ(f.Heard->Reading().Reader().MinConfidence(), 0.65f);
    EXPECT_EQ(f.Heard->Reading().Log().Path(), dir_.filePath("home/logs/h.tsv").toStdString());
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<app::OptionsDialog*>(QApplication::activeModalWidget());
        auto* reader = d ? d->findChild<app::ReaderPage*>() : nullptr;
        if (!reader) {
            if (d) d->reject();
            return;
        }
        seen = true;
        reader->MinConfidence->setValue(0.4);
        reader->Heard->setText("/srv/heard.tsv");
        d->accept();
    });
    f.Options1->trigger();
    EXPECT_TRUE(seen);
    EXPECT_FLOAT_EQ(f.Heard->Reading().Reader().MinConfidence(), 0.4f);
    EXPECT_EQ(f.Heard->Reading().Log().Path(), "/srv/heard.tsv");
}

}  // namespace
