// The picture control: a canvas the receiver paints, shown and clicked.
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

}  // namespace vcl
