// The IPFIX datagrams against the example datagrams of PSK Reporter's
// developer page (pskreporter.info/pskdev.html): N1DQ at FN42hn, running
// "Homebrew v5.6", hears N1DQ and KB1MBX on PSK, sent at 1200960114. Written
// out here byte by byte as the page gives them (its "PSL" misprint of the
// mode read as the "PSK" of its sample data).
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "grab/PskReporter.h"

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
    std::istringstream in(text);
    std::vector<uint8_t> out;
    for (std::string byte; in >> byte;) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

app::PskMessage PageExample(uint32_t sequence, bool templates) {
    app::PskMessage m;
    m.exportTime = 1200960114;
    m.sequence = sequence;
    m.observationDomain = 0;
    m.withTemplates = templates;
    m.receiver = app::ReceiverValues("N1DQ", "FN42hn", "Homebrew v5.6", "");
    m.senders = {app::SenderValues("N1DQ", 14070567, "PSK", 1200960084),
                 app::SenderValues("KB1MBX", 14070987, "PSK", 1200960104)};
    return m;
}

TEST(PskReporter, TheCompleteExampleDatagramOfTheDeveloperPage) {
    const auto want = Hex(
        // header: version 10, length 172, export time, sequence 1, observation domain 0
        "00 0A 00 AC 47 95 32 72 00 00 00 01 00 00 00 00 "
        // options template set: receiver template 0x9992, 3 fields, scope 1
        "00 03 00 24 99 92 00 03 00 01 80 02 FF FF 00 00 76 8F 80 04 FF FF 00 00 76 8F "
        "80 08 FF FF 00 00 76 8F 00 00 "
        // template set: sender template 0x9993, 5 fields
        "00 02 00 2C 99 93 00 05 80 01 FF FF 00 00 76 8F 80 05 00 04 00 00 76 8F "
        "80 0A FF FF 00 00 76 8F 80 0B 00 01 00 00 76 8F 00 96 00 04 "
        // receiver record
        "99 92 00 20 04 4E 31 44 51 06 46 4E 34 32 68 6E 0D 48 6F 6D 65 62 72 65 77 20 76 35 2E 36 00 00 "
        // two sender records
        "99 93 00 2C 04 4E 31 44 51 00 D6 B3 27 03 50 53 4B 01 47 95 32 54 "
        "06 4B 42 31 4D 42 58 00 D6 B4 CB 03 50 53 4B 01 47 95 32 68 00 00");
    EXPECT_EQ(app::EncodePskMessage(app::TamblinTemplates(false), PageExample(1, true)), want);
}

TEST(PskReporter, TheExampleWithoutTemplatesOfTheDeveloperPage) {
    const auto want = Hex(
        "00 0A 00 5C 47 95 32 72 00 00 00 04 00 00 00 00 "
        "99 92 00 20 04 4E 31 44 51 06 46 4E 34 32 68 6E 0D 48 6F 6D 65 62 72 65 77 20 76 35 2E 36 00 00 "
        "99 93 00 2C 04 4E 31 44 51 00 D6 B3 27 03 50 53 4B 01 47 95 32 54 "
        "06 4B 42 31 4D 42 58 00 D6 B4 CB 03 50 53 4B 01 47 95 32 68 00 00");
    EXPECT_EQ(app::EncodePskMessage(app::TamblinTemplates(false), PageExample(4, false)), want);
}

TEST(PskReporter, AnAntennaAddsItsFieldToTheReceiverAndNoSenderLeavesTheirSetOut) {
    app::PskMessage m;
    m.exportTime = 0x01020304;
    m.sequence = 7;
    m.observationDomain = 0xA1B2C3D4;
    m.withTemplates = true;
    m.receiver = app::ReceiverValues("N0CALL", "JO62", "Tamblin 0.1.0", "Dipole");
    const auto want = Hex(
        "00 0A 00 90 01 02 03 04 00 00 00 07 A1 B2 C3 D4 "
        // four fields: antennaInformation (30351.9) last; 4 + 6 + 32 = 42, padded to 44
        "00 03 00 2C 99 92 00 04 00 01 80 02 FF FF 00 00 76 8F 80 04 FF FF 00 00 76 8F "
        "80 08 FF FF 00 00 76 8F 80 09 FF FF 00 00 76 8F 00 00 "
        "00 02 00 2C 99 93 00 05 80 01 FF FF 00 00 76 8F 80 05 00 04 00 00 76 8F "
        "80 0A FF FF 00 00 76 8F 80 0B 00 01 00 00 76 8F 00 96 00 04 "
        // "N0CALL" "JO62" "Tamblin 0.1.0" "Dipole": 4 + 7 + 5 + 14 + 7 = 37, padded to 40
        "99 92 00 28 06 4E 30 43 41 4C 4C 04 4A 4F 36 32 0D 54 61 6D 62 6C 69 6E 20 30 2E 31 2E 30 "
        "06 44 69 70 6F 6C 65 00 00 00");
    EXPECT_EQ(app::EncodePskMessage(app::TamblinTemplates(true), m), want);
}

TEST(PskReporter, ALongStringIsCutAtTwoHundredAndFiftyFourBytes) {
    app::PskMessage m;
    m.receiver = app::ReceiverValues("N0CALL", "JO62", "Tamblin", std::string(300, 'a'));
    const auto bytes = app::EncodePskMessage(app::TamblinTemplates(true), m);
    // header 16, receiver set: 4 + 7 + 5 + 8 + 255 = 279, padded to 280
    ASSERT_EQ(bytes.size(), 16u + 280u);
    EXPECT_EQ(bytes[16 + 4 + 7 + 5 + 8], 254);
}

}  // namespace
