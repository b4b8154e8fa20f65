// The grabber's web page in a real browser: the headless receiver replays a
// recording with [grab] web on, and headless Chromium loads index.html from the
// disk and through a static web server (python3 -m http.server on 127.0.0.1).
// From Chromium's DOM and its screenshot: the print shown is latest.png pixel
// for pixel, and a message holding markup shows as text.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "grab/Grabber.h"
#include "platform/SoundFile.h"
#include "platform/linux/SoundFiles.h"
#include "support/HellAudio.h"
#include "support/Process.h"

namespace {

using testing_support::Child;

std::string Slurp(const QString& path) {
    std::ifstream f(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Where `part` lies in `whole` (both compared as 32-bit RGB), or (-1, -1).
QPoint Find(const QImage& wholeImage, const QImage& partImage) {
    const QImage whole = wholeImage.convertToFormat(QImage::Format_RGB32);
    const QImage part = partImage.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y + part.height() <= whole.height(); ++y)
        for (int x = 0; x + part.width() <= whole.width(); ++x) {
            bool same = true;
            for (int py = 0; same && py < part.height(); ++py) {
                const QRgb* w = reinterpret_cast<const QRgb*>(whole.constScanLine(y + py)) + x;
                const QRgb* p = reinterpret_cast<const QRgb*>(part.constScanLine(py));
                for (int px = 0; same && px < part.width(); ++px) same = w[px] == p[px];
            }
            if (same) return {x, y};
        }
    return {-1, -1};
}

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Chromium, headless and without network or profile, on `url`: its DOM as
    // text, and a screenshot of a 1000 x 1400 window.
    struct Page {
        std::string dom;
        QImage shot;
    };
    Page Browse(const std::string& url) {
        Page page;
        const std::string profile = dir.filePath(QString("chromium-%1").arg(runs++)).toStdString();
        const std::vector<std::string> flags = {
            "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--hide-scrollbars", "--force-device-scale-factor=1",
            "--window-size=1000,1400", "--log-level=3"};
        const QString dom = dir.filePath("dom.html");
        std::vector<std::string> args = flags;
        args.insert(args.end(), {"--dump-dom", url});
        {
            Child c(args, dom.toStdString());
            EXPECT_TRUE(c.Started());
            EXPECT_EQ(c.Wait(60000), 0) << url;
        }
        page.dom = Slurp(dom);
        const QString shot = dir.filePath("shot.png");
        QFile::remove(shot);
        args = flags;
        args.insert(args.end(), {"--screenshot=" + shot.toStdString(), url});
        {
            Child c(args, "/dev/null");
            EXPECT_TRUE(c.Started());
            EXPECT_EQ(c.Wait(60000), 0) << url;
        }
        page.shot = QImage(shot);
        return page;
    }

    // Checks the page in `folder` from the disk and from a static web server;
    // `check` gets each page and how it was loaded.
    template <class Check>
    void FromDiskAndServer(const QString& folder, Check check) {
        {
            SCOPED_TRACE("file://");
            check(Browse("file://" + folder.toStdString() + "/index.html"));
        }
        SCOPED_TRACE("http://");
        const QString said = dir.filePath("server.txt");
        Child server({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                      folder.toStdString()},
                     said.toStdString());
        ASSERT_TRUE(server.Started());
        // Port 0: the system picks a free one, which the server names.
        static const QRegularExpression kPort(R"(127\.0\.0\.1 port (\d+))");
        QString port;
        for (int i = 0; i < 250 && port.isEmpty() && server.Running(); ++i) {
            const auto m = kPort.match(QString::fromStdString(Slurp(said)));
            if (m.hasMatch()) port = m.captured(1);
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(port.isEmpty()) << Slurp(said);
        check(Browse("http://127.0.0.1:" + port.toStdString() + "/index.html"));
        server.Signal(SIGTERM);
        server.Wait(5000);
    }

    // The print shown is latest.png, whole and at 1:1, and is the newest print.
    void ExpectPrintShown(const Page& page, const QString& folder, const std::string& newest) {
        const QImage latest(folder + "/latest.png");
        ASSERT_FALSE(latest.isNull());
        ASSERT_FALSE(page.shot.isNull());
        const QPoint at = Find(page.shot, latest);
        EXPECT_GE(at.x(), 0) << "latest.png is not in the screenshot";
        EXPECT_EQ(Slurp(folder + "/latest.png"), Slurp(folder + "/" + QString::fromStdString(newest)));
        EXPECT_NE(page.dom.find("src=\"" + newest + "\" width=\"" + std::to_string(latest.width()) + "\" height=\"" +
                                std::to_string(latest.height()) + "\""),
                  std::string::npos)
            << page.dom;
    }

    QTemporaryDir dir;
    int runs = 0;
};

TEST_F(BrowserTest, HeadlessReplayWithWebShowsItsNewestPrintAndWhatWasHeard) {
    // A message holding markup at 3 Char/min after a minute of silence, in a
    // recording named for its start; eight characters' silence let the message end.
    const size_t charSamples = testing_support::MakeHellAudio(1, "C", 1.0, 0, 0).size();
    auto samples = testing_support::MakeHellAudio(1, "  CQ <B>&\" DE N0CALL", 1.0, 5 * 11025,
                                                  static_cast<int>(8 * charSamples));
    // A receiver's hiss, which the reader measures its noise level on: seeded white Gaussian noise, sigma 1000.
    std::mt19937 random(22);
    std::normal_distribution<double> noise(0.0, 1000.0);
    for (int16_t& v : samples) v = static_cast<int16_t>(std::clamp(std::lround(v + noise(random)), -32768L, 32767L));
    const QString wav = dir.filePath("20261215T203000Z_1000Hz.wav");
    {
        std::string error;
        auto w = platform::CreateRecording(wav.toStdString(), &error);
        ASSERT_TRUE(w) << error;
        ASSERT_TRUE(w->Write(samples.data(), static_cast<int>(samples.size())));
        w->Close();
    }
    const QString config = dir.filePath("config");
    ASSERT_TRUE(QDir().mkpath(config));
    {
        std::ofstream conf((config + "/tamblin.conf").toStdString());
        conf << "[grab]\nweb=true\nevery_minutes=1\n";
    }
    const QString folder = dir.filePath("prints");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    Child run({TAMBLIN_BINARY_DIR "/tamblin", "--headless", "--replay", wav.toStdString(), "--fast", "--config-dir",
               config.toStdString(), "--out", folder.toStdString(), "--heard", "-"},
              dir.filePath("heard.txt").toStdString());
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(run.Wait(240000), 0);

    const std::vector<std::string> prints = app::SavedPrints(folder.toStdString());
    ASSERT_GE(prints.size(), 3u);
    FromDiskAndServer(folder, [&](const Page& page) {
        ExpectPrintShown(page, folder, prints.front());
        for (const std::string& p : prints)
            EXPECT_NE(page.dom.find("<li><a href=\"" + p + "\">" + p + "</a></li>"), std::string::npos) << p;
        // What the reader heard, as text: the browser's serialisation with the
        // unsure marks taken out.
        std::string dom = page.dom;
        for (const std::string mark : {"<span class=\"unsure\">", "</span>"})
            for (auto at = dom.find(mark); at != std::string::npos; at = dom.find(mark)) dom.erase(at, mark.size());
        EXPECT_NE(dom.find("<td class=\"text\">CQ &lt;B&gt;&amp;\" DE N0CALL</td>"), std::string::npos)
            << "heard: " << Slurp(dir.filePath("heard.txt")) << page.dom;
        EXPECT_EQ(dom.find("<b>"), std::string::npos);
        EXPECT_EQ(dom.find("<B>"), std::string::npos);
    });
}

TEST_F(BrowserTest, AMessageHoldingMarkupShowsAsText) {
    const QString folder = dir.filePath("prints");
    app::Grabber g(app::GrabSettings{10, folder.toStdString(), "", true}, nullptr);
    g.SetCallsign("N0CALL");
    rx::HeardMessage m;
    m.finished = true;
    const rx::UtcMs t = 1797366540000;  // 2026-12-15 20:29:00 UTC
    const std::string text = "CQ <b>&\" DE N0CALL";
    for (size_t i = 0; i < text.size(); ++i) m.chars.push_back({text[i], 0.9f, t + static_cast<rx::UtcMs>(i) * 2600});
    g.Web().AddHeard(m, 1003.946);
    QImage picture(600, 566, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = (y * 7) % 13; x < picture.width(); x += 13) picture.setPixel(x, y, qRgb(x % 256, y % 256, 40));
    const app::SaveResult saved = g.Save(picture, t + 60000, 1000.0f, 1);
    ASSERT_TRUE(saved.ok) << saved.error;

    FromDiskAndServer(folder, [&](const Page& page) {
        ExpectPrintShown(page, folder, "20261215T2030Z_1000.000Hz_3cpm.png");
        // The browser's own serialisation of one text node: < > & escaped, the quote as it is.
        EXPECT_NE(page.dom.find("<td class=\"text\">CQ &lt;b&gt;&amp;\" DE N0CALL</td>"), std::string::npos)
            << page.dom;
        EXPECT_EQ(page.dom.find("<b>"), std::string::npos);
        EXPECT_NE(page.dom.find("<td class=\"hz\">1003.946 Hz</td>"), std::string::npos);
    });
}

}  // namespace
