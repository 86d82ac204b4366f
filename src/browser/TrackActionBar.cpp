/*
 * Builds the bar of actions for the selected tracks and holds the static rules that decide whether
 * preview, export, delete, start-track setting and editing may run. The constructor lays out a
 * painted preview button and two icon buttons. It wires their clicks to the store or to
 * deleteRequested, and connects five store signals to refresh. refresh re-derives every control's
 * title, tooltip and enabled state from the store and ids_. Export opens a folder panel that does
 * not block, and its answer calls the store with the ids and disk captured when the panel opened.
 */
#include "browser/TrackActionBar.h"

#include "appmodel/LorvPalette.h"
#include "browser/FilePanel.h"
#include "browser/SymbolIcon.h"
#include "browser/TextStyle.h"
#include "browser/TrackActionButtonStyle.h"
#include "device/IPodStore.h"
#include "library/IPodDatabaseError.h"
#include "library/TrackMetadata.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCollator>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>

using TrackActionButtonStyle::ActionIcon;

namespace {

// Plate height, side inset and symbol size in pixels; sizeHint and paintEvent both use them with a
// 5-pixel gap after the symbol, so the two must change together.
constexpr int previewHeight = 26;
constexpr int previewPadding = 9;
constexpr int previewSymbol = 12;

} // namespace

