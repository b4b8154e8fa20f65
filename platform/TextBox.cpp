#include "platform/TextBox.h"

#include <algorithm>
#include <cstdlib>

namespace platform {
namespace {

// UTF-8 to code points; a byte that starts no valid sequence stands for itself
// (as U+DC80..U+DCFF), so any bytes come back out unchanged.
std::u32string Decode(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = n > 0 && i + n <= s.size();
        for (int k = 1; ok && k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        if (ok) {
            out.push_back(c);
            i += n;
        } else {
            out.push_back(0xDC00 + b);
            ++i;
        }
    }
    return out;
}

std::string Encode(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

std::string MemoryTextBox::Text() const { return Encode(text_); }

void MemoryTextBox::SetSelStart(int pos) {
    selStart_ = std::clamp(pos, 0, GetTextLen());
    selLength_ = 0;
}

void MemoryTextBox::SetSelLength(int len) {
    selLength_ = std::clamp(len, 0, GetTextLen() - selStart_);
}

std::string MemoryTextBox::GetSelTextBuf(int bufSize) const {
    if (bufSize <= 0) return {};
    std::string s = Encode(text_.substr(static_cast<size_t>(selStart_), static_cast<size_t>(selLength_)));
    if (static_cast<int>(s.size()) > bufSize - 1) s.resize(static_cast<size_t>(bufSize - 1));
    return s;
}

void MemoryTextBox::CutToClipboard() {
    if (selLength_ == 0) return;
    CopyToClipboard();
    SetSelText("");
}

void MemoryTextBox::CopyToClipboard() {
    if (selLength_ == 0) return;
    clipboard_.SetText(Encode(text_.substr(static_cast<size_t>(selStart_), static_cast<size_t>(selLength_))));
}

void MemoryTextBox::PasteFromClipboard() {
    if (auto t = clipboard_.Text()) SetSelText(*t);
}

void MemoryTextBox::SelectAll() {
    selStart_ = 0;
    selLength_ = GetTextLen();
}

void MemoryTextBox::Clear() {
    text_.clear();
    selStart_ = selLength_ = 0;
}

void MemoryTextBox::SetSelText(const std::string& text) {
    const std::u32string t = Decode(text);
    text_.replace(static_cast<size_t>(selStart_), static_cast<size_t>(selLength_), t);
    selStart_ += static_cast<int>(t.size());
    selLength_ = 0;
}

void MemoryTextBox::SetSelection(const Selection& selection) {
    const int a = std::clamp(selection.anchor, 0, GetTextLen());
    const int c = std::clamp(selection.caret, 0, GetTextLen());
    selStart_ = std::min(a, c);
    selLength_ = std::abs(a - c);
}

bool MemoryClipboard::SetText(const std::string& text) {
    if (refuse) return false;
    text_ = text;
    return true;
}

std::optional<std::string> MemoryClipboard::Text() {
    if (refuse) return std::nullopt;
    return text_;
}

}  // namespace platform
