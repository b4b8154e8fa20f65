// The text queue: one character per step from "Data to send" into the ring and
// "Sent Data", the beacon refill, and what a busy clipboard must not break.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/TextBox.h"
#include "rx/RxState.h"
#include "tx/HellSynth.h"
#include "tx/Playback.h"
#include "tx/TextQueue.h"
#include "tx/TxState.h"

namespace {

// A clipboard another program keeps changing: it takes our text but then hands
// back its own.
class HijackedClipboard : public platform::Clipboard {
public:
    bool SetText(const std::string&) override { return true; }
    std::optional<std::string> Text() override { return std::string("#"); }
};

class TextQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        tx::ResetTxState();
        rx::ResetRxState();
        rx::Rx().FftSize = 4096;
        rx::Rx().PhaseIncrement = 0.5699034333229065f;
        tx::FillEdgeRamp();
    }
    // One step, then the ring drains to the threshold as the pump would.
    void StepAndDrain() {
        tx::TextQueueStep(memo4, memo5, memo6);
        if (tx::Backlog() > tx::kRefillThreshold) tx::Tx().TxRead = tx::Tx().TxWrite - tx::kRefillThreshold;
    }
    static std::vector<int16_t> RingSince(uint32_t from) {
        std::vector<int16_t> v;
        for (uint32_t i = from; i != tx::Tx().TxWrite; ++i) v.push_back(tx::Tx().TxRing[i & tx::kTxRingMask]);
        return v;
    }
    static uint32_t GlyphSamples(char c) { return c == ' ' ? 28 * 4096 : tx::HellFont(c)->width * 7 * 4096; }

    platform::MemoryClipboard clipboard;
    platform::MemoryTextBox memo4{clipboard}, memo5{clipboard}, memo6{clipboard};
};

TEST_F(TextQueueTest, TakesACharacterOnlyAtSixBlocksOrLess) {
    memo4.SetSelText("AB");
    struct Case {
        uint32_t backlog;
        bool takes;
    };
    for (const Case& c : {Case{28672, false}, Case{24577, false}, Case{24576, true}}) {
        tx::Tx().TxRead = 0;
        tx::Tx().TxWrite = c.backlog;
        const std::string before = memo4.Text();
        tx::TextQueueStep(memo4, memo5, memo6);
        EXPECT_EQ(tx::Tx().TxWrite, c.takes ? c.backlog + GlyphSamples('A') : c.backlog) << c.backlog;
        EXPECT_EQ(memo4.Text(), c.takes ? "B" : before) << c.backlog;
    }
    EXPECT_EQ(memo5.Text(), "A");
    EXPECT_EQ(memo4.SelStart(), 1) << "caret after the remaining text";
}

TEST_F(TextQueueTest, EmptyQueueWithoutBeaconTouchesNothing) {
    clipboard.SetText("operator's text");
    memo5.SetSelText("SENT");
    tx::TextQueueStep(memo4, memo5, memo6);
    EXPECT_EQ(clipboard.Text(), "operator's text");
    EXPECT_EQ(memo5.Text(), "SENT");
    EXPECT_EQ(tx::Tx().TxWrite, 0u);
}

TEST_F(TextQueueTest, WordMovesOneCharacterPerStepFirstCharacterFirst) {
    memo4.SetSelText("HI\r\nX");
    memo5.SetSelText("> ");
    std::vector<std::string> sent;
    std::vector<uint32_t> written;
    for (int i = 0; i < 6; ++i) {
        const uint32_t from = tx::Tx().TxWrite;
        StepAndDrain();
        sent.push_back(memo5.Text());
        written.push_back(tx::Tx().TxWrite - from);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"> H", "> HI", "> HI\r", "> HI\r\n", "> HI\r\nX", "> HI\r\nX"}));
    // Line breaks reach the log but add no sound.
    EXPECT_EQ(written, (std::vector<uint32_t>{GlyphSamples('H'), GlyphSamples('I'), 0, 0, GlyphSamples('X'), 0}));
    EXPECT_EQ(memo4.Text(), "");
    EXPECT_EQ(clipboard.Text(), "X") << "the clipboard holds the last character sent";
}

TEST_F(TextQueueTest, BeaconRepeatsBackToBack) {
    memo6.SetSelText("HI ");
    tx::Tx().BeaconOn = 1;
    std::string log;
    std::vector<uint32_t> backlogAtTake;
    for (int i = 0; i < 8; ++i) {
        const uint32_t w = tx::Tx().TxWrite;
        tx::TextQueueStep(memo4, memo5, memo6);
        if (tx::Tx().TxWrite != w) backlogAtTake.push_back(w - tx::Tx().TxRead);
        // The pump takes one block per step.
        if (tx::Backlog() > 0) tx::Tx().TxRead += 4096;
        while (tx::Backlog() > tx::kRefillThreshold) tx::Tx().TxRead += 4096;
    }
    EXPECT_EQ(memo5.Text(), "HI HI ");
    EXPECT_EQ(memo6.Text(), "HI ");
    // After the refill step the first beacon character still finds five blocks waiting.
    ASSERT_GE(backlogAtTake.size(), 4u);
    EXPECT_EQ(backlogAtTake[3], tx::kRefillThreshold - 4096);
}

