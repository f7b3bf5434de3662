// The players-online list and the game-offer lists, driven through real clicks on their rows
// and column headers.

#include "GamerNode.h"
#include "GmrLstCtrl.h"
#include "MessageBox.h"
#include "OfrLstCtrl.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QtTest>
#include <cstring>
#include <deque>
#include <memory>

using namespace quellin;

namespace {

// Each of these holds one test player; an inGame value of 1 is later shown with the in-game icon
// and 0 with the lobby icon.
struct Player {
    const char* name;
    int rating;
    int inGame;
};

// The session owns the records; the test keeps them alive for the list's life.
class Players {
public:
    // A deque's emplace_back leaves references to earlier elements valid, so pointers already
    // given to a list stay usable. strncpy copies at most size - 1 bytes, so the last byte keeps
    // its constructed value. m_GmrIdx becomes the 1-based count of records after insertion.
    GamerNode* Add(const Player& player) {
        GamerNode& node = m_Nodes.emplace_back();
        std::strncpy(node.m_UserName, player.name, sizeof(node.m_UserName) - 1);
        node.m_Rating = static_cast<uint16_t>(player.rating);
        node.m_InGame = static_cast<uint8_t>(player.inGame);
        node.m_GmrIdx = static_cast<uint16_t>(m_Nodes.size());
        return &node;
    }

private:
    std::deque<GamerNode> m_Nodes;
};

void ClickHeader(QTreeWidget& list, int column) {
    QHeaderView* header = list.header();
    // The click lands in the middle of the column's section on the header's viewport, so the
    // header handles it as a user click. sectionViewportPosition accounts for horizontal
    // scrolling.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void ClickRow(QTreeWidget& list, int row) {
    // The row must be laid out and visible, because the click lands at its rectangle's centre in
    // the viewport.
    const QRect rect = list.visualItemRect(list.topLevelItem(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
}

QStringList Column(const QTreeWidget& list, int column) {
    QStringList texts;
    // The texts are read in display order, so after a sort they come out in sorted order.
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        texts << list.topLevelItem(row)->text(column);
    }
    return texts;
}

// Share of a colour's pixels in an icon: (red-dominant, green-dominant, transparent).
struct IconColours {
    int red = 0;
    int green = 0;
    int transparent = 0;
};

IconColours Inspect(const QIcon& icon) {
    // The icon is rendered at 16x16. Pixels that are neither transparent nor clearly red or green
    // are not counted, so the three totals need not add up to 256.
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    IconColours colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0) {
                ++colours.transparent;
            } else if (c.red() > 150 && c.green() < 80) {
                ++colours.red;
            } else if (c.green() > 100 && c.red() < 80) {
                ++colours.green;
            }
        }
    }
    return colours;
}

// Pixels of a row's name cell that stand out from the cell's own background colour (the
// colour most of the cell has): the drawn letters.
int LetterPixels(QTreeWidget& list, int row, int column) {
    // The grab is in device pixels while item rectangles are in logical pixels, which is why each
    // coordinate is multiplied by devicePixelRatio.
    const QImage image = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal scale = image.devicePixelRatio();
    QRect cell = list.visualItemRect(list.topLevelItem(row));
    cell.setLeft(list.header()->sectionViewportPosition(column));
    cell.setWidth(list.header()->sectionSize(column));
    // The cell is the row's rectangle narrowed to the column's section and shrunk by 3 pixels on
    // each side. This keeps borders and grid lines out of the count.
    cell = cell.adjusted(3, 3, -3, -3);
    QHash<QRgb, int> counts;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            ++counts[image.pixel(int(x * scale), int(y * scale))];
        }
    }
    QRgb background = 0;
    int most = 0;
    // The most frequent colour is taken as the background. If two colours tie, the one met first
    // in hash order wins.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    int letters = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // The distance is the sum of the absolute red, green and blue differences. Anything more
        // than 150 away from the background counts as letter ink.
        const int distance = std::abs(qRed(it.key()) - qRed(background)) +
                             std::abs(qGreen(it.key()) - qGreen(background)) +
                             std::abs(qBlue(it.key()) - qBlue(background));
        if (distance > 150) {
            letters += it.value();
        }
    }
    return letters;
}

} // namespace

