// The text control: the send box, the received and beacon boxes.
#include "ui/Vcl.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <QStyle>
#include <QStyleOptionButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTextDocumentFragment>
#include <algorithm>
#include <cstdlib>


namespace vcl {

// ---------------------------------------------------------------- TMemo

namespace {

// The document counts UTF-16 units, the text box characters: a character
// outside the basic plane is two units.
int PointsBefore(const QString& s, int units) {
    int n = 0;
    for (int i = 0; i < units && i < s.size(); ++i)
        if (!s[i].isLowSurrogate()) ++n;
    return n;
}

int UnitsOf(const QString& s, int points) {
    int n = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i].isLowSurrogate()) continue;
        if (n == points) return i;
        ++n;
    }
    return static_cast<int>(s.size());
}

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

TMemo::TMemo(QWidget* parent, platform::Clipboard& clipboard) : QPlainTextEdit(parent), clipboard_(clipboard) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this, &TMemo::Contents);
}

namespace {

// Qt lays out a run without a break opportunity that is wider than the box in
// time that grows with the square of its length (a 100 KB run: seconds, at
// every key). Such a run is wrapped anywhere instead: linear.
constexpr int kLongRun = 200;

bool HasLongRun(const QString& t) {
    int run = 0;
    for (QChar c : t) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongRun) return true;
    }
    return false;
}

}  // namespace

bool TMemo::Fit(QString& text) const {
    if (maxLength_ <= 0) return false;
    const QTextCursor c = textCursor();
    const int kept = document()->characterCount() - 1 - std::abs(c.position() - c.anchor());
    const int room = std::max(0, maxLength_ - kept);
    if (text.size() <= room) return false;
    text.truncate(room);
    return true;
}

void TMemo::LoadText(const std::string& text) {
    QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const bool cut = maxLength_ > 0 && t.size() > maxLength_;
    if (cut) t.truncate(maxLength_);
    // Before the layout sees it: a long run is wrapped anywhere from the start.
    anywhere_ = HasLongRun(t);
    setWordWrapMode(anywhere_ ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    setPlainText(t);
    if (cut && OnCut) OnCut();
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return QPlainTextEdit::insertFromMimeData(source);
    QString t = source->text();
    const bool cut = Fit(t);
    if (!anywhere_ && HasLongRun(t)) {
        anywhere_ = true;
        setWordWrapMode(QTextOption::WrapAnywhere);
    }
    textCursor().insertText(t);
    ensureCursorVisible();
    if (cut && OnCut) OnCut();
}

// The last guard: whatever put text in beyond the limit, the excess at the end
// goes. After the change, as the document must not be edited from its own signal.
void TMemo::Contents(int, int, int added) {
    const bool over = maxLength_ > 0 && added > 0 && document()->characterCount() - 1 > maxLength_;
    QTimer::singleShot(0, this, [this, over] {
        if (over && document()->characterCount() - 1 > maxLength_) {
            QTextCursor c(document());
            c.setPosition(maxLength_);
            c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            c.removeSelectedText();
            if (OnCut) OnCut();
        }
        ChooseWrap();
    });
}

void TMemo::ChooseWrap() {
    const bool anywhere = document()->characterCount() > kLongRun && HasLongRun(toPlainText());
    if (anywhere == anywhere_) return;
    anywhere_ = anywhere;
    setWordWrapMode(anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

std::string TMemo::Text() const { return Utf8(toPlainText()); }

int TMemo::GetTextLen() const {
    const QString t = toPlainText();
    return PointsBefore(t, static_cast<int>(t.size()));
}

void TMemo::SetSelStart(int pos) {
    QTextCursor c = textCursor();
    c.setPosition(UnitsOf(toPlainText(), std::clamp(pos, 0, GetTextLen())));
    setTextCursor(c);
}

void TMemo::SetSelLength(int len) {
    const QString t = toPlainText();
    QTextCursor c = textCursor();
    const int start = std::min(c.anchor(), c.position());
    const int end = UnitsOf(t, std::clamp(PointsBefore(t, start) + std::max(len, 0), 0, GetTextLen()));
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

int TMemo::SelStart() const {
    QTextCursor c = textCursor();
    return PointsBefore(toPlainText(), std::min(c.anchor(), c.position()));
}

int TMemo::SelLength() const {
    const QString t = toPlainText();
    QTextCursor c = textCursor();
    return std::abs(PointsBefore(t, c.position()) - PointsBefore(t, c.anchor()));
}

std::string TMemo::GetSelTextBuf(int bufSize) const {
    if (bufSize <= 0) return {};
    std::string s = Utf8(textCursor().selection().toPlainText());
    if (static_cast<int>(s.size()) > bufSize - 1) s.resize(static_cast<size_t>(bufSize - 1));
    return s;
}

void TMemo::CutToClipboard() {
    if (SelLength() == 0) return;
    CopyToClipboard();
    textCursor().removeSelectedText();
}

void TMemo::CopyToClipboard() {
    if (SelLength() == 0) return;
    clipboard_.SetText(Utf8(textCursor().selection().toPlainText()));
}

void TMemo::PasteFromClipboard() {
    if (auto t = clipboard_.Text()) SetSelText(*t);
}

void TMemo::SelectAll() { selectAll(); }

void TMemo::Clear() { clear(); }

void TMemo::SetSelText(const std::string& text) {
    QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const bool cut = Fit(t);
    if (!anywhere_ && HasLongRun(t)) {
        anywhere_ = true;
        setWordWrapMode(QTextOption::WrapAnywhere);
    }
    QTextCursor c = textCursor();
    c.insertText(t);
    setTextCursor(c);
    if (cut && OnCut) OnCut();
}

platform::TextBox::Selection TMemo::GetSelection() const {
    const QString t = toPlainText();
    QTextCursor c = textCursor();
    return {PointsBefore(t, c.anchor()), PointsBefore(t, c.position())};
}

void TMemo::SetSelection(const Selection& selection) {
    const QString t = toPlainText();
    const int length = GetTextLen();
    QTextCursor c = textCursor();
    c.setPosition(UnitsOf(t, std::clamp(selection.anchor, 0, length)));
    c.setPosition(UnitsOf(t, std::clamp(selection.caret, 0, length)), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void TMemo::ShowNumber(int value) {
    Clear();
    SetSelText(std::to_string(value));
}

void TMemo::keyPressEvent(QKeyEvent* e) {
    QString t = e->text();
    // A full box takes no more typing (a key that only moves or deletes goes on).
    if (maxLength_ > 0 && !t.isEmpty() && (t[0].unicode() >= 0x20 || t[0] == '\r') && t[0].unicode() != 0x7f &&
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QString one = t;
        if (Fit(one)) {
            if (OnCut) OnCut();
            return;
        }
    }
    if (OnKeyPress && t.size() == 1 && t[0].unicode() >= 0x20 && t[0].unicode() < 0x80) {
        char key = static_cast<char>(t[0].unicode());
        OnKeyPress(key);
        if (key != static_cast<char>(t[0].unicode())) {
            QKeyEvent changed(e->type(), e->key(), e->modifiers(), QString(QChar::fromLatin1(key)),
                              e->isAutoRepeat(), static_cast<ushort>(e->count()));
            QPlainTextEdit::keyPressEvent(&changed);
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

}  // namespace vcl
