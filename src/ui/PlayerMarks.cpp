// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/PlayerMarks.h"

#include "ui/ThemeColours.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace nuv {

namespace {

// Picks a player button's icon: the icon theme's own if it can be told from the button behind it,
// otherwise a shape painted by MarkEngine. playerMarkIcon() finds the theme's icon through
// themeName() and passes it to standsOut(), which has shownColour() average its enabled and
// disabled looks and compares the results. MarkEngine keeps the colours it was built with, so a
// new palette needs a new icon.
class MarkEngine : public QIconEngine {
public:
    MarkEngine(PlayerMark mark, QColor normal, QColor dimmed) : mark_(mark), normal_(normal), dimmed_(dimmed) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // Active and Selected share the normal colour; only Disabled is dimmed.
        painter->setBrush(mode == QIcon::Disabled ? dimmed_ : normal_);
        // The marks fill the middle of the square, as the usual media symbols do.
        const QRectF box =
            QRectF(rect).adjusted(rect.width() * 0.2, rect.height() * 0.2, -rect.width() * 0.2, -rect.height() * 0.2);
        // In a 20 pixel square at the origin the box runs from 4 to 16. The triangle then starts
        // at 5.2, the two bars are 4.2 wide with 3.6 between them, and the stop square has sides
        // of 10.8.
        switch (mark_) {
            case PlayerMark::Play: {
                QPainterPath triangle;
                triangle.moveTo(box.left() + box.width() * 0.1, box.top());
                triangle.lineTo(box.right(), box.center().y());
                triangle.lineTo(box.left() + box.width() * 0.1, box.bottom());
                triangle.closeSubpath();
                painter->drawPath(triangle);
                break;
            }
            case PlayerMark::Pause: {
                const double bar = box.width() * 0.35;
                painter->drawRect(QRectF(box.left(), box.top(), bar, box.height()));
                painter->drawRect(QRectF(box.right() - bar, box.top(), bar, box.height()));
                break;
            }
            case PlayerMark::Stop:
                painter->drawRect(
                    box.adjusted(box.width() * 0.05, box.height() * 0.05, -box.width() * 0.05, -box.height() * 0.05));
                break;
        }
        painter->restore();
    }

    // Qt's default leaves the pixmap's background as it comes.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap drawn(size);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return drawn;
    }

    QIconEngine* clone() const override { return new MarkEngine(mark_, normal_, dimmed_); }

private:
    PlayerMark mark_;
    QColor normal_;
    QColor dimmed_;
};

const char* themeName(PlayerMark mark)
{
    switch (mark) {
        case PlayerMark::Play:
            return "media-playback-start";
        case PlayerMark::Pause:
            return "media-playback-pause";
        case PlayerMark::Stop:
            break;
    }
    // Stop leaves the switch to end here, so every path returns a name.
    return "media-playback-stop";
}

// The colour an icon shows, as its visible pixels average out; invalid for an empty one.
QColor shownColour(const QIcon& icon, int side, QIcon::Mode mode)
{
    // The pixmap may differ in size from the side asked for, so the loops go by the image's own
    // width and height.
    const QImage image = icon.pixmap(side, side, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    double red = 0, green = 0, blue = 0, weight = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double a = c.alphaF();
            // Each pixel counts by its opacity, so soft edges weigh little. An opaque red of 200
            // and a half transparent red of 100 give 250 / 1.5, cut to 166.
            red += c.red() * a;
            green += c.green() * a;
            blue += c.blue() * a;
            weight += a;
        }
    }
    // Less than one opaque pixel's worth counts as empty, which also keeps the division below away
    // from zero.
    if (weight < 1.0)
        return {};
    return QColor(static_cast<int>(red / weight), static_cast<int>(green / weight), static_cast<int>(blue / weight));
}

bool standsOut(const QIcon& icon, const QPalette& palette, int side)
{
    const QColor button = palette.color(QPalette::Active, QPalette::Button);
    const QColor enabled = shownColour(icon, side, QIcon::Normal);
    const QColor disabled = shownColour(icon, side, QIcon::Disabled);
    // Validity comes first, so an empty icon in either state fails before its colour is compared.
    return enabled.isValid() && disabled.isValid() &&
           ThemeColours::contrast(enabled, button) >= ThemeColours::kMarkContrast &&
           ThemeColours::plainlyDimmer(enabled, disabled, palette.color(QPalette::Disabled, QPalette::Button));
}

}  // namespace

QIcon playerMarkIcon(PlayerMark mark, const QPalette& palette, int side)
{
    const QIcon themed = QIcon::fromTheme(themeName(mark));
    if (!themed.isNull() && standsOut(themed, palette, side))
        return themed;
    // The QIcon takes ownership of the engine.
    return QIcon(new MarkEngine(mark, ThemeColours::mark(palette), ThemeColours::dimmedMark(palette)));
}

}  // namespace nuv
