// The library's header bar on the real store: one row or two by the width alone, the view-mode
// switch and its rules, the scope menu and its "New Playlist on iPod…", the search box, the
// shuffle's plain label, and the cover-flow mode with its grouping and group playlists.

#include "PaneFixture.h"

#include "appmodel/InterfaceFont.h"
#include "browser/CoverFlowContent.h"
#include "browser/EmptyStatePlaceholder.h"
#include "browser/LibraryPaneHeader.h"
#include "browser/LibrarySearchField.h"
#include "browser/TrackActionBar.h"
#include "coverflow/CoverFlowControl.h"
#include "coverflow/CoverFlowView.h"
#include "support/AudioFixtures.h"
#include "support/EventLoop.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using TestSupport::TrackSpec;

namespace {

// Fixture for the header tests. Its helpers read the scope menu and the store's playlists by the
// texts and names that the tests compare against.
class HeaderBarTest : public PaneTest {
protected:
    // Three tracks, the third not in the main playlist; "Mix" lists the second and first,
    // "Empty" nothing.
    void openNano() {
        // The tracks are given in index order 0, 1, 2, so "Mix" holds Bravo and then Alpha.
        // Charlie is outside the main playlist but still counts under All Tracks.
        open({makeVolume(root + QStringLiteral("/Pod"),
                         {{.title = QStringLiteral("Alpha"), .album = QStringLiteral("One")},
                          {.title = QStringLiteral("Bravo"), .album = QStringLiteral("Two")},
                          {.title = QStringLiteral("Charlie"),
                           .album = QStringLiteral("One"),
                           .inMainPlaylist = false}},
                         {{QStringLiteral("Mix"), {1, 0}}, {QStringLiteral("Empty"), {}}})});
        // The library loads asynchronously. Every helper below dereferences `store->library()`, so
        // it must exist before any of them runs.
        waitForLibrary();
        ASSERT_TRUE(store->library());
    }

    // Assumes the content currently has a header; the pointer is dereferenced without a check.
    LibraryPaneHeader& bar() const { return *content().header(); }

    // Linear search by exact name, so the first of two same-named playlists wins. A miss records a
    // non-fatal failure and yields id 0, and the test goes on with that id.
    quint64 playlistID(const QString& name) const {
        for (const IPodPlaylist& playlist : store->library()->playlists)
            if (playlist.name == name)
                return playlist.id;
        ADD_FAILURE() << "no playlist " << qPrintable(name);
        return 0;
    }

    // Flattens the scope menu into one list, with "-" for each separator. A single comparison then
    // checks the entries, their counts and their order at once.
    QStringList menuTexts() const {
        QStringList texts;
        for (QAction* action : bar().scopeMenu()->actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // Matches the full entry text, including the " · count" suffix. "Mix" alone would not be
    // found; "Mix · 2" is. A miss records a failure and returns null.
    QAction* menuAction(const QString& text) const {
        for (QAction* action : bar().scopeMenu()->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no menu entry " << qPrintable(text);
        return nullptr;
    }
};

// Builds a bare group for the static group-playlist helpers. Each track carries only its id and
// playback position, in the order given, with duplicates kept.
CoverFlowGroup group(const QString& title,
                     const QList<std::pair<quint64, std::optional<int>>>& ids) {
    CoverFlowGroup out;
    out.id.title = title;
    for (const auto& [id, position] : ids) {
        Track track;
        track.id = id;
        track.playbackPosition = position;
        out.tracks.append(track);
    }
    return out;
}

} // namespace

TEST_F(HeaderBarTest, OneRowWhenItFitsElseTwoDecidedByTheWidthAlone) {
    openNano();
    // Layout settles through queued events, so geometry is read only after they drain.
    TestSupport::drainEvents();
    ASSERT_TRUE(bar().isWide());
    // The table-view button's parent is the container of both mode buttons. That container's rect
    // is the one compared with the search field.
    const QRect mode = bar().tableViewButton()->parentWidget()->geometry();
    const QRect search = bar().searchField()->geometry();
    // Centred on one line (to the pixel: heights of odd and even size).
    EXPECT_LE(std::abs(mode.center().y() - search.center().y()), 1);
    EXPECT_GT(search.left(), mode.right());
    // The action bar sits at the right edge, inset.
    EXPECT_EQ(bar().actionBar()->geometry().right(), bar().width() - 22 - 1);
    EXPECT_GE(bar().height(), LibraryPaneHeader::minimumHeight);

    // 800 pixels is narrow enough for two rows. The switch happens after a relayout, hence the
    // wait rather than an immediate check.
    window->resize(800, 600);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !bar().isWide(); }));
    TestSupport::drainEvents();
    const QRect narrowMode = bar().tableViewButton()->parentWidget()->geometry();
    const QRect narrowSearch = bar().searchField()->geometry();
    // In two rows the search field starts on its own line under the mode buttons, flush with their
    // left edge. The action bar shares that second line.
    EXPECT_GT(narrowSearch.top(), narrowMode.bottom());
    EXPECT_EQ(narrowSearch.left(), narrowMode.left());
    EXPECT_LE(std::abs(bar().actionBar()->geometry().center().y() - narrowSearch.center().y()), 1);
    // Both rows are inside the bar.
    EXPECT_LE(narrowSearch.bottom(), bar().height());
    // The bar's height comes from its width through `heightForWidth`, which is what makes the row
    // count depend on width alone.
    EXPECT_EQ(bar().height(), bar().heightForWidth(bar().width()));

