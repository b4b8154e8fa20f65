// The window's controls, menu and timers as laid out, and their events wired to
// the handlers; the handlers themselves are in Unit1.cpp.
#include <QMenuBar>
#include <exception>
#include <vector>

#include "ui/Unit1.h"
#include "platform/Warning.h"
#include "rx/Geometry.h"

using namespace vcl;

namespace {

constexpr const char* kProgramCaption = "Orvell Tamblin Program";
// The two notice texts below spell this number out, so all three change together. At 3 characters
// a minute, 65536 characters take about 21845 minutes, or 364 hours.
constexpr int kMaxBoxChars = 65536;
constexpr const char* kSendBoxCut = "Data to send takes at most 65536 characters: the text was cut.";
constexpr const char* kBeaconCut = "The beacon text takes at most 65536 characters: the text was cut.";

// Returns the widget with its own type, so a control can be created, placed and assigned in one
// expression. The position counts from the top left corner of the widget's parent, not of the
// window.
template <typename W>
W* Place(W* w, int left, int top, int width, int height) {
    w->setGeometry(left, top, width, height);
    return w;
}

}  // namespace

// SetUp, Options, Heard and Help are actions placed straight on the bar, so one click triggers
// them without opening a menu. Every action reaches its handler through Handle, which keeps an
// exception from escaping into Qt's event loop.
void TForm1::CreateMenu() {
    QMenuBar* bar = menuBar();
    File1 = bar->addMenu("File");
    SavePrint1 = File1->addAction("Save Print");
    RecordAudio1 = File1->addAction("Record Audio");
    // Qt flips the check mark before it emits triggered, and the lambda below drops the signal's
    // bool, so the handler finds the new state only by asking the action.
    RecordAudio1->setCheckable(true);
    PlayRecording1 = File1->addAction("Play Recording…");
    File1->addSeparator();
    Exit1 = File1->addAction("Exit");
    SetUp1 = bar->addAction("SetUp");
    Options1 = bar->addAction("Options");
    Heard1 = bar->addAction("Heard");
    Help1 = bar->addAction("Help");
    connect(SavePrint1, &QAction::triggered, this, [this] { Handle(&TForm1::SavePrint1Click); });
    connect(RecordAudio1, &QAction::triggered, this, [this] { Handle(&TForm1::RecordAudio1Click); });
    connect(PlayRecording1, &QAction::triggered, this, [this] { Handle(&TForm1::PlayRecording1Click); });
    connect(Exit1, &QAction::triggered, this, [this] { Handle(&TForm1::Exit1Click); });
    connect(SetUp1, &QAction::triggered, this, [this] { Handle(&TForm1::SetUp1Click); });
    connect(Options1, &QAction::triggered, this, [this] { Handle(&TForm1::Options1Click); });
    connect(Heard1, &QAction::triggered, this, [this] { Handle(&TForm1::Heard1Click); });
    connect(Help1, &QAction::triggered, this, [this] { Handle(&TForm1::Help1Click); });
}

