#include "tx/TextQueue.h"

#include <cstdint>
#include <string>

#include "platform/TextBox.h"
#include "tx/HellSynth.h"
#include "tx/Playback.h"
#include "tx/TxState.h"

namespace tx {
namespace {

// Room for the longest character in UTF-8 and its terminating zero.
constexpr int kCharacterBuffer = 5;

// The byte offset of character `chars` in UTF-8 text.
size_t ByteOffset(const std::string& utf8, int chars) {
    int n = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<uint8_t>(utf8[i]) & 0xC0) == 0x80) continue;
        if (n++ == chars) return i;
    }
    return utf8.size();
}

// Pastes the clipboard into box and makes sure that exactly `want` replaced the
// selection: a clipboard may paste nothing, or text that is not ours.
void PasteExpecting(platform::TextBox& box, const std::string& want) {
    const std::string before = box.Text();
    const int length = box.GetTextLen();
    const int start = box.SelStart();
    const int selected = box.SelLength();
    box.PasteFromClipboard();
    std::string expected = before;
    const size_t from = ByteOffset(before, start);
    expected.replace(from, ByteOffset(before, start + selected) - from, want);
    if (box.Text() == expected) return;
    const int inserted = box.GetTextLen() - length + selected;
    box.SetSelStart(start);
    box.SetSelLength(inserted);
    box.SetSelText(want);
}

}  // namespace

void TextQueueStep(platform::TextBox& memo4, platform::TextBox& memo5, platform::TextBox& memo6) {
    if (Backlog() > kRefillThreshold) return;

    memo4.SetSelStart(0);
    memo4.SetSelLength(1);
    // The glyph goes by the first byte. Only codes 0x20..0x7E have one; any other
    // character is more than one byte in UTF-8, its first 0xC2 or above, so it is
    // logged as it is and adds no samples.
    const std::string character = memo4.GetSelTextBuf(kCharacterBuffer);
    const uint8_t ch = character.empty() ? 0 : static_cast<uint8_t>(character[0]);
    const int lengthBefore = memo4.GetTextLen();
    memo4.CutToClipboard();
    if (ch != 0 && memo4.GetTextLen() == lengthBefore) {
        // The cut was refused: take the character out ourselves, or it is sent again.
        memo4.SetSelStart(0);
        memo4.SetSelLength(1);
        memo4.SetSelText("");
    }
    memo4.SetSelStart(memo4.GetTextLen());

    if (ch != 0) {
        SendHellChar(ch);
        PasteExpecting(memo5, character);
        return;
    }
    if (Tx().BeaconOn == 1) {
        const std::string beacon = memo6.Text();
        if (beacon.empty()) return;  // nothing to repeat; never paste a stale clipboard
        // The operator may be editing the beacon text: give the selection back,
        // or the next keystroke would replace all of it.
        const platform::TextBox::Selection kept = memo6.GetSelection();
        memo6.SelectAll();
        memo6.CopyToClipboard();
        memo6.SetSelection(kept);
        PasteExpecting(memo4, beacon);
    }
}

char TypedKey(char key) {
    if (key >= 'a' && key <= 'z') return static_cast<char>(key - 'a' + 'A');
    return key;
}

}  // namespace tx
