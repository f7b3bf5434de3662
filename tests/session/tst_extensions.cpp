// The protocol extensions on the client against a scripted server: the handshake in the first
// heart beat, an older server that never answers it (no "X" ever goes out), the partner's
// side of a dropped connection, the returning player's game rebuilt from the server's inputs,
// and a watched game.

#include "CGameView.h"
#include "CLobbyView.h"
#include "CMainFrame.h"
#include "CWatchView.h"
#include "ClientTestSupport.h"
#include "GameTestSupport.h"
#include "GmrLstCtrl.h"
#include "MessageBox.h"
#include "net/Extensions.h"
#include "net/Packets.h"
#include "render/StaticTable.h"
#include "shell/ColourEdit.h"
#include "shell/QuellinApp.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <cstring>

using namespace quellin;
using namespace quellin::test;

Q_DECLARE_METATYPE(QByteArray)

namespace {

QByteArray Gamer(const QByteArray& name, int index, int rating, int inGame) {
    return name + QByteArray(1, '\0') + U16(index) + U16(rating) + QByteArray(1, char(inGame));
}

// An "X" packet from a Build* function's output.
template <typename Build> QByteArray X(Build build) {
    char buf[Ext::MaxPayload + 64];
    const int len = build(buf, static_cast<int>(sizeof buf));
    if (len <= 0) {
        qFatal("the test built an extension packet the wire cannot carry");
    }
    return Frame(Ext::Letter, QByteArray(buf, len));
}

QByteArray Enabled(uint8_t features, uint16_t grace = 60) {
    return X([&](char* b, int cap) { return Ext::BuildEnabled({grace, features}, b, cap); });
}

QByteArray GameStartX(char role, const char* breaker, const char* other) {
    Ext::GameStartMsg m;
    m.role = role;
    m.ratings[0] = 1520;
    m.ratings[1] = 1480;
    m.startTime = 1700000000;
    qstrncpy(m.names[0], breaker, sizeof m.names[0]);
    qstrncpy(m.names[1], other, sizeof m.names[1]);
    return X([&](char* b, int cap) { return Ext::BuildGameStart(m, b, cap); });
}

QByteArray HistoryEnd(int inputs, uint64_t hash) {
    return X([&](char* b, int cap) {
        return Ext::BuildHistoryEnd({static_cast<uint16_t>(inputs), hash}, b, cap);
    });
}

QByteArray U16X(char kind, uint16_t value) {
    return X([&](char* b, int cap) { return Ext::BuildU16(kind, value, b, cap); });
}

QByteArray HashX(char kind, uint64_t hash) {
    return X([&](char* b, int cap) { return Ext::BuildHash(kind, hash, b, cap); });
}

QByteArray TextX(char kind, char reason, std::string_view text) {
    return X([&](char* b, int cap) { return Ext::BuildText(kind, reason, text, b, cap); });
}

QByteArray Bare(char kind) {
    return X([&](char* b, int cap) { return Ext::BuildBare(kind, b, cap); });
}

// The game as the server's referee follows it, from the breaker's side, with the packets that
// carry each input: as relayed to a player ("Relayed") and as history or live for "X" ("I").
struct RefereeGame {
    CGameCore core{GameMode::Online};
    QByteArray relayed; // the last input as the ordinary letter
    QByteArray history; // every input so far as "X" "I"
    int inputs = 0;

    RefereeGame() {
        core.SetRecording(false);
        core.SetUpTable(CStaticTable::kWidth, CStaticTable::kHeight);
        core.AwaitPartner();
        core.Begin(true, {});
    }
    char Side() const { return core.Referee().MyTurn() ? '0' : '1'; }
    uint64_t Hash() const { return HashBalls(core.Engine()); }

