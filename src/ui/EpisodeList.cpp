// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/EpisodeList.h"

#include "ui/ReadableStyle.h"
#include "ui/TitleDirection.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace nuv {

namespace {

constexpr int kMostRows = 20;

// The application's style, except that the list drops down below the box with a scroll bar
// rather than opening over it: only then does a style keep to the most rows a list may show.
class DropDownListStyle : public ReadableStyle {
public:
    using ReadableStyle::ReadableStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return ReadableStyle::styleHint(hint, option, widget, returnData);
    }
};

// A row of the list drops down with its title in the title's own direction.
class TitleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = inOwnDirection(option->text, option->direction);
    }
};

// What an item's text needs beyond its glyphs in a list row: the style's margins on both sides.
int rowTextMargins(const QWidget& view)
{
    return 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
}

}  // namespace

EpisodeList::EpisodeList(QWidget* parent) : QComboBox(parent)
{
    if (QStyle* own = QStyleFactory::create(ReadableStyle::desktopStyleName())) {
        auto* style = new DropDownListStyle(own);
        style->setParent(this);
        setStyle(style);
    }
    setEditable(false);
    setMaxVisibleItems(kMostRows);
    // The box is as wide as the window lays it out, not as its longest title.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    view()->viewport()->installEventFilter(this);
    setItemDelegate(new TitleDelegate(this));
}

QString EpisodeList::shownText() const
{
    return inOwnDirection(currentText(), layoutDirection());
}

// As the box draws itself, except that the title is cut short with an ellipsis where it does not
// fit, and reads in its own direction.
void EpisodeList::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText =
        inOwnDirection(fontMetrics().elidedText(currentText(), Qt::ElideRight, field.width() - 2), layoutDirection());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool EpisodeList::cutsCurrentTitle() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().horizontalAdvance(currentText()) > field.width();
}

bool EpisodeList::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (currentIndex() >= 0 && cutsCurrentTitle())
            QToolTip::showText(help->globalPos(), shownText(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QComboBox::event(event);
}

bool EpisodeList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view()->viewport() && event->type() == QEvent::ToolTip)
        return showListToolTip(static_cast<QHelpEvent*>(event));
    return QComboBox::eventFilter(watched, event);
}

bool EpisodeList::showListToolTip(QHelpEvent* event)
{
    QAbstractItemView* list = view();
    const QModelIndex index = list->indexAt(event->pos());
    const QString title = index.data().toString();
    // The row runs on past the list's right edge when the title is longer than the list is wide.
    const int room = list->visualRect(index).intersected(list->viewport()->rect()).width() - rowTextMargins(*list);
    if (index.isValid() && list->fontMetrics().horizontalAdvance(title) > room)
        QToolTip::showText(event->globalPos(), inOwnDirection(title, layoutDirection()), list->viewport(),
                           list->visualRect(index));
    else
        QToolTip::hideText();
    return true;
}

}  // namespace nuv
