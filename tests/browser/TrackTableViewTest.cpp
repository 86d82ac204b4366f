// The track table on the offscreen platform: header clicks, the selection as a set of row ids,
// the rows a right click or a double click acts on, the Delete key, the colours the cells are
// drawn in, the now-playing bars and the empty list's placeholder.

#include "browser/TrackTableView.h"
#include "appmodel/LorvPalette.h"
#include "appmodel/ReduceMotion.h"
#include "browser/EmptyStatePlaceholder.h"
#include "browser/NowPlayingIndicator.h"
#include "browser/TextStyle.h"
#include "browser/TrackCellDelegate.h"
#include "browser/TrackTableModel.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTest>

#include <functional>
#include <string_view>

namespace {

// Each track gets the fixed artist "Artist" and a playback position equal to its id. The format
// defaults to "MP3", so a caller only passes one when a row must stand apart, as the WAV row does
// in the badge test.
Track track(quint64 id, const QString& title, const QString& format = QStringLiteral("MP3")) {
    Track t;
    t.id = id;
    t.title = title;
    t.artist = QStringLiteral("Artist");
    t.format = format;
    t.playbackPosition = int(id);
    return t;
}

// A four-row allTracks table. The rows are given in id order, which puts the titles in the order
// Charlie, Alpha, Bravo, Delta. An ascending title sort therefore visibly puts Alpha first, and a
// descending one puts Delta first. Row indexes in the tests refer to this given order until a sort
// changes it.
struct Table {
    TrackTableView view{TrackTableView::Kind::allTracks};
    // Members are built in declaration order, so the view already exists when its trackModel() is
    // taken here. Declaring model first would dereference the model of a view not yet built.
    TrackTableModel& model = *view.trackModel();

    Table() {
        // The language is set before anything is shown, so the header and placeholder texts the
        // tests compare ("No Matching Tracks" and the others) come out in English.
        model.setLanguage(AppLanguage::english);
        model.setTracks({track(1, QStringLiteral("Charlie")),
                         track(2, QStringLiteral("Alpha"), QStringLiteral("WAV audio file")),
                         track(3, QStringLiteral("Bravo")), track(4, QStringLiteral("Delta"))});
        // The window is shown and exposed before any test clicks or grabs, so that visualRect and
        // the grabbed pixels match painted geometry.
        view.resize(900, 300);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Goes through sectionOf rather than assuming where a column sits among the header's sections.
    QPoint cellCenter(int row, TrackColumn column) {
        return view.visualRect(model.index(row, model.sectionOf(column))).center();
    }
    // Presses 8 px into the section from its left edge, in the header viewport's coordinates.
    // sectionViewportPosition already accounts for any horizontal scroll of the header.
    void clickHeader(TrackColumn column) {
        QHeaderView* header = view.horizontalHeader();
        const int section = model.sectionOf(column);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 8, 8));
    }
    // Grabs the whole viewport again on each call, so the colour reflects the current paint. The
    // point is in viewport coordinates, as visualRect gives them.
    QColor pixel(const QPoint& at) { return view.viewport()->grab().toImage().pixelColor(at); }
};

// The row id of a plain track, with the second part empty. The selections in these tests are sets
// of these ids.
TrackRow::ID row(quint64 id) {
    return {id, std::nullopt};
}

} // namespace

