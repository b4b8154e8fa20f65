#include "ui/HeardWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <charconv>

#include "grab/HeardLog.h"
#include "grab/PrintPicture.h"
#include "platform/Warning.h"

namespace app {
namespace {

constexpr const char* kCaption = "Orvell Tamblin Program";

QString Fixed(double value, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buf, r.ptr - buf);
}

// The text column, character by character: unsure ones dimmed. Drawn as plain
// characters only, whatever they are.
class TextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        const QByteArray sure = index.data(HeardWindow::kSureRole).toByteArray();
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor strong = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor back = opt.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        // Dimmed: a third of the way from the background to the text colour.
        const QColor dim((2 * back.red() + strong.red()) / 3, (2 * back.green() + strong.green()) / 3,
                         (2 * back.blue() + strong.blue()) / 3);
        painter->save();
        painter->setFont(opt.font);
        painter->setClipRect(opt.rect);
        const QFontMetrics fm(opt.font);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
        qreal x = opt.rect.left() + margin;
        const qreal y = opt.rect.top() + (opt.rect.height() + fm.ascent() - fm.descent()) / 2.0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool isSure = i >= sure.size() || sure[i] != 0;
            painter->setPen(isSure ? strong : dim);
            painter->drawText(QPointF(x, y), QString(text[i]));
            x += fm.horizontalAdvance(text[i]);
        }
        painter->restore();
    }
};

}  // namespace

HeardWindow::HeardWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("HeardWindow");
    setWindowTitle("Heard");
    // Closing the main window ends the program even with this one open.
    setAttribute(Qt::WA_QuitOnClose, false);
    Table = new QTableWidget(0, kColumns, this);
    Table->setObjectName("HeardTable");
    Table->setHorizontalHeaderLabels({"UTC", "Radio kHz", "Audio Hz", "Band", "Text", "Conf."});
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Table->verticalHeader()->setVisible(false);
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
    // Widths from the font, not from the rows: measuring thousands of rows at
    // every new one would cost the receiver time.
    const QFontMetrics fm(Table->font());
    const char* widest[] = {"2026-12-15 20:30:12", "10141.000", "1000.000", "Band", "", "Conf."};
    for (int c = 0; c < kColumns; ++c)
        if (c != kText) Table->setColumnWidth(c, fm.horizontalAdvance(widest[c]) + 16);
    Table->horizontalHeader()->setSectionResizeMode(kText, QHeaderView::Stretch);
    Table->setItemDelegateForColumn(kText, new TextDelegate(Table));
    Table->setWordWrap(false);
    Table->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction("Copy", Table);
    connect(copy, &QAction::triggered, this, [this] { CopySelection(); });
    Table->addAction(copy);
    connect(Table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* hz = Table->item(row, kAudioHz);
        if (hz && onTune) onTune(hz->data(kToneRole).toDouble());
    });
    SpotStatus = new QLabel(this);
    SpotStatus->setObjectName("SpotStatus");
    SpotStatus->setTextFormat(Qt::PlainText);
    SpotStatus->setWordWrap(true);
    SpotStatus->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Table);
    layout->addWidget(SpotStatus);
    resize(640, 300);
}

void HeardWindow::SetRow(int row, const HeardItem& item, bool pending) {
    const rx::HeardMessage& m = item.message;
    const QString band = !m.InBands()   ? QString()
                         : m.Band() > 0 ? QString("+%1").arg(m.Band())
                                        : QString::number(m.Band());
    QByteArray sure;
    for (const rx::ReadChar& c : m.chars) sure.append(c.confidence >= minConfidence ? 1 : 0);
    // Whole hertz, in kHz; empty while the dial is not known.
    const QString radio = item.rfHz ? Fixed(static_cast<double>(std::llround(*item.rfHz)) / 1000.0, 3) : QString();
    const QString cells[kColumns] = {QString::fromStdString(FormatUtc(m.StartTime())), radio, Fixed(item.audioHz, 3),
                                     band, QString::fromStdString(HeardText(m)), Fixed(m.MeanConfidence(), 2)};
    for (int c = 0; c < kColumns; ++c) {
        // setText: a cell holds plain text, never markup.
        auto* cell = new QTableWidgetItem;
        cell->setText(cells[c]);
        if (c != kText) cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (c == kAudioHz) cell->setData(kToneRole, item.audioHz);
        if (c == kText) {
            cell->setData(kSureRole, sure);
            cell->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        }
        if (pending) {
            QFont f = c == kText ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : Table->font();
            f.setItalic(true);
            cell->setFont(f);
        }
        Table->setItem(row, c, cell);
    }
}