// The order matters: parents come before their children, the labels are limited and the controls
// named once they all exist, and the initial settings come before the wiring.
void TForm1::CreateControls(platform::Clipboard& clipboard) {
    Client = new QWidget(this);
    // Without tracking, Qt reports mouse moves only while a button is held down.
    Client->setMouseTracking(true);
    // Client's events pass through this window's eventFilter before Client itself gets them.
    Client->installEventFilter(this);
    setCentralWidget(Client);
    QWidget* c = Client;

    Image2 = Place(new TImage(c, rx::kPrintWidth, rx::kPrintHeight), 8, 104, rx::kPrintWidth, rx::kPrintHeight);
    Image3 = Place(new TImage(c, rx::kColumns, rx::kWaterfallHeight), 0, 16, rx::kColumns, rx::kWaterfallHeight);
    Label3 = Place(new TLabel(c, "700 Hz"), 0, 0, 34, 13);
    Label5 = Place(new TLabel(c, "1506 Hz"), 568, 0, 40, 13);
    Label8 = Place(new TLabel(c, "Waterfall Sens."), 616, 8, 72, 13);
    Label9 = Place(new TLabel(c, "Sent Data"), 528, 304, 48, 13);
    Label10 = Place(new TLabel(c, "Data to send"), 528, 408, 61, 13);
    Label11 = Place(new TLabel(c, "Threshold"), 616, 56, 47, 13);
    Label12 = Place(new TLabel(c, "Data for Beaconing"), 528, 224, 92, 13);
    Button1 = Place(new TButton(c, "Tx ON"), 528, 512, 75, 25);
    Button3 = Place(new TButton(c, "CW I/D"), 600, 512, 75, 25);
    Button9 = Place(new TButton(c, "Tune Up"), 672, 512, 89, 25);
    Memo4 = Place(new TMemo(c, clipboard), 528, 424, 257, 81);
    Panel1 = Place(new TPanel(c, ""), 248, 120, 169, 217);
    TrackBar1 = Place(new TTrackBar(c, 1, 100, 20, 1), 616, 24, 121, 27);
    Panel2 = Place(new TPanel(c, ""), 536, 104, 185, 13);
    Memo5 = Place(new TMemo(c, clipboard), 528, 320, 257, 81);
    // Ticks only at the two ends.
    TrackBar3 = Place(new TTrackBar(c, 0, 100, 0, 100), 616, 72, 121, 29);
    RadioGroup3 = Place(new TRadioGroup(c, "Speed",
                                        {"Aircraft Ref. Mode", "3      Char/min", "1.5   Char/min",
                                         "0.75 Char/min"}),
                        528, 120, 121, 65);
    Memo1 = Place(new TMemo(c, clipboard), 752, 24, 33, 25);
    Memo2 = Place(new TMemo(c, clipboard), 752, 72, 32, 25);
    Panel3 = Place(new TPanel(c, "TX ON"), 656, 128, 57, 57);
    Panel4 = Place(new TPanel(c, "Beacon ON"), 720, 128, 65, 57);
    Memo6 = Place(new TMemo(c, clipboard), 528, 240, 257, 57);
    Button2 = Place(new TButton(c, "Beacon ON"), 640, 208, 97, 25);

    // These positions count from Panel1's corner: with the panel at 248, 120, this label at 16, 8
    // stands at 264, 128 in Client.
    Label1 = Place(new TLabel(Panel1, "SETUP OPTIONS"), 16, 8, 87, 13);
    Label2 = Place(new TLabel(Panel1, "Enter Callsign"), 16, 32, 64, 13);
    RadioGroup1 = Place(new TRadioGroup(Panel1, "PTT Function", {"COM 1", "COM 2", "COM 3", "COM 4", "NONE"}),
                        40, 88, 73, 89);
    BitBtn1 = Place(new TBitBtn(Panel1, TBitBtn::bkOK), 16, 184, 65, 25);
    BitBtn2 = Place(new TBitBtn(Panel1, TBitBtn::bkCancel), 96, 184, 65, 25);
    Memo3 = Place(new TMemo(Panel1, clipboard), 32, 56, 81, 17);
    // Setup OK drops blanks and line breaks from the callsign; say so where it is typed.
    Label13 = Place(new TLabel(Panel1, "Blanks are removed"), 16, 74, 140, 13);

    Label4 = Place(new TLabel(Panel2, "Mouse Pointed Freq. ="), 0, 0, 107, 13);
    Label7 = Place(new TLabel(Panel2, ""), 112, 0, 3, 13);
    Label6 = Place(new TLabel(Panel2, "Hz"), 168, 0, 13, 13);

    // Called once for each parent, when its children are already created and placed; a new control
    // belongs above this point.
    LimitLabelsToNeighbours(c);
    LimitLabelsToNeighbours(Panel1);
    LimitLabelsToNeighbours(Panel2);

    // Designed names, so the controls can be found by them.
    QWidget* named[] = {Image2, Image3, Label3, Label5, Label8, Label9, Label10, Label11, Label12, Button1,
                        Button3, Button9, Memo4, Panel1, TrackBar1, Panel2, Memo5, TrackBar3, RadioGroup3,
                        Memo1, Memo2, Panel3, Panel4, Memo6, Button2, Label1, Label2, RadioGroup1, BitBtn1,
                        BitBtn2, Memo3, Label13, Label4, Label7, Label6};
    // Paired with the array above by position alone, so a control added to or moved in one list
    // needs the same change in the other.
    const char* names[] = {"Image2", "Image3", "Label3", "Label5", "Label8", "Label9", "Label10", "Label11",
                           "Label12", "Button1", "Button3", "Button9", "Memo4", "Panel1", "TrackBar1", "Panel2",
                           "Memo5", "TrackBar3", "RadioGroup3", "Memo1", "Memo2", "Panel3", "Panel4", "Memo6",
                           "Button2", "Label1", "Label2", "RadioGroup1", "BitBtn1", "BitBtn2", "Memo3", "Label13",
                           "Label4", "Label7", "Label6"};
    // The bound comes from the array of widgets, so the array of names must be at least as long.
    for (size_t i = 0; i < std::size(named); ++i) named[i]->setObjectName(names[i]);

    // Initial settings.
    Panel1->setVisible(false);
    // Disabling a panel disables its children too, so code that shows the panel must also enable
    // it before the set-up controls can be used.
    Panel1->setEnabled(false);
    Panel2->SetColour(clAqua);
    Panel3->SetColour(clRed);
    Panel3->setVisible(false);
    Panel4->SetColour(clLime);
    Panel4->setVisible(false);
    // OnClick is still unset here, so choosing the start speed does not run RadioGroup3Click.
    RadioGroup3->SetItemIndex(rx::kStartSpeedIndex);
    // Items count from 0, so 4 selects NONE, the fifth.
    RadioGroup1->SetItemIndex(4);
    // A label does not normally paint its background; without this the Window colour set below
    // would not show.
    Label1->setAutoFillBackground(true);
    QPalette titlePalette = Label1->palette();
    // Taken from the Active group but set for all groups, so the title keeps its colour when the
    // window loses focus.
    titlePalette.setColor(QPalette::Window, palette().color(QPalette::Active, QPalette::Highlight));
    titlePalette.setColor(QPalette::WindowText, ToQColor(clWhite));
    Label1->setPalette(titlePalette);

    // Event wiring.
    connect(Button1, &QPushButton::clicked, this, [this] { Handle(&TForm1::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { Handle(&TForm1::Button2Click); });
    connect(Button3, &QPushButton::clicked, this, [this] { Handle(&TForm1::Button3Click); });
    connect(Button9, &QPushButton::clicked, this, [this] { Handle(&TForm1::Button9Click); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Handle(&TForm1::BitBtn1Click); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Handle(&TForm1::BitBtn2Click); });
    // Qt emits valueChanged for a value set by code as well as for a drag, so the handler also
    // runs when the program moves the slider.
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { Handle(&TForm1::TrackBar1Change); });
    connect(TrackBar3, &QSlider::valueChanged, this, [this] { Handle(&TForm1::TrackBar3Change); });
    RadioGroup3->OnClick = [this] { Handle(&TForm1::RadioGroup3Click); };
    // Handle takes only handlers without arguments, so this one goes to Guard directly. The key is
    // passed by reference all the way, so a change the handler makes to it reaches the memo.
    Memo4->OnKeyPress = [this](char& key) { Guard([&] { Memo4KeyPress(key); }); };
    Memo6->OnKeyPress = [this](char& key) { Guard([&] { Memo6KeyPress(key); }); };
    // 64 Ki characters each, a beacon of 15 days at 3 Char/min: a pasted book
    // is cut with a word, and never freezes the window.
    Memo4->SetMaxLength(kMaxBoxChars);
    Memo4->OnCut = [] { platform::ShowNotice(kProgramCaption, kSendBoxCut); };
    Memo6->SetMaxLength(kMaxBoxChars);
    Memo6->OnCut = [] { platform::ShowNotice(kProgramCaption, kBeaconCut); };
    // Only the column matters to the waterfall handlers, so the row is dropped.
    Image3->OnMouseMove = [this](int x, int) { Guard([&] { Image3MouseMove(x); }); };
    Image3->OnMouseUp = [this](int x, int) { Guard([&] { Image3MouseUp(x); }); };
}

// Needs all the controls to exist. It first numbers them within each parent, starting again from 0
// inside Panel1, then links one flat chain for Qt.
void TForm1::SetTabOrder() {
    QWidget* order[] = {Button1, Button3, Button9, Memo4, Panel1, TrackBar1, Panel2, Memo5,
                        TrackBar3, RadioGroup3, Memo1, Memo2, Panel3, Panel4, Memo6, Button2};
    for (int i = 0; i < static_cast<int>(std::size(order)); ++i) SetTabOrderIndex(order[i], i);
    QWidget* panelOrder[] = {RadioGroup1, BitBtn1, BitBtn2, Memo3};
    for (int i = 0; i < static_cast<int>(std::size(panelOrder)); ++i) SetTabOrderIndex(panelOrder[i], i);
    // Panels take no focus of their own; their children follow in their place, and
    // a radio group's items stand for the group.
    std::vector<QWidget*> chain = {Button1, Button3, Button9, Memo4};
    // Begin and end come from two separate calls, so Buttons() must give the same container each
    // time, not a fresh copy.
    chain.insert(chain.end(), RadioGroup1->Buttons().begin(), RadioGroup1->Buttons().end());
    chain.insert(chain.end(), {BitBtn1, BitBtn2, Memo3, TrackBar1, Memo5, TrackBar3});
    chain.insert(chain.end(), RadioGroup3->Buttons().begin(), RadioGroup3->Buttons().end());
    chain.insert(chain.end(), {Memo1, Memo2, Memo6, Button2});
    // Each call puts one widget after another, so the pairs must be linked from front to back:
    // Button1 to Button3, then Button3 to Button9, and so on.
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TForm1::CreateTimers() {
    // The pumps and the analysis run when a completion routine wakes the window,
    // not on a poll: an idle receiver then costs next to nothing.
    Timer1 = new TTimer(this, 100, true, TTimer::Woken);
    Timer2 = new TTimer(this, 10, true, TTimer::Woken);
    Timer3 = new TTimer(this, 2, true, TTimer::Woken);
    // The one timer created without the Woken mode, so it does not belong to the work that
    // completion routines hand over.
    Timer4 = new TTimer(this, 1000, false);
    Timer1->OnTimer = [this] { Handle(&TForm1::Timer1Timer); };
    Timer2->OnTimer = [this] { Handle(&TForm1::Timer2Timer); };
    Timer3->OnTimer = [this] { Handle(&TForm1::Timer3Timer); };
    Timer4->OnTimer = [this] { Handle(&TForm1::Timer4Timer); };
}

// Runs f at once, which is why callers may capture locals by reference. The body is only in this
// source file, so another file cannot instantiate it with a lambda of its own.
template <typename F>
void TForm1::Guard(F&& f) {
    try {
        // Nothing is rolled back when this throws: whatever f changed before the exception stays
        // changed.
        f();
    } catch (const std::exception& e) {
        platform::ShowException(e.what());
    } catch (...) {
        // Something thrown that is not a std::exception has no message that can be read here.
        platform::ShowException("");
    }
}

void TForm1::Handle(void (TForm1::*handler)()) {
    Guard([&] { (this->*handler)(); });
}
