// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace nuv {

// The feed's diagnostic text. Laying out tens of thousands of lines is most of a large feed's
// load, and the view normally lies outside the window (where assistive technology does not look
// either), so the text is kept as one string and only put into the edit when something paints it.
class FeedTextView : public QPlainTextEdit {
    // Its own meta-object, so that findChild and qobject_cast tell it from any other text edit.
    Q_OBJECT

public:
    explicit FeedTextView(QWidget* parent = nullptr);

    // Replaces the text (a pending one too); filled into the edit later, or now if needed.
    void setFeedText(QString text);
    // The text the view holds, whether it has been filled in yet or not.
    QString text() const;
    // Puts pending text into the edit.
    void fill();

protected:
    bool viewportEvent(QEvent* event) override;

private:
    QString pending_;
    bool hasPending_ = false;
};

}  // namespace nuv
