#pragma once
// The window's control classes: thin Qt widgets with the operations the
// program's handlers use, named after the classes the program was designed with.
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "platform/TextBox.h"

class QButtonGroup;
class QRadioButton;

namespace vcl {

// Window colours, as 0x00BBGGRR values.
constexpr platform::Colour clRed = 0x0000FF;
constexpr platform::Colour clLime = 0x00FF00;
constexpr platform::Colour clAqua = 0xFFFF00;
constexpr platform::Colour clWhite = 0xFFFFFF;

QColor ToQColor(platform::Colour c);

// Narrows, then shrinks, w's font (from its parent's) until `text` fits `room`
// pixels, so that a caption stays whole at the fixed layout with any desktop font.
void FitCaption(QWidget* w, const QString& text, int room);
// Gives every label among parent's children the room up to the nearest control
// on its right, so a label that grows to its caption never runs into it.
void LimitLabelsToNeighbours(QWidget* parent);

// The position of a control in the keyboard focus order, as designed.
void SetTabOrderIndex(QWidget* w, int index);
int TabOrderIndex(const QWidget* w);

// An image control: a canvas of 0x00BBGGRR pixels shown as drawn, without user action.
class TImage : public QWidget, public platform::Canvas {
    Q_OBJECT
public:
    TImage(QWidget* parent, int width, int height);
    int Width() const override { return canvas_.Width(); }
    int Height() const override { return canvas_.Height(); }
    void SetPixel(int x, int y, platform::Colour c) override;
    platform::Colour Pixel(int x, int y) const override { return canvas_.Pixel(x, y); }
    void CopyRect(const platform::Rect& dst, const platform::Rect& src) override;
    // The control's height. The pixel store only ever grows, so Height() stays
    // the tallest height set; the control shows its top rows.
    void SetHeight(int height);
    QImage ToImage() const;

    std::function<void(int x, int y)> OnMouseMove;
    std::function<void(int x, int y)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Changed(const QRegion& r);
    void Schedule();
    void EndRun();
    platform::MemoryCanvas canvas_;
    QRect run_;               // pixels just drawn along one row, not yet in dirty_
    QRegion dirty_;           // drawn since the last repaint was asked for
    QRegion asked_;           // repaint asked for and not yet painted
    bool scheduled_ = false;  // the request for a repaint is on its way
};

// A memo: multi-line text box whose clipboard operations go through a Clipboard.
// The operator's own cut, copy and paste (keys and menu) use the desktop's.
class TMemo : public QPlainTextEdit, public platform::TextBox {
    Q_OBJECT
public:
    TMemo(QWidget* parent, platform::Clipboard& clipboard);
    std::string Text() const override;
    int GetTextLen() const override;
    void SetSelStart(int pos) override;
    void SetSelLength(int len) override;
    int SelStart() const override;
    int SelLength() const override;
    std::string GetSelTextBuf(int bufSize) const override;
    void CutToClipboard() override;
    void CopyToClipboard() override;
    void PasteFromClipboard() override;
    void SelectAll() override;
    void Clear() override;
    void SetSelText(const std::string& text) override;
    Selection GetSelection() const override;
    void SetSelection(const Selection& selection) override;
    // Cleared, then the number's decimal text inserted.
    void ShowNumber(int value);

    // At most `chars` characters (0: no limit): text that would go beyond it,
    // typed, pasted, dropped or loaded, is cut, and OnCut is called.
    void SetMaxLength(int chars) { maxLength_ = chars; }
    std::function<void()> OnCut;
    // The whole text replaced by `text`, cut to the limit.
    void LoadText(const std::string& text);

    // A typed character, which the handler may replace.
    std::function<void(char& key)> OnKeyPress;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // `text` cut to the room left beside the selection; true when it was cut.
    bool Fit(QString& text) const;
    void Contents(int position, int removed, int added);
    void ChooseWrap();

    platform::Clipboard& clipboard_;
    int maxLength_ = 0;
    bool anywhere_ = false;
};

class TButton : public QPushButton {
    Q_OBJECT
public:
    TButton(QWidget* parent, const QString& caption);
    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& c);

protected:
    void resizeEvent(QResizeEvent* e) override;
};

// A button of the standard OK or Cancel kind.
class TBitBtn : public QPushButton {
    Q_OBJECT
public:
    enum Kind { bkOK, bkCancel };
    TBitBtn(QWidget* parent, Kind kind);

protected:
    void resizeEvent(QResizeEvent* e) override;
};

class TLabel : public QLabel {
    Q_OBJECT
public:
    TLabel(QWidget* parent, const QString& caption);
    // Sets the caption; the label grows to show all of it.
    void SetCaption(const QString& caption);
    // The widest the label may grow; a longer caption gets a narrower font.
    void SetRoom(int room);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Fit();
    int room_ = 0;  // 0: no limit
};

// A raised panel with a background colour and a centred caption.
class TPanel : public QLabel {
    Q_OBJECT
public:
    TPanel(QWidget* parent, const QString& caption);
    void SetColour(platform::Colour c);

protected:
    void resizeEvent(QResizeEvent* e) override;
};

class TTrackBar : public QSlider {
    Q_OBJECT
public:
    TTrackBar(QWidget* parent, int min, int max, int position, int tickInterval);
    int Position() const { return value(); }
};

// A captioned group of radio buttons with an item index, -1 for none.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(QWidget* parent, const QString& caption, const QStringList& items);
    int ItemIndex() const;
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(buttons_.size()); }
    QString Item(int i) const;
    const std::vector<QRadioButton*>& Buttons() const { return buttons_; }

    std::function<void()> OnClick;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
};

// A timer with enabled/interval semantics: enabling starts a full interval,
// changing the interval of a running timer restarts it.
//
// A woken timer never fires by itself: its handler runs when Wake() says that
// the work it waits for has arrived, and once soon after every enabling, for
// work that arrived while it was disabled. Its interval is then only the
// longest delay its work may see, which a wake keeps well within.
class TTimer : public QObject {
    Q_OBJECT
public:
    enum Drive { Periodic, Woken };
    TTimer(QObject* parent, int intervalMs, bool enabled, Drive drive = Periodic);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    int Interval() const { return timer_.interval(); }
    void SetInterval(int ms);
    // Woken timers: runs the handler now when enabled.
    void Wake();

    std::function<void()> OnTimer;

private:
    void Fire();

    QTimer timer_;
    Drive drive_;
    bool enabled_ = false;
    bool running_ = false;     // inside the handler
    bool wakePosted_ = false;  // a run after enabling is on its way
};

}  // namespace vcl