// Each private slot runs as one test, and a slot with a _data partner runs once for each row that
// partner adds.
class ListsTest : public QObject {
    Q_OBJECT

private slots:
    void playersColumns();
    void selectedRowShowsItsText_data();
    void selectedRowShowsItsText();
    void playersSortByHeaderClicks_data();
    void playersSortByHeaderClicks();
    void playersSortKeepsSelection();
    void playerEnteringGameTurnsTickToCross();
    void playersUnknownRecordsIgnored();
    void playersSelectionNotifies();
    void offersAddHasRemove();
    void offersRemoveSelected_data();
    void offersRemoveSelected();
    void offersSortByHeaderClicks();
    void offersSortFlagsShared();
    void offersSelectionFollowsSort();
    void removingThePickedRowLeavesNoneHighlighted_data();
    void removingThePickedRowLeavesNoneHighlighted();
};

void ListsTest::playersColumns() {
    CGmrLstCtrl list;
    list.resize(300, 200);
    list.Init();
    list.show();
    QCOMPARE(list.columnCount(), 3);
    QCOMPARE(list.headerItem()->text(0), QString("Lby"));
    QCOMPARE(list.headerItem()->text(1), QString("User Name"));
    QCOMPARE(list.headerItem()->text(2), QString("Rating"));
    // After Init the first two columns are fixed at 35 and 125. Once a player is added, the rating
    // column takes the rest of the viewport: width - 160.
    QCOMPARE(list.columnWidth(0), 35);
    QCOMPARE(list.columnWidth(1), 125);
    Players players;
    list.AddPlayer(players.Add({"lee", 1400, 0}));
    QCOMPARE(list.columnWidth(2), list.viewport()->width() - 160);
    QCOMPARE(Column(list, 1), QStringList{"lee"});
    QCOMPARE(Column(list, 2), QStringList{"1400"});
}

void ListsTest::playersSortByHeaderClicks_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("afterFirst");
    QTest::addColumn<QStringList>("afterSecond");
    // Added in the order: mia 1500 lobby, ned 900 game, Ola 2100 lobby, pam 1500 game,
    // ALF 1200 lobby.
    QTest::newRow("Rating: highest first, then lowest first")
        << 2 << QStringList{"Ola", "mia", "pam", "ALF", "ned"}
        << QStringList{"ned", "ALF", "mia", "pam", "Ola"};
    QTest::newRow("User Name: without regard to case")
        << 1 << QStringList{"pam", "Ola", "ned", "mia", "ALF"}
        << QStringList{"ALF", "mia", "ned", "Ola", "pam"};
    QTest::newRow("Lby: players in a game first, then those in the lobby")
        << 0 << QStringList{"ned", "pam", "mia", "Ola", "ALF"}
        << QStringList{"mia", "Ola", "ALF", "ned", "pam"};
}

void ListsTest::playersSortByHeaderClicks() {
    QFETCH(int, column);
    QFETCH(QStringList, afterFirst);
    QFETCH(QStringList, afterSecond);
    // s_Ascending is static and shared by every player list. It is set to false here so that the
    // check that follows proves the constructor resets it to all true, which stops earlier tests
    // from changing these orders.
    CGmrLstCtrl::s_Ascending = {false, false, false};
    CGmrLstCtrl list;
    QCOMPARE(CGmrLstCtrl::s_Ascending, (std::array<bool, 3>{true, true, true}));
    list.resize(320, 240);
    list.Init();
    list.show();
    Players players;
    for (const Player& p : {Player{"mia", 1500, 0}, Player{"ned", 900, 1}, Player{"Ola", 2100, 0},
                            Player{"pam", 1500, 1}, Player{"ALF", 1200, 0}}) {
        list.AddPlayer(players.Add(p));
    }
    ClickHeader(list, column);
    QCOMPARE(Column(list, 1), afterFirst);
    ClickHeader(list, column);
    QCOMPARE(Column(list, 1), afterSecond);
    ClickHeader(list, column);
    QCOMPARE(Column(list, 1), afterFirst);
    // Each row still shows its own record.
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        QCOMPARE(list.topLevelItem(row)->text(1), QString(list.RecordAt(row)->m_UserName));
        QCOMPARE(list.topLevelItem(row)->text(2), QString::number(list.RecordAt(row)->m_Rating));
    }
}

