// The command line, and where Help finds its page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/CommandLine.h"
#include "ui/HelpPage.h"

namespace {

struct ArgsCase {
    std::vector<std::string> args;
    int exitCode;  // -1: the program runs
    const char* out;
    const char* err;
    const char* configDir;
};

const ArgsCase kArgs[] = {
    {{"tamblin"}, -1, "", "", ""},
    {{"tamblin", "--config-dir", "/tmp/x"}, -1, "", "", "/tmp/x"},
    {{"tamblin", "--config-dir=rel/dir"}, -1, "", "", "rel/dir"},
    {{"tamblin", "--help"}, 0, "--config-dir <DIR>", "", ""},
    {{"tamblin", "-h"}, 0, "Usage: tamblin", "", ""},
    {{"tamblin", "--version"}, 0, "tamblin ", "", ""},
    {{"tamblin", "--frobnicate"}, 2, "", "Unknown option 'frobnicate'", ""},
    {{"tamblin", "--help", "-x"}, 2, "", "Usage: tamblin", ""},
    {{"tamblin", "-platform", "offscreen"}, 2, "", "Usage: tamblin", ""},
    {{"tamblin", "--config-dir"}, 2, "", "Missing value", ""},
    {{"tamblin", "--config-dir="}, 2, "", "Usage: tamblin", ""},
    {{"tamblin", "stray"}, 2, "", "Unexpected argument 'stray'", ""},
};

}  // namespace

TEST(CommandLine, OptionsUsageAndExitCodes) {
    for (const ArgsCase& c : kArgs) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const app::CommandLine cl = app::ParseCommandLine(c.args);
        EXPECT_EQ(cl.exitCode.value_or(-1), c.exitCode);
        if (*c.out)
            EXPECT_NE(cl.out.find(c.out), std::string::npos) << cl.out;
        else
            EXPECT_EQ(cl.out, "");
        if (*c.err)
            EXPECT_NE(cl.err.find(c.err), std::string::npos) << cl.err;
        else
            EXPECT_EQ(cl.err, "");
        EXPECT_EQ(cl.configDir, c.configDir);
    }
}

TEST(CommandLine, ReplayAndListDevices) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string replay;
        bool list;
        const char* text;  // in out (exit 0) or err (exit 2)
    } cases[] = {
        {{"tamblin", "--replay", "band night.flac"}, -1, "band night.flac", false, ""},
        {{"tamblin", "--list-devices"}, -1, "", true, ""},
        {{"tamblin", "--replay=x.wav", "--config-dir", "/c"}, -1, "x.wav", false, ""},
        {{"tamblin", "--replay="}, 2, "", false, "Empty value for '--replay'"},
        {{"tamblin", "--replay"}, 2, "", false, "Missing value"},
        {{"tamblin", "--help"}, 0, "", false, "--list-devices"},
        {{"tamblin", "-h"}, 0, "", false, "--replay <FILE>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const app::CommandLine cl = app::ParseCommandLine(c.args);
        EXPECT_EQ(cl.exitCode.value_or(-1), c.exitCode);
        EXPECT_EQ(cl.replayFile, c.replay);
        EXPECT_EQ(cl.listDevices, c.list);
        EXPECT_NE((c.exitCode == 2 ? cl.err : cl.out).find(c.text), std::string::npos) << cl.out << cl.err;
    }
}

TEST(HelpPage, WorkingFolderThenInstalledThenSourceTree) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir root(tmp.path());
    root.mkpath("work");
    root.mkpath("prefix/bin");
    const QString work = root.filePath("work");
    const QString bin = root.filePath("prefix/bin");
    const QString source = QDir(TAMBLIN_SOURCE_DIR).filePath("tamblin.htm");

    EXPECT_EQ(app::HelpPagePath(work, bin), source);

    root.mkpath("prefix/share/tamblin");
    QFile(root.filePath("prefix/share/tamblin/tamblin.htm")).open(QIODevice::WriteOnly);
    EXPECT_EQ(app::HelpPagePath(work, bin), root.filePath("prefix/share/tamblin/tamblin.htm"));

    QFile(root.filePath("work/tamblin.htm")).open(QIODevice::WriteOnly);
    EXPECT_EQ(app::HelpPagePath(work, bin), root.filePath("work/tamblin.htm"));

    // A folder of that name is no page.
    QFile::remove(root.filePath("work/tamblin.htm"));
    root.mkpath("work/tamblin.htm");
    EXPECT_EQ(app::HelpPagePath(work, bin), root.filePath("prefix/share/tamblin/tamblin.htm"));
}
