/*
 * Builds a centred empty-state widget with an image label above a title and a message, stacked in
 * a zero-margin column 9 pixels apart. inPage and addCentred place it between stretches, so it
 * keeps only the width its texts ask for. setContent renders the symbol pixmap only when the
 * symbol changes. It gives each text label a minimum width equal to its one-line text width,
 * capped at 440, so longer texts wrap. The message label starts hidden and is shown only when a
 * message is passed.
 */
#include "browser/EmptyStatePlaceholder.h"

#include "appmodel/LorvPalette.h"
#include "browser/SymbolIcon.h"
#include "browser/TextStyle.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int symbolSize = 36;
constexpr int maximumLineWidth = 440;

} // namespace

EmptyStatePlaceholder* EmptyStatePlaceholder::inPage(QWidget* parent) {
    // The page is returned only through the placeholder's parentWidget(); the equal stretches
    // above and below centre it vertically in whatever height the page gets.
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* placeholder = new EmptyStatePlaceholder(page);
    layout->addStretch(1);
    addCentred(layout, placeholder);
    layout->addStretch(1);
    return placeholder;
}

void EmptyStatePlaceholder::addCentred(QBoxLayout* column, EmptyStatePlaceholder* placeholder) {
    // The row is created without a parent because addLayout on the column takes it over.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(placeholder);
    row->addStretch(1);
    column->addLayout(row);
}

EmptyStatePlaceholder::EmptyStatePlaceholder(QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    image_ = new QLabel(this);
    image_->setAlignment(Qt::AlignCenter);
    title_ = TextStyle::label(TextStyle::title3(QFont::DemiBold), LorvPalette::mist(), this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    message_ = TextStyle::label(TextStyle::callout(), LorvPalette::fog(), this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->hide();
    column->addWidget(image_);
    column->addWidget(title_);
    column->addWidget(message_);
}

void EmptyStatePlaceholder::setContent(const QString& symbol, const QString& title,
                                       const std::optional<QString>& message) {
    // The pixmap is rendered at the ratio current at this call, and only when the symbol differs
    // from the last one set.
    if (symbol != symbol_) {
        symbol_ = symbol;
        QColor accent = LorvPalette::sky();
        accent.setAlphaF(0.8f);
        image_->setPixmap(SymbolIcon::pixmap(symbol, symbolSize, accent, devicePixelRatioF()));
    }
    // Wrapped texts take the room their words need, up to a readable line.
    auto setWrapped = [](QLabel* label, const QString& text) {
        label->setText(text);
        // The 2 extra pixels keep a text that fits exactly from wrapping. A title measuring 300
        // pixels asks for at least 302, while one measuring 600 asks for 440 and wraps onto more
        // lines.
        const int width = QFontMetrics(label->font()).horizontalAdvance(text) + 2;
        label->setMinimumWidth(std::min(width, maximumLineWidth));
    };
    setWrapped(title_, title);
    // An absent message clears the label, so its minimum width drops to 2 and an earlier long
    // message no longer widens the placeholder.
    setWrapped(message_, message.value_or(QString()));
    message_->setVisible(message.has_value());
}