void ListsTest::playersSortKeepsSelection() {
    CGmrLstCtrl list;
    list.resize(320, 240);
    list.Init();
    list.show();
    Players players;
    list.AddPlayer(players.Add({"quinn", 1000, 0}));
    GamerNode* chosen = players.Add({"rex", 1800, 0});
    list.AddPlayer(chosen);
    list.AddPlayer(players.Add({"sue", 1300, 0}));
    ClickRow(list, 1);
    QCOMPARE(list.SelectedPlayer(), chosen);
    // Rex has the highest rating, so the first rating click moves him to the top. The selection
    // must follow the record there and stay a single row.
    ClickHeader(list, 2);
    QCOMPARE(list.FindRow(chosen), 0);
    QVERIFY(list.topLevelItem(0)->isSelected());
    QCOMPARE(list.selectedItems().size(), 1);
    QCOMPARE(list.SelectedPlayer(), chosen);
}

void ListsTest::playerEnteringGameTurnsTickToCross() {
    CGmrLstCtrl list;
    list.Init();
    list.show();
    Players players;
    GamerNode* node = players.Add({"tom", 1600, 0});
    list.AddPlayer(node);
    QCOMPARE(list.ImageOf(0), int(CGmrLstCtrl::IMAGE_IN_LOBBY));
    const IconColours tick = Inspect(list.topLevelItem(0)->icon(0));
    QVERIFY(tick.green > 10);
    QCOMPARE(tick.red, 0);
    QVERIFY(tick.transparent > 100); // the magenta background is masked out

    // The record is changed through the same pointer the list holds. UpdatePlayer is then expected
    // to show the new icon and rating.
    node->m_InGame = 1;
    node->m_Rating = 1625;
    list.UpdatePlayer(node);
    QCOMPARE(list.ImageOf(0), int(CGmrLstCtrl::IMAGE_IN_GAME));
    const IconColours cross = Inspect(list.topLevelItem(0)->icon(0));
    QVERIFY(cross.red > 10);
    QCOMPARE(cross.green, 0);
    QVERIFY(cross.transparent > 100);
    QCOMPARE(list.topLevelItem(0)->text(2), QString("1625"));

    node->m_InGame = 0;
    list.UpdatePlayer(node);
    QCOMPARE(list.ImageOf(0), int(CGmrLstCtrl::IMAGE_IN_LOBBY));
}

void ListsTest::playersUnknownRecordsIgnored() {
    CGmrLstCtrl list;
    list.Init();
    Players players;
    GamerNode* listed = players.Add({"uma", 1100, 0});
    GamerNode* stranger = players.Add({"vic", 1200, 1});
    list.AddPlayer(listed);
    // Updating or removing a record that was never added must leave the list as it was.
    list.UpdatePlayer(stranger);
    list.RemovePlayer(stranger);
    QCOMPARE(list.topLevelItemCount(), 1);
    QCOMPARE(list.topLevelItem(0)->text(2), QString("1100"));
    list.RemovePlayer(listed);
    QCOMPARE(list.topLevelItemCount(), 0);
}

void ListsTest::playersSelectionNotifies() {
    CGmrLstCtrl list;
    list.resize(320, 240);
    list.Init();
    list.show();
    Players players;
    GamerNode* first = players.Add({"wes", 1000, 0});
    GamerNode* second = players.Add({"xia", 1100, 0});
    list.AddPlayer(first);
    list.AddPlayer(second);
    QList<GamerNode*> notified;
    // PlayerSelected must fire once per click and carry the clicked row's record.
    connect(&list, &CGmrLstCtrl::PlayerSelected, this,
            [&notified](GamerNode* node) { notified.append(node); });
    ClickRow(list, 1);
    QCOMPARE(notified, QList<GamerNode*>{second});
    QCOMPARE(list.SelectedPlayer(), second);
    list.ClearSelection();
    QVERIFY(list.selectedItems().isEmpty());
    ClickRow(list, 0);
    QCOMPARE(list.SelectedPlayer(), first);
    // A record that leaves the list is no longer the selected one.
    list.RemovePlayer(first);
    QCOMPARE(list.SelectedPlayer(), nullptr);
}

