#pragma once
// The Options dialog: one page per subject, each reading and writing its own
// section of tamblin.conf. OK writes the file and puts the pages in force;
// Cancel changes nothing.
#include <QDialog>
#include <QString>
#include <vector>

#include "station/Config.h"

class QDialogButtonBox;
class QTabWidget;

namespace app {

class OptionsPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual QString Title() const = 0;
    // Fills the page's controls from its section.
    virtual void Load(const station::Conf& conf) = 0;
    // Sets the page's section from its controls.
    virtual void Store(station::Conf& conf) const = 0;
    // After OK has written the file: puts the new values in force.
    virtual void Apply() {}
};

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // Reads tamblin.conf once, for the pages to be added.
    explicit OptionsDialog(QWidget* parent = nullptr);
    // Takes the page, fills it from the file and shows it as a tab.
    void AddPage(OptionsPage* page);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    QDialogButtonBox* Buttons() const { return buttons_; }

    // OK: every page stores its values, the file is written, then every page
    // applies them. A file that cannot be written is reported; the values are
    // still in force for this run.
    void accept() override;

private:
    station::Conf read_;
    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
    std::vector<OptionsPage*> pages_;
};

}  // namespace app