    // Back to the wider size, which must bring the single row back.
    window->resize(1160, 760);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bar().isWide(); }));
}

TEST_F(HeaderBarTest, TheViewModeButtonsFollowTheirRules) {
    openNano();
    // A freshly opened library starts in the table view.
    EXPECT_TRUE(LibraryPaneHeader::isSelectedMode(bar().tableViewButton()));
    EXPECT_FALSE(LibraryPaneHeader::isSelectedMode(bar().coverFlowButton()));

    // From the playlist browser "Cover Flow" goes to all tracks, grouped by album.
    view().setCoverFlowGrouping(CoverFlowGroup::Grouping::genres);
    view().selectLibraryScope(LibraryScope::browser());
    // In the playlist browser neither mode is selected and the action bar is hidden.
    EXPECT_FALSE(LibraryPaneHeader::isSelectedMode(bar().tableViewButton()));
    EXPECT_FALSE(LibraryPaneHeader::isSelectedMode(bar().coverFlowButton()));
    EXPECT_FALSE(bar().actionBar()->isVisible());
    QTest::mouseClick(bar().coverFlowButton(), Qt::LeftButton);
    EXPECT_EQ(view().state().libraryScope, LibraryScope::allTracks());
    EXPECT_TRUE(view().state().showsCoverFlow);
    EXPECT_EQ(view().state().coverFlowGrouping, CoverFlowGroup::Grouping::albums);
    EXPECT_TRUE(LibraryPaneHeader::isSelectedMode(bar().coverFlowButton()));
    EXPECT_TRUE(bar().actionBar()->isVisible());
    ASSERT_EQ(content().shown(), LibraryContent::Shown::coverFlow);

    // The selected button again keeps the scoped table's selection.
    CoverFlowContent* flow = content().coverFlow();
    ASSERT_NE(flow->trackTable(), nullptr);
    const TrackRow::ID first = flow->trackTable()->trackModel()->rowAt(0).id();
    view().setScopedTrackSelection({first});
    // The action bar takes its tracks from the scoped selection, as track ids.
    EXPECT_EQ(bar().actionBar()->trackIDs(), (QList<quint64>{first.trackID}));
    // Clicking the already selected mode changes nothing. Switching to the table view clears the
    // scoped selection.
    QTest::mouseClick(bar().coverFlowButton(), Qt::LeftButton);
    EXPECT_EQ(view().state().scopedTrackSelection, (QSet<TrackRow::ID>{first}));
    QTest::mouseClick(bar().tableViewButton(), Qt::LeftButton);
    EXPECT_FALSE(view().state().showsCoverFlow);
    EXPECT_TRUE(view().state().scopedTrackSelection.isEmpty());
    EXPECT_EQ(content().shown(), LibraryContent::Shown::allTracksTable);

    // An empty playlist has nothing to show either way.
    view().selectLibraryScope(LibraryScope::playlist(playlistID(QStringLiteral("Empty"))));
    EXPECT_FALSE(bar().tableViewButton()->isEnabled());
    EXPECT_FALSE(bar().coverFlowButton()->isEnabled());
    view().selectLibraryScope(LibraryScope::playlist(playlistID(QStringLiteral("Mix"))));
    EXPECT_TRUE(bar().coverFlowButton()->isEnabled());
}