void ListsTest::offersAddHasRemove() {
    COfrLstCtrl list;
    list.resize(250, 150);
    list.Init(7);
    list.show();
    QCOMPARE(list.headerItem()->text(0), QString("User Name"));
    QCOMPARE(list.headerItem()->text(1), QString("Rating"));
    QCOMPARE(list.columnWidth(0), 115);
    list.AddOffer("yan", 12, 1500);
    // The long name comes out cut to its first 15 characters, and a negative rating is shown with
    // its minus sign.
    list.AddOffer("averyverylongname99", 40, -20);
    list.AddOffer("zed", 12, 1700);
    // Column 0 keeps its fixed width of 115, and the rating column fills the rest of the viewport.
    QCOMPARE(list.columnWidth(1), list.viewport()->width() - 115);
    QCOMPARE(Column(list, 0), (QStringList{"yan", "averyverylongna", "zed"}));
    QCOMPARE(Column(list, 1), (QStringList{"1500", "-20", "1700"}));
    QVERIFY(list.HasOffer(12));
    QVERIFY(list.HasOffer(40));
    QVERIFY(!list.HasOffer(13));
    list.RemoveOffer(12); // the first row with that index only
    QCOMPARE(Column(list, 0), (QStringList{"averyverylongna", "zed"}));
    // An index that no row has is ignored.
    list.RemoveOffer(99);
    QCOMPARE(list.topLevelItemCount(), 2);
    list.RemoveAll();
    QCOMPARE(list.topLevelItemCount(), 0);
    QVERIFY(!list.HasOffer(40));
}

void ListsTest::offersRemoveSelected_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("clicked"); // -1: nothing selected
    QTest::addColumn<QStringList>("afterFirst");
    QTest::addColumn<QStringList>("afterSecond");
    QTest::addColumn<int>("errors"); // "COfrLstCtrl error 101" boxes in all
    // The selected row number is kept through removals. A second RemoveSelected therefore acts on
    // the row that now holds that number (p2 in the middle case), or reports error 101 when no row
    // does.
    QTest::newRow("middle row: the next row moves in")
        << 3 << 1 << QStringList{"p0", "p2"} << QStringList{"p0"} << 0;
    QTest::newRow("last row: nothing moves in")
        << 3 << 2 << QStringList{"p0", "p1"} << QStringList{"p0", "p1"} << 1;
    QTest::newRow("no selection") << 2 << -1 << QStringList{"p0", "p1"} << QStringList{"p0", "p1"}
                                  << 2;
}

void ListsTest::offersRemoveSelected() {
    QFETCH(int, rows);
    QFETCH(int, clicked);
    QFETCH(QStringList, afterFirst);
    QFETCH(QStringList, afterSecond);
    QFETCH(int, errors);
    // The recorder collects message boxes in place of showing them, so the test can count the
    // error boxes.
    MessageRecorder recorder;
    COfrLstCtrl list;
    list.resize(250, 150);
    list.Init(1);
    list.show();
    for (int i = 0; i < rows; ++i) {
        list.AddOffer(qPrintable(QString("p%1").arg(i)), static_cast<uint16_t>(i), 1000 + i);
    }
    if (clicked >= 0) {
        ClickRow(list, clicked);
    }
    // SelectedRow reports -1 when nothing has been clicked.
    QCOMPARE(list.SelectedRow(), clicked);
    list.RemoveSelected();
    QCOMPARE(Column(list, 0), afterFirst);
    list.RemoveSelected();
    QCOMPARE(Column(list, 0), afterSecond);
    QCOMPARE(list.SelectedRow(), clicked);
    QCOMPARE(recorder.messages().size(), errors);
    for (const ShownMessage& message : recorder.messages()) {
        QCOMPARE(message.text, QString("COfrLstCtrl error 101"));
    }
}