    QByteArray Record(char letter, const char* payload, int len) {
        Ext::InputMsg m;
        m.side = Side();
        m.letter = letter;
        m.len = len;
        std::memcpy(m.payload, payload, static_cast<size_t>(len));
        const QByteArray x = X([&](char* b, int cap) { return Ext::BuildInput(m, b, cap); });
        relayed = Frame(letter, QByteArray(payload, len));
        history += x;
        ++inputs;
        return x;
    }
    // The cue ball in hand placed on the first legal spot of a scan over the table.
    QByteArray Place() {
        for (int x = 60; x < CStaticTable::kWidth; x += 7) {
            for (int y = 200; y < 400; y += 7) {
                if (core.TryMoveCueBall(x, y)) {
                    core.ConfirmPlacement();
                    char buf[PIXEL_POINT_SZ];
                    BuildPixelPoint(PixelPoint{x, y}, buf);
                    return Record(Pckt::CueBallPos, buf, PIXEL_POINT_SZ);
                }
            }
        }
        return {};
    }
    QByteArray Shoot(int power) {
        const AimChoice aim =
            ChooseAim(core.Engine(), core.Referee().MyTurn() ? core.Referee().MyGroup()
                                                             : core.Referee().OppGroup());
        core.StrikeAt(aim.aim.x(), aim.aim.y(), power, 0, 0);
        core.StartShot();
        core.FinishShot();
        char buf[MOVE_DATA_SZ];
        BuildMoveData(MoveDataMsg{aim.aim.x(), aim.aim.y(), power, 0, 0}, buf);
        return Record(Pckt::MoveData, buf, MOVE_DATA_SZ);
    }
    // Relayed as "e" "A"; as an input it has no payload.
    QByteArray TimeOut() {
        core.TimeOut();
        const QByteArray x = Record(Pckt::PlyrTimeOut, "", 0);
        relayed = Frame(Pckt::PlyrTimeOut, "A");
        return x;
    }
    // A visit: placed if in hand, then a shot.
    void Visit(int power) {
        if (core.Referee().BallInHand())
            Place();
        Shoot(power);
    }
};

int s_Clients = 0;

// A main frame whose session talks to the scripted server, with settings of its own.
struct Client {
    ScriptedServer server;
    MessageRecorder recorder;
    ModalWatcher watcher{[](QDialog* dialog) { dialog->accept(); }};
    CMainFrame frame{nullptr, NewSettingsFile(QStringLiteral("extensions%1").arg(++s_Clients))};
    ScriptedPeer* peer = nullptr;

    Client() {
        frame.show();
        frame.Session().SetServerPort(server.Port());
        frame.Session().SetShutDownPauseMs(0);
    }
    // Bob (7) is this client; Ann (3) waits in the lobby, Cid (9) and Dan (11) play.
    bool ConnectAndLoad() {
        if (!frame.ConnectSession("bob", "secret", "127.0.0.1", true)) {
            return false;
        }
        peer = server.WaitForPeer();
        if (peer == nullptr || !WaitFor([this] { return peer->Packets().size() >= 4; })) {
            return false;
        }
        server.Send(Frame('A', "4-10") + Frame('G', Gamer("Bob", 7, 1500, 0)) +
                    Frame('G', Gamer("Ann", 3, 1500, 0)) + Frame('G', Gamer("Cid", 9, 1520, 1)) +
                    Frame('G', Gamer("Dan", 11, 1480, 1)));
        return WaitFor([this] { return frame.IsLobbyConnected(); });
    }
    bool Enable(uint8_t features = Ext::AllFeatures) {
        server.Send(Enabled(features));
        return WaitFor([&] { return frame.Session().Features() == features; });
    }
    QString Chat() const {
        CLobbyView* lobby = frame.LobbyForm();
        return lobby != nullptr ? lobby->ChatDisplay()->toPlainText() : QString();
    }
    QList<QByteArray> Sent(char type) const {
        QList<QByteArray> found;
        for (const auto& packet : peer->Packets()) {
            if (packet.first == type) {
                found.append(packet.second);
            }
        }
        return found;
    }
    // Everything sent before a chat line the test sends now has been handled.
    bool Drain() {
        static int serial = 0;
        const QByteArray marker = "\nhandled " + QByteArray::number(++serial);
        server.Send(Frame('F', marker));
        return WaitFor([&] { return Chat().endsWith(QString::fromLatin1(marker)); });
    }
    int Row(const char* name) const {
        CGmrLstCtrl* list = frame.LobbyForm()->Players();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (qstrcmp(list->RecordAt(row)->m_UserName, name) == 0) {
                return row;
            }
        }
        return -1;
    }
    void ClickRow(const char* name) {
        QTreeWidget* list = frame.LobbyForm()->Players();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(Row(name))).center());
    }
    void DoubleClickRow(const char* name) {
        QTreeWidget* list = frame.LobbyForm()->Players();
        const QPoint at = list->visualItemRect(list->topLevelItem(Row(name))).center();
        // A double-click as the mouse makes it: a click, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    QAbstractButton* Button(int id) const {
        return qobject_cast<QAbstractButton*>(frame.LobbyForm()->Control(id));
    }
    // The server starts a game with Ann, who breaks.
    CGameView* GameWithAnn() {
        server.Send(Frame('h', U16(3)));
        if (!WaitFor([&] {
                return frame.GameForm() != nullptr && frame.GameForm()->HasOpponentJoined();
            })) {
            return nullptr;
        }
        return frame.GameForm();
    }
};

