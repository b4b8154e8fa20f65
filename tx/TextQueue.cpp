#include "tx/TextQueue.h"

#include <string>

#include "platform/TextBox.h"
#include "tx/HellSynth.h"
#include "tx/Playback.h"
#include "tx/TxState.h"

namespace tx {
namespace {

// Pastes the clipboard into box and makes sure that exactly `want` replaced the
// selection: a busy clipboard may paste nothing, or text that is not ours.
void PasteExpecting(platform::TextBox& box, const std::string& want) {
    const std::string before = box.Text();
    const int start = box.SelStart();
    const int selected = box.SelLength();
    box.PasteFromClipboard();
    std::string expected = before;
    expected.replace(static_cast<size_t>(start), static_cast<size_t>(selected), want);
    if (box.Text() == expected) return;
    const int inserted = box.GetTextLen() - static_cast<int>(before.size()) + selected;
    box.SetSelStart(start);
    box.SetSelLength(inserted);
    box.SetSelText(want);
}

}  // namespace

void TextQueueStep(platform::TextBox& memo4, platform::TextBox& memo5, platform::TextBox& memo6) {
    if (Backlog() > kRefillThreshold) return;

    memo4.SetSelStart(0);
    memo4.SetSelLength(1);
    const std::string sel = memo4.GetSelTextBuf(2);
    const uint8_t ch = sel.empty() ? 0 : static_cast<uint8_t>(sel[0]);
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
        PasteExpecting(memo5, std::string(1, static_cast<char>(ch)));
        return;
    }
    if (Tx().BeaconOn == 1) {
        const std::string beacon = memo6.Text();
        if (beacon.empty()) return;  // nothing to repeat; never paste a stale clipboard
        memo6.SelectAll();
        memo6.CopyToClipboard();
        PasteExpecting(memo4, beacon);
    }
}

char TypedKey(char key) {
    if (key >= 'a' && key <= 'z') return static_cast<char>(key - 'a' + 'A');
    return key;
}

}  // namespace tx