void ListsTest::offersSortByHeaderClicks() {
    // The sort flags are static and shared between offer lists, so they are reset first and the
    // click results don't depend on earlier tests.
    COfrLstCtrl::ResetSortFlags();
    COfrLstCtrl list;
    list.resize(250, 150);
    list.Init(0);
    list.show();
    list.AddOffer("bea", 1, -5);
    list.AddOffer("Cal", 2, 10);
    list.AddOffer("abe", 3, 3);
    list.AddOffer("dan", 4, 10);
    ClickHeader(list, 1);
    // The first rating click puts the highest first, and the equal ratings of Cal and dan keep
    // insertion order. The name column has its own flag, so its first click sorts in descending
    // order, without regard to case.
    QCOMPARE(Column(list, 0), (QStringList{"Cal", "dan", "abe", "bea"}));
    ClickHeader(list, 1);
    QCOMPARE(Column(list, 0), (QStringList{"bea", "abe", "Cal", "dan"}));
    ClickHeader(list, 0);
    QCOMPARE(Column(list, 0), (QStringList{"dan", "Cal", "bea", "abe"}));
    ClickHeader(list, 0);
    QCOMPARE(Column(list, 0), (QStringList{"abe", "bea", "Cal", "dan"}));
}

void ListsTest::offersSortFlagsShared() {
    COfrLstCtrl::ResetSortFlags();
    COfrLstCtrl sent;
    COfrLstCtrl received;
    for (COfrLstCtrl* list : {&sent, &received}) {
        list->resize(250, 150);
        // The two lists get different Init values but still share the flags.
        list->Init(list == &sent ? 0 : 1);
        list->show();
        list->AddOffer("low", 1, 900);
        list->AddOffer("high", 2, 1900);
    }
    ClickHeader(sent, 1); // highest first, and the shared flag flips
    QCOMPARE(Column(sent, 0), (QStringList{"high", "low"}));
    ClickHeader(received, 1); // the same flag flips back: lowest first
    QCOMPARE(Column(received, 0), (QStringList{"low", "high"}));
    COfrLstCtrl::ResetSortFlags();
    ClickHeader(received, 1);
    QCOMPARE(Column(received, 0), (QStringList{"high", "low"}));
}

void ListsTest::offersSelectionFollowsSort() {
    MessageRecorder recorder;
    COfrLstCtrl::ResetSortFlags();
    COfrLstCtrl list;
    list.resize(250, 150);
    list.Init(3);
    list.show();
    list.AddOffer("first", 1, 1000);
    list.AddOffer("second", 2, 2000);
    list.AddOffer("third", 3, 1500);
    // The signal's first argument is expected to equal the value given to Init (3), not the
    // offer's index (1).
    QSignalSpy spy(&list, &COfrLstCtrl::OfferSelected);
    ClickRow(list, 0);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toInt(), 3);
    ClickHeader(list, 1); // "first" moves to the bottom
    QCOMPARE(Column(list, 0), (QStringList{"second", "third", "first"}));
    // After the sort the selected row number follows the record, so RemoveSelected removes "first"
    // and shows no error box.
    QCOMPARE(list.SelectedRow(), 2);
    list.RemoveSelected();
    QVERIFY(!list.HasOffer(1));
    QVERIFY(list.HasOffer(2));
    QVERIFY(list.HasOffer(3));
    QVERIFY(recorder.messages().isEmpty());
}

void ListsTest::selectedRowShowsItsText_data() {
    QTest::addColumn<bool>("offers");
    QTest::newRow("players") << false;
    QTest::newRow("offers") << true;
}