TEST_F(HeaderBarTest, TheScopeMenuListsTheScopesAndOffersANewPlaylist) {
    openNano();
    ASSERT_TRUE(bar().hasScopeMenu());
    EXPECT_EQ(bar().scopeTitle(), QStringLiteral("All Tracks"));
    EXPECT_EQ(bar().scopeCount(), std::optional<qsizetype>(3));
    // The order is the library, then the playlists in store order with their counts, a separator,
    // the browser, another separator and the new-playlist entry. All Tracks counts 3 although the
    // main playlist lists only two.
    EXPECT_EQ(menuTexts(), (QStringList{"All Tracks · 3", "Mix · 2", "Empty · 0", "-",
                                        "Browse Playlists", "-", "New Playlist on iPod…"}));
    EXPECT_TRUE(menuAction(QStringLiteral("All Tracks · 3"))->isChecked());

    // A playlist: its name and count; the scoped table starts over only for another scope.
    menuAction(QStringLiteral("Mix · 2"))->trigger();
    const quint64 mix = playlistID(QStringLiteral("Mix"));
    EXPECT_EQ(view().state().libraryScope, LibraryScope::playlist(mix));
    EXPECT_EQ(bar().scopeTitle(), QStringLiteral("Mix"));
    EXPECT_EQ(bar().scopeCount(), std::optional<qsizetype>(2));
    EXPECT_EQ(bar().scopeControl()->toolTip(), QStringLiteral("Mix"));
    const TrackRow::ID row = scopedTable().trackModel()->rowAt(0).id();
    view().setScopedTrackSelection({row});
    // Triggering the scope that is already shown keeps the selection. Only a different scope, such
    // as the browser next, clears it.
    menuAction(QStringLiteral("Mix · 2"))->trigger();
    EXPECT_EQ(view().state().scopedTrackSelection, (QSet<TrackRow::ID>{row}));
    menuAction(QStringLiteral("Browse Playlists"))->trigger();
    EXPECT_EQ(view().state().libraryScope, LibraryScope::browser());
    EXPECT_TRUE(view().state().scopedTrackSelection.isEmpty());
    EXPECT_EQ(bar().scopeTitle(), QStringLiteral("Device Playlists"));
    // The browser has no count, so `scopeCount` is empty rather than zero.
    EXPECT_EQ(bar().scopeCount(), std::nullopt);

    // Only the tracks the main playlist lists are offered, none ticked, with no name.
    menuAction(QStringLiteral("New Playlist on iPod…"))->trigger();
    ASSERT_TRUE(view().state().newPlaylistRequest);
    const NewPlaylistRequest& request = *view().state().newPlaylistRequest;
    QStringList offered;
    for (const Track& track : request.tracks)
        offered.append(track.title);
    EXPECT_EQ(offered, (QStringList{"Alpha", "Bravo"}));
    EXPECT_TRUE(request.name.isEmpty());
    EXPECT_FALSE(request.selectAll);
    EXPECT_EQ(request.deviceID, *store->selectedDiskID());

    // Not while an operation runs.
    IPodStoreTestAccess::setActiveDeviceID(*store, store->selectedDiskID());
    EXPECT_FALSE(menuAction(QStringLiteral("New Playlist on iPod…"))->isEnabled());
    IPodStoreTestAccess::setActiveDeviceID(*store, std::nullopt);
}

