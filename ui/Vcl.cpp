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