const QByteArray kAnnouncement = "A+rejoin+watch";

} // namespace

class ExtensionsTest : public QObject {
    Q_OBJECT
private slots:
    void olderServerNeverSeesAnExtensionPacket();
    void handshake_data();
    void handshake();
    void protocolErrorsAndUnknownKinds_data();
    void protocolErrorsAndUnknownKinds();
    void partnerDropsOnHisTurn();
    void partnerDropsDuringOwnVisit();
    void returningPlayerRebuildsTheGame_data();
    void returningPlayerRebuildsTheGame();
    void watchingAGame();
    void watchRefusedAndNotices();
};

// An older server never answers the announcement: the client chats, offers, plays and ends
// a game exactly as before, and not one "X" goes out, whatever the user does.
void ExtensionsTest::olderServerNeverSeesAnExtensionPacket() {
    TestClock clock;
    clock.milliseconds = 5000;
    clock.stepPerRead = 40;
    ScopedClock scoped(clock);
    Client client;
    QVERIFY(client.ConnectAndLoad());
    QCOMPARE(client.Sent('K'), QList<QByteArray>{kAnnouncement});

    // Chat, an offer, the setting switched both ways, the Watch button and a double-click.
    client.frame.LobbyForm()->ChatInput()->setText("hello");
    QTest::keyClick(client.frame.LobbyForm()->ChatInput(), Qt::Key_Return);
    client.ClickRow("Ann");
    QTest::mouseClick(client.Button(CLobbyView::IDC_OFFER), Qt::LeftButton);
    client.frame.CommandAction(CMainFrame::ID_ALLOW_WATCHERS)->toggle();
    client.frame.CommandAction(CMainFrame::ID_ALLOW_WATCHERS)->toggle();
    client.ClickRow("Cid");
    QVERIFY(!client.Button(CLobbyView::IDC_WATCH)->isEnabled());
    client.DoubleClickRow("Cid");
    QVERIFY(WaitFor([&] { return client.Sent('M').size() == 1; }));
    QCOMPARE(client.Sent('M').first(), U16(3));
    QVERIFY(client.Sent('F').first().endsWith("hello"));

    // A game: Ann places and breaks, the client plays her shot as ever.
    CGameView* game = client.GameWithAnn();
    QVERIFY(game != nullptr);
    RefereeGame ann;
    ann.Place();
    client.server.Send(ann.relayed);
    ann.Shoot(90);
    client.server.Send(ann.relayed);
    QVERIFY(WaitForTableAtRest(*game));
    QVERIFY(WaitFor([&] { return HashBalls(game->Engine()) == ann.Hash(); }));
    QTimerEvent beat(client.frame.HeartBeatTimerId());
    QCoreApplication::sendEvent(&client.frame, &beat);

    // Ann leaves: the game ends in Bob's favour, as before.
    client.server.Send(Frame('H', U16(3)));
    QVERIFY(WaitFor([&] { return client.Sent('f') == QList<QByteArray>{"2"}; }));
    QCOMPARE(game->Commentary(), QString("Opponent Concedes: Game Over - You Win"));
    const QList<QByteArray> beats = client.Sent('K');
    QVERIFY(beats.size() >= 2);
    QCOMPARE(beats.first(), kAnnouncement);
    QVERIFY(
        std::all_of(beats.begin() + 1, beats.end(), [](const QByteArray& b) { return b == "A"; }));
    QVERIFY(client.Sent(Ext::Letter).isEmpty());
    QCOMPARE(client.frame.Session().Features(), uint8_t(0));
}

