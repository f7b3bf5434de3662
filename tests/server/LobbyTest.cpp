/*
 * Tests of lobby traffic between identified players: chat 'F', in-game status 'Q' announced to the
 * others as 'W', offers and their withdrawal, player records asked for with 'R', and the removal
 * of a sender whose packet has a bad length, announced to the others as 'H'. Each test creates
 * players with Player, sends one packet and uses Sync or Received to collect what each client got.
 */
#include "ServerTestSupport.h"

namespace {

using LobbyTest = ServerTest;

TEST_F(LobbyTest, ChatReachesLobbyPlayersOnlyAndNeverComesBack) {
    RawClient& x = Player("xena");
    RawClient& y = Player("yuri");
    RawClient& z = Player("zoey");
    Sync(x);
    Sync(y);
    // Sending 'Q' with byte 1 marks zoey as in a game, and byte 0 below returns her to the lobby.
    z.Send('Q', std::string(1, '\1')); // zoey is in a game
    Sync(z);

    const std::string line = "\nxena: hello; \0 there";
    x.Send('F', line);
    std::vector<Packet> atX = Sync(x);
    std::vector<Packet> atY = Sync(y);
    std::vector<Packet> atZ = Sync(z);
    EXPECT_EQ(CountType(atX, 'F'), 0) << "never comes back to its sender";
    ASSERT_EQ(CountType(atY, 'F'), 1);
    for (const Packet& p : atY) {
        if (p.type == 'F') {
            EXPECT_EQ(p.payload, line) << "forwarded unchanged";
        }
    }
    EXPECT_EQ(CountType(atZ, 'F'), 0) << "players in a game do not get lobby chat";

    // Back in the lobby, zoey gets chat again.
    z.Send('Q', std::string(1, '\0'));
    Sync(z);
    y.Send('F', "\nyuri: welcome back");
    EXPECT_EQ(CountType(Received(y, z), 'F'), 1);
}

TEST_F(LobbyTest, InGameStatusGoesToEveryOtherClientAsW) {
    RawClient& a = Player("anna");
    RawClient& b = Player("bert");
    Sync(a);
    // Both statuses are tried in turn. Each time, only bert gets a 'W', and its 3-byte payload
    // decodes to anna's index and the status that was sent, which also matches the server's InGame
    // flag for her slot.
    for (uint8_t status : {1, 0}) {
        a.Send('Q', std::string(1, static_cast<char>(status)));
        std::vector<Packet> atA = Sync(a);
        std::vector<Packet> atB = Sync(b);
        EXPECT_EQ(CountType(atA, 'W'), 0);
        ASSERT_EQ(CountType(atB, 'W'), 1);
        uint16_t idx = 0;
        uint8_t inGame = 9;
        for (const Packet& p : atB) {
            if (p.type == 'W') {
                ASSERT_TRUE(ParseUpdtGmrInGme(p.payload.data(), 3, &idx, &inGame));
            }
        }
        EXPECT_EQ(idx, a.idx);
        EXPECT_EQ(inGame, status);
        EXPECT_EQ(svr->Client(SlotOf(a)).InGame, status);
    }
    // "10" is two bytes, but a status is one byte.
    a.Send('Q', "10"); // wrong length: the sender is removed
    EXPECT_TRUE(a.WaitClosed());
    EXPECT_TRUE(ErrorLogged("ProcChgdInGmeStat failed"));
}

// 'M' arrives as 'N', while 'O', 'S' and 'P' keep their letter. The payload goes out as the
// recipient's index and arrives as the sender's, so the receiver learns who sent it.
TEST_F(LobbyTest, OffersAndTheirWithdrawalReachTheOtherPlayerWithTheSendersIndex) {
    RawClient& x = Player("xena");
    RawClient& y = Player("yuri");
    Sync(x);
    struct Case {
        char sent;
        char received;
        bool fromX;
    } cases[] = {{'M', 'N', true}, {'O', 'O', true}, {'S', 'S', false}, {'P', 'P', false}};
    for (const Case& c : cases) {
        RawClient& from = c.fromX ? x : y;
        RawClient& to = c.fromX ? y : x;
        from.Send(c.sent, U16(to.idx));
        std::vector<Packet> got = Received(from, to);
        ASSERT_EQ(got.size(), 1u) << c.sent;
        EXPECT_EQ(got[0].type, c.received);
        EXPECT_EQ(got[0].payload, U16(from.idx));
    }
    // An index that does not exist: no answer at all, and the sender stays.
    for (char letter : {'M', 'O', 'S', 'P', 'R'}) {
        // Index 60000 belongs to no client. Neither player receives anything, and x is not
        // removed.
        x.Send(letter, U16(60000));
        EXPECT_TRUE(Sync(x).empty()) << letter;
        EXPECT_TRUE(Sync(y).empty()) << letter;
    }
}

TEST_F(LobbyTest, BadLengthsRemoveTheSender) {
    struct Case {
        char letter;
        std::string payload;
        const char* logged;
    } cases[] = {
        {'M', "123", "ProcSendOffer failed, Bad Length [3]"},
        {'O', "1", "ProcRemoveOffer [O] failed, Bad Length [1]"},
        {'S', "123", "ProcRemoveOffer [S] failed, Bad Length [3]"},
        {'P', "1", "ProcRemoveOffer [P] failed, Bad Length [1]"},
        {'R', "123", "ProcGetPlyrInfo failed, Len ok [0]"},
        {'Z', "1", "ProcSinglePckt Error, PckType Z"},
    };
    RawClient& watcher = Player("watcher");
    int n = 0;
    for (const Case& c : cases) {
        // A fresh player for each case, because each bad packet removes its sender. The watcher
        // must then get exactly one 'H' carrying the removed player's index.
        RawClient& p = Player("player" + std::to_string(n++));
        Sync(watcher);
        p.Send(c.letter, c.payload);
        EXPECT_TRUE(p.WaitClosed()) << c.letter;
        EXPECT_TRUE(ErrorLogged(c.logged)) << c.logged;
        std::vector<Packet> got = Sync(watcher);
        ASSERT_EQ(CountType(got, 'H'), 1) << "the others are told with H";
        for (const Packet& h : got) {
            if (h.type == 'H') {
                EXPECT_EQ(h.payload, U16(p.idx));
            }
        }
    }
}

TEST_F(LobbyTest, PlayerInfoAnswersLostThenWon) {
    RawClient& a = Player("anna");
    RawClient& b = Player("bert");
    Sync(a);
    // Give bert a record: he beats anna once.
    b.Send('h', U16(a.idx));
    ASSERT_EQ(a.Until('h').size(), 0u);
    a.Send('f', "3"); // anna concedes
    b.Until('f');
    b.Send('f', "2");
    Sync(b);
    a.Send('R', U16(b.idx));
    Packet r;
    a.Until('R', &r);
    ASSERT_EQ(r.type, 'R');
    uint16_t lost = 9, won = 9;
    // The 'R' answer is two 16-bit values in the order lost, then won: bert gets 0 and 1, and anna
    // 1 and 0.
    ASSERT_TRUE(ParseTwoU16(r.payload.data(), 4, &lost, &won));
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(won, 1);
    a.Send('R', U16(a.idx));
    a.Until('R', &r);
    ASSERT_TRUE(ParseTwoU16(r.payload.data(), 4, &lost, &won));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(won, 0);
}

} // namespace