TEST_F(TextQueueTest, LowerCaseTypedBecomesCapitalPastedIsSentAsCapital) {
    const std::pair<char, char> keys[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'5', '5'}, {'`', '`'},
                                          {'{', '{'}, {'\r', '\r'}, {'\b', '\b'}};
    for (auto [typed, shown] : keys) EXPECT_EQ(tx::TypedKey(typed), shown) << typed;

    memo4.SetSelText("A");
    tx::TextQueueStep(memo4, memo5, memo6);
    const std::vector<int16_t> capital = RingSince(0);
    memo4.SetSelText("a");  // pasted text keeps its case
    tx::Tx().TxRead = tx::Tx().TxWrite;
    const uint32_t from = tx::Tx().TxWrite;
    tx::TextQueueStep(memo4, memo5, memo6);
    EXPECT_EQ(RingSince(from), capital);
    EXPECT_EQ(memo5.Text(), "Aa");
}

// Characters without a glyph (typographic quotes and apostrophes, the euro sign,
// an emoji; UTF-8 in the boxes) reach "Sent Data" as they are, one per step, and
// add no samples; never a "?".
TEST_F(TextQueueTest, CharactersWithoutGlyphMoveAsTheyAreWithoutSamples) {
    const struct {
        const char* text;
        std::vector<char> glyphs;  // per step: the glyph sent, 0 for none
    } cases[] = {
        {"\u201CHI\u201D", {0, 'H', 'I', 0}},
        {"don\u2019t", {'D', 'O', 'N', 0, 'T'}},
        {"\u20AC", {0}},
        {"\U0001F600", {0}},
        {"\u00E9A", {0, 'A'}},
    };
    for (const auto& c : cases) {
        SetUp();
        platform::MemoryTextBox m4{clipboard}, m5{clipboard}, m6{clipboard};
        m4.SetSelText(c.text);
        std::vector<uint32_t> written, expected;
        for (char g : c.glyphs) {
            const uint32_t from = tx::Tx().TxWrite;
            tx::TextQueueStep(m4, m5, m6);
            tx::Tx().TxRead = tx::Tx().TxWrite;
            written.push_back(tx::Tx().TxWrite - from);
            expected.push_back(g ? GlyphSamples(g) : 0);
        }
        EXPECT_EQ(m5.Text(), c.text);
        EXPECT_EQ(m4.Text(), "");
        EXPECT_EQ(written, expected) << c.text;
    }
}

// Refilling "Data to send" leaves "Data for Beaconing" selected as the operator had it.
TEST_F(TextQueueTest, BeaconRefillGivesTheOperatorsSelectionBack) {
    memo6.SetSelText("CQ \u20AC TEST ");
    tx::Tx().BeaconOn = 1;
    for (platform::TextBox::Selection kept : {platform::TextBox::Selection{5, 5}, {3, 9}, {0, 0}}) {
        memo4.Clear();
        memo6.SetSelection(kept);
        tx::TextQueueStep(memo4, memo5, memo6);
        EXPECT_EQ(memo4.Text(), "CQ \u20AC TEST ");
        EXPECT_EQ(memo6.GetSelection().anchor, kept.anchor);
        EXPECT_EQ(memo6.GetSelection().caret, kept.caret);
    }
}

TEST_F(TextQueueTest, BusyClipboardLosesAndRepeatsNothing) {
    platform::MemoryClipboard refusing;
    refusing.refuse = true;
    HijackedClipboard hijacked;
    platform::Clipboard* clipboards[] = {&refusing, &hijacked};
    for (platform::Clipboard* cb : clipboards) {
        SetUp();
        platform::MemoryTextBox m4{*cb}, m5{*cb}, m6{*cb};
        m4.SetSelText("AB");
        m5.SetSelText("1");
        m6.SetSelText("CQ");
        tx::Tx().BeaconOn = 1;
        std::vector<uint32_t> written;
        for (int i = 0; i < 5; ++i) {
            const uint32_t from = tx::Tx().TxWrite;
            tx::TextQueueStep(m4, m5, m6);
            written.push_back(tx::Tx().TxWrite - from);
            tx::Tx().TxRead = tx::Tx().TxWrite;
        }
        EXPECT_EQ(m5.Text(), "1ABCQ");
        EXPECT_EQ(m4.Text(), "");
        EXPECT_EQ(written, (std::vector<uint32_t>{GlyphSamples('A'), GlyphSamples('B'), 0, GlyphSamples('C'),
                                                  GlyphSamples('Q')}));
    }
}

TEST_F(TextQueueTest, BeaconWithEmptyTextPastesNothing) {
    memo4.SetSelText("Q");
    tx::Tx().BeaconOn = 1;
    tx::TextQueueStep(memo4, memo5, memo6);  // "Q" is now on the clipboard
    tx::Tx().TxRead = tx::Tx().TxWrite;
    for (int i = 0; i < 3; ++i) tx::TextQueueStep(memo4, memo5, memo6);
    EXPECT_EQ(memo4.Text(), "");
    EXPECT_EQ(memo5.Text(), "Q");
    EXPECT_EQ(tx::Backlog(), 0u);
}

}  // namespace