void ExtensionsTest::handshake_data() {
    QTest::addColumn<int>("features");
    QTest::addColumn<bool>("watchOn");
    QTest::newRow("rejoin and watching") << int(Ext::AllFeatures) << true;
    QTest::newRow("rejoin only") << int(Ext::FeatureRejoin) << false;
    QTest::newRow("watching only") << int(Ext::FeatureWatch) << true;
}

// X E switches the features on: the setting goes out at once and at every change, and the
// Watch button and the double-click work on a player in a game, only with watching listed.
void ExtensionsTest::handshake() {
    QFETCH(int, features);
    QFETCH(bool, watchOn);
    Client client;
    QVERIFY(client.ConnectAndLoad());
    client.ClickRow("Cid");
    QVERIFY(!client.Button(CLobbyView::IDC_WATCH)->isEnabled());
    QVERIFY(client.Enable(static_cast<uint8_t>(features)));
    QCOMPARE(client.Button(CLobbyView::IDC_WATCH)->isEnabled(), watchOn);
    client.ClickRow("Ann"); // in the lobby: nothing to watch
    QVERIFY(!client.Button(CLobbyView::IDC_WATCH)->isEnabled());
    client.frame.CommandAction(CMainFrame::ID_ALLOW_WATCHERS)->toggle();
    client.ClickRow("Cid");
    if (watchOn) {
        QTest::mouseClick(client.Button(CLobbyView::IDC_WATCH), Qt::LeftButton);
        client.DoubleClickRow("Dan");
    }
    QVERIFY(client.Drain());
    const QList<QByteArray> expected =
        watchOn ? QList<QByteArray>{"A1", "A0", "W" + U16(9), "W" + U16(11)} : QList<QByteArray>{};
    QCOMPARE(client.Sent(Ext::Letter), expected);
    QVERIFY(client.frame.IsSessionActive());
}

void ExtensionsTest::protocolErrorsAndUnknownKinds_data() {
    QTest::addColumn<bool>("enableFirst");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("ends");
    QTest::newRow("a kind before E") << false << U16X(Ext::OpponentDropped, 30) << true;
    QTest::newRow("E too short") << false << Frame('X', "E\x01") << true;
    QTest::newRow("unknown kind skipped") << true << Frame('X', "Yfuture") << false;
    QTest::newRow("empty X") << true << Frame('X', "") << true;
    QTest::newRow("history end without a game") << true << HistoryEnd(0, 1) << true;
    QTest::newRow("input with a bad letter") << true << Frame('X', "I0zAB") << true;
    QTest::newRow("rejoin game without the feature")
        << false << Enabled(Ext::FeatureWatch) + GameStartX('0', "Ann", "Bob") << true;
}

// A server that breaks the handshake or sends a malformed extension packet ends the session as
// for any malformed packet; a kind this client does not know is skipped.
void ExtensionsTest::protocolErrorsAndUnknownKinds() {
    QFETCH(bool, enableFirst);
    QFETCH(QByteArray, packet);
    QFETCH(bool, ends);
    Client client;
    QVERIFY(client.ConnectAndLoad());
    if (enableFirst) {
        QVERIFY(client.Enable());
    }
    client.server.Send(packet);
    if (ends) {
        QVERIFY(WaitFor([&] { return !client.frame.IsSessionActive(); }));
    } else {
        QVERIFY(client.Drain());
        QVERIFY(client.frame.IsSessionActive());
    }
}