TEST(TrackTableView, HeaderClicksSortAndReportTheOrderButRatingIsNotSortable) {
    Table table;
    // Ratings are turned on so the rating section is present in the header and can be clicked.
    table.model.setSupportsRatings(true);
    QSignalSpy orders(&table.view, &TrackTableView::sortOrderChangeRequested);
    table.clickHeader(TrackColumn::title);
    ASSERT_EQ(orders.count(), 1);
    // An order is a list of (column, ascending) keys. One click on a header gives a single key.
    EXPECT_EQ(orders.last().first().value<TrackSortOrder>(),
              (TrackSortOrder{{TrackColumn::title, true}}));
    EXPECT_EQ(table.model.rowAt(0).track.title, QStringLiteral("Alpha"));
    EXPECT_EQ(table.view.horizontalHeader()->sortIndicatorSection(),
              table.model.sectionOf(TrackColumn::title));

    table.clickHeader(TrackColumn::title);
    EXPECT_EQ(table.model.rowAt(0).track.title, QStringLiteral("Delta"));
    EXPECT_EQ(table.view.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // The rating click reports nothing, so the count stays at the two title clicks. The indicator
    // also stays on the title section.
    table.clickHeader(TrackColumn::rating);
    EXPECT_EQ(orders.count(), 2);
    EXPECT_EQ(table.view.horizontalHeader()->sortIndicatorSection(),
              table.model.sectionOf(TrackColumn::title));

    // An empty order shows no indicator and the rows in their given order.
    table.model.setSortOrder({});
    // A section of -1 is QHeaderView's value for no sort indicator.
    EXPECT_EQ(table.view.horizontalHeader()->sortIndicatorSection(), -1);
    EXPECT_EQ(table.model.rowAt(0).track.title, QStringLiteral("Charlie"));
}

TEST(TrackTableView, TheSelectionIsASetOfRowIdsThatStaysThroughASort) {
    Table table;
    QSignalSpy selections(&table.view, &TrackTableView::selectionChangeRequested);
    // Row 0 is Charlie (id 1) and row 2 is Bravo (id 3). A plain click followed by a Ctrl-click
    // gives the selection {1, 3}.
    QTest::mouseClick(table.view.viewport(), Qt::LeftButton, {},
                      table.cellCenter(0, TrackColumn::title));
    QTest::mouseClick(table.view.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table.cellCenter(2, TrackColumn::title));
    // At least two reports are required, one for each click. More than two are allowed.
    ASSERT_GE(selections.count(), 2);
    const QSet<TrackRow::ID> chosen = {row(1), row(3)};
    EXPECT_EQ(selections.last().first().value<QSet<TrackRow::ID>>(), chosen);
    EXPECT_EQ(table.model.selection(), chosen);

    table.model.setSortOrder({{TrackColumn::title, true}}); // Alpha, Bravo, Charlie, Delta
    // The count is taken after the sort, so the check below can show that the programmatic
    // selection added no report.
    const int before = int(selections.count());
    EXPECT_EQ(table.view.selectionModel()->selectedRows().size(), 2);
    // After the sort the rows are Alpha, Bravo, Charlie, Delta. The same ids now sit on rows 1 and
    // 2.
    EXPECT_TRUE(table.view.selectionModel()->isRowSelected(1, {}));
    EXPECT_TRUE(table.view.selectionModel()->isRowSelected(2, {}));

    // A selection the main view sets is shown without being reported back.
    table.view.setSelectedRows({row(4)});
    // Delta (id 4) is on row 3 in the sorted order.
    EXPECT_TRUE(table.view.selectionModel()->isRowSelected(3, {}));
    EXPECT_EQ(table.view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(selections.count(), before);
}

TEST(TrackTableView, ARightClickKeepsTheSelectionAndTheMenuActsOnTheRowsUnderThePointer) {
    Table table;
    table.view.setSelectedRows({row(1), row(2)});
    QList<quint64> offered;
    table.view.setMenuProvider([&](QMenu& menu, const QList<quint64>& ids) {
        offered = ids;
        menu.addAction(QStringLiteral("Act"));
    });
    // Row 3 is Delta (id 4), which lies outside the selection {Charlie, Alpha}. The right press
    // and release must leave that selection as it was.
    QTest::mousePress(table.view.viewport(), Qt::RightButton, {},
                      table.cellCenter(3, TrackColumn::title));
    QTest::mouseRelease(table.view.viewport(), Qt::RightButton, {},
                        table.cellCenter(3, TrackColumn::title));
    EXPECT_EQ(table.model.selection(), (QSet<TrackRow::ID>{row(1), row(2)}));

    // contextMenuAt builds the menu and hands it to the caller, or returns null. The test takes
    // ownership and inspects the ids the provider got, without opening a popup.
    std::unique_ptr<QMenu> outside(
        table.view.contextMenuAt(table.cellCenter(3, TrackColumn::title)));
    ASSERT_TRUE(outside);
    EXPECT_EQ(offered, (QList<quint64>{4}));
    std::unique_ptr<QMenu> inside(
        table.view.contextMenuAt(table.cellCenter(1, TrackColumn::title)));
    ASSERT_TRUE(inside);
    // Row 1 is inside the selection, so the whole selection is offered. In the given order that is
    // Charlie (1) on row 0, then Alpha (2) on row 1.
    EXPECT_EQ(offered, (QList<quint64>{1, 2}));
    // The ids come in the order the rows are shown: by title, Alpha (2) leads Charlie (1).
    table.clickHeader(TrackColumn::title);
    inside.reset(table.view.contextMenuAt(table.cellCenter(0, TrackColumn::title)));
    ASSERT_TRUE(inside);
    EXPECT_EQ(offered, (QList<quint64>{2, 1}));
    // The ids that have rows come in row order: Alpha 2, Charlie 1, Delta 4. The ids with no row,
    // 9 and 7, follow them, here as 7 then 9.
    EXPECT_EQ(table.view.trackIDsInTableOrder({4, 1, 9, 2, 7}), (QList<quint64>{2, 1, 4, 7, 9}));
    // Below the last row there is nothing to act on.
    EXPECT_EQ(table.view.contextMenuAt(QPoint(10, table.view.viewport()->height() - 2)), nullptr);
}

TEST(TrackTableView, ADoubleClickPreviewsOneRowButNeverAStagedPlaceholder) {
    Table table;
    // Track 3 is Bravo, which sits on row 2 in the given order.
    table.model.setStagedTrackIDs({3});
    QSignalSpy previews(&table.view, &TrackTableView::previewRequested);
    // A double click is a click followed by the double-click press.
    auto doubleClick = [&](int r) {
        const QPoint at = table.cellCenter(r, TrackColumn::title);
        QTest::mouseClick(table.view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table.view.viewport(), Qt::LeftButton, {}, at);
    };
    // Row 1 is Alpha, so the preview carries id 2 as an unsigned 64-bit value.
    doubleClick(1);
    ASSERT_EQ(previews.count(), 1);
    EXPECT_EQ(previews.first().first().toULongLong(), 2u);
    // Row 2 is the staged Bravo, so no second preview is reported.
    doubleClick(2);
    EXPECT_EQ(previews.count(), 1);
}

TEST(TrackTableView, DeleteSendsTheTracksOfTheSelection) {
    Table table;
    QSignalSpy deletions(&table.view, &TrackTableView::deleteRequested);
    // The view takes focus as a user's table would before keys are pressed.
    table.view.setFocus();
    QTest::keyClick(&table.view, Qt::Key_Delete);
    EXPECT_EQ(deletions.count(), 0); // nothing selected
    // The report carries track ids as a set of quint64, not row ids.
    table.view.setSelectedRows({row(2), row(4)});
    QTest::keyClick(&table.view, Qt::Key_Delete);
    ASSERT_EQ(deletions.count(), 1);
    EXPECT_EQ(deletions.first().first().value<QSet<quint64>>(), (QSet<quint64>{2, 4}));
    // Backspace reports a deletion just as Delete does.
    QTest::keyClick(&table.view, Qt::Key_Backspace);
    EXPECT_EQ(deletions.count(), 2);
}

TEST(TrackTableView, RowsAndBadgesAreDrawnInTheirPaletteColours) {
    Table table;
    // In the given order, id 3 (Bravo) is on row 2, so row 2 is the selected row and row 0 is not.
    table.view.setSelectedRows({row(3)});
    // The right end of a duration cell carries only the row colour.
    auto rowColour = [&](int r) {
        const QRect cell =
            table.view.visualRect(table.model.index(r, table.model.sectionOf(TrackColumn::genre)));
        // The colour is sampled 3 px in from the right edge and 2 px down from the top of the
        // genre cell.
        return table.pixel(QPoint(cell.right() - 3, cell.top() + 2)).rgb();
    };
    EXPECT_EQ(rowColour(2), LorvPalette::indigoDeep().rgb());
    EXPECT_EQ(rowColour(0), LorvPalette::night900().rgb());

    // The badge's left edge: plum for WAV, slate for the others.
    auto badge = [&](int r) {
        const QRect cell =
            table.view.visualRect(table.model.index(r, table.model.sectionOf(TrackColumn::format)));
        return table.pixel(QPoint(cell.left() + 8, cell.center().y())).rgb();
    };
    // Row 1 is Alpha, which has the "WAV audio file" format. Row 0 is Charlie, which is an MP3.
    EXPECT_EQ(badge(1), LorvPalette::plumDeep().rgb());
    EXPECT_EQ(badge(0), LorvPalette::slate600().rgb());
}

TEST(TrackTableView, NowPlayingBarsMoveAt24HzAndStandStillWhenMotionIsReduced) {
    // barHeight depends only on the bar index and the time. At t = 0 the three bars stand at 7.0,
    // 10.99 and 7.56.
    EXPECT_NEAR(NowPlayingIndicator::barHeight(0, 0), 7.0, 0.01);
    EXPECT_NEAR(NowPlayingIndicator::barHeight(1, 0), 10.99, 0.01);
    EXPECT_NEAR(NowPlayingIndicator::barHeight(2, 0), 7.56, 0.01);
    // The heights are sampled every 0.37 s over 3 s and must stay within 3 to 11 for each bar.
    for (double t = 0; t < 3; t += 0.37) {
        for (int bar = 0; bar < 3; ++bar) {
            EXPECT_GE(NowPlayingIndicator::barHeight(bar, t), 3.0);
            EXPECT_LE(NowPlayingIndicator::barHeight(bar, t), 11.0);
        }
    }

    // Reduced motion is forced off before the table is built, so the system setting cannot stop
    // the animation.
    ReduceMotion::setOverride(false);
    Table table;
    EXPECT_FALSE(table.view.isAnimatingNowPlaying());
    // Id 2 is Alpha on row 1, the row whose number cell is grabbed below.
    table.model.setPlayingTrackID(2);
    EXPECT_TRUE(table.view.isAnimatingNowPlaying());
    // The bars stand where the number was, in the accent colour.
    const QRect cell =
        table.view.visualRect(table.model.index(1, table.model.sectionOf(TrackColumn::number)));
    const QImage image = table.view.viewport()->grab(cell).toImage();
    bool accent = false;
    for (int x = 0; x < image.width() && !accent; ++x)
        for (int y = 0; y < image.height() && !accent; ++y)
            accent = image.pixelColor(x, y).rgb() == LorvPalette::sky().rgb();
    EXPECT_TRUE(accent);

    // Once reduced motion is forced on, a newly playing track does not start the animation.
    ReduceMotion::setOverride(true);
    table.model.setPlayingTrackID(3);
    EXPECT_FALSE(table.view.isAnimatingNowPlaying());
    table.model.setPlayingTrackID(std::nullopt);
    // The override is cleared so later tests see the default again.
    ReduceMotion::setOverride(std::nullopt);
    EXPECT_FALSE(table.view.isAnimatingNowPlaying());
}

TEST(TrackTableView, AnEmptyAllTracksTableSaysWhyAndAScopedOneSaysNothing) {
    Table table;
    // "zzz" matches none of the four titles, so the placeholder explains that no tracks match.
    table.model.setSearch(QStringLiteral("zzz"));
    ASSERT_TRUE(table.view.emptyPlaceholder()->isVisible());
    EXPECT_EQ(table.view.emptyPlaceholder()->titleLabel()->text(),
              QStringLiteral("No Matching Tracks"));
    // After the batch the search is blank and there are no tracks. A search of only spaces counts
    // as no search, so the text explains that the library is empty.
    table.model.batch([&] {
        table.model.setSearch(QStringLiteral("  "));
        table.model.setTracks({});
    });
    EXPECT_EQ(table.view.emptyPlaceholder()->titleLabel()->text(),
              QStringLiteral("Library is empty"));
    // A single row is enough to hide the placeholder.
    table.model.setTracks({track(1, QStringLiteral("One"))});
    EXPECT_FALSE(table.view.emptyPlaceholder()->isVisible());

    // A scoped table shows no placeholder even when it is empty.
    TrackTableView scoped(TrackTableView::Kind::scoped);
    scoped.show();
    EXPECT_FALSE(scoped.emptyPlaceholder()->isVisible());
}

TEST(TrackTableView, TheNumberColumnFitsTheWidestNumberWithItsFlagAndTheHeadersArrow) {
    Table table;
    const int section = table.model.sectionOf(TrackColumn::number);
    const int narrow = table.view.columnWidth(section);

    // A 40,000-track iPod: the start flag after "40000" is drawn whole, not cut off.
    QList<Track> many;
    // The titles run from "T1" to "T40000". The last row's number cell reads "40000".
    for (quint64 id = 1; id <= 40000; ++id)
        many.append(track(id, QStringLiteral("T%1").arg(id)));
    table.model.batch([&] {
        table.model.setTracks(many);
        // Making id 40000 the start track puts the flag on the widest number.
        table.model.setStartTrackID(40000);
    });
    EXPECT_GT(table.view.columnWidth(section), narrow);
    // Scrolling to the bottom brings the last row into the viewport, so the grab includes it.
    table.view.scrollToBottom();
    const int last = table.model.rowCount() - 1;
    ASSERT_EQ(table.model.data(table.model.index(last, section)).toString(),
              QStringLiteral("40000"));
    const QRect cell = table.view.visualRect(table.model.index(last, section));
    const QImage image = table.view.viewport()->grab().toImage();
    int flagRight = -1;
    // The rightmost sky-coloured pixel in the cell is taken as the right end of the flag.
    for (int x = cell.left(); x <= cell.right(); ++x)
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            if (image.pixelColor(x, y).rgb() == LorvPalette::sky().rgb())
                flagRight = x;
    // The flag is drawn after the text, so its right end lies past the text's advance.
    EXPECT_GT(flagRight, cell.left() + QFontMetrics(TextStyle::body()).horizontalAdvance("40000"));
    // The flag also ends inside the cell's right inset, with 2 px of tolerance.
    EXPECT_LT(flagRight, cell.right() - TrackCellDelegate::cellInset + 2);

    // A scoped table has no flag; 445 rows need three digits.
    TrackTableView scoped(TrackTableView::Kind::scoped);
    scoped.trackModel()->setTracks(many.mid(0, 445));
    scoped.show();
    // The width must fit "445" plus the inset on both sides.
    EXPECT_GE(scoped.columnWidth(section),
              QFontMetrics(TextStyle::body()).horizontalAdvance(QStringLiteral("445")) +
                  2 * TrackCellDelegate::cellInset);

    // The title stays clear of the sort arrow, in either language.
    for (const AppLanguage language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        // For each language, a descending number sort puts the arrow on this header. The label and
        // arrow rects are then asked from the header's style, using an option built as the header
        // paints it.
        table.model.setLanguage(language);
        table.model.setSortOrder({{TrackColumn::number, false}});
        QHeaderView* header = table.view.horizontalHeader();
        QStyleOptionHeader option;
        option.initFrom(header);
        option.state |= QStyle::State_Horizontal;
        option.orientation = Qt::Horizontal;
        option.section = section;
        option.text = table.model.headerData(section, Qt::Horizontal).toString();
        option.sortIndicator = QStyleOptionHeader::SortDown;
        option.rect = QRect(0, 0, header->sectionSize(section), header->height());
        const QRect label =
            header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
        const QRect arrow =
            header->style()->subElementRect(QStyle::SE_HeaderArrow, &option, header);
        // The text's right end is measured with the header's own font.
        const int textRight = label.left() + header->fontMetrics().horizontalAdvance(option.text);
        EXPECT_LE(textRight, label.right() + 1) << option.text.toStdString();
        EXPECT_LE(textRight, arrow.left()) << option.text.toStdString();
    }
}

// The keyboard's row is a row id as the selection is: new values in the rows (a reset), a new
// sort or a search that keeps it leave it on its track, and wherever the table was scrolled to
// (away from that row, say) it stays, but for a new search, which starts at the top.
TEST(TrackTableView, TheCurrentRowStaysOnItsTrackAndTheScrollWhereItWas) {
    TrackTableView view(TrackTableView::Kind::allTracks);
    TrackTableModel& model = *view.trackModel();
    model.setLanguage(AppLanguage::english);
    QList<Track> tracks;
    // The titles run "Song 01" to "Song 60", zero-padded to two digits.
    for (quint64 id = 1; id <= 60; ++id)
        tracks.append(track(id, QStringLiteral("Song %1").arg(id, 2, 10, QLatin1Char('0'))));
    model.setTracks(tracks);
    view.resize(900, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int title = model.sectionOf(TrackColumn::title);
    // setCurrentIndex also selects the row it makes current, which is why the selection is
    // expected to be {current} after each change.
    view.setCurrentIndex(model.index(2, title));
    const TrackRow::ID current = model.rowAt(2).id();
    view.scrollToBottom();
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    // The changes are applied one after another on top of each other. The search runs on the
    // edited, descending-sorted rows. "Song" still matches all 60 rows, so only the scroll
    // position tells the search apart.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"new values",
         [&] {
             tracks[2].title = QStringLiteral("Song 03, edited");
             model.setTracks(tracks);
         }},
        {"a sort",
         [&] {
             model.setSortOrder({{TrackColumn::title, false}});
         }},
        {"a search", [&] { model.setSearch(QStringLiteral("Song")); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        ASSERT_TRUE(view.currentIndex().isValid());
        EXPECT_EQ(model.rowAt(view.currentIndex().row()).id(), current);
        EXPECT_EQ(view.currentIndex().column(), title);
        EXPECT_EQ(view.verticalScrollBar()->value(),
                  std::string_view(name) == "a search" ? 0 : scrolled);
        EXPECT_EQ(model.selection(), (QSet<TrackRow::ID>{current}));
    }
}

// A library of 1,200 songs scrolled down: each new search text, and the search cleared, shows
// its results from the first row.
TEST(TrackTableView, ANewSearchShowsItsResultsFromTheFirstRow) {
    TrackTableView view(TrackTableView::Kind::allTracks);
    TrackTableModel& model = *view.trackModel();
    model.setLanguage(AppLanguage::english);
    QList<Track> tracks;
    // Eight tracks per album over 150 albums. For example, id 9 gives "Track 1 of Album 2".
    for (quint64 id = 1; id <= 1200; ++id)
        tracks.append(track(
            id,
            QStringLiteral("Track %1 of Album %2").arg((id - 1) % 8 + 1).arg((id - 1) / 8 + 1)));
    model.setTracks(tracks);
    view.resize(900, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const struct {
        const char* search;
        int matches;
        const char* first;
    } searches[] = {
        {"album 4", 88, "Track 1 of Album 4"},
        {"album 1", 8 * 62, "Track 1 of Album 1"},
        {"track 8", 150, "Track 8 of Album 1"},
        {"", 1200, "Track 1 of Album 1"},
    };
    for (const auto& [search, matches, first] : searches) {
        SCOPED_TRACE(search);
        // The view is scrolled to the middle before each search, so the jump back to 0 can be
        // seen.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        ASSERT_GT(view.verticalScrollBar()->value(), 0);
        model.setSearch(QString::fromUtf8(search));
        ASSERT_EQ(model.rowCount(), matches);
        EXPECT_EQ(view.verticalScrollBar()->value(), 0);
        // The index 4 px into the viewport's top-left corner is the first row shown.
        const QModelIndex top = view.indexAt(QPoint(4, 4));
        ASSERT_TRUE(top.isValid());
        EXPECT_EQ(model.rowAt(top.row()).track.title, QString::fromUtf8(first));
    }
}
