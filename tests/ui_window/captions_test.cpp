// Every caption of the window is readable at the fixed layout: its text fits the
// room the style gives it inside the control, and no label runs into another control.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include "support/WindowFixture.h"

using testing_support::WindowFixture;

namespace {

// The width a caption needs and the width it has, in pixels.
struct Room {
    int need, have;
};

Room ButtonRoom(QAbstractButton* b) {
    const QFontMetrics fm(b->font());
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const bool radio = qobject_cast<QRadioButton*>(b) != nullptr;
    const QRect contents =
        b->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_PushButtonContents, &opt, b);
    int need = fm.horizontalAdvance(b->text());
    if (!b->icon().isNull()) need += b->iconSize().width() + 4;
    // A push button's contents rectangle still holds the style's text margins.
    if (!radio) need += 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b) / 2;
    return {need, contents.width()};
}

Room LabelRoom(QLabel* l) {
    const QFontMetrics fm(l->font());
    return {fm.horizontalAdvance(l->text()), l->contentsRect().width() - 2 * l->margin()};
}

Room GroupTitleRoom(QGroupBox* g) {
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    opt.textAlignment = g->alignment();
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    const int have = std::min(label.right(), g->width() - 1) - std::max(label.left(), 0) + 1;
    return {QFontMetrics(g->font()).horizontalAdvance(g->title()), have};
}

}  // namespace

TEST_F(WindowFixture, EveryCaptionFitsItsControl) {
    TForm1& f = MakeForm(false);
    f.show();
    f.Panel1->setVisible(true);  // the Setup panel's captions too
    int checked = 0;
    for (QWidget* w : f.Client->findChildren<QWidget*>()) {
        const std::string name = (w->objectName().isEmpty() ? w->parentWidget()->objectName() + "/" : "").toStdString() +
                                 w->objectName().toStdString();
        Room room{0, 0};
        std::string text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            room = ButtonRoom(b);
            text = b->text().toStdString();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            room = LabelRoom(l);
            text = l->text().toStdString();
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            room = GroupTitleRoom(g);
            text = g->title().toStdString();
        } else {
            continue;
        }
        if (text.empty()) continue;
        ++checked;
        EXPECT_LE(room.need, room.have) << name << " \"" << text << "\" needs " << room.need << " px, has "
                                        << room.have;
        // A label grows to its caption; its text must not run into a control on its right.
        if (qobject_cast<QLabel*>(w) && !qobject_cast<vcl::TPanel*>(w)) {
            const QRect textRect(w->x(), w->y(), room.need, w->height());
            for (QWidget* other : w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other == w || other->x() <= w->x() || !other->isVisibleTo(w->parentWidget())) continue;
                EXPECT_FALSE(textRect.intersects(other->geometry()))
                    << name << " \"" << text << "\" runs into " << other->objectName().toStdString();
            }
        }
    }
    EXPECT_GE(checked, 30);

    // The captions the toggle buttons take while transmitting, tuning and beaconing.
    const std::pair<vcl::TButton*, const char*> toggled[] = {
        {f.Button1, "Tx OFF"}, {f.Button9, "Tune Up Cancel"}, {f.Button2, "Beacon OFF"}};
    for (auto [button, caption] : toggled) {
        button->SetCaption(caption);
        const Room room = ButtonRoom(button);
        EXPECT_LE(room.need, room.have) << caption;
    }
}