// Ann breaks; her connection drops while it is her turn. The form says so and counts down,
// her clock stops, her leaving the list ends nothing; she comes back on the same table and
// the clock runs again; she drops again and does not come back: Bob wins with "2".
void ExtensionsTest::partnerDropsOnHisTurn() {
    Client client;
    QVERIFY(client.ConnectAndLoad());
    QVERIFY(client.Enable());
    CGameView* game = client.GameWithAnn();
    QVERIFY(game != nullptr);
    QVERIFY(!game->IsMyTurn());
    QVERIFY(game->IsClockRunning());

    client.server.Send(U16X(Ext::OpponentDropped, 30));
    QVERIFY(WaitFor([&] { return game->IsOpponentHeld(); }));
    QCOMPARE(game->Commentary(),
             QString("Opponent disconnected: waiting for them to reconnect (30 s)"));
    QVERIFY(!game->IsClockRunning());
    QVERIFY(WaitFor([&] {
        return game->Commentary() == "Opponent disconnected: waiting for them to reconnect (29 s)";
    }));
    client.server.Send(Frame('H', U16(3)));
    QVERIFY(WaitFor([&] { return client.frame.Session().FindGamer(3) == nullptr; }));
    QVERIFY(game->HasOpponentJoined());
    QVERIFY(game->IsOpponentHeld());
    QVERIFY(client.Sent('f').isEmpty());

    client.server.Send(HashX(Ext::OpponentBack, HashBalls(game->Engine())));
    QVERIFY(WaitFor([&] { return !game->IsOpponentHeld(); }));
    QVERIFY(game->IsClockRunning());
    QCOMPARE(game->HashMismatches(), 0);
    QCOMPARE(game->Commentary(), QString("Opponent To Start"));

    client.server.Send(U16X(Ext::OpponentDropped, 30) + Bare(Ext::OpponentGone));
    QVERIFY(WaitFor([&] { return client.Sent('f') == QList<QByteArray>{"2"}; }));
    QCOMPARE(game->Commentary(), QString("Opponent did not come back: Game Over - You Win"));
    QVERIFY(!game->IsOpponentHeld());
    QVERIFY(client.frame.CommandAction(CMainFrame::ID_LOBBY)->isEnabled());
    QVERIFY(client.Sent(Ext::Letter) == QList<QByteArray>{"A1"});
}

// Bob breaks and Ann drops during his visit: his clock runs and he plays on, his packets going
// to the server; the countdown starts only when the turn passes to her. Her return with
// another table's hash is logged as a mismatch.
void ExtensionsTest::partnerDropsDuringOwnVisit() {
    TestClock clock;
    clock.milliseconds = 5000;
    clock.stepPerRead = 40;
    ScopedClock scoped(clock);
    Client client;
    QVERIFY(client.ConnectAndLoad());
    QVERIFY(client.Enable());
    client.frame.SetOpponentName("Ann");
    QVERIFY(client.frame.StartOnlineGame());
    client.server.Send(Frame('i', "A"));
    QVERIFY(WaitFor([&] {
        return client.frame.GameForm() != nullptr && client.frame.GameForm()->HasOpponentJoined();
    }));
    CGameView& game = *client.frame.GameForm();
    QVERIFY(game.IsMyTurn());

    client.server.Send(U16X(Ext::OpponentDropped, 45));
    QVERIFY(WaitFor([&] { return game.IsOpponentHeld(); }));
    QVERIFY(game.IsClockRunning());
    QVERIFY(!game.Commentary().startsWith("Opponent disconnected"));
    QVERIFY(
        game.ChatLogText().contains("Opponent disconnected: waiting for them to reconnect (45 s)"));

    for (int visit = 0; visit < 10 && game.IsMyTurn(); ++visit) {
        if (game.Referee().BallInHand()) {
            QVERIFY(PlaceCueBallWithMouse(game));
        }
        PlayVisitWithMouse(game, ChooseAim(game.Engine(), game.Referee().MyGroup()));
        QVERIFY(WaitForTableAtRest(game));
    }
    QVERIFY(!game.IsMyTurn());
    QVERIFY(!client.Sent(Pckt::MoveData).isEmpty());
    QVERIFY(game.Commentary().startsWith("Opponent disconnected: waiting for them to reconnect ("));
    QVERIFY(!game.IsClockRunning());

    client.server.Send(HashX(Ext::OpponentBack, HashBalls(game.Engine()) ^ 1));
    QVERIFY(WaitFor([&] { return !game.IsOpponentHeld(); }));
    QCOMPARE(game.HashMismatches(), 1);
    QVERIFY(game.IsClockRunning());
}

void ExtensionsTest::returningPlayerRebuildsTheGame_data() {
    QTest::addColumn<char>("role");
    QTest::addColumn<int>("visits");
    QTest::addColumn<bool>("rightHash");
    QTest::newRow("breaker, after the break") << '0' << 1 << true;
    QTest::newRow("other, after five visits") << '1' << 5 << true;
    QTest::newRow("other, a hash that differs") << '1' << 3 << false;
}