TEST_F(HeaderBarTest, TheSearchBoxWritesTheSearchAndClearsIt) {
    openNano();
    LibrarySearchField* search = bar().searchField();
    EXPECT_EQ(search->lineEdit()->placeholderText(), QStringLiteral("Search by Title or Artist"));
    EXPECT_FALSE(search->clearButton()->isVisibleTo(search));
    // Each typed key writes the search into the view state. "bra" leaves only Bravo in the table.
    QTest::keyClicks(search->lineEdit(), QStringLiteral("bra"));
    EXPECT_EQ(view().state().librarySearch, QStringLiteral("bra"));
    EXPECT_EQ(tableTitles(tableModel()), (QStringList{"Bravo"}));
    // The clear button appears only while the box holds text.
    ASSERT_TRUE(search->clearButton()->isVisibleTo(search));
    EXPECT_EQ(search->clearButton()->accessibleName(), QStringLiteral("Clear Search"));
    QTest::mouseClick(search->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(view().state().librarySearch.isEmpty());
    // Clearing brings back all three rows, Charlie included.
    EXPECT_EQ(tableModel().rowCount(), 3);
    EXPECT_FALSE(search->clearButton()->isVisibleTo(search));
    // A reset by the window empties the box too.
    view().setLibrarySearch(QStringLiteral("x"));
    EXPECT_EQ(search->text(), QStringLiteral("x"));
}

TEST_F(HeaderBarTest, AShuffleHasAPlainAllTracksLabelAndNoGroupPlaylists) {
    // This volume is made with an extra identifier and no playlists. Under it the header shows a
    // plain label with no scope menu.
    open({makeVolume(root + QStringLiteral("/Shuffle"),
                     {{.title = QStringLiteral("Alpha")}, {.title = QStringLiteral("Bravo")}}, {},
                     QStringLiteral("MA546"))});
    waitForLibrary();
    EXPECT_FALSE(bar().hasScopeMenu());
    EXPECT_EQ(bar().scopeControl()->menu(), nullptr);
    EXPECT_EQ(bar().scopeTitle(), QStringLiteral("All Tracks"));
    EXPECT_EQ(bar().scopeCount(), std::optional<qsizetype>(2));
    // Cover flow still opens, but group playlists are offered neither through the button nor by
    // the call below.
    QTest::mouseClick(bar().coverFlowButton(), Qt::LeftButton);
    ASSERT_EQ(content().shown(), LibraryContent::Shown::coverFlow);
    EXPECT_FALSE(content().coverFlow()->canAddGroupPlaylist());
    ASSERT_NE(content().coverFlow()->flowView(), nullptr);
    EXPECT_FALSE(content().coverFlow()->flowView()->addPlaylistButton()->isVisibleTo(
        content().coverFlow()->flowView()));
    // Calling `addGroupPlaylist` directly, bypassing the hidden button, still makes no request.
    content().coverFlow()->addGroupPlaylist(content().coverFlow()->groups().first());
    EXPECT_FALSE(view().state().newPlaylistRequest);
}

TEST_F(HeaderBarTest, CoverFlowGroupsTheListedTracksAndMakesGroupPlaylists) {
    openNano();
    QTest::mouseClick(bar().coverFlowButton(), Qt::LeftButton);
    CoverFlowContent* flow = content().coverFlow();
    ASSERT_EQ(content().shown(), LibraryContent::Shown::coverFlow);
    EXPECT_TRUE(flow->groupingButton(CoverFlowGroup::Grouping::albums)->isChecked());
    EXPECT_EQ(flow->groupingButton(CoverFlowGroup::Grouping::artists)->text(),
              QStringLiteral("Artists"));
    // Grouping by album gives "One" (Alpha and Charlie) and "Two" (Bravo), with "One" first.
    ASSERT_EQ(flow->groups().size(), 2);
    EXPECT_EQ(flow->groups()[0].id.title, QStringLiteral("One"));
    CoverFlowView* covers = flow->flowView();
    ASSERT_NE(covers, nullptr);
    EXPECT_EQ(covers->groups().size(), 2);
    EXPECT_EQ(covers->device().id, *store->selectedDiskID());
    // Under the covers, the scoped table of the settled group, numbered afresh.
    ASSERT_NE(flow->trackTable(), nullptr);
    EXPECT_EQ(covers->trackTableWidget(), flow->trackTable());
    EXPECT_EQ(tableTitles(*flow->trackTable()->trackModel()), (QStringList{"Alpha", "Charlie"}));
    // Row positions restart within the group table, so its second row is numbered 2.
    EXPECT_EQ(flow->trackTable()->trackModel()->rowAt(1).position, std::optional<int>(2));

    // Another group settles: its rows start the scoped table over.
    view().setScopedTrackSelection({flow->trackTable()->trackModel()->rowAt(0).id()});
    covers->setSelection(1);
    // Selecting a group animates; the table changes only after `settledSelection` reaches the
    // index.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return covers->settledSelection() == 1; }));
    EXPECT_EQ(tableTitles(*flow->trackTable()->trackModel()), (QStringList{"Bravo"}));
    EXPECT_TRUE(view().state().scopedTrackSelection.isEmpty());
    // The action bar acts on the group table's selection.
    const TrackRow::ID bravo = flow->trackTable()->trackModel()->rowAt(0).id();
    view().setScopedTrackSelection({bravo});
    EXPECT_EQ(bar().actionBar()->trackIDs(), (QList<quint64>{bravo.trackID}));

    // Another grouping builds the covers afresh. The old view is gone (its address may well be
    // handed out again, so the pointers themselves are not compared).
    const QPointer<CoverFlowView> oldCovers = covers;
    QTest::mouseClick(flow->groupingButton(CoverFlowGroup::Grouping::genres), Qt::LeftButton);
    EXPECT_EQ(view().state().coverFlowGrouping, CoverFlowGroup::Grouping::genres);
    // No track has a genre, so grouping by genre yields one untitled group holding all three
    // tracks.
    ASSERT_EQ(flow->groups().size(), 1);
    EXPECT_TRUE(flow->groups()[0].id.title.isEmpty());
    EXPECT_TRUE(oldCovers.isNull());
    covers = flow->flowView();
    ASSERT_NE(covers, nullptr);
    EXPECT_EQ(tableTitles(*flow->trackTable()->trackModel()),
              (QStringList{"Alpha", "Bravo", "Charlie"}));
    EXPECT_TRUE(view().state().scopedTrackSelection.isEmpty());

    // The covers' add button: a playlist of the genre-less group under the unknown genre's
    // name, all ticked, without the track the main playlist does not list.
    ASSERT_TRUE(flow->canAddGroupPlaylist());
    // The add button becomes usable only some time after the new view is built, hence the wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return covers->addPlaylistButton()->isEnabled(); }));
    covers->addPlaylistButton()->click();
    ASSERT_TRUE(view().state().newPlaylistRequest);
    // The untitled group takes the fallback name. It has 2 tracks because Charlie is dropped,
    // matching the positioned-tracks rule tested below.
    EXPECT_EQ(view().state().newPlaylistRequest->name, QStringLiteral("Unknown Genre"));
    EXPECT_TRUE(view().state().newPlaylistRequest->selectAll);
    EXPECT_EQ(view().state().newPlaylistRequest->tracks.size(), 2);

    // A search without matches shows the placeholder; a playlist shows its own tracks in order.
    view().setLibrarySearch(QStringLiteral("zzz"));
    EXPECT_TRUE(flow->placeholder()->isVisible());
    EXPECT_EQ(flow->placeholder()->titleLabel()->text(), QStringLiteral("No Matching Tracks"));
    view().setLibrarySearch(QString());
    // Within a playlist scope, cover flow keeps the playlist's own order: Bravo before Alpha.
    view().selectLibraryScope(LibraryScope::playlist(playlistID(QStringLiteral("Mix"))));
    ASSERT_EQ(content().shown(), LibraryContent::Shown::coverFlow);
    EXPECT_EQ(tableTitles(*flow->trackTable()->trackModel()), (QStringList{"Bravo", "Alpha"}));
}

TEST(CoverFlowGroupPlaylist, PositionedTracksOnceEachInGroupOrderUnderTheGroupsName) {
    // Trace: id 8 has no position and is dropped, and the second 7 repeats an id. That leaves 7,
    // 5, 9 in group order, not sorted by the positions 3, 1, 2.
    const CoverFlowGroup mixed =
        group(QStringLiteral("Album"), {{7, 3}, {8, std::nullopt}, {7, 3}, {5, 1}, {9, 2}});
    QList<quint64> ids;
    for (const Track& track : CoverFlowContent::groupPlaylistTracks(mixed))
        ids.append(track.id);
    EXPECT_EQ(ids, (QList<quint64>{7, 5, 9}));
    EXPECT_EQ(CoverFlowContent::groupPlaylistName(mixed, QStringLiteral("Unknown Album")),
              QStringLiteral("Album"));
    // An empty title falls back to the given name. The group's only track has no position, so it
    // yields no tracks.
    const CoverFlowGroup untitled = group(QString(), {{1, std::nullopt}});
    EXPECT_EQ(CoverFlowContent::groupPlaylistName(untitled, QStringLiteral("Unknown Album")),
              QStringLiteral("Unknown Album"));
    EXPECT_TRUE(CoverFlowContent::groupPlaylistTracks(untitled).isEmpty());
}

TEST(LibraryPaneHeaderText, ScopeItemsCountInTheInterfaceLanguage) {
    // Counts are grouped by thousands in both languages: 1234 becomes "1,234".
    EXPECT_EQ(
        LibraryPaneHeader::scopeItemText(QStringLiteral("All Tracks"), 1234, AppLanguage::english),
        QStringLiteral("All Tracks · 1,234"));
    EXPECT_EQ(LibraryPaneHeader::scopeItemText(QStringLiteral("全部曲目"), 1234,
                                               AppLanguage::simplifiedChinese),
              QStringLiteral("全部曲目 · 1,234"));
}

// Edited with the keys alone (the menu key, the menu, the sheet and Return), in the table view
// and in cover flow's group table: the row shows the edit, the table keeps its selection, its
// scroll, its current row and the focus, and Down goes on from that row.
TEST_F(HeaderBarTest, AnEditShowsInEitherTableWhichKeepsItsRowsScrollAndFocus) {
    // One album of forty songs; the editor rewrites the file of the 31st.
    const QString file = root + QStringLiteral("/edited.mp3");
    // Only the edited track gets a real audio file to rewrite. The other 39 are made without one.
    TestSupport::ToneSpec tone;
    tone.seconds = 1;
    ASSERT_TRUE(TestSupport::makeTone(file, tone));
    QList<TrackSpec> tracks;
    for (int t = 0; t < 40; ++t)
        tracks.append({.title = QStringLiteral("Song %1").arg(t + 1),
                       .album = QStringLiteral("Album"),
                       .withoutFile = true});
    // Index 30 is zero-based, so it is the 31st song.
    constexpr int edited = 30;
    tracks[edited].withoutFile = false;
    tracks[edited].sourceFile = file;
    open({makeVolume(root + QStringLiteral("/Pod"), tracks)});
    waitForLibrary();
    // Keyboard focus and popup menus need the window to be active, so the test waits for that.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // The same steps run in the table view and then in cover flow's group table. The click in the
    // second pass switches modes; nothing switches back.
    for (const bool coverFlow : {false, true}) {
        SCOPED_TRACE(coverFlow ? "cover flow" : "table view");
        if (coverFlow)
            QTest::mouseClick(bar().coverFlowButton(), Qt::LeftButton);
        // Held as a `QPointer` so that, after the edit, the test can prove the same table object
        // is still shown.
        const QPointer<TrackTableView> shown =
            coverFlow ? content().coverFlow()->trackTable() : &table();
        ASSERT_NE(shown, nullptr);
        TrackTableView& table = *shown;
        table.setFocus();
        // Making the title cell of the edited row current also selects that row, as the assertion
        // below requires.
        table.setCurrentIndex(
            table.model()->index(edited, table.trackModel()->sectionOf(TrackColumn::title)));
        // Forty rows centred on row 30 must scroll, so the saved scroll value is nonzero and its
        // preservation means something.
        table.scrollTo(table.currentIndex(), QAbstractItemView::PositionAtCenter);
        TestSupport::drainEvents();
        const TrackRow::ID id = table.trackModel()->rowAt(edited).id();
        ASSERT_EQ(table.trackModel()->selection(), (QSet<TrackRow::ID>{id}));
        const int scrolled = table.verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);

        // The menu key opens the menu of the focused table, as the window system delivers it.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(window->windowHandle(), &menuKey);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // Down highlights the menu's first entry, which must be the editor.
        QTest::keyClick(menu, Qt::Key_Down);
        ASSERT_EQ(menu->activeAction()->text(), QStringLiteral("Edit Track Info"));
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(TestSupport::waitUntil(
            [] { return qobject_cast<QDialog*>(QApplication::activeWindow()) != nullptr; }));
        const QString title = QStringLiteral("Edited in %1").arg(coverFlow);
        // The sheet opens with a line edit focused. Selecting all and typing replaces its text,
        // and Return accepts the sheet.
        QWidget* field = QApplication::focusWidget();
        ASSERT_NE(qobject_cast<QLineEdit*>(field), nullptr);
        qobject_cast<QLineEdit*>(field)->selectAll();
        QTest::keyClicks(field, title);
        QTest::keyClick(field, Qt::Key_Return);
        waitForOperation();
        ASSERT_FALSE(store->alert()) << qPrintable(*store->alert());
        TestSupport::drainEvents();

        // The table shown after the edit must be the same object, not a rebuilt one.
        ASSERT_EQ(coverFlow ? content().coverFlow()->trackTable() : &this->table(), shown);
        EXPECT_EQ(table.trackModel()->rowAt(edited).track.title, title);
        EXPECT_EQ(table.trackModel()->selection(), (QSet<TrackRow::ID>{id}));
        const QModelIndexList selected = table.selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().row(), edited);
        EXPECT_EQ(table.currentIndex().row(), edited);
        EXPECT_EQ(table.verticalScrollBar()->value(), scrolled);
        EXPECT_EQ(QApplication::focusWidget(), &table);

        // Down from the kept current row moves to the next row. The selection follows and the
        // scroll stays put.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(table.currentIndex().row(), edited + 1);
        EXPECT_EQ(table.trackModel()->selection(),
                  (QSet<TrackRow::ID>{table.trackModel()->rowAt(edited + 1).id()}));
        EXPECT_EQ(table.verticalScrollBar()->value(), scrolled);
    }
}

