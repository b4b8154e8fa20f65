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

QColor ToQColor(platform::Colour c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

void FitCaption(QWidget* w, const QString& text, int room) {
    const QFont base = w->parentWidget() ? w->parentWidget()->font() : QApplication::font();
    auto fits = [&](const QFont& f) { return QFontMetrics(f).horizontalAdvance(text) <= room; };
    QFont f = base;
    if (!fits(f)) {
        // First narrower letters (a condensed face, or the same face scaled), then smaller ones.
        for (int stretch = 95; stretch >= 80 && !fits(f); stretch -= 5) f.setStretch(stretch);
        const int size = base.pixelSize() > 0 ? base.pixelSize() : QFontInfo(base).pixelSize();
        for (int px = size - 1; px >= 8 && !fits(f); --px) f.setPixelSize(px);
    }
    if (f != w->font()) w->setFont(f);
}

void LimitLabelsToNeighbours(QWidget* parent) {
    const QList<QWidget*> children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        auto* label = qobject_cast<TLabel*>(w);
        if (!label) continue;
        int right = parent->width() > 0 ? parent->width() : QWIDGETSIZE_MAX;
        for (QWidget* other : children) {
            const QRect g = other->geometry();
            if (other == w || g.left() <= w->x()) continue;
            if (g.bottom() < w->y() || g.top() > w->geometry().bottom()) continue;
            right = std::min(right, g.left());
        }
        if (right != QWIDGETSIZE_MAX) label->SetRoom(right - w->x());
    }
}

namespace {

// The room a button's style leaves for its caption.
int ButtonCaptionRoom(QAbstractButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    if (qobject_cast<QRadioButton*>(b)) return b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b).width();
    int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
    room -= b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b);
    if (!b->icon().isNull()) room -= b->iconSize().width() + 4;
    return room;
}

void FitButtonCaption(QAbstractButton* b) { FitCaption(b, b->text(), ButtonCaptionRoom(b)); }

}  // namespace

void SetTabOrderIndex(QWidget* w, int index) { w->setProperty("TabOrder", index); }

int TabOrderIndex(const QWidget* w) {
    QVariant v = w->property("TabOrder");
    return v.isValid() ? v.toInt() : -1;
}

// ---------------------------------------------------------------- TImage

TImage::TImage(QWidget* parent, int width, int height) : QWidget(parent), canvas_(width, height) {
    setFixedSize(width, height);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::Changed(const QRegion& r) {
    Schedule();
    dirty_ += r;
}

void TImage::Schedule() {
    // Only what changed is repainted, once per event-loop pass however many
    // pixels were drawn: a tick adds one waterfall row and a few print pixels.
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            EndRun();
            // A hidden image is painted whole when it is shown.
            if (isVisible()) {
                asked_ += dirty_;
                update(dirty_);
            }
            dirty_ = QRegion();
        },
        Qt::QueuedConnection);
}

void TImage::EndRun() {
    if (run_.isEmpty()) return;
    dirty_ += run_;
    run_ = QRect();
}

void TImage::SetPixel(int x, int y, platform::Colour c) {
    canvas_.SetPixel(x, y, c);
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    // Pixels drawn along a row gather into one rectangle: a region grown pixel
    // by pixel would cost more than the drawing.
    if (!run_.isEmpty() && y == run_.top() && x >= run_.left() && x <= run_.right() + 1) {
        if (x > run_.right()) run_.setRight(x);
        return;
    }
    EndRun();
    run_ = QRect(x, y, 1, 1);
    Schedule();
}

void TImage::CopyRect(const platform::Rect& dst, const platform::Rect& src) {
    canvas_.CopyRect(dst, src);
    const QRect to = QRect(QPoint(dst.left, dst.top), QPoint(dst.right - 1, dst.bottom - 1)) & rect();
    const QRect from = QRect(QPoint(src.left, src.top), QPoint(src.right - 1, src.bottom - 1)) & rect();
    const int dx = dst.left - src.left, dy = dst.top - src.top;
    EndRun();
    // Pixels drawn but not shown yet have moved with the rest: wherever they went
    // is repainted from the canvas.
    Changed((dirty_ + asked_).translated(dx, dy) & to);
    // What is shown is moved by the window system, and only the strip the move
    // uncovers is repainted: a scrolling waterfall costs one new row. (A hidden
    // image ignores this and is painted whole when it is shown.)
    scroll(dx, dy, from | to);
}

void TImage::SetHeight(int height) {
    // Only what is shown changes: rows below the visible height keep their pixels
    // (and go on scrolling) until a taller height shows them again.
    if (height > canvas_.Height()) canvas_.SetHeight(height);
    setFixedSize(canvas_.Width(), std::max(height, 0));
    Changed(rect());
}

QImage TImage::ToImage() const {
    // 0x00BBGGRR in little-endian memory is R, G, B, X: RGBX8888 as it stands.
    QImage view(reinterpret_cast<const uchar*>(canvas_.Data()), canvas_.Width(), canvas_.Height(),
                canvas_.Width() * 4, QImage::Format_RGBX8888);
    return view.copy();
}