// The player logs in again: the server sends his game whole; the form opens on the same
// table from his side, with the clock running for whoever is to play, and plays on with the
// ordinary letters.
void ExtensionsTest::returningPlayerRebuildsTheGame() {
    QFETCH(char, role);
    QFETCH(int, visits);
    QFETCH(bool, rightHash);
    TestClock clock;
    clock.milliseconds = 5000;
    clock.stepPerRead = 40;
    ScopedClock scoped(clock);
    Client client;
    QVERIFY(client.ConnectAndLoad());
    QVERIFY(client.Enable());
    RefereeGame served;
    for (int v = 0; v < visits; ++v) {
        served.Visit(50 + 9 * v);
        if (v == 1) {
            served.TimeOut();
        }
    }
    const bool breaker = role == '0';
    client.server.Send(GameStartX(role, breaker ? "Bob" : "Ann", breaker ? "Ann" : "Bob") +
                       served.history +
                       HistoryEnd(served.inputs, rightHash ? served.Hash() : served.Hash() + 1));
    QVERIFY2(WaitFor([&] {
                 return client.frame.GameForm() != nullptr &&
                        client.frame.GameForm()->HasOpponentJoined();
             }),
             qPrintable(QString("form %1 game %2 over %3 inputs %4 active %5 errors %6")
                            .arg(client.frame.CurrentForm())
                            .arg(client.frame.GameForm() != nullptr)
                            .arg(served.core.Referee().GameOver())
                            .arg(served.inputs)
                            .arg(client.frame.IsSessionActive())
                            .arg(client.frame.Session().PendingErrors())));
    CGameView& game = *client.frame.GameForm();
    QCOMPARE(QString::fromStdString(game.Player2Name()), QString("Ann"));
    QCOMPARE(HashBalls(game.Engine()), served.Hash());
    QCOMPARE(game.HashMismatches(), rightHash ? 0 : 1);
    const CReferee& r = served.core.Referee();
    QCOMPARE(game.IsMyTurn(), breaker == r.MyTurn());
    QCOMPARE(game.MyGroup(), breaker ? r.MyGroup() : r.OppGroup());
    QCOMPARE(game.Referee().BallInHand(), r.BallInHand());
    QVERIFY(game.IsClockRunning());
    QCOMPARE(game.Recorder().Game().startTime, int64_t(1700000000));

    // The game goes on: whoever is to play, one more visit through the ordinary letters.
    if (game.IsMyTurn()) {
        if (game.Referee().BallInHand()) {
            QVERIFY(PlaceCueBallWithMouse(game));
        }
        PlayVisitWithMouse(game, ChooseAim(game.Engine(), game.MyGroup()));
        QVERIFY(WaitForTableAtRest(game));
        QVERIFY(WaitFor([&] { return !client.Sent(Pckt::MoveData).isEmpty(); }));
    } else {
        if (served.core.Referee().BallInHand()) {
            served.Place();
            client.server.Send(served.relayed);
        }
        served.Shoot(70);
        client.server.Send(served.relayed);
        QVERIFY(WaitFor([&] {
            return !game.IsShotRunning() && game.PendingPackets() == 0 &&
                   HashBalls(game.Engine()) == served.Hash();
        }));
    }
    QVERIFY(client.frame.IsSessionActive());
}

