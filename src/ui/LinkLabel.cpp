// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/LinkLabel.h"

#include "core/Contrast.h"
#include "ui/Accessible.h"
#include "ui/FocusFrame.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>

namespace nuv {

namespace {

// What WCAG asks of body text against its background.
constexpr double kReadableContrast = 4.5;

Rgb toRgb(const QColor& c)
{
    return {c.red(), c.green(), c.blue()};
}

}  // namespace

class LinkLabelAccessible : public QAccessibleWidget {
public:
    explicit LinkLabelAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the widget wins; the label's own text stands in only when
        // there is none.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return link()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    // A press from assistive technology emits the same signal as a click or a key, so whoever
    // connects to activated() handles all three alike.
    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            emit link()->activated();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    // The cast holds because the constructor accepts nothing but a LinkLabel.
    LinkLabel* link() const { return static_cast<LinkLabel*>(widget()); }
};

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    useAccessibleInterface<LinkLabel, LinkLabelAccessible>();
    // Without this QLabel guesses the format, and text that looks like HTML would be rendered as
    // markup.
    setTextFormat(Qt::PlainText);
    // A QLabel takes no focus by default; keyPressEvent() and the focus frame both depend on it.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    useReadableLinkColour();
}

QColor LinkLabel::readableLinkColour(const QPalette& palette, QPalette::ColorGroup group)
{
    const Rgb shown = readableOn(toRgb(palette.color(group, QPalette::Link)),
                                 toRgb(palette.color(group, QPalette::Window)), kReadableContrast);
    return QColor(shown.red, shown.green, shown.blue);
}

// The palette's link colour, made readable where a theme pairs it badly with its window colour.
void LinkLabel::useReadableLinkColour()
{
    // Only WindowText, the role a plain-text label is drawn in, is replaced. The Link role keeps
    // the palette's colour, so a later call starts from that and not from an already adjusted one.
    QPalette linkPalette = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        linkPalette.setColor(group, QPalette::WindowText, readableLinkColour(linkPalette, group));
    // setPalette() delivers PaletteChange to changeEvent() before it returns; the flag keeps that
    // from calling this method again without end.
    recolouring_ = true;
    setPalette(linkPalette);
    recolouring_ = false;
}

void LinkLabel::changeEvent(QEvent* event)
{
    // A new theme's palette arrives here; the colour set above is ours and stays, the rest follows it.
    if (event->type() == QEvent::PaletteChange && !recolouring_)
        useReadableLinkColour();
    QLabel::changeEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit activated();
    else
        QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter carries KeypadModifier, so that one is let through. With any other
    // modifier, as in Ctrl+Return, the key goes to QLabel instead of activating the link.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    const int key = event->key();
    // A key taken here stays accepted and does not travel on to the parent, so Space on the link
    // does not also reach the main window's play/pause handling.
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space))
        emit activated();
    else
        QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event)
{
    // The label paints first, so that the frame lies on top of its text.
    QLabel::paintEvent(event);
    paintFocusFrame(*this);
}

}  // namespace nuv