// An edit that moves the focused row's track to another album gives cover flow a new group
// table, and another group settled on gives another: the keyboard stays in the table, on its
// first row, and Down goes on from there.
TEST_F(HeaderBarTest, AnEditThatMovesATrackOutOfItsGroupKeepsTheFocusInTheGroupTable) {
    // Only A2 has a real file, since it is the track whose metadata is saved.
    const QString file = root + QStringLiteral("/moved.mp3");
    TestSupport::ToneSpec tone;
    tone.seconds = 1;
    ASSERT_TRUE(TestSupport::makeTone(file, tone));
    open({makeVolume(
        root + QStringLiteral("/Pod"),
        {{.title = QStringLiteral("A1"), .album = QStringLiteral("A")},
         {.title = QStringLiteral("A2"), .album = QStringLiteral("A"), .sourceFile = file},
         {.title = QStringLiteral("A3"), .album = QStringLiteral("A")}})});
    waitForLibrary();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(bar().coverFlowButton(), Qt::LeftButton);
    QPointer<TrackTableView> table = content().coverFlow()->trackTable();
    ASSERT_NE(table, nullptr);
    table->setFocus();
    // Row 1 is A2; column 1 is just a cell to make current.
    table->setCurrentIndex(table->model()->index(1, 1));
    const Track moved = table->trackModel()->rowAt(1).track;
    ASSERT_EQ(moved.title, QStringLiteral("A2"));

    // The fields are passed in order: title, artist, album, album artist, genre. Only the album
    // changes, to "Zed", which moves A2 into a new group.
    store->saveTrackMetadata(
        moved.id,
        {moved.title, moved.artist, QStringLiteral("Zed"), moved.albumArtist, moved.genre},
        *store->selectedDiskID());
    waitForOperation();
    ASSERT_FALSE(store->alert()) << qPrintable(*store->alert());
    TestSupport::drainEvents();
    // Each step names what replaced the table, the titles the new table must show, and the action
    // that replaces it next. The last step has no action.
    const struct {
        const char* after;
        QStringList titles;
        std::function<void()> next; // what gives the table after it
    } steps[] = {
        {"the edit",
         {"A1", "A3"},
         [&] {
             QTest::mouseClick(content().coverFlow()->flowView()->nextGroupButton(),
                               Qt::LeftButton);
         }},
        {"the next group", {"A2"}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.after);
        // The table from before each step must be destroyed first, then the new one is fetched.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return table.isNull(); }));
        table = content().coverFlow()->trackTable();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(tableTitles(*table->trackModel()), step.titles);
        EXPECT_EQ(QApplication::focusWidget(), table);
        EXPECT_EQ(table->currentIndex().row(), 0);
        // Nothing is selected: the group's rows are other rows.
        EXPECT_TRUE(view().state().scopedTrackSelection.isEmpty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // Down moves to row 1 when there are two rows. With one row it stays on row 0; `std::min`
        // picks between the two.
        const int down = std::min(1, int(step.titles.size()) - 1);
        EXPECT_EQ(table->currentIndex().row(), down);
        if (step.next)
            step.next();
    }
}

// An edit that takes away cover flow's last group leaves no table on screen: the keyboard goes
// to the search field, and what is typed next lands there.
TEST_F(HeaderBarTest, AnEditThatLeavesNoTableGivesTheKeyboardToTheSearchField) {
    const QString file = root + QStringLiteral("/retitled.mp3");
    TestSupport::ToneSpec tone;
    tone.seconds = 1;
    ASSERT_TRUE(TestSupport::makeTone(file, tone));
    open({makeVolume(
        root + QStringLiteral("/Pod"),
        {{.title = QStringLiteral("Alpha"), .album = QStringLiteral("One")},
         {.title = QStringLiteral("Bravo"), .album = QStringLiteral("Two"), .sourceFile = file}})});
    waitForLibrary();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(bar().coverFlowButton(), Qt::LeftButton);
    // Typing "bra" narrows cover flow to Bravo, which is the only group left.
    QLineEdit* search = bar().searchField()->lineEdit();
    QTest::keyClicks(search, QStringLiteral("bra"));
    TestSupport::drainEvents();
    QPointer<TrackTableView> table = content().coverFlow()->trackTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(tableTitles(*table->trackModel()), QStringList{"Bravo"});
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 1));
    ASSERT_EQ(QApplication::focusWidget(), table);

    const Track retitled = table->trackModel()->rowAt(0).track;
    // Retitling to "Delta" stops the track from matching "bra", so no group and no table remain.
    store->saveTrackMetadata(retitled.id,
                             {QStringLiteral("Delta"), retitled.artist, retitled.album,
                              retitled.albumArtist, retitled.genre},
                             *store->selectedDiskID());
    waitForOperation();
    ASSERT_FALSE(store->alert()) << qPrintable(*store->alert());
    TestSupport::drainEvents();

    // With no table shown, focus must land on the search field, not nowhere.
    EXPECT_EQ(content().shownTable(), nullptr);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), search);
    // Backspace edits the kept search, turning "bra" into "br".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(view().state().librarySearch, QStringLiteral("br"));
}

