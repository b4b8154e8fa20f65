#pragma once
#include <optional>
#include <string>

namespace platform {

// The system clipboard as the memos use it. Either call may fail: another program
// holds the clipboard, or the session refuses it to a window without focus.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual bool SetText(const std::string& text) = 0;
    virtual std::optional<std::string> Text() = 0;
};

// The edit and clipboard operations of a multi-line text box (a memo).
// Text is UTF-8; positions and lengths count characters (Unicode code points).
class TextBox {
public:
    // Where the selection starts (anchor) and where the caret is.
    struct Selection {
        int anchor = 0;
        int caret = 0;
    };
    virtual ~TextBox() = default;
    virtual std::string Text() const = 0;
    virtual int GetTextLen() const = 0;
    virtual void SetSelStart(int pos) = 0;
    virtual void SetSelLength(int len) = 0;
    virtual int SelStart() const = 0;
    virtual int SelLength() const = 0;
    // The selected text, cut to bufSize - 1 bytes as a C buffer of that size holds.
    virtual std::string GetSelTextBuf(int bufSize) const = 0;
    virtual void CutToClipboard() = 0;
    virtual void CopyToClipboard() = 0;
    virtual void PasteFromClipboard() = 0;
    virtual void SelectAll() = 0;
    virtual void Clear() = 0;
    // Replaces the selection with text and puts the caret after it.
    virtual void SetSelText(const std::string& text) = 0;
    virtual Selection GetSelection() const = 0;
    virtual void SetSelection(const Selection& selection) = 0;
};

// In-memory text box over a Clipboard, for the logic's tests.
class MemoryTextBox : public TextBox {
public:
    explicit MemoryTextBox(Clipboard& clipboard) : clipboard_(clipboard) {}
    std::string Text() const override;
    int GetTextLen() const override { return static_cast<int>(text_.size()); }
    void SetSelStart(int pos) override;
    void SetSelLength(int len) override;
    int SelStart() const override { return selStart_; }
    int SelLength() const override { return selLength_; }
    std::string GetSelTextBuf(int bufSize) const override;
    void CutToClipboard() override;
    void CopyToClipboard() override;
    void PasteFromClipboard() override;
    void SelectAll() override;
    void Clear() override;
    void SetSelText(const std::string& text) override;
    Selection GetSelection() const override { return {selStart_, selStart_ + selLength_}; }
    void SetSelection(const Selection& selection) override;

private:
    Clipboard& clipboard_;
    std::u32string text_;
    int selStart_ = 0;
    int selLength_ = 0;
};

// A clipboard held in memory; `refuse` makes every call fail, as a busy one does.
class MemoryClipboard : public Clipboard {
public:
    bool refuse = false;
    bool SetText(const std::string& text) override;
    std::optional<std::string> Text() override;

private:
    std::string text_;
};

}  // namespace platform
