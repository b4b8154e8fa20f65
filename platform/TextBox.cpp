#include "platform/TextBox.h"

#include <algorithm>

namespace platform {

void MemoryTextBox::SetSelStart(int pos) {
    selStart_ = std::clamp(pos, 0, GetTextLen());
    selLength_ = 0;
}

void MemoryTextBox::SetSelLength(int len) {
    selLength_ = std::clamp(len, 0, GetTextLen() - selStart_);
}

std::string MemoryTextBox::GetSelTextBuf(int bufSize) const {
    if (bufSize <= 0) return {};
    int n = std::min(selLength_, bufSize - 1);
    return text_.substr(static_cast<size_t>(selStart_), static_cast<size_t>(n));
}

void MemoryTextBox::CutToClipboard() {
    if (selLength_ == 0) return;
    CopyToClipboard();
    SetSelText("");
}

void MemoryTextBox::CopyToClipboard() {
    if (selLength_ == 0) return;
    clipboard_.SetText(text_.substr(static_cast<size_t>(selStart_), static_cast<size_t>(selLength_)));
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
    text_.replace(static_cast<size_t>(selStart_), static_cast<size_t>(selLength_), text);
    selStart_ += static_cast<int>(text.size());
    selLength_ = 0;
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