// "Play Preview" / "Pause Preview" with its symbol on a dark rounded plate, sky while enabled.
class TrackActionBar::PreviewButton : public QAbstractButton {
public:
    explicit PreviewButton(QWidget* parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("previewButton"));
        setFont(TextStyle::callout(QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        // The fixed height keeps the plate at 26 pixels whatever the row layout offers.
        setFixedHeight(previewHeight);
    }

    // updateGeometry makes the layout ask sizeHint again, and update repaints with the other
    // symbol.
    void setPlaying(bool playing) {
        playing_ = playing;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const int text = fontMetrics().horizontalAdvance(this->text());
        // Padding, symbol, gap, text, padding: a 60-pixel title gives 9*2 + 12 + 5 + 60 = 95 by
        // 26.
        return {previewPadding * 2 + previewSymbol + 5 + text, previewHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(plate, LorvPalette::night700());
        QColor colour = LorvPalette::sky();
        // A disabled button draws its symbol and title in fog at 55% opacity instead of sky.
        if (!isEnabled()) {
            colour = LorvPalette::fog();
            colour.setAlphaF(0.55);
        }
        const QPixmap symbol = SymbolIcon::pixmap(playing_ ? QStringLiteral("pause.fill")
                                                           : QStringLiteral("play.fill"),
                                                  previewSymbol, colour, devicePixelRatioF());
        // The symbol is centred vertically: (26 - 12) / 2 = 7 pixels from the top.
        painter.drawPixmap(QPointF(previewPadding, (height() - previewSymbol) / 2.0), symbol);
        painter.setPen(colour);
        // The text starts 26 pixels in, after padding, symbol and gap, and stops one padding short
        // of the right edge.
        painter.drawText(rect().adjusted(previewPadding + previewSymbol + 5, 0, -previewPadding, 0),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    bool playing_ = false;
};

TrackActionBar::TrackActionBar(IPodStore& store, QWidget* parent)
    : QWidget(parent)
    , store_(store) {
    setObjectName(QStringLiteral("trackActionBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    preview_ = new PreviewButton(this);
    row->addWidget(preview_);
    auto* icons = new QHBoxLayout;
    icons->setSpacing(3);
    export_ = new ActionIcon(QStringLiteral("arrow.down.to.line"), this);
    export_->setObjectName(QStringLiteral("exportButton"));
    delete_ = new ActionIcon(QStringLiteral("trash"), this);
    delete_->setObjectName(QStringLiteral("deleteButton"));
    delete_->setDestructive(true);
    icons->addWidget(export_);
    icons->addWidget(delete_);
    row->addLayout(icons);
    // The bar keeps its size hint and is never stretched by the header's layout.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Only the first id is previewed; canPreview disables the button unless exactly one id is
    // selected.
    connect(preview_, &QAbstractButton::clicked, this, [this] {
        if (!ids_.isEmpty())
            store_.togglePreview(ids_.first());
    });
    // The ordered list becomes a set; exportTracks checks the store again before it opens a panel.
    connect(export_, &QAbstractButton::clicked, this,
            [this] { exportTracks(QSet<quint64>(ids_.cbegin(), ids_.cend())); });
    // Delete does not act here: the window receives the set and asks for confirmation.
    connect(delete_, &QAbstractButton::clicked, this,
            [this] { Q_EMIT deleteRequested(QSet<quint64>(ids_.cbegin(), ids_.cend())); });

    // Each of these store changes can alter a rule's answer, so each one re-derives the whole bar.
    for (auto signal : {&IPodStore::libraryChanged, &IPodStore::activeDeviceIDChanged,
                        &IPodStore::previewTrackIDChanged, &IPodStore::isPreviewPlayingChanged,
                        &IPodStore::selectionChanged})
        connect(&store_, signal, this, &TrackActionBar::refresh);
    // The controls get their titles and states before any store signal arrives.
    refresh();
}

QAbstractButton* TrackActionBar::previewButton() const {
    return preview_;
}

void TrackActionBar::setTrackIDs(const QList<quint64>& ids) {
    // An unchanged list skips the refresh.
    if (ids == ids_)
        return;
    ids_ = ids;
    refresh();
}

void TrackActionBar::refresh() {
    // The language is read on every refresh, so a LanguageChange picks up the new texts.
    const AppLanguage language = AppLanguages::stored();
    const bool playing = isPreviewPlaying(store_, ids_);
    const QString title = playing ? localizedString(LZ("Pause Preview"), language)
                                  : localizedString(LZ("Play Preview"), language);
    preview_->setText(title);
    preview_->setToolTip(title);
    preview_->setPlaying(playing);
    preview_->setEnabled(canPreview(store_, ids_));
    const QString exportTitle = localizedString(LZ("Export Songs…"), language);
    export_->setToolTip(exportTitle);
    export_->setAccessibleName(exportTitle);
    export_->setEnabled(canExport(store_, ids_));
    delete_->setAccessibleName(localizedString(LZ("Delete From iPod"), language));
    // The tooltip carries the refusal reason when deletion would empty the library.
    delete_->setToolTip(deleteToolTip(store_, ids_, language));
    delete_->setEnabled(canDelete(store_, ids_));
}

void TrackActionBar::changeEvent(QEvent* event) {
    // Titles are rebuilt before the base class handles the event.
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

// MARK: export

void TrackActionBar::exportTracks(const QSet<quint64>& ids) {
    const std::optional<IPodDevice::ID> deviceID = store_.selectedDiskID();
    // Nothing opens with no ids, while the store reports an active device id, or without a
    // selected disk.
    if (ids.isEmpty() || store_.activeDeviceID() || !deviceID)
        return;
    // A panel still open from an earlier export is destroyed, so only one is tracked; the QPointer
    // is null once that panel has gone.
    delete exportPanel_;
    const AppLanguage language = AppLanguages::stored();
    QFileDialog* panel = FilePanel::make(localizedString(LZ("Export"), language));
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    auto* lossless = new QCheckBox(
        localizedString(LZ("Export WAV as lossless M4A with artwork"), language), panel);
    lossless->setObjectName(QStringLiteral("losslessOption"));
    // Only when the panel's layout is a grid is the box added, as a new full-width bottom row;
    // otherwise it stays a child with no place in the layout.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(lossless, grid->rowCount(), 0, 1, grid->columnCount());
    // ids and the disk id are captured by value, so the export uses what was chosen when the panel
    // opened, even if the selection changes meanwhile.
    connect(panel, &QFileDialog::fileSelected, this,
            [this, ids, id = *deviceID, lossless](const QString& folder) {
                store_.startExport(ids, id, folder, lossless->isChecked());
            });
    exportPanel_ = panel;
    // open() shows the panel window-modal and returns at once; the export starts only from
    // fileSelected.
    panel->open();
}

QCheckBox* TrackActionBar::losslessOption(QFileDialog* panel) {
    // The box is found by the object name set in exportTracks; a null panel gives null.
    return panel ? panel->findChild<QCheckBox*>(QStringLiteral("losslessOption")) : nullptr;
}

// MARK: rules

bool TrackActionBar::canPreview(const IPodStore& store, const QList<quint64>& ids) {
    // Exactly one id, and no active device id in the store.
    return ids.size() == 1 && !store.activeDeviceID();
}

bool TrackActionBar::isPreviewPlaying(const IPodStore& store, const QList<quint64>& ids) {
    // Both conditions are needed: the store is playing, and the track it previews is the first id.
    if (ids.isEmpty() || !store.isPreviewPlaying())
        return false;
    const std::optional<quint64>& previewed = store.previewTrackID();
    return previewed && *previewed == ids.first();
}

bool TrackActionBar::canExport(const IPodStore& store, const QList<quint64>& ids) {
    return !ids.isEmpty() && !store.activeDeviceID();
}

namespace {

// Whether deleting the tracks leaves a library that may be saved: one with a track, or any on a
// freshly prepared iPod.
bool leavesSavableLibrary(const IPodLibrary& library, const QList<quint64>& ids) {
    // Fewer ids than tracks always leaves a track. Otherwise one track outside the ids is enough:
    // library {1,2,3} with ids {1,2,9} is not fewer, but track 3 stays, so it returns true.
    if (library.savesEmptyLibrary || ids.size() < library.tracks.size())
        return true;
    const QSet<quint64> chosen(ids.cbegin(), ids.cend());
    return std::any_of(library.tracks.cbegin(), library.tracks.cend(),
                       [&chosen](const Track& track) { return !chosen.contains(track.id); });
}

} // namespace

bool TrackActionBar::canDelete(const IPodStore& store, const QList<quint64>& ids) {
    // Short-circuiting means the library is dereferenced only after editing is allowed and ids are
    // non-empty.
    return store.canEditLibrary() && !ids.isEmpty() && leavesSavableLibrary(*store.library(), ids);
}

std::optional<QString> TrackActionBar::deleteRefusal(const IPodStore& store,
                                                     const QList<quint64>& ids,
                                                     AppLanguage language) {
    // A reason is given only in the one case canDelete refuses for emptying the library; with
    // editing barred or no ids there is none.
    if (!store.canEditLibrary() || ids.isEmpty() || leavesSavableLibrary(*store.library(), ids))
        return std::nullopt;
    return IPodDatabaseError::emptyLibrary(IPodDatabaseError::EmptyLibraryAction::deleteTracks)
        .description(language);
}

QString TrackActionBar::deleteToolTip(const IPodStore& store, const QList<quint64>& ids,
                                      AppLanguage language) {
    // With no refusal, the tooltip describes what the button does.
    return deleteRefusal(store, ids, language)
        .value_or(localizedString(LZ("Delete the selected tracks from iPod"), language));
}

std::optional<Track> TrackActionBar::editedTrack(const IPodStore& store,
                                                 const QList<quint64>& ids) {
    const std::optional<IPodLibrary>& library = store.library();
    // Requires a loaded library and exactly one id; an id not in the library, such as a staged
    // placeholder's, also gives none.
    if (!library || ids.size() != 1)
        return std::nullopt;
    // A linear search that returns a copy of the first track with a matching id.
    for (const Track& track : library->tracks) {
        if (track.id == ids.first())
            return track;
    }
    return std::nullopt;
}

bool TrackActionBar::canSetStartTrack(const IPodStore& store, const QList<quint64>& ids) {
    // All four must hold: a library that supports a playback start, editing allowed, and one id.
    return store.library() && store.library()->supportsPlaybackStart && store.canEditLibrary() &&
           ids.size() == 1;
}

QStringList TrackActionBar::genreChoices(const QString& genre, AppLanguage language) {
    QStringList genres(TrackMetadata::defaultGenres().cbegin(),
                       TrackMetadata::defaultGenres().cend());
    genres.append(genre);
    // Removes empty entries, so a track without a genre adds no blank choice.
    genres.removeAll(QString());
    genres.removeDuplicates();
    QCollator collator(AppLanguages::locale(language));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Case-insensitive, with numbers compared by value: "Genre 2" sorts before "Genre 10".
    collator.setNumericMode(true);
    std::sort(genres.begin(), genres.end(), collator);
    return genres;
}

std::optional<TrackEditRequest> TrackActionBar::editRequest(const IPodStore& store,
                                                            const QList<quint64>& ids,
                                                            AppLanguage language) {
    const std::optional<Track> track = editedTrack(store, ids);
    const std::optional<IPodDevice::ID> disk = store.selectedDiskID();
    // Needs editing allowed, the track found in the library, and a selected disk; any one missing
    // gives none.
    if (!store.canEditLibrary() || !track || !disk)
        return std::nullopt;
    TrackEditRequest request;
    request.id = track->id;
    request.deviceID = *disk;
    request.metadata = {track->title, track->artist, track->album, track->albumArtist,
                        track->genre};
    request.genres = genreChoices(track->genre, language);
    return request;
}
