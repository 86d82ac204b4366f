/*
 * Builds the library pane: a device header, a stacked area that shows a spinner, a load error or
 * the library content, a lower strip with the preview bar and the import drop area, and a one-line
 * status bar. The pane keeps no library data of its own. It forwards the requests of the content,
 * its header and the playlist browser to ContentView, and it redraws its parts whenever the store
 * or the view state signals a change. Which page of the stack shows depends on the store alone: a
 * library means content, otherwise a load error means the error view, otherwise the spinner. The
 * constructor ends by pushing the current view state and running libraryChanged, so the first
 * paint matches the store without waiting for a signal.
 */
#include "app/LibraryPane.h"

#include "app/ContentView.h"
#include "app/DeviceHeader.h"
#include "appmodel/LorvPalette.h"
#include "browser/ActivitySpinner.h"
#include "browser/AudioDropDelegate.h"
#include "browser/ElidedLabel.h"
#include "browser/ImportDropArea.h"
#include "browser/LibraryContent.h"
#include "browser/LibraryErrorView.h"
#include "browser/LibraryPaneHeader.h"
#include "browser/LibrarySearchField.h"
#include "browser/PlaylistBrowser.h"
#include "browser/PreviewBar.h"
#include "browser/SelectionStatus.h"
#include "browser/Surfaces.h"
#include "browser/SymbolIcon.h"
#include "browser/TextStyle.h"
#include "browser/TrackActionBar.h"
#include "browser/TrackTableView.h"
#include "device/IPodStore.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