bool HeardWindow::AtBottom() const {
    const QScrollBar* bar = Table->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void HeardWindow::FollowBottom(bool wasAtBottom) {
    if (wasAtBottom && Table->rowCount() > 0) Table->scrollToBottom();
}

void HeardWindow::AddFinished(const HeardItem& item, const std::string& spotted) {
    const bool atBottom = AtBottom();
    if (finishedRows_ >= kMaxRows) {
        Table->removeRow(0);
        --finishedRows_;
    }
    Table->insertRow(finishedRows_);
    SetRow(finishedRows_, item, false);
    if (!spotted.empty()) {
        QTableWidgetItem* text = Table->item(finishedRows_, kText);
        text->setData(kSpottedRole, QString::fromStdString(spotted));
        text->setBackground(QColor(0xD8, 0xF0, 0xD8));
        text->setToolTip("Spotted to PSK Reporter: " + QString::fromStdString(spotted));
    }
    ++finishedRows_;
    FollowBottom(atBottom);
}

void HeardWindow::ShowPending(const std::vector<HeardItem>& pending) {
    const bool atBottom = AtBottom();
    Table->setRowCount(finishedRows_ + static_cast<int>(pending.size()));
    for (size_t i = 0; i < pending.size(); ++i) SetRow(finishedRows_ + static_cast<int>(i), pending[i], true);
    FollowBottom(atBottom);
}

void HeardWindow::ShowSpotNotice(const std::string& text) {
    // setText of a plain-text label: a callsign from the air stays text.
    SpotStatus->setText(QString::fromStdString(text));
    SpotStatus->setVisible(!text.empty());
}

QString HeardWindow::SelectedText() const {
    QString out;
    const QModelIndexList rows = Table->selectionModel()->selectedRows();
    std::vector<int> numbers;
    for (const QModelIndex& i : rows) numbers.push_back(i.row());
    std::sort(numbers.begin(), numbers.end());
    for (int row : numbers) {
        QStringList cells;
        for (int c = 0; c < kColumns; ++c) {
            const QString text = Table->item(row, c) ? Table->item(row, c)->text() : QString();
            // Pasted into a spreadsheet, the text stays one cell and no formula.
            cells << (c == kText ? QString::fromStdString(SpreadsheetCell(text.toStdString())) : text);
        }
        out += cells.join('\t') + '\n';
    }
    return out;
}

void HeardWindow::CopySelection() {
    const QString text = SelectedText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void HeardWindow::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy)) {
        CopySelection();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------- the window's reading

WindowHearing::WindowHearing(QWidget* owner)
    : QObject(owner),
      hearing_(rx::kDefaultMinConfidence,
               [](const std::string& text) {
                   // From the event loop, not inside the analysis tick.
                   QTimer::singleShot(0, [text] { platform::ShowWarning(kCaption, text); });
               }),
      window_(new HeardWindow(owner)) {}

WindowHearing::~WindowHearing() {
    if (spotter_) spotter_->Flush(2000);
}

void WindowHearing::ConfigureSpots(const station::SpotsSection& spots, const std::string& callsign) {
    spotter_.reset();
    window_->ShowSpotNotice({});
    if (!spots.pskreporter) return;
    std::string problem;
    spotter_ = MakeSpotter(spots, spots.server, callsign, problem);
    if (!spotter_) window_->ShowSpotNotice(problem + ": nothing is spotted.");
}

void WindowHearing::AfterTick(int speedIndex, rx::UtcMs tickEnd) { Show(hearing_.AfterTick(speedIndex, tickEnd)); }

void WindowHearing::Finish() { Show(hearing_.Finish()); }

void WindowHearing::Show(std::vector<HeardItem> finished) {
    window_->minConfidence = hearing_.Reader().MinConfidence();
    const bool spotting = spotter_ && !(replaying && replaying());
    for (const HeardItem& item : finished) {
        std::string spotted;
        if (spotting) {
            const SpotDecision d = spotter_->Offer(item, window_->minConfidence);
            if (d.verdict == SpotVerdict::Spotted || d.verdict == SpotVerdict::Repeat) spotted = d.call;
        }
        window_->AddFinished(item, spotted);
        if (onFinished) onFinished(item, window_->minConfidence);
    }
    if (spotter_)
        for (const std::string& notice : spotter_->TakeNotices()) window_->ShowSpotNotice(notice);
    window_->ShowPending(hearing_.Pending());
}

void WindowHearing::Reset(int speedIndex) {
    hearing_.Reset(speedIndex);
    window_->ShowPending({});
}

void WindowHearing::SetSettings(float minConfidence, const std::string& logPath) {
    hearing_.SetMinConfidence(minConfidence);
    hearing_.SetLogPath(logPath);
}

void WindowHearing::Show() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

std::string WindowHearing::HeaderLine() const { return HeardHeaderLine(hearing_.LastMiddle()); }

}  // namespace app
