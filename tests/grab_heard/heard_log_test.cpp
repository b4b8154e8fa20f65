// The heard log: its columns, written from hand-made messages; append only,
// the header once; a log that cannot be written warns once and the receiver
// goes on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "grab/HeardLog.h"
#include "rx/Heard.h"
#include "support/Process.h"

namespace {

constexpr const char* kHeader = "utc_start\tutc_end\trf_hz\taudio_hz\tband\tmode\tconfidence\tquality\ttext\n";

// 2026-12-15 20:30:12 UTC in ms: days from 1970 to 2026-12-15 are 20802.
constexpr rx::UtcMs kStart = ((int64_t{20802} * 24 + 20) * 60 + 30) * 60000 + 12000;

rx::HeardMessage Message(const std::string& text, const std::vector<float>& conf, int channel, int speed,
                         rx::UtcMs start, rx::UtcMs end) {
    rx::HeardMessage m;
    m.channel = channel;
    m.speedIndex = speed;
    m.finished = true;
    m.endTime = end;
    for (size_t i = 0; i < text.size(); ++i) m.chars.push_back({text[i], conf[i], start + static_cast<rx::UtcMs>(i) * 20000});
    return m;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HeardLine, ColumnsInOrder) {
    struct Case {
        rx::HeardMessage m;
        double audioHz;
        std::optional<double> rfHz;
        const char* line;
    } cases[] = {
        // Mean of 0.95, 0.5, 0.75, 0.25 and 1.0 is 0.69.
        {Message("CQ DE", {0.95f, 0.5f, 0.75f, 0.25f, 1.0f}, 3, 1, kStart, kStart + 101500), 1000.0004, std::nullopt,
         "2026-12-15T20:30:12Z\t2026-12-15T20:31:53Z\t\t1000.000\t0\t3cpm\t0.69\t95729\tCQ DE"},
        {Message("HI", {0.05f, 0.3f}, 0, 2, kStart, kStart + 59999), 987.6543, 14070987.0,
         "2026-12-15T20:30:12Z\t2026-12-15T20:31:11Z\t14070987\t987.654\t-3\t1.5cpm\t0.18\t03\tHI"},
        {Message("73", {0.5f, 0.5f}, 6, 3, kStart - 12000, kStart), 1012.3456, std::nullopt,
         "2026-12-15T20:30:00Z\t2026-12-15T20:30:12Z\t\t1012.346\t3\t0.75cpm\t0.50\t55\t73"},
        // A station outside the seven print bands has no band.
        {Message("TEST", {0.95f, 0.95f, 0.95f, 0.95f}, rx::kOutsideBands, 1, kStart, kStart + 80000), 1234.5678,
         std::nullopt, "2026-12-15T20:30:12Z\t2026-12-15T20:31:32Z\t\t1234.568\t\t3cpm\t0.95\t9999\tTEST"},
        // Off the air, untrusted: markup stays literal, control and stray bytes
        // cannot break the line.
        {Message("<b>&\"\t\n\x7f\xc3", std::vector<float>(9, 1.0f), 2, 1, kStart, kStart + 1000), 996.0, std::nullopt,
         "2026-12-15T20:30:12Z\t2026-12-15T20:30:13Z\t\t996.000\t-1\t3cpm\t1.00\t999999999\t<b>&\""
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::HeardLine(c.m, c.audioHz, c.rfHz), c.line);
}

class HeardLogTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
    app::HeardLog MakeLog(const std::string& path) {
        app::HeardLog log([this](const std::string& w) { warnings.push_back(w); });
        log.SetPath(path);
        return log;
    }
    QTemporaryDir dir;
    std::vector<std::string> warnings;
};

TEST_F(HeardLogTest, HeaderOnceAndExistingLinesNeverRewritten) {
    const std::string path = Path("sub/heard.tsv");  // the folder is made
    {
        app::HeardLog first = MakeLog(path);
        EXPECT_TRUE(first.Append("a\tb"));
        EXPECT_TRUE(first.Append("c\td"));
    }
    const std::string before = ReadAll(path);
    EXPECT_EQ(before, std::string(kHeader) + "a\tb\nc\td\n");
    // A second run appends below, leaving every byte before it as it was.
    app::HeardLog second = MakeLog(path);
    EXPECT_TRUE(second.Append("e\tf"));
    EXPECT_EQ(ReadAll(path), before + "e\tf\n");
    // A file the operator started keeps its own first line.
    const std::string own = Path("own.tsv");
    std::ofstream(own) << "# my log\n";
    app::HeardLog third = MakeLog(own);
    EXPECT_TRUE(third.Append("g"));
    EXPECT_EQ(ReadAll(own), "# my log\ng\n");
    // "-": no log.
    app::HeardLog none = MakeLog("-");
    EXPECT_FALSE(none.Append("h"));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(HeardLogTest, AnUnwritableLogWarnsOnceAndTheNextGoodWriteGoesOn) {
    std::ofstream(Path("file")) << "x";
    for (const std::string& path : {Path("file/heard.tsv"), std::string("/dev/full")}) {
        SCOPED_TRACE(path);
        warnings.clear();
        app::HeardLog log = MakeLog(path);
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(log.Append("line"));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(path), std::string::npos) << warnings[0];
        log.SetPath(Path("good.tsv"));
        EXPECT_TRUE(log.Append("line"));
        EXPECT_EQ(warnings.size(), 1u);
    }
}

TEST_F(HeardLogTest, AFullDiskLeavesNoPartOfALine) {
    const std::string path = Path("heard.tsv");
    app::HeardLog log = MakeLog(path);
    ASSERT_TRUE(log.Append(std::string(3000, 'A')));
    const std::string before = ReadAll(path);
    // A file size limit makes writes fail part way as a full disk does.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool first = log.Append(std::string(2000, 'B'));
    const bool second = log.Append(std::string(2000, 'C'));
    setrlimit(RLIMIT_FSIZE, &previous);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_TRUE(log.Append("D"));
    EXPECT_EQ(ReadAll(path), before + "D\n");
}

// Another program appends a line between a write that stopped part way (a
// full disk) and its repair: that line stays, and so do the lines before.
TEST_F(HeardLogTest, ARepairNeverTakesBackAnotherProgramsLine) {
    const std::string path = Path("heard.tsv");
    app::HeardLog log = MakeLog(path);
    ASSERT_TRUE(log.Append(std::string(3000, 'A')));
    const std::string before = ReadAll(path);
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 4096;
    app::HeardLog::SetAfterShortWriteHook([&] {
        setrlimit(RLIMIT_FSIZE, &previous);
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string other = "the other program's line\n";
        EXPECT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
        ::close(fd);
        setrlimit(RLIMIT_FSIZE, &small);
    });
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = log.Append(std::string(2000, 'B'));
    setrlimit(RLIMIT_FSIZE, &previous);
    sigaction(SIGXFSZ, &old, nullptr);
    app::HeardLog::SetAfterShortWriteHook(nullptr);
    EXPECT_FALSE(written);
    const std::string after = ReadAll(path);
    EXPECT_EQ(after.rfind(before, 0), 0u);
    EXPECT_NE(after.find("the other program's line\n"), std::string::npos) << after.size();
    // The next line starts on a line of its own.
    EXPECT_TRUE(log.Append("D"));
    EXPECT_EQ(ReadAll(path).substr(ReadAll(path).size() - 3), "\nD\n");
}

// A link or a FIFO planted where the log goes: nothing is written through the
// link, the FIFO never blocks the receiver, and each is warned about once.
TEST_F(HeardLogTest, ALinkOrAFifoAtTheLogIsRefusedAndWarned) {
    const std::string victim = Path("victim.txt");
    std::ofstream(victim) << "the operator's own file\n";
    ASSERT_EQ(::symlink(victim.c_str(), Path("to-victim.tsv").c_str()), 0);
    ASSERT_EQ(::symlink(Path("not-yet.txt").c_str(), Path("dangling.tsv").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("fifo.tsv").c_str(), 0600), 0);
    for (const char* name : {"to-victim.tsv", "dangling.tsv", "fifo.tsv"}) {
        SCOPED_TRACE(name);
        warnings.clear();
        const std::string path = Path(name);
        // On a thread, so that a log that blocks fails here rather than hanging.
        auto appended = std::async(std::launch::async, [&] {
            app::HeardLog log = MakeLog(path);
            return log.Append("CQ") || log.Append("DE");
        });
        if (appended.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the log blocked";
            // A reader releases the blocked writer.
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            appended.wait();
            ::close(fd);
            continue;
        }
        EXPECT_FALSE(appended.get());
        EXPECT_EQ(warnings.size(), 1u);
        if (!warnings.empty()) {
            EXPECT_NE(warnings[0].find(path), std::string::npos) << warnings[0];
        }
    }
    EXPECT_EQ(ReadAll(victim), "the operator's own file\n");
    EXPECT_FALSE(std::ifstream(Path("not-yet.txt")).good());
}

// Messages a spreadsheet would take for a quoted field or a formula, read by
// Python's csv module as a spreadsheet imports tab-separated text: every line
// has its nine columns, no text begins a formula, and the rule of the README
// (a text starting with an apostrophe has one put before it: drop it) gives
// back the text read.
TEST_F(HeardLogTest, ASpreadsheetReadsNineColumnsAndTheTextBack) {
    const std::vector<std::string> texts = {"\"CQ DE N0CALL",  "=1+1",        "+49 CQ", "-- TEST --", "@SUM(A1)",
                                            "'QUOTED'",        "CQ \"DE\" X", "\"",      "HI \"",      "73 ' =",
                                            "\"\"\"",           "PLAIN TEXT"};
    const std::string path = Path("heard.tsv");
    app::HeardLog log = MakeLog(path);
    for (const std::string& t : texts)
        ASSERT_TRUE(log.Append(app::HeardLine(Message(t, std::vector<float>(t.size(), 0.9f), 3, 1, kStart, kStart + 1000),
                                              1000.0, std::nullopt)));
    const std::string out = Path("read.txt");
    testing_support::Child python(
        {"python3", "-c",
         "import csv, sys\n"
         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
         "    for row in csv.reader(f, dialect='excel-tab'):\n"
         "        print(len(row), repr(row[-1]))\n",
         path},
        out);
    ASSERT_TRUE(python.Started());
    ASSERT_EQ(python.Wait(30000), 0);
    std::istringstream rows(ReadAll(out));
    std::string row;
    ASSERT_TRUE(std::getline(rows, row));
    EXPECT_EQ(row, "9 'text'");
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(std::getline(rows, row));
        ASSERT_EQ(row.rfind("9 ", 0), 0u) << row;
        // Python's repr of a text of printable ASCII: quoted with ' unless it
        // holds one, then with ".
        const std::string repr = row.substr(2);
        ASSERT_GE(repr.size(), 2u);
        std::string cell;
        for (size_t i = 1; i + 1 < repr.size(); ++i) {
            if (repr[i] == '\\') ++i;
            cell += repr[i];
        }
        ASSERT_FALSE(cell.empty());
        EXPECT_EQ(std::string("=+-@\"").find(cell[0]), std::string::npos) << cell;
        const std::string text = cell[0] == '\'' ? cell.substr(1) : cell;
        EXPECT_EQ(text, t);
    }
    EXPECT_FALSE(std::getline(rows, row)) << row;
}

}  // namespace