TEST_F(HeaderBarTest, TheShortestWindowKeepsTheCoversAndBothTablesUsable) {
    openNano();
    // Asking for 1 pixel of height clamps the window to its minimum height.
    window->resize(window->minimumWidth(), 1);
    TestSupport::drainEvents();
    ASSERT_EQ(window->height(), MainWindow::minimumHeight);
    // Integer division counts only whole rows visible in the viewport.
    const int tableRows =
        table().viewport()->height() / table().verticalHeader()->defaultSectionSize();
    EXPECT_GE(tableRows, 8);

    QTest::mouseClick(bar().coverFlowButton(), Qt::LeftButton);
    CoverFlowContent* flow = content().coverFlow();
    ASSERT_NE(flow->flowView(), nullptr);
    ASSERT_NE(flow->trackTable(), nullptr);
    TestSupport::drainEvents();
    // Room for covers, not specks, and for a few rows of the group under them.
    EXPECT_GE(flow->flowView()->control()->height(), 170);
    const int groupRows = flow->trackTable()->viewport()->height() /
                          flow->trackTable()->verticalHeader()->defaultSectionSize();
    EXPECT_GE(groupRows, 3);
}

TEST_F(HeaderBarTest, TheCoverCaptionStaysUnderTheCoverAndClearOfTheButtons) {
    const QString artist = QStringLiteral("The Extraordinarily Long-Named Philharmonic Orchestra "
                                          "and Chorus of the Northern Provinces");
    open({makeVolume(
        root + QStringLiteral("/Pod"),
        {{.title = QStringLiteral("Alpha"), .artist = artist, .album = QStringLiteral("One")},
         {.title = QStringLiteral("Bravo"), .album = QStringLiteral("Two")}})});
    waitForLibrary();
    QTest::mouseClick(bar().coverFlowButton(), Qt::LeftButton);
    CoverFlowView* covers = content().coverFlow()->flowView();
    ASSERT_NE(covers, nullptr);
    ASSERT_EQ(covers->captionArtist(), artist);
    // Maps a widget's top-left into the cover view's coordinates, giving its rect in one shared
    // frame.
    const auto inView = [covers](QWidget* w) {
        return QRectF(QPointF(w->mapTo(covers, QPoint(0, 0))), QSizeF(w->size()));
    };
    // The smallest window, the default one, and one of the stage's full height.
    for (const QSize size : {QSize(800, 640), QSize(1160, 760), QSize(1400, 1000)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        TestSupport::drainEvents();
        // Forces the cover control to lay out now, so the selected cover's frame is current.
        covers->control()->flushLayout();
        ASSERT_EQ(window->size(), size);
        const QRectF caption = inView(covers->captionWidget());
        // The selected cover's frame is in the control's coordinates. Shifting it by the control's
        // offset puts it in the view's frame.
        const QRectF cover =
            covers->control()->selectedItemFrame().translated(inView(covers->control()).topLeft());
        ASSERT_FALSE(cover.isEmpty());
        // The caption must sit wholly below the cover and overlap neither button. It must also
        // stay wider than 200 pixels even with the long artist name.
        EXPECT_GE(caption.top(), cover.bottom());
        EXPECT_FALSE(caption.intersects(inView(covers->addPlaylistButton())));
        EXPECT_FALSE(caption.intersects(inView(covers->nextGroupButton()->parentWidget())));
        EXPECT_TRUE(covers->addPlaylistButton()->isVisible());
        EXPECT_GT(caption.width(), 200);
    }
}

TEST_F(HeaderBarTest, TheCoverCaptionLeavesTheScrollBarClear) {
    // The interface's own fonts, whose Han lines are taller than the Latin ones.
    const QFont desktopFont = QApplication::font();
    InterfaceFont::apply();
    const QString artist = QStringLiteral("Gypsy Quartet 北方乐队");
    QList<TrackSpec> tracks;
    for (int i = 0; i < 20; ++i)
        tracks.append({.title = QStringLiteral("Song %1").arg(i),
                       .artist = artist,
                       .album = QStringLiteral("Quay %1 夏季").arg(i)});
    open({makeVolume(root + QStringLiteral("/Pod"), tracks)});
    waitForLibrary();
    QTest::mouseClick(bar().coverFlowButton(), Qt::LeftButton);
    CoverFlowView* covers = content().coverFlow()->flowView();
    ASSERT_NE(covers, nullptr);
    ASSERT_EQ(covers->captionArtist(), artist);
    // Both interface languages are checked at each of the three window sizes.
    for (const char* language : {"en", "zh-Hans"}) {
        Settings::shared().setValue(Settings::Keys::appLanguage, QString::fromLatin1(language));
        for (const QSize size : {QSize(800, 640), QSize(1160, 760), QSize(1400, 1000)}) {
            SCOPED_TRACE(testing::Message() << language << " " << size.width());
            window->resize(size);
            TestSupport::drainEvents();
            covers->control()->flushLayout();
            ASSERT_EQ(window->size(), size);
            // The caption's ink: what the stage loses when the caption goes.
            QWidget* stage = covers->stage();
            // Grabbing the stage with and without the caption isolates the caption's pixels. The
            // last differing row in top-down order is the lowest glyph row.
            const QImage with = stage->grab().toImage();
            covers->captionWidget()->hide();
            const QImage without = stage->grab().toImage();
            covers->captionWidget()->show();
            int lowestInk = -1;
            for (int y = 0; y < with.height(); ++y)
                for (int x = 0; x < with.width(); ++x)
                    if (with.pixel(x, y) != without.pixel(x, y))
                        lowestInk = y;
            ASSERT_GE(lowestInk, 0);
            const QRectF frame = covers->control()->scrollBarLayer().frame();
            // Subtracting the scroll-bar layer frame's bottom from the control's height gives the
            // row where the bar begins.
            const double barTop = covers->control()->height() - frame.bottom();
            // A few blank rows between the lowest glyph and the bar, the covers still above.
            EXPECT_LT(lowestInk, barTop - 3);
            EXPECT_GE(covers->captionWidget()->y(),
                      covers->control()->selectedItemFrame().bottom());
        }
    }
    // The application font is global, so it is reset for the tests that follow.
    QApplication::setFont(desktopFont);
}
