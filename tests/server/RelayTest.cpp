/*
 * Tests the server's relay between paired players. It checks that in-game packets are forwarded
 * unchanged, that a partner in the lobby or gone yields 'U', that failed pairings are answered
 * with 'T', and that rule breakers are removed. It also checks that end codes in 'f' record one
 * result per pairing, including a loser who is offline or reconnected. Each test identifies
 * players on the ServerTest fixture, links them with Pair, and uses Sync round trips to gather
 * what each client received before checking server slots, database records and the error log. One
 * honest game per process supplies real inputs for the referee to follow before a win on the table
 * counts.
 */
#include "HonestGame.h"
#include "ServerTestSupport.h"

namespace {

class RelayTest : public ServerTest {
protected:
    static const HonestGame& HonestGameForTests() {
        // A function-local static, so PlayHonestGame runs once per process and every test reads
        // the same game.
        static const HonestGame game = PlayHonestGame();
        return game;
    }
    // Sends each input from its side once the server has taken the one before.
    void PlayInputs(RawClient& breaker, RawClient& offerer, const std::vector<GameInput>& inputs) {
        for (const GameInput& in : inputs) {
            RawClient& from = in.side == 0 ? breaker : offerer;
            from.Send(in.type, in.payload);
            // Waiting for the server to handle each packet keeps the two sockets' inputs in the
            // game's order; without it the server could read them interleaved.
            Sync(from);
        }
        SettleReferee();
    }
    // y accepts x's offer; both are linked and x has received "h" with y's index.
    void Pair(RawClient& x, RawClient& y) {
        // y answers x's offer by naming x's index; the server then links both and forwards 'h' to
        // x.
        y.Send('h', U16(x.idx));
        Packet h;
        x.Until('h', &h);
        ASSERT_EQ(h.type, 'h');
        ASSERT_EQ(h.payload, U16(y.idx));
        // Payload 1 puts each client into its game form; the later tests send payload 0 to go back
        // to the lobby.
        x.Send('Q', std::string(1, '\1'));
        y.Send('Q', std::string(1, '\1'));
        Sync(x);
        Sync(y);
    }
    // Scans for 'V' packets whose first two-byte field is idx and returns the rating from the
    // second field of the last match, counting matches in *count; it returns 0 with count 0 when
    // none match.
    uint16_t RatingIn(const std::vector<Packet>& got, uint16_t idx, int* count) {
        uint16_t rating = 0;
        *count = 0;
        for (const Packet& p : got) {
            uint16_t i = 0, r = 0;
            if (p.type == 'V' && ParseTwoU16(p.payload.data(), 4, &i, &r) && i == idx) {
                rating = r;
                ++*count;
            }
        }
        return rating;
    }
};

// Each side sends what a client sends in its turn, several packets in one write: the partner
// receives them unchanged and in order.
TEST_F(RelayTest, InGamePacketsPassUnchangedAndInOrderBothWays) {
    const auto& inputs = HonestGameForTests().inputs;
    RawClient& x = Player("xena");
    RawClient& y = Player("yuri");
    Sync(x);
    Pair(x, y); // y accepted, so y breaks
    size_t breakEnd = 0;
    // The first inputs from side 0 are the breaker's opening turn, which y (the breaker) relays
    // here.
    while (inputs[breakEnd].side == 0)
        ++breakEnd;
    // The 0xff bytes and the embedded NUL check that payload bytes pass without any text handling.
    std::vector<Packet> byY = {{'g', std::string("\x10\x02\xff\xff", 4)},
                               {'b', std::string("gg; \0", 5)}};
    for (size_t i = 0; i < breakEnd; ++i)
        byY.push_back({inputs[i].type, inputs[i].payload});
    const std::vector<Packet> turns[2] = {
        {{'i', "A"}, {'b', std::string("hi\0", 3)}},
        byY,
    };
    const std::vector<Packet> byXAfterBreak = {
        {'g', std::string("\x01\x00\x02\x00", 4)}, {'b', std::string("nice\0", 5)}, {'e', "A"}};
    // All packets go out in one write, so the server must split a burst; Received syncs the sender
    // first, so got holds exactly what reached the partner.
    auto exchange = [&](RawClient& from, RawClient& to, const std::vector<Packet>& sent) {
        std::string burst;
        for (const Packet& p : sent)
            burst += Frame(p.type, p.payload);
        from.SendRaw(burst);
        std::vector<Packet> got = Received(from, to);
        // An ASSERT failing here returns only from the lambda, and the next exchange still runs.
        ASSERT_EQ(got.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(got[i].type, sent[i].type) << i;
            EXPECT_EQ(got[i].payload, sent[i].payload) << i;
        }
    };
    exchange(x, y, turns[0]);
    exchange(y, x, turns[1]);
    exchange(x, y, byXAfterBreak);
}

TEST_F(RelayTest, PartnerBackInTheLobbyOrGoneTurnsPacketsIntoU) {
    RawClient& x = Player("xena");
    RawClient& y = Player("yuri");
    Sync(x);
    Pair(x, y);
    y.Send('Q', std::string(1, '\0')); // y leaves the game form: its link is cleared
    Sync(y);
    // x still names y as partner, but y's link no longer points back, which the server logs as
    // mismatch 1.
    x.Send('g', std::string("\1\0\2\0", 4));
    std::vector<Packet> atX = Sync(x);
    ASSERT_FALSE(atX.empty());
    EXPECT_EQ(CountType(atX, 'U'), 1);
    EXPECT_EQ(atX.back().type, 'U');
    EXPECT_EQ(atX.back().payload, "y") << "the first character of the partner's name";
    EXPECT_EQ(CountType(Sync(y), 'g'), 0);
    EXPECT_TRUE(ErrorLogged("Partner mismatch 1 (*)"));

    y.Close();
    // Pumps until only x is left, so the server has handled y's disconnect before x sends again.
    for (int i = 0; i < 50 && svr->TotClients() > 1; ++i)
        PumpServer();
    x.Send('c', std::string(10, '\0'));
    atX = Sync(x);
    EXPECT_EQ(atX.back().type, 'U');
    EXPECT_TRUE(ErrorLogged("Partner disconnect"));
}

TEST_F(RelayTest, APacketOfTheGameRangeWithoutAPartnerRemovesTheSender) {
    RawClient& x = Player("xena");
    RawClient& w = Player("watcher");
    Sync(x);
    // A game-range packet from an unpaired client makes the server drop x rather than answer 'U'.
    x.Send('c', std::string(10, '\0'));
    EXPECT_TRUE(x.WaitClosed());
    EXPECT_TRUE(ErrorLogged("Partner mismatch 2"));
    EXPECT_TRUE(ErrorLogged("ProcRelayDTR failed, MsgType c"));
    std::vector<Packet> atW = Sync(w);
    // The watcher, still connected, receives exactly one 'H' after x's removal.
    ASSERT_EQ(CountType(atW, 'H'), 1);
}

TEST_F(RelayTest, PairingFailuresAnswerT) {
    RawClient& x = Player("xena");
    RawClient& y = Player("yuri");
    RawClient& z = Player("zoey");
    RawClient& busy = Player("busy");
    Sync(x);
    Sync(y);
    Sync(z);
    // busy is in its game form, which the server treats as unavailable for pairing.
    busy.Send('Q', std::string(1, '\1'));
    Sync(busy);
    RawClient& stranger = Connected(); // connected, never identified
    // The index comes from slot TotClients()-1, the slot this test expects the newest connection
    // to hold.
    const uint16_t strangerIdx = svr->Client(svr->TotClients() - 1).GmrIdx;
    (void)stranger;

    struct Case {
        const char* what;
        uint16_t target;
        char reason;
    } cases[] = {
        {"gone", 60000, 'B'},
        {"inGame", busy.idx, 'B'},
        {"self", z.idx, 'B'},
        {"unidentified", strangerIdx, 'B'},
    };
    for (const Case& c : cases) {
        z.Send('h', U16(c.target));
        Packet t;
        z.Until('T', &t);
        EXPECT_EQ(t.type, 'T') << c.what;
        EXPECT_EQ(t.payload, std::string(1, c.reason)) << c.what;
        // After each refusal z must still have no partner, or the next case would hit the 'C' path
        // instead.
        EXPECT_EQ(svr->Client(SlotOf(z)).pGmeOpnt, nullptr) << c.what;
    }
    EXPECT_TRUE(ErrorLogged("Init game failed, Suc 0"));

    // y pairs with x; then z accepting x's offer finds x already paired.
    Pair(x, y);
    // x is already linked to y, so z's acceptance is refused with 'B'.
    z.Send('h', U16(x.idx));
    Packet t;
    z.Until('T', &t);
    EXPECT_EQ(t.payload, "B");
    // y already has a partner: a second "h" gets "C".
    y.Send('h', U16(z.idx));
    y.Until('T', &t);
    EXPECT_EQ(t.payload, "C");
    EXPECT_EQ(CountType(Sync(x), 'h'), 0);

    // A malformed "h" removes the sender.
    z.Send('h', "123");
    EXPECT_TRUE(z.WaitClosed());
    EXPECT_TRUE(ErrorLogged("InitGame failed, pGmeOpnt 1, Len 3"));
}

// Each end code as an honest client sends it: "1" after winning on the table, "2" after the
// partner conceded, "3" to concede. A result is recorded once per pairing and the partner is
// told as the rules say.
TEST_F(RelayTest, EndCodesRecordOnceAndNotifyAsTheRulesSay) {
    const HonestGame& game = HonestGameForTests();
    // Code '1' replays the honest game, so it must end with a decision the referee can confirm.
    ASSERT_TRUE(game.decided);
    RawClient& w = Player("winner");
    RawClient& l = Player("loser");
    RawClient& o = Player("onlooker");
    Sync(w);
    Sync(l);
    struct Case {
        char code;
        bool recorded;
        bool loserTold;
    } cases[] = {{'1', true, true}, {'2', true, false}, {'3', false, true}};
    // Both players start at 1500 as the later checks expect; ApplyRatingRule advances these
    // expected values after each recorded result.
    uint16_t wr = 1500, lr = 1500;
    int wins = 0;
    for (const Case& c : cases) {
        if (c.code == '1') {
            // The winner of the honest game is w: he breaks if the breaker won it.
            RawClient& breaker = game.breakerWon ? w : l;
            RawClient& offerer = game.breakerWon ? l : w;
            Pair(offerer, breaker);
            // Mirrors BeginGame: the offerer sends 'i' after both enter their game forms.
            offerer.Send('i', "A");
            Sync(offerer);
            PlayInputs(breaker, offerer, game.inputs);
        } else {
            Pair(w, l);
        }
        if (c.code == '2') {
            // For code '2' the loser concedes first, and w waits until the concession reaches it.
            l.Send('f', "3"); // the loser concedes; the winner's client then claims
            w.Until('f');
        }
        Sync(w);
        Sync(l);
        Sync(o);
        w.Send('f', std::string(1, c.code));
        std::vector<Packet> atW = Sync(w);
        // Code '1' is decided by the referee, so its 'V' packets may arrive only after the referee
        // settles; those are appended to atW.
        SettleReferee();
        for (const Packet& p : Sync(w))
            atW.push_back(p);
        std::vector<Packet> atL = Sync(l);
        std::vector<Packet> atO = Sync(o);
        int wCount = 0, lCount = 0;
        if (c.recorded) {
            uint16_t ol = lr;
            ApplyRatingRule(lr, wr);
            ASSERT_NE(ol, lr);
            ++wins;
            // The winner, the loser and the onlooker must each see one 'V' per player.
            for (const std::vector<Packet>* got : {&atW, &atL, &atO}) {
                EXPECT_EQ(RatingIn(*got, w.idx, &wCount), wr) << c.code;
                EXPECT_EQ(wCount, 1);
                EXPECT_EQ(RatingIn(*got, l.idx, &lCount), lr) << c.code;
                EXPECT_EQ(lCount, 1);
            }
            // The loser's V comes first.
            ASSERT_GE(atO.size(), 2u);
            EXPECT_EQ(atO[atO.size() - 2].payload.substr(0, 2), U16(l.idx));
        } else {
            EXPECT_EQ(CountType(atO, 'V'), 0);
        }
        EXPECT_EQ(CountType(atL, 'f'), c.loserTold ? 1 : 0) << c.code;
        for (const Packet& p : atL) {
            if (p.type == 'f') {
                EXPECT_EQ(p.payload, "A");
            }
        }
        EXPECT_EQ(CountType(atW, 'f'), 0);

        // A repeated claim on the same pairing records nothing more.
        w.Send('f', std::string(1, c.code));
        Sync(w);
        SettleReferee();
        atO = Sync(o);
        EXPECT_EQ(CountType(atO, 'V'), 0) << "at most one result per pairing";

        EXPECT_EQ(svr->Client(SlotOf(w)).Rating, wr);
        EXPECT_EQ(svr->Client(SlotOf(l)).Rating, lr);
        // wins counts recorded cases only, so after '1' and '2' both counters reach 2.
        EXPECT_EQ(svr->Client(SlotOf(w)).GamesWon, wins);
        EXPECT_EQ(svr->Client(SlotOf(l)).GamesLost, wins);
        // Both go back to the lobby, which unlinks them.
        w.Send('Q', std::string(1, '\0'));
        l.Send('Q', std::string(1, '\0'));
        Sync(w);
        Sync(l);
        Sync(o);
    }
    EXPECT_EQ(svr->ClaimsRefused(), 0u) << "honest claims are never refused";
    // The loser cannot claim the same pairing's win either.
    Pair(w, l);
    l.Send('f', "3");
    w.Until('f');
    w.Send('f', "2");
    Sync(w);
    l.Send('f', "1");
    Sync(l);
    SettleReferee();
    EXPECT_EQ(CountType(Sync(o), 'V'), 2) << "only the first claim counts";
    EXPECT_TRUE(ErrorLogged("EndGameRlyMsg, result already recorded [loser]"));

    // Codes outside the three, or a wrong length, remove the sender.
    o.Send('f', "1");
    EXPECT_TRUE(o.WaitClosed());
    EXPECT_TRUE(ErrorLogged("EndGameRlyMsg fail, Len 1, Valid Ptr 0"));
    w.Send('f', "9");
    EXPECT_TRUE(w.WaitClosed());
    EXPECT_TRUE(ErrorLogged("EndGameRlyMsg, unknown data 9"));
}

TEST_F(RelayTest, OfflineLoserRecordIsUpdatedInTheFile) {
    RawClient& w = Player("winner");
    RawClient& l = Player("loser");
    Sync(w);
    Pair(w, l);
    // A snapshot of the loser's file record, taken before the loss, for comparing bytes.
    const std::string before = ReadDbFile("DB_L.txt");
    l.Close();
    for (int i = 0; i < 50 && svr->TotClients() > 1; ++i)
        PumpServer();
    w.Send('f', "2");
    std::vector<Packet> atW = Sync(w);
    ASSERT_EQ(CountType(atW, 'V'), 1) << "only the winner's V when the loser is offline";
    const std::string after = ReadDbFile("DB_L.txt");
    ASSERT_EQ(after.size(), before.size());
    // These checks read won, lost and rating as two-byte fields at offsets 29, 31 and 33; the
    // first 29 bytes must stay unchanged.
    EXPECT_EQ(GetU16(after.data() + 29), 0) << "won";
    EXPECT_EQ(GetU16(after.data() + 31), 1) << "lost";
    EXPECT_EQ(GetU16(after.data() + 33), 1490) << "rating";
    EXPECT_EQ(after.substr(0, 29), before.substr(0, 29));
    EXPECT_EQ(svr->Client(SlotOf(w)).Rating, 1510);
}

TEST_F(RelayTest, LossIsChargedToTheReconnectedLoserOnlyOnceHeIsIdentified) {
    RawClient& w = Player("winner");
    RawClient& l = Player("loser", true, "pass1");
    Sync(w);
    Pair(w, l);
    l.Close();
    for (int i = 0; i < 50 && svr->TotClients() > 1; ++i)
        PumpServer();
    // Someone connects and claims the name without identifying.
    RawClient& pretender = Connected();
    // Only the name is sent, with no token or password, so the pretender is never identified and
    // the loss goes to the file record, not to this connection.
    pretender.Send('D', "loser");
    Sync(w);
    w.Send('f', "2");
    Sync(w);
    PlayerRecord rec = FileRecord("loser");
    EXPECT_EQ(rec.GamesLost, 1) << "the loss reached the record";
    EXPECT_EQ(rec.Rating, 1490);

    // Back and identified on a new connection, the next loss goes to his slot.
    pretender.Close();
    for (int i = 0; i < 50 && svr->TotClients() > 1; ++i)
        PumpServer();
    RawClient& back = Player("loser", false, "pass1");
    // w goes back to the lobby to drop the old link before pairing with the returned loser.
    w.Send('Q', std::string(1, '\0'));
    Sync(w);
    Pair(w, back);
    back.Close();
    for (int i = 0; i < 50 && svr->TotClients() > 1; ++i)
        PumpServer();
    RawClient& again = Player("loser", false, "pass1");
    Sync(w);
    w.Send('f', "2");
    std::vector<Packet> atW = Sync(w);
    EXPECT_EQ(CountType(atW, 'V'), 2) << "both players are connected";
    // The second loss lands on the identified slot: 2 lost, rating 1500 → 1490 → 1480, and w rises
    // to 1520.
    EXPECT_EQ(svr->Client(SlotOf(again)).GamesLost, 2);
    EXPECT_EQ(svr->Client(SlotOf(again)).Rating, 1480);
    EXPECT_EQ(svr->Client(SlotOf(w)).Rating, 1520);
    EXPECT_EQ(svr->Client(SlotOf(w)).GamesWon, 2);
}

TEST_F(RelayTest, AWinnerWhosePartnerSlotWasTakenDoesNotTellTheNewcomer) {
    RawClient& w = Player("winner");
    RawClient& l = Player("loser");
    Sync(w);
    Pair(w, l);
    const int loserSlot = SlotOf(l);
    l.Close();
    for (int i = 0; i < 50 && svr->TotClients() > 1; ++i)
        PumpServer();
    RawClient& newcomer = Player("newbie");
    // The newcomer must reuse the departed loser's slot, or the test would not cover a stale
    // partner slot.
    ASSERT_EQ(SlotOf(newcomer), loserSlot);
    w.Send('f', "2");
    Sync(w);
    std::vector<Packet> atN = Sync(newcomer);
    EXPECT_EQ(CountType(atN, 'f'), 0);
    EXPECT_EQ(CountType(atN, 'V'), 1) << "the winner's new rating only";
    // The loss is written to the departed loser's file record, not to the newcomer.
    EXPECT_EQ(FileRecord("loser").GamesLost, 1);
}

} // namespace