void TImage::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    QImage view(reinterpret_cast<const uchar*>(canvas_.Data()), canvas_.Width(), canvas_.Height(),
                canvas_.Width() * 4, QImage::Format_RGBX8888);
    // Only the area asked for, in bands of a few rows: Qt hands taller areas to
    // its thread pool, which would wake two more threads for a few pixels.
    constexpr int kBand = 32;
    for (const QRect& r : e->region())
        for (int y = r.top(); y <= r.bottom(); y += kBand) {
            const QRect band(r.left(), y, r.width(), std::min(kBand, r.bottom() + 1 - y));
            p.drawImage(band.topLeft(), view, band);
        }
    asked_ -= e->region();
}

void TImage::mouseMoveEvent(QMouseEvent* e) {
    QPoint pos = e->position().toPoint();
    if (OnMouseMove) OnMouseMove(pos.x(), pos.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* e) {
    // Any button; a release outside the image still reports where it happened.
    QPoint pos = e->position().toPoint();
    if (OnMouseUp) OnMouseUp(pos.x(), pos.y());
}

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

// ---------------------------------------------------------------- buttons, labels, panels

TButton::TButton(QWidget* parent, const QString& caption) : QPushButton(caption, parent) {
    setAutoDefault(false);
}

void TButton::SetCaption(const std::string& c) {
    setText(QString::fromStdString(c));
    FitButtonCaption(this);
}

void TButton::resizeEvent(QResizeEvent* e) {
    QPushButton::resizeEvent(e);
    FitButtonCaption(this);
}

TBitBtn::TBitBtn(QWidget* parent, Kind kind) : QPushButton(parent) {
    setAutoDefault(false);
    bool ok = kind == bkOK;
    setText(ok ? "OK" : "Cancel");
    setIcon(style()->standardIcon(ok ? QStyle::SP_DialogOkButton : QStyle::SP_DialogCancelButton));
}

void TBitBtn::resizeEvent(QResizeEvent* e) {
    QPushButton::resizeEvent(e);
    FitButtonCaption(this);
}

TLabel::TLabel(QWidget* parent, const QString& caption) : QLabel(caption, parent) {}

void TLabel::SetCaption(const QString& caption) {
    setText(caption);
    Fit();
}

void TLabel::SetRoom(int room) {
    room_ = room;
    Fit();
}

void TLabel::Fit() {
    if (room_ > 0) FitCaption(this, text(), room_ - 2 * margin() - 2 * frameWidth());
    int wanted = sizeHint().width();
    if (width() < wanted) resize(wanted, height());
}

void TLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    // Labels size themselves to their caption: never cut the text short.
    int wanted = sizeHint().width();
    if (width() < wanted) resize(wanted, height());
}

TPanel::TPanel(QWidget* parent, const QString& caption) : QLabel(caption, parent) {
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
}

void TPanel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    FitCaption(this, text(), contentsRect().width() - 2 * margin());
}

void TPanel::SetColour(platform::Colour c) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(c));
    setPalette(pal);
}

TTrackBar::TTrackBar(QWidget* parent, int min, int max, int position, int tickInterval)
    : QSlider(Qt::Horizontal, parent) {
    setRange(min, max);
    setValue(position);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(tickInterval);
    setPageStep(1);
}

// ---------------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(QWidget* parent, const QString& caption, const QStringList& items)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group_->addButton(b, i);
        buttons_.push_back(b);
    }
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked && OnClick) OnClick();
    });
}

void TRadioGroup::resizeEvent(QResizeEvent* e) {
    QGroupBox::resizeEvent(e);
    // Items share the space below the caption evenly, as designed.
    const int top = 13;
    int n = std::max(Count(), 1);
    int row = std::max((height() - top - 2) / n, 1);
    for (int i = 0; i < Count(); ++i) {
        QRadioButton* b = buttons_[static_cast<size_t>(i)];
        b->setGeometry(6, top + i * row, width() - 8, row);
        FitButtonCaption(b);
    }
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
    if (index < 0 || index >= Count()) {
        group_->setExclusive(false);
        for (auto* b : buttons_) b->setChecked(false);
        group_->setExclusive(true);
        return;
    }
    buttons_[static_cast<size_t>(index)]->setChecked(true);
}

QString TRadioGroup::Item(int i) const { return buttons_.at(static_cast<size_t>(i))->text(); }

// ---------------------------------------------------------------- TTimer

TTimer::TTimer(QObject* parent, int intervalMs, bool enabled, Drive drive) : QObject(parent), drive_(drive) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Fire(); });
    SetEnabled(enabled);
}

void TTimer::Fire() {
    if (!enabled_ || !OnTimer) return;
    const bool outer = running_;  // a warning box's event loop may wake it again
    running_ = true;
    OnTimer();
    running_ = outer;
}

void TTimer::SetEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (drive_ == Woken) {
        // A handler that re-enables itself has just looked for work; anyone else
        // enabling the timer may have left work waiting.
        if (on && !running_ && !wakePosted_) {
            wakePosted_ = true;
            QTimer::singleShot(0, this, [this] {
                wakePosted_ = false;
                Fire();
            });
        }
        return;
    }
    if (on && timer_.interval() > 0)
        timer_.start();
    else
        timer_.stop();
}

void TTimer::SetInterval(int ms) {
    timer_.setInterval(ms);
    if (drive_ == Periodic && enabled_ && ms > 0) timer_.start();
}

void TTimer::Wake() {
    if (drive_ == Woken) Fire();
}

}  // namespace vcl