LibraryPane::LibraryPane(ContentView& view, QWidget* parent)
    : QWidget(parent)
    , view_(view)
    , store_(view.store()) {
    setObjectName(QStringLiteral("libraryPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new DeviceHeader(view_, this);
    column->addWidget(header_);
    column->addWidget(Surfaces::separator(this));

    // The library content; its whole rectangle takes dropped files while all tracks show.
    contentArea_ = new QWidget(this);
    contentArea_->setObjectName(QStringLiteral("libraryContentArea"));
    contentArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* contentLayout = new QVBoxLayout(contentArea_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // The first page added, the spinner, is the one shown until refreshContent picks another;
    // later pages are chosen by widget, never by index.
    contentStack_ = new QStackedWidget(contentArea_);
    loading_ = new ActivitySpinner(contentStack_);
    error_ = new LibraryErrorView(store_, contentStack_);
    content_ = new LibraryContent(store_, contentStack_);
    contentStack_->addWidget(loading_);
    contentStack_->addWidget(error_);
    contentStack_->addWidget(content_);
    contentLayout->addWidget(contentStack_);
    column->addWidget(contentArea_, 1);

    // Below the library: the preview bar and the drop area.
    auto* lower = new QWidget(this);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(ContentView::contentInset, 12, ContentView::contentInset, 12);
    lowerLayout->setSpacing(12);
    previewHost_ = new QWidget(lower);
    previewHost_->setObjectName(QStringLiteral("previewBarHost"));
    auto* previewLayout = new QHBoxLayout(previewHost_);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(12);
    // Stays hidden until refreshPreviewBar finds the preview track in the library.
    previewHost_->hide();
    dropArea_ = new ImportDropArea(lower);
    lowerLayout->addWidget(previewHost_);
    lowerLayout->addWidget(dropArea_);
    column->addWidget(lower);
    column->addWidget(Surfaces::separator(this));

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("libraryStatusBar"));
    Surfaces::fill(statusBar, LorvPalette::inkAlt());
    statusBar->setFixedHeight(ContentView::bottomBarHeight);
    auto* statusRow = new QHBoxLayout(statusBar);
    statusRow->setContentsMargins(ContentView::contentInset, 0, ContentView::contentInset, 0);
    statusRow->setSpacing(10);
    // A long title shortens in its middle so that the format and size stay in view.
    status_ = new ElidedLabel(Qt::ElideMiddle, statusBar);
    status_->setFont(TextStyle::caption2());
    TextStyle::setTextColor(status_, LorvPalette::fog());
    statusRow->addWidget(status_, 1);
    column->addWidget(statusBar);

    // Two delegates take dropped audio: one over the whole content area, which refreshState
    // switches off outside the all-tracks scope, and one over the drop area. Each reports hover to
    // the view, and refreshDropArea then reads those flags back from the state.
    libraryDrop_ = new AudioDropDelegate(store_, contentArea_,
                                         [this](bool over) { view_.setIsOverTable(over); });
    zoneDrop_ = new AudioDropDelegate(store_, dropArea_,
                                      [this](bool over) { view_.setIsOverDropZone(over); });
    // A click opens the import panel; refreshDropArea decides whether the area is clickable at
    // all.
    connect(dropArea_, &ImportDropArea::clicked, this, [this] { view_.showImportPanel(false); });

    connect(content_, &LibraryContent::trackSelectionChanged, &view_,
            &ContentView::setTrackSelection);
    connect(content_, &LibraryContent::scopedTrackSelectionChanged, &view_,
            &ContentView::setScopedTrackSelection);
    connect(content_, &LibraryContent::sortOrderChanged, &view_, &ContentView::setSortOrder);
    connect(content_, &LibraryContent::scopedSortOrderChanged, &view_,
            &ContentView::setScopedSortOrder);
    connect(content_, &LibraryContent::scopedTableReset, &view_,
            &ContentView::resetScopedTableState);
    // Delete requests from the table and from the action bar both pass through deleteRequested, so
    // the refusal and the confirmation run the same way for each.
    connect(content_, &LibraryContent::deleteRequested, this, &LibraryPane::deleteRequested);
    connect(content_, &LibraryContent::coverFlowGroupingRequested, &view_,
            &ContentView::setCoverFlowGrouping);
    connect(content_, &LibraryContent::groupPlaylistRequested, &view_,
            &ContentView::requestGroupPlaylist);
    // The context menu is built afresh on each request by fillTrackMenu, so it needs no language
    // or state refresh of its own.
    content_->setMenuProvider(
        [this](QMenu& menu, const QList<quint64>& ids) { fillTrackMenu(menu, ids); });

    LibraryPaneHeader* header = content_->header();
    connect(header, &LibraryPaneHeader::viewModeRequested, &view_, &ContentView::setViewMode);
    connect(header, &LibraryPaneHeader::scopeRequested, &view_, &ContentView::selectLibraryScope);
    connect(header, &LibraryPaneHeader::newPlaylistRequested, &view_,
            &ContentView::newPlaylistOnIPod);
    connect(header, &LibraryPaneHeader::searchEdited, &view_, &ContentView::setLibrarySearch);
    connect(header->actionBar(), &TrackActionBar::deleteRequested, this,
            &LibraryPane::deleteRequested);

    auto* browser = new PlaylistBrowser(store_);
    connect(browser, &PlaylistBrowser::openPlaylistRequested, &view_, &ContentView::openPlaylist);
    connect(browser, &PlaylistBrowser::newPlaylistRequested, &view_,
            &ContentView::newPlaylistOnIPod);
    content_->setPlaylistBrowser(browser);
    // The bar keeps no seek position of its own; it reads and writes the one in the view's state
    // through these two callbacks.
    previewBar_ = new PreviewBar(
        store_, {[this] { return view_.state().previewSeekPosition; },
                 [this](std::optional<double> seconds) { view_.setPreviewSeekPosition(seconds); }});
    previewHost_->layout()->addWidget(previewBar_);

    connect(&view_, &ContentView::stateChanged, this, &LibraryPane::refreshState);
    connect(&store_, &IPodStore::libraryChanged, this, &LibraryPane::libraryChanged);
    connect(&store_, &IPodStore::loadErrorChanged, this, &LibraryPane::refreshContent);
    // A device change can change what the drop area offers and what the status line reports.
    connect(&store_, &IPodStore::activeDeviceIDChanged, this, [this] {
        refreshDropArea();
        refreshStatus();
    });
    connect(&store_, &IPodStore::stagedImportTracksChanged, this, &LibraryPane::refreshStatus);
    connect(&store_, &IPodStore::previewTrackIDChanged, this, [this] {
        refreshStatus();
        refreshPreviewBar();
    });

    // The state goes in first, so the content has its scope and sort before libraryChanged picks
    // the page and refreshes the rest.
    content_->setState(view_.state());
    libraryChanged();
}

// MARK: refresh

LibraryPane::ContentState LibraryPane::contentState() const {
    // Derived from the page on screen, which refreshContent keeps in step with the store.
    if (contentStack_->currentWidget() == content_)
        return ContentState::library;
    return contentStack_->currentWidget() == error_ ? ContentState::error : ContentState::loading;
}

void LibraryPane::libraryChanged() {
    refreshContent();
    // A playlist scope whose playlist went away goes back to all tracks.
    if (const auto& library = store_.library()) {
        QList<quint64> ids;
        for (const IPodPlaylist& playlist : library->playlists)
            ids.append(playlist.id);
        // QList comparison includes order, so only a changed id list, reordering included, reaches
        // the view; a reread with the same playlists leaves the scope alone. With no library the
        // last list is kept.
        if (ids != playlistIDs_) {
            playlistIDs_ = ids;
            view_.validatePlaylistScope(ids);
        }
    }
    refreshStatus();
    refreshPreviewBar();
}

void LibraryPane::refreshContent() {
    const AppLanguage language = AppLanguages::stored();
    if (store_.library()) {
        // While the library is read again the keyboard waits on the spinner; the library gives
        // it back to the widget that had it or, when that one is gone (cover flow's group table
        // made anew for other rows), to the table on screen.
        QWidget* focus = QApplication::focusWidget();
        // Only when the keyboard sat on the spinner and no widget inside content_ holds a focus of
        // its own is the table given the keyboard here.
        const bool focusWaiting = contentStack_->currentWidget() == loading_ && focus &&
                                  (focus == loading_ || loading_->isAncestorOf(focus)) &&
                                  !content_->focusWidget();
        contentStack_->setCurrentWidget(content_);
        TrackTableView* table = content_->shownTable();
        if (focusWaiting && table)
            table->setFocus(Qt::OtherFocusReason);
        // An edit can take away the table that had the keyboard (cover flow's last group gone
        // from the search): keys sent to a hidden widget are lost.
        if (QWidget* now = window()->focusWidget(); now && isAncestorOf(now) && !now->isVisible()) {
            if (table)
                table->setFocus(Qt::OtherFocusReason);
            else
                content_->header()->searchField()->lineEdit()->setFocus(Qt::OtherFocusReason);
        }
    } else if (store_.loadError()) {
        error_->setError(store_.loadError());
        contentStack_->setCurrentWidget(error_);
    } else {
        // The text is rebuilt in the stored language on each call, which lets changeEvent refresh
        // it through this method.
        loading_->setText(localizedString(LZ("Reading library…"), language));
        contentStack_->setCurrentWidget(loading_);
    }
    refreshDropArea();
}

void LibraryPane::refreshState() {
    const MainViewState& state = view_.state();
    content_->setState(state);
    // Dropping onto the table imports only in the all-tracks scope; inside a playlist scope the
    // content area refuses drops.
    libraryDrop_->setAccepting(state.libraryScope.kind == LibraryScope::Kind::allTracks);
    refreshDropArea();
    refreshStatus();
}

void LibraryPane::refreshDropArea() {
    const MainViewState& state = view_.state();
    const std::optional<IPodLibrary>& library = store_.library();
    dropArea_->setContent(ImportDropArea::content(library, store_.canImport(), state.isOverDropZone,
                                                  state.isOverTable, AppLanguages::stored()));
    // A read-only library's area is no button at all, so it is not shown disabled either.
    const bool clickable = ImportDropArea::isClickable(library);
    dropArea_->setClickable(clickable);
    // A writable library on a device that cannot import now gives clickable true and canImport
    // false, so the area shows disabled; a read-only one gives clickable false and stays enabled
    // whatever canImport says.
    dropArea_->setEnabled(!clickable || store_.canImport());
}

void LibraryPane::refreshStatus() {
    const std::optional<QString> text =
        SelectionStatus::text(view_.state().selectedTrackIDs(), store_.displayedTracks(),
                              store_.previewTrackID(), store_.library(), AppLanguages::stored());
    // No status text yields an empty label instead of keeping the previous one.
    status_->setText(text.value_or(QString()));
}

void LibraryPane::refreshPreviewBar() {
    // The first track of the library with the preview's id is the one shown.
    const Track* found = nullptr;
    // Both a loaded library and a preview id are needed; otherwise nothing is found and the bar is
    // hidden.
    if (const auto& library = store_.library(); library && store_.previewTrackID()) {
        const auto it =
            std::find_if(library->tracks.cbegin(), library->tracks.cend(),
                         [id = *store_.previewTrackID()](const Track& t) { return t.id == id; });
        if (it != library->tracks.cend())
            found = &*it;
    }
    // When nothing is found the bar keeps its last track, but its host is hidden, so it is not
    // seen.
    if (found)
        previewBar_->setTrack(*found);
    previewHost_->setVisible(found != nullptr);
}

void LibraryPane::changeEvent(QEvent* event) {
    // The spinner text and the status line carry localized strings; passing the event on to
    // QWidget keeps the default handling.
    if (event->type() == QEvent::LanguageChange) {
        refreshContent();
        refreshStatus();
    }
    QWidget::changeEvent(event);
}

// MARK: track actions

void LibraryPane::deleteRequested(const QSet<quint64>& trackIDs) {
    // The list takes the set's iteration order; the confirmation below still receives the set
    // itself.
    const QList<quint64> ids(trackIDs.cbegin(), trackIDs.cend());
    // The key asks nothing then, but says why.
    if (const auto refusal = TrackActionBar::deleteRefusal(store_, ids, AppLanguages::stored())) {
        store_.setAlert(*refusal);
        return;
    }
    const std::optional<IPodDevice> device = store_.selectedDevice();
    // Without a selected device or with deletion not allowed, the request ends silently, with no
    // alert.
    if (!TrackActionBar::canDelete(store_, ids) || !device)
        return;
    view_.requestDeleteConfirmation(trackIDs, *device);
}

void LibraryPane::fillTrackMenu(QMenu& menu, const QList<quint64>& trackIDs) {
    // With no ids or no library the menu is left as it came.
    if (trackIDs.isEmpty() || !store_.library())
        return;
    const AppLanguage language = AppLanguages::stored();
    // A set copy for the export and delete actions, which take sets; edit and start use the list.
    const QSet<quint64> ids(trackIDs.cbegin(), trackIDs.cend());
    auto add = [&](const QString& symbol, const QString& title) {
        return menu.addAction(SymbolIcon::icon(symbol, 14, LorvPalette::fog()), title);
    };

    const QString editTitle = localizedString(LZ("Edit Track Info"), language);
    QAction* edit = add(QStringLiteral("pencil"), editTitle);
    edit->setToolTip(editTitle);
    // Edit is offered only when the library can be edited and the ids resolve to a track to edit.
    edit->setEnabled(store_.canEditLibrary() &&
                     TrackActionBar::editedTrack(store_, trackIDs).has_value());
    // The request is rebuilt when the entry is chosen, so a library changed while the menu was
    // open is seen then; a null request does nothing.
    connect(edit, &QAction::triggered, this, [this, trackIDs] {
        if (const auto request =
                TrackActionBar::editRequest(store_, trackIDs, AppLanguages::stored()))
            view_.requestTrackEdit(*request);
    });

    // The start-track entry is absent, not disabled, on libraries that do not support a playback
    // start.
    if (store_.library()->supportsPlaybackStart) {
        QAction* start =
            add(QStringLiteral("flag.fill"), localizedString(LZ("Set iPod Start Track"), language));
        start->setToolTip(localizedString(LZ("Sets this track as the start in both playback modes "
                                             "and adjusts the order on the iPod."),
                                          language));
        start->setEnabled(TrackActionBar::canSetStartTrack(store_, trackIDs));
        connect(start, &QAction::triggered, this,
                [this, first = trackIDs.first()] { store_.setPlaybackStart(first); });
    }

    const QString exportTitle = localizedString(LZ("Export Songs…"), language);
    QAction* exportSongs = add(QStringLiteral("arrow.down.to.line"), exportTitle);
    exportSongs->setToolTip(exportTitle);
    exportSongs->setEnabled(TrackActionBar::canExport(store_, trackIDs));
    connect(exportSongs, &QAction::triggered, this,
            [this, ids] { content_->header()->actionBar()->exportTracks(ids); });

    QAction* remove =
        add(QStringLiteral("trash"), localizedString(LZ("Delete From iPod"), language));
    remove->setToolTip(TrackActionBar::deleteToolTip(store_, trackIDs, language));
    remove->setEnabled(TrackActionBar::canDelete(store_, trackIDs));
    // Delete from the menu passes the refusal check in deleteRequested like the key does.
    connect(remove, &QAction::triggered, this, [this, ids] { deleteRequested(ids); });
    // Without this the tooltips set above would never show on the menu.
    menu.setToolTipsVisible(true);
}
