#include "ui/OptionsDialog.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/Warning.h"

namespace app {

OptionsDialog::OptionsDialog(QWidget* parent)
    : QDialog(parent), read_(station::Conf::Load()), tabs_(new QTabWidget(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle("Options");
    setObjectName("OptionsDialog");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons_);
    tabs_->setVisible(false);  // until a page is added
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void OptionsDialog::AddPage(OptionsPage* page) {
    page->Load(read_);
    tabs_->addTab(page, page->Title());
    tabs_->setVisible(true);
    pages_.push_back(page);
}

void OptionsDialog::accept() {
    station::Conf changes;
    for (const OptionsPage* page : pages_) page->Store(changes);
    // Hide first: the report below must not stand behind a modal dialog.
    QDialog::accept();
    const bool saved = pages_.empty() || changes.Save();
    for (OptionsPage* page : pages_) page->Apply();
    if (!saved) platform::ShowException("Cannot write " + changes.Path() + ": " + changes.SaveError());
}

}  // namespace app
