#pragma once
// A fresh main window in a temporary working directory, with recorded warning
// boxes and exceptions and in-memory devices.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/StationState.h"
#include "ui/Unit1.h"
#include "platform/MemoryCapture.h"
#include "platform/MemoryPlayback.h"
#include "platform/TextBox.h"
#include "platform/Warning.h"
#include "rx/RxState.h"
#include "support/Fakes.h"
#include "tx/TxState.h"

namespace testing_support {

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path().toStdString());
        // "~/" (the heard log, recordings, prints) inside the test's folder.
        if (const char* home = std::getenv("HOME")) oldHome_ = home;
        setenv("HOME", dir_.filePath("home").toUtf8().constData(), 1);
        rx::ResetRxState();
        tx::ResetTxState();
        station::ResetStationState();
        serial.log = &events;
        capture.log = &events;
        playback.log = &events;
        previousException_ = platform::SetExceptionHandler(
            [this](const std::string& message) { exceptions.push_back(message); });
    }

    void TearDown() override {
        form.reset();
        platform::SetExceptionHandler(previousException_);
        std::filesystem::current_path(oldCwd_);
        if (oldHome_)
            setenv("HOME", oldHome_->c_str(), 1);
        else
            unsetenv("HOME");
    }

    // Creates the window; `startUp` runs the start-up sequence as activation would.
    TForm1& MakeForm(bool startUp = true) {
        form = std::make_unique<TForm1>(devices);
        form->openHelpPage = [this](const QString& path) { helpOpened.push_back(path.toStdString()); };
        if (startUp) form->FormActivate();
        return *form;
    }

    void WriteFile(const std::string& name, const std::string& bytes) {
        FILE* f = std::fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    static std::string ReadFile(const std::string& name) {
        std::string s;
        if (FILE* f = std::fopen(name.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
            std::fclose(f);
        }
        return s;
    }

    // Types text as keys; "\n" is the Enter key.
    static void TypeInto(QWidget* w, const QString& text) {
        for (QChar ch : text) {
            if (ch == '\n')
                QTest::keyClick(w, Qt::Key_Return);
            else
                QTest::keyClicks(w, QString(ch));
        }
    }

    // Runs the event loop until cond holds or ms pass.
    template <typename F>
    static bool ProcessUntil(F cond, int ms) {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return cond();
    }

    QTemporaryDir dir_;
    std::filesystem::path oldCwd_;
    std::optional<std::string> oldHome_;
    WarningRecorder warnings;
    std::vector<std::string> exceptions;
    std::vector<std::string> helpOpened;
    platform::ExceptionHandler previousException_;
    platform::MemoryClipboard clipboard;
    FakeSerialPort serial;
    platform::MemoryCapture capture;
    platform::MemoryPlayback playback;
    // Coarse device events of all three devices, in order.
    std::vector<std::string> events;
    Devices devices{&capture, &playback, &serial, &clipboard};
    std::unique_ptr<TForm1> form;
};

}  // namespace testing_support