// A selected row shows its name as clearly as a row that is not selected.
void ListsTest::selectedRowShowsItsText() {
    QFETCH(bool, offers);
    Players players;
    CGmrLstCtrl playersList;
    COfrLstCtrl offersList;
    QTreeWidget* list = offers ? static_cast<QTreeWidget*>(&offersList) : &playersList;
    int nameColumn = 0;
    if (offers) {
        offersList.Init(0);
        offersList.AddOffer("WWWWWWWW", 1, 1500);
        offersList.AddOffer("WWWWWWWW", 2, 1500);
        nameColumn = COfrLstCtrl::COL_NAME;
    } else {
        playersList.Init();
        playersList.AddPlayer(players.Add({"WWWWWWWW", 1500, 0}));
        playersList.AddPlayer(players.Add({"WWWWWWWW", 1500, 0}));
        nameColumn = CGmrLstCtrl::COL_NAME;
    }
    list->resize(300, 150);
    list->show();
    // The wait makes sure the widget is painted before it is grabbed.
    QVERIFY(QTest::qWaitForWindowExposed(list));
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(list->topLevelItem(0)->isSelected());
    const int selected = LetterPixels(*list, 0, nameColumn);
    const int plain = LetterPixels(*list, 1, nameColumn);
    QVERIFY2(plain > 20, qPrintable(QString::number(plain)));
    QVERIFY2(selected > plain / 2, qPrintable(QString("%1 vs %2").arg(selected).arg(plain)));
}

void ListsTest::removingThePickedRowLeavesNoneHighlighted_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("removal");
    QTest::newRow("offers: remove selected") << "offers"
                                             << "selected";
    QTest::newRow("offers: remove by index") << "offers"
                                             << "index";
    QTest::newRow("players: the player leaves") << "players"
                                                << "record";
}

// The list moves the highlight to the next row by itself when the picked one goes; that row
// would show as picked without the lobby form having heard of it, and clicking it would then
// change nothing. No row stays highlighted, and a click on the row that moved up picks it.
void ListsTest::removingThePickedRowLeavesNoneHighlighted() {
    QFETCH(QString, list);
    QFETCH(QString, removal);
    MessageRecorder recorder;
    Players players;
    // The widget is declared after players, so it is destroyed first, while the records it points
    // to are still alive.
    std::unique_ptr<QTreeWidget> widget;
    int notified = 0;
    if (list == "offers") {
        auto* offers = new COfrLstCtrl;
        widget.reset(offers);
        // The offer list's columns are fitted to this size.
        offers->resize(320, 200); // the columns are fitted to it
        offers->Init(1);
        for (int i = 0; i < 3; ++i) {
            offers->AddOffer(qPrintable(QString("p%1").arg(i)), static_cast<uint16_t>(i), 1000);
        }
        connect(offers, &COfrLstCtrl::OfferSelected, this, [&notified] { ++notified; });
    } else {
        auto* gamers = new CGmrLstCtrl;
        widget.reset(gamers);
        gamers->resize(320, 200);
        gamers->Init();
        for (const char* name : {"p0", "p1", "p2"}) {
            gamers->AddPlayer(players.Add({name, 1000, 0}));
        }
        connect(gamers, &CGmrLstCtrl::PlayerSelected, this, [&notified] { ++notified; });
    }
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    ClickRow(*widget, 0);
    QCOMPARE(notified, 1);

    if (removal == "selected") {
        static_cast<COfrLstCtrl*>(widget.get())->RemoveSelected();
    } else if (removal == "index") {
        static_cast<COfrLstCtrl*>(widget.get())->RemoveOffer(0);
    } else {
        auto* gamers = static_cast<CGmrLstCtrl*>(widget.get());
        gamers->RemovePlayer(gamers->RecordAt(0));
    }
    // Two rows remain, none is highlighted, and the removal itself sends no notification.
    QCOMPARE(widget->topLevelItemCount(), 2);
    QVERIFY(widget->selectedItems().isEmpty());
    QCOMPARE(notified, 1);

    // The row that moved up is a fresh pick, so clicking it must notify again and select exactly
    // that row.
    ClickRow(*widget, 0);
    QCOMPARE(notified, 2);
    QCOMPARE(widget->selectedItems().size(), 1);
    QCOMPARE(widget->selectedItems().first(), widget->topLevelItem(0));
    QVERIFY(recorder.messages().isEmpty());
}

QTEST_MAIN(ListsTest)
#include "test_lists.moc"