// Bob watches Cid's game with Dan: the history is applied at once, live inputs are played,
// the table ends where the players' is; the end of the game stays on screen until he closes
// the window. Closing a window on a game still running tells the server.
void ExtensionsTest::watchingAGame() {
    TestClock clock;
    clock.milliseconds = 5000;
    clock.stepPerRead = 40;
    ScopedClock scoped(clock);
    Client client;
    QVERIFY(client.ConnectAndLoad());
    QVERIFY(client.Enable());
    client.ClickRow("Cid");
    QTest::mouseClick(client.Button(CLobbyView::IDC_WATCH), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return client.Sent(Ext::Letter).contains("W" + U16(9)); }));

    RefereeGame served;
    for (int v = 0; v < 5; ++v) {
        served.Visit(55 + 8 * v);
    }
    client.server.Send(GameStartX(Ext::RoleWatcher, "Cid", "Dan") + served.history +
                       HistoryEnd(served.inputs, served.Hash()));
    QVERIFY(WaitFor([&] { return client.frame.WatchWindow() != nullptr; }));
    CWatchView& view = *client.frame.WatchWindow();
    QVERIFY(view.isVisible());
    QCOMPARE(view.TableHash(), served.Hash());
    QCOMPARE(view.HashMismatches(), 0);
    QVERIFY(view.StatusText().startsWith("Watching live\nCid (1520): "));
    QVERIFY(view.StatusText().contains("\nDan (1480): "));
    QCOMPARE(view.Commentary(), QString("Watching live"));
    QVERIFY(client.frame.LobbyForm() != nullptr); // the lobby stays underneath

    // Live: an aim arrow, then placements and shots as they are relayed, several at once.
    served.history.clear();
    for (int v = 0; v < 3; ++v) {
        served.Visit(60 + 5 * v);
    }
    Ext::InputMsg aim{'0', Pckt::ArrowPosition, PIXEL_POINT_SZ, {}};
    BuildPixelPoint(PixelPoint{500, 300}, aim.payload);
    client.server.Send(X([&](char* b, int cap) { return Ext::BuildInput(aim, b, cap); }) +
                       served.history);
    QVERIFY(WaitFor([&] {
        return !view.IsShotRunning() && view.Waiting() == 0 && view.TableHash() == served.Hash();
    }));
    const CReferee& r = served.core.Referee();
    QCOMPARE(view.Core().Referee().MyGroup(), r.MyGroup());
    QCOMPARE(view.Core().Referee().MyTurn(), r.MyTurn());

    client.server.Send(TextX(Ext::WatchEnded, Ext::EndGameOver, "Cid wins: Dan conceded"));
    QVERIFY(WaitFor([&] { return view.IsEnded(); }));
    QCOMPARE(view.Commentary(), QString("Cid wins: Dan conceded"));
    QVERIFY(view.isVisible());
    QTest::mouseClick(view.ExitButton(), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return client.frame.WatchWindow() == nullptr; }));
    QVERIFY(client.Drain());
    QVERIFY(!client.Sent(Ext::Letter).contains("S"));

    // Again, and this time the watcher leaves first.
    client.DoubleClickRow("Dan");
    QVERIFY(WaitFor([&] { return client.Sent(Ext::Letter).contains("W" + U16(11)); }));
    client.server.Send(GameStartX(Ext::RoleWatcher, "Cid", "Dan") +
                       HistoryEnd(0, RefereeGame().Hash()));
    QVERIFY(WaitFor([&] { return client.frame.WatchWindow() != nullptr; }));
    client.frame.WatchWindow()->close();
    QVERIFY(WaitFor([&] { return client.Sent(Ext::Letter).endsWith("S"); }));
    QVERIFY(client.frame.WatchWindow() == nullptr);
    QVERIFY(!client.frame.Session().IsWatching());
    QVERIFY(client.frame.IsSessionActive());
}

// A refusal and a notice appear in the lobby's chat area; a refusal while watching leaves the
// watched game alone.
void ExtensionsTest::watchRefusedAndNotices() {
    Client client;
    QVERIFY(client.ConnectAndLoad());
    QVERIFY(client.Enable());
    client.server.Send(TextX(Ext::WatchEnded, Ext::EndRefused, "Cid does not allow watchers"));
    QVERIFY(WaitFor([&] { return client.Chat().endsWith("Cid does not allow watchers"); }));
    QVERIFY(client.frame.WatchWindow() == nullptr);
    client.server.Send(TextX(Ext::Notice, 0, "Your game with Ann ended: Ann wins"));
    QVERIFY(WaitFor([&] { return client.Chat().endsWith("Your game with Ann ended: Ann wins"); }));

    client.server.Send(GameStartX(Ext::RoleWatcher, "Cid", "Dan") +
                       HistoryEnd(0, RefereeGame().Hash()));
    QVERIFY(WaitFor([&] { return client.frame.WatchWindow() != nullptr; }));
    client.server.Send(TextX(Ext::WatchEnded, Ext::EndRefused, "You are already watching"));
    QVERIFY(WaitFor([&] { return client.Chat().endsWith("You are already watching"); }));
    QVERIFY(client.frame.Session().IsWatching());
    QVERIFY(!client.frame.WatchWindow()->IsEnded());
    client.server.Send(
        TextX(Ext::WatchEnded, Ext::EndCutOff, "Cut off: your connection fell behind"));
    QVERIFY(WaitFor([&] { return client.frame.WatchWindow()->IsEnded(); }));
    QCOMPARE(client.frame.WatchWindow()->Commentary(),
             QString("Cut off: your connection fell behind"));
    QVERIFY(!client.frame.Session().IsWatching());
}

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    ExtensionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_extensions.moc"
