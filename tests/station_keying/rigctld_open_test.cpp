// A rig already keyed when the rigctld keyer opens (another program sharing
// rigctld, or this one before a crash): told, never released unasked, and
// released by the next transmission's Tx OFF. Against Hamlib's rigctld.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/LinuxDevices.h"
#include "station/Ptt.h"
#include "station/StationState.h"
#include "support/Fakes.h"
#include "support/RealRigctld.h"

namespace {

using Clock = std::chrono::steady_clock;
using Notices = std::vector<std::pair<std::string, std::string>>;

TEST(RigctldAtOpen, ARigFoundKeyedIsToldAndLeftToTheOperator) {
    testing_support::RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started()) << "rigctld (libhamlib-utils) must be installed";
    auto rig = platform::MakeRigctldClient();
    testing_support::WarningRecorder warnings;
    station::ResetStationState();
    station::SetKeyingDevices({nullptr, rig.get(), nullptr});
    station::Station().ptt.method = station::PttMethod::Rigctld;
    station::Station().ptt.rigctld = rigctld.Address();

    // Released: nothing to tell.
    station::OpenPttPort();
    ASSERT_TRUE(station::Station().PttPortOpen);
    for (auto end = Clock::now() + std::chrono::milliseconds(500); Clock::now() < end;) {
        station::CheckPttFailure();  // as the window's timers do
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(warnings.notices.empty());
    station::ClosePttPort();

    rigctld.SetPtt(true);  // as another program, or a crash, left it
    station::OpenPttPort();
    ASSERT_TRUE(station::Station().PttPortOpen);
    for (auto end = Clock::now() + std::chrono::seconds(3); warnings.notices.empty() && Clock::now() < end;) {
        station::CheckPttFailure();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(warnings.notices, (Notices{{"Orvell Tamblin Program",
                                          "PTT: the radio on rigctld at " + rigctld.Address() +
                                              " is transmitting; Tx ON, then Tx OFF releases it"}}));
    EXPECT_TRUE(warnings.boxes.empty()) << "a notice: Tx ON and Tx OFF stay usable";
    station::CheckPttFailure();
    EXPECT_EQ(warnings.notices.size(), 1u) << "told once";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rigctld.Ptt(), "1") << "nothing is sent unasked";
    station::PttOn();
    station::PttOff();
    EXPECT_TRUE(rigctld.WaitForPtt("0", 3000));
    station::ClosePttPort();
    station::ResetStationState();
}

}  // namespace
