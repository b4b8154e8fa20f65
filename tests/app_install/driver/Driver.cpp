// Preloaded (LD_PRELOAD) into the installed program by the install test: plays
// the operator on the real window, found through the controls' names, and logs
// what it sees. Steps from TAMBLIN_DRIVER_DO ("setup,help,exit"), log lines to
// TAMBLIN_DRIVER_LOG:
//   box <caption>|<text>   a warning box (line breaks as \n), answered with OK
//   setup                  SetUp opened, "T3ST" typed, OK pressed
//   help <path>            the page Help asked the desktop to open
//   exit                   File/Exit chosen
//   txon, txoff            Tx ON / Tx OFF clicked (when the button says so)
//   ping                   logs "ping <caption of Tx ON/OFF>": the window answers
//   hold                   nothing more until the file TAMBLIN_DRIVER_LOG.go
//                          exists; it is removed and the steps go on
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {

void Log(const QString& line) {
    QFile f(qEnvironmentVariable("TAMBLIN_DRIVER_LOG"));
    if (f.open(QIODevice::Append | QIODevice::Text)) f.write((line + "\n").toUtf8());
}

class Driver : public QObject {
    Q_OBJECT
public:
    explicit Driver(QObject* parent) : QObject(parent), steps_(qEnvironmentVariable("TAMBLIN_DRIVER_DO").split(',', Qt::SkipEmptyParts)) {
        QDesktopServices::setUrlHandler("file", this, "OpenUrl");
        connect(&timer_, &QTimer::timeout, this, &Driver::Tick);
        timer_.start(50);
    }
    ~Driver() override { QDesktopServices::unsetUrlHandler("file"); }

public slots:
    void OpenUrl(const QUrl& url) { Log("help " + url.toLocalFile()); }

private:
    static QAction* MenuAction(QMainWindow* w, const QString& text) {
        for (QAction* a : w->menuBar()->actions()) {
            if (a->text() == text) return a;
            if (a->menu()) {
                for (QAction* b : a->menu()->actions())
                    if (b->text() == text) return b;
            }
        }
        return nullptr;
    }

    static QMainWindow* Window() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMainWindow*>(w); m && m->isVisible()) return m;
        return nullptr;
    }

    void Tick() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            Log("box " + box->windowTitle() + "|" + QString(box->text()).replace("\n", "\\n"));
            box->button(QMessageBox::Ok)->click();
            return;
        }
        QMainWindow* w = Window();
        // Started up: the sensitivity box shows its number once the speed mode is in force.
        auto* memo1 = w ? w->findChild<QPlainTextEdit*>("Memo1") : nullptr;
        if (!memo1 || memo1->toPlainText().isEmpty() || steps_.isEmpty()) return;
        if (steps_.first() == "hold") {
            QFile go(qEnvironmentVariable("TAMBLIN_DRIVER_LOG") + ".go");
            if (!go.exists()) return;
            go.remove();
        }
        const QString step = steps_.takeFirst();
        if (step == "txon" || step == "txoff") {
            auto* button = w->findChild<QPushButton*>("Button1");
            // Later, from the event loop: a box the click opens is answered by
            // this timer, which cannot fire again while its own tick runs.
            QTimer::singleShot(0, this, [button, step] {
                if (button->text() == (step == "txon" ? "Tx ON" : "Tx OFF")) button->click();
                Log(step + " " + button->text());
            });
        } else if (step == "ping") {
            Log("ping " + w->findChild<QPushButton*>("Button1")->text());
        } else if (step == "setup") {
            MenuAction(w, "SetUp")->trigger();
            auto* memo3 = w->findChild<QPlainTextEdit*>("Memo3");
            memo3->selectAll();
            memo3->insertPlainText("T3ST");
            w->findChild<QPushButton*>("BitBtn1")->click();
            Log("setup");
        } else if (step == "help") {
            MenuAction(w, "Help")->trigger();
        } else if (step == "exit") {
            Log("exit");
            MenuAction(w, "Exit")->trigger();
        }
    }

    QStringList steps_;
    QTimer timer_;
};

void StartDriver() {
    // After the application object is complete, on its thread.
    QTimer::singleShot(0, qApp, [] { new Driver(qApp); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriver)

#include "Driver.moc"
