// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/OpenPodcastDialog.h"

#include "core/PodcastLink.h"
#include "platform/gui/WaitScope.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace nuv {

// Runs a modal prompt that closes only on an address that can be fetched or on a cancel. ask()
// shows the dialog, and OK leads to accept(), which hands the text to readGivenFeed() and either
// stores the address and closes or puts the reason in a label under the field. The next edit hides
// that label, so each attempt starts without an old message.
OpenPodcastDialog::OpenPodcastDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Open Podcast");
    auto* label = new QLabel("Feed &address:", this);
    field_ = new QLineEdit(this);
    field_->setObjectName("feedAddress");
    field_->setAccessibleName("Feed address");
    field_->setPlaceholderText("https://example.org/podcast.xml");
    field_->setMinimumWidth(field_->fontMetrics().averageCharWidth() * 50);
    label->setBuddy(field_);
    refusal_ = new QLabel(this);
    refusal_->setObjectName("refusal");
    refusal_->setWordWrap(true);
    refusal_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &OpenPodcastDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OpenPodcastDialog::reject);
    // A new attempt clears the last refusal.
    connect(field_, &QLineEdit::textEdited, this, [this] {
        refusal_->hide();
        field_->setAccessibleDescription(QString());
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(field_);
    layout->addWidget(refusal_);
    layout->addWidget(buttons);
    // The layout holds the window at its size hint, so it grows when the refusal appears and
    // shrinks when it is hidden; the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    field_->setFocus();
}

std::optional<QString> OpenPodcastDialog::ask(QWidget* parent)
{
    const WaitScope answering;
    OpenPodcastDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.address();
}

void OpenPodcastDialog::accept()
{
    const GivenFeed given = readGivenFeed(field_->text().toStdString());
    switch (given.kind) {
        case GivenFeed::Kind::Fetchable:
            address_ = QString::fromStdString(given.address);
            // Only this branch reaches the base accept(), which ends exec() in ask() with
            // Accepted. The other cases fall out of the switch, and the dialog stays open.
            QDialog::accept();
            return;
        case GivenFeed::Kind::Empty:
            refusal_->setText("Type or paste the address of the podcast's feed.");
            break;
        case GivenFeed::Kind::NotAFeedLink:
            refusal_->setText("NUV opens http and https addresses and podcast links (feed:, podcast:, itpc:, pcast:).");
            break;
    }
    refusal_->show();
    // The field keeps the focus, so a screen reader hears the refusal with it.
    field_->setAccessibleDescription(refusal_->text());
    field_->setFocus();
    // With the refused text selected, the next key or paste replaces it whole.
    field_->selectAll();
}

}  // namespace nuv
