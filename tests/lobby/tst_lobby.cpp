// The lobby form with two real clients on a real Vorlane server: chat, flood control, offers
// in both directions with the filter, player information, the rating limits and the
// announcements of players joining and leaving.

#include "CLobbyView.h"
#include "CMainFrame.h"
#include "ClientTestSupport.h"
#include "GmrLstCtrl.h"
#include "MessageBox.h"
#include "OfrLstCtrl.h"
#include "PlyrInfoDlg.h"
#include "shell/ColourEdit.h"
#include "shell/QuellinApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <memory>

using namespace quellin;
using namespace quellin::test;

namespace {

// The time the lobby's flood control reads; the tests move it by hand.
uint64_t g_Now = 1000000;

// One connected client. Resetting the unique_ptr destroys its frame, which makes the player leave
// the others' lists, as joinsAndLeavesAnnounced relies on. The helpers reach the lobby form's
// widgets through the frame.
struct Player {
    std::unique_ptr<CMainFrame> frame;
    QString name;

    // Asked of the frame on each call rather than kept, because switching to the game form and
    // back gives the frame a fresh lobby form.
    CLobbyView* Lobby() const { return frame->LobbyForm(); }
    QString Chat() const { return Lobby()->ChatDisplay()->toPlainText(); }
    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(Lobby()->Control(id)); }
    // Sets the text and presses Return so the lobby's own send path, flood control included, runs
    // as it does for a typed line.
    void Type(const QString& text) {
        CColourEdit* input = Lobby()->ChatInput();
        input->setText(text);
        QTest::keyClick(input, Qt::Key_Return);
    }
    // Scans the player list and compares each record's m_UserName, read as Latin-1, with the name;
    // -1 when absent, which the waits use to tell a join (>= 0) from a leave (< 0).
    int RowOf(const QString& player) const {
        CGmrLstCtrl* list = Lobby()->Players();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (QString::fromLatin1(list->RecordAt(row)->m_UserName) == player) {
                return row;
            }
        }
        return -1;
    }
    // Clicks the row's centre inside the viewport, so the list's own selection handling runs and
    // turns buttons on and off as for a user.
    void SelectPlayer(const QString& player) {
        CGmrLstCtrl* list = Lobby()->Players();
        QTreeWidgetItem* item = list->topLevelItem(RowOf(player));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
    }
    // Same real click as SelectPlayer, on a row of whichever offer list is passed in.
    void SelectOffer(COfrLstCtrl* list, int row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
    }
    void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }
};

} // namespace

// One server serves the whole run; init gives each test a fresh Ann and Bob, and m_Registered adds
// a suffix to their names so each test registers new accounts.
class LobbyTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void chatIsPlainTextAndReachesTheOtherPlayer();
    void floodControl_data();
    void floodControl();
    void floodingFiveTimesDisconnects();
    void nonAnsiChatIsShownButNotSent();
    void offersTakenBackAndDeclined();
    void filterRefusesOffers_data();
    void filterRefusesOffers();
    void ratingLimits_data();
    void ratingLimits();
    void ratingSpinArrows_data();
    void ratingSpinArrows();
    void playerInfo();
    void joinsAndLeavesAnnounced_data();
    void joinsAndLeavesAnnounced();
    void playerEnteringAGameLeavesTheOfferLists();
    void removedOfferLeavesNoRowHighlighted_data();
    void removedOfferLeavesNoRowHighlighted();
    void playerInfoReplyNobodyAskedForIsIgnored();

private:
    std::unique_ptr<Player> Join(const QString& name, int chatOnly = 0);
    // The real server, started once in initTestCase and stopped in cleanupTestCase after the
    // players are gone.
    VorlaneServer m_Server;
    // Records the text and caption of each message box the client raises; setAnswer chooses the
    // button such a box returns.
    std::unique_ptr<MessageRecorder> m_Recorder;
    // Receives each modal dialog through a handler, which accepts it unless a test sets another
    // handler; SetPaused(true) leaves boxes open.
    std::unique_ptr<ModalWatcher> m_Watcher;
    std::unique_ptr<Player> m_Ann;
    std::unique_ptr<Player> m_Bob;
    // Counts the names handed out; tests that add extra players increment it too, so no name is
    // registered twice.
    int m_Registered = 0;
};

void LobbyTest::initTestCase() {
    QVERIFY(m_Server.Start());
    // Flood control now reads g_Now, so tests set the interval between chat lines exactly,
    // whatever the real time.
    CLobbyView::s_TickCount = [] { return g_Now; };
    m_Recorder = std::make_unique<MessageRecorder>();
    // The default handler accepts any dialog, so no modal box blocks a test waiting on the event
    // loop.
    m_Watcher = std::make_unique<ModalWatcher>([](QDialog* dialog) { dialog->accept(); });
}

// Players go before the server stops, so their sessions close while it is still up.
void LobbyTest::cleanupTestCase() {
    m_Ann.reset();
    m_Bob.reset();
    m_Server.Stop();
}

// Each test starts with two fresh players in the lobby and no filter.
void LobbyTest::init() {
    // The previous test's clients leave before the new ones join.
    m_Ann.reset();
    m_Bob.reset();
    // The filter and flood counter are static, shared by all forms and tests, so each test starts
    // them afresh.
    CLobbyView::s_Filter = CLobbyView::FilterSettings{};
    CLobbyView::s_FloodCount = 0;
    // A jump far beyond the 4500 ms cap means a test's first line is never measured against the
    // previous test's last one.
    g_Now += 100000;
    m_Ann = Join(QStringLiteral("Ann%1").arg(m_Registered));
    m_Bob = Join(QStringLiteral("Bob%1").arg(m_Registered));
    ++m_Registered;
    QVERIFY(m_Ann && m_Bob);
    // Ann must list Bob before a test can select him; the wait covers the join reaching her
    // through the server.
    QVERIFY(WaitFor([&] { return m_Ann->RowOf(m_Bob->name) >= 0; }));
    // Boxes raised while joining do not count against the test.
    m_Recorder->clear();
}

// Writes the chat-only preference into a new settings file, then builds the frame on that file and
// connects. Returns nullptr when connecting fails or the lobby never reports itself connected,
// which callers check with QVERIFY.
std::unique_ptr<Player> LobbyTest::Join(const QString& name, int chatOnly) {
    auto player = std::make_unique<Player>();
    player->name = name;
    const QString settings = NewSettingsFile(name);
    {
        QSettings ini(settings, QSettings::IniFormat);
        ini.setValue("Prefs/ChatOnly", chatOnly);
    }
    player->frame = std::make_unique<CMainFrame>(nullptr, settings);
    player->frame->show();
    player->frame->Session().SetServerPort(m_Server.Port());
    player->frame->Session().SetShutDownPauseMs(0);
    if (!player->frame->ConnectSession(name, QStringLiteral("pw") + name,
                                       QStringLiteral("127.0.0.1"), false) ||
        !WaitFor([&] { return player->frame->IsLobbyConnected(); })) {
        return nullptr;
    }
    return player;
}

// A chat line reaches the other player exactly as typed, markup and all, as plain text.
void LobbyTest::chatIsPlainTextAndReachesTheOtherPlayer() {
    // Markup and an ampersand, which would change if the chat display read the line as HTML.
    const QString typed = QStringLiteral("<b>hi</b> & <a href=x>link</a>");
    m_Ann->Type(typed);
    // The chat shows a line as the sender's name, a colon and a space, then the text.
    const QString line = m_Ann->name + QStringLiteral(": ") + typed;
    // The sender's own chat shows the line at once, with no wait; Bob's only after the round trip.
    QVERIFY(m_Ann->Chat().endsWith(line));
    QVERIFY(WaitFor([&] { return m_Bob->Chat().endsWith(line); }));
    // Sending clears the input box.
    QVERIFY(m_Ann->Lobby()->ChatInput()->text().isEmpty());
    // The HTML of Bob's display has no bold tag, so the line was escaped, not interpreted.
    QVERIFY(!m_Bob->Lobby()->ChatDisplay()->toHtml().contains("<b>hi"));
    // A plain ASCII line raises no box.
    QVERIFY(m_Recorder->messages().isEmpty());
}

// The rows fit an interval of 100 ms per character, raised to at least 850 and capped at 4500: 5
// characters give 500, raised to 850; 20 give 2000; 60 give 6000, capped at 4500. A gap equal to
// the interval is refused; one millisecond more passes.
void LobbyTest::floodControl_data() {
    QTest::addColumn<int>("characters");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("sent");
    QTest::newRow("5 chars, 850 ms (the least interval)") << 5 << 850 << false;
    QTest::newRow("5 chars, 851 ms") << 5 << 851 << true;
    QTest::newRow("5 chars, 500 ms") << 5 << 500 << false;
    QTest::newRow("20 chars, 2000 ms") << 20 << 2000 << false;
    QTest::newRow("20 chars, 2001 ms") << 20 << 2001 << true;
    QTest::newRow("60 chars, 4500 ms (the cap)") << 60 << 4500 << false;
    QTest::newRow("60 chars, 4501 ms") << 60 << 4501 << true;
}

// The second line goes out only when more than the least interval has passed since the
// previous attempt; otherwise the sender sees "Stop Flooding Chat".
void LobbyTest::floodControl() {
    QFETCH(int, characters);
    QFETCH(int, gapMs);
    QFETCH(bool, sent);
    // Both lines have the same length, so the interval depends only on the row's character count.
    const QString first = QString(characters, QLatin1Char('a'));
    const QString second = QString(characters, QLatin1Char('b'));
    m_Ann->Type(first);
    // Waiting for Bob ensures the first line has gone out before the clock moves.
    QVERIFY(WaitFor([&] { return m_Bob->Chat().endsWith(first); }));
    g_Now += static_cast<uint64_t>(gapMs);
    m_Ann->Type(second);
    if (sent) {
        QVERIFY(m_Ann->Chat().endsWith(second));
        QVERIFY(WaitFor([&] { return m_Bob->Chat().endsWith(second); }));
        QCOMPARE(CLobbyView::s_FloodCount, 0);
    } else {
        // A refused line puts the warning in the sender's own chat and increments the static flood
        // counter.
        QVERIFY(m_Ann->Chat().endsWith("**Stop Flooding Chat**"));
        QCOMPARE(CLobbyView::s_FloodCount, 1);
        // A later line from Ann reaches Bob after anything she sent before it.
        g_Now += 100000;
        m_Ann->Type(QStringLiteral("marker"));
        QVERIFY(WaitFor([&] { return m_Bob->Chat().endsWith("marker"); }));
        QVERIFY(!m_Bob->Chat().contains(second));
    }
}

// The fifth flood in a run ends the session; the counter starts again from 0.
void LobbyTest::floodingFiveTimesDisconnects() {
    // The first line sets the time of the previous attempt. Each later attempt comes 500 ms on,
    // below the 850 ms least interval for a 5-character line, so every one counts as a flood.
    m_Ann->Type(QStringLiteral("first"));
    for (int flood = 1; flood <= 5; ++flood) {
        g_Now += 500;
        // The session is still up before each attempt, so only the fifth flood ends it.
        QVERIFY(m_Ann->frame->IsSessionActive());
        m_Ann->Type(QStringLiteral("again"));
        QVERIFY(m_Ann->Chat().contains("**Stop Flooding Chat**"));
    }
    QVERIFY(!m_Ann->frame->IsSessionActive());
    // After the disconnect the counter is back at 0, ready for a new run.
    QCOMPARE(CLobbyView::s_FloodCount, 0);
    QVERIFY(m_Ann->Chat().endsWith("**Connection Lost**"));
    QCOMPARE(m_Ann->frame->windowTitle(), QString("Tovel Games Lobby - Disconnected"));
    // Bob's list drops Ann once the server has passed on her leaving.
    QVERIFY(WaitFor([&] { return m_Bob->RowOf(m_Ann->name) < 0; }));
}

// A character above code 127 is refused with a box; the line still appears locally.
void LobbyTest::nonAnsiChatIsShownButNotSent() {
    // The é has code 233, above 127.
    const QString typed = QStringLiteral("caf\u00e9 time");
    m_Ann->Type(typed);
    // Exactly one box, with this text and caption.
    QCOMPARE(m_Recorder->messages().size(), 1);
    QCOMPARE(m_Recorder->messages()[0].text, QString("Use ANSI characters only"));
    QCOMPARE(m_Recorder->messages()[0].caption, QString("Text Error"));
    // The refused line is still shown in Ann's own chat.
    QVERIFY(m_Ann->Chat().endsWith(typed));
    // Same marker check as in floodControl: the marker reaching Bob without the refused line shows
    // it was never sent.
    g_Now += 100000;
    m_Ann->Type(QStringLiteral("marker"));
    QVERIFY(WaitFor([&] { return m_Bob->Chat().endsWith("marker"); }));
    QVERIFY(!m_Bob->Chat().contains("time"));
}

// Offers travel both ways; take-back and decline remove them on both sides.
void LobbyTest::offersTakenBackAndDeclined() {
    Player& ann = *m_Ann;
    Player& bob = *m_Bob;
    // With nothing selected, Offer is off.
    QVERIFY(!ann.Button(CLobbyView::IDC_OFFER)->isEnabled());
    ann.SelectPlayer(ann.name); // one's own row cannot be offered a game
    QVERIFY(!ann.Button(CLobbyView::IDC_OFFER)->isEnabled());
    // Player Info works on any row, one's own included.
    QVERIFY(ann.Button(CLobbyView::IDC_PLAYER_INFO)->isEnabled());
    ann.SelectPlayer(bob.name);
    QVERIFY(ann.Button(CLobbyView::IDC_OFFER)->isEnabled());
    ann.Click(CLobbyView::IDC_OFFER);
    // The sent list gains the offer at once, before the server answers.
    QCOMPARE(ann.Lobby()->SentOffers()->topLevelItemCount(), 1);
    QVERIFY(!ann.Button(CLobbyView::IDC_OFFER)->isEnabled());
    QVERIFY(WaitFor([&] { return bob.Lobby()->RcvdOffers()->topLevelItemCount() == 1; }));
    // The line is matched exactly as the lobby writes it, with a space before the closing bracket.
    QVERIFY(bob.Chat().endsWith("Offer recieved from [" + ann.name + " ]"));
    ann.SelectPlayer(bob.name); // already offered
    QVERIFY(!ann.Button(CLobbyView::IDC_OFFER)->isEnabled());

    // Ann takes it back.
    ann.SelectOffer(ann.Lobby()->SentOffers(), 0);
    // Selecting a sent offer enables its Remove and turns Player Info off.
    QVERIFY(ann.Button(CLobbyView::IDC_REMOVE_SENT)->isEnabled());
    QVERIFY(!ann.Button(CLobbyView::IDC_PLAYER_INFO)->isEnabled());
    ann.Click(CLobbyView::IDC_REMOVE_SENT);
    // The sent list empties locally at once; Bob's received list only after the server passes the
    // take-back on.
    QCOMPARE(ann.Lobby()->SentOffers()->topLevelItemCount(), 0);
    QVERIFY(WaitFor([&] { return bob.Lobby()->RcvdOffers()->topLevelItemCount() == 0; }));

    // Bob offers; Ann declines.
    bob.SelectPlayer(ann.name);
    bob.Click(CLobbyView::IDC_OFFER);
    QVERIFY(WaitFor([&] { return ann.Lobby()->RcvdOffers()->topLevelItemCount() == 1; }));
    ann.SelectOffer(ann.Lobby()->RcvdOffers(), 0);
    // A received offer enables Accept and its Remove, but not the sent list's Remove.
    QVERIFY(ann.Button(CLobbyView::IDC_ACCEPT)->isEnabled());
    QVERIFY(ann.Button(CLobbyView::IDC_REMOVE_RCVD)->isEnabled());
    QVERIFY(!ann.Button(CLobbyView::IDC_REMOVE_SENT)->isEnabled());
    ann.Click(CLobbyView::IDC_REMOVE_RCVD);
    QVERIFY(!ann.Button(CLobbyView::IDC_ACCEPT)->isEnabled());
    QVERIFY(WaitFor([&] { return bob.Lobby()->SentOffers()->topLevelItemCount() == 0; }));
    // Declining by hand is not reported to the sender as a filter refusal.
    QVERIFY(!bob.Chat().contains("rejected via their filter"));
    QVERIFY(m_Recorder->messages().isEmpty());
}

// Ann's 1500 is the rating that matters; the minimum is inclusive, so 1500 with a minimum of 1500
// passes.
void LobbyTest::filterRefusesOffers_data() {
    QTest::addColumn<bool>("refuseAll");
    QTest::addColumn<int>("minRating");
    QTest::addColumn<int>("maxRating");
    QTest::addColumn<bool>("refused");
    // New players are rated 1500.
    QTest::newRow("inside the limits") << false << 1400 << 1600 << false;
    QTest::newRow("at the minimum") << false << 1500 << 1600 << false;
    QTest::newRow("below the minimum") << false << 1520 << 1600 << true;
    QTest::newRow("above the maximum") << false << 1000 << 1480 << true;
    QTest::newRow("refuse all, whatever the limits") << true << 1000 << 3000 << true;
}

void LobbyTest::filterRefusesOffers() {
    QFETCH(bool, refuseAll);
    QFETCH(int, minRating);
    QFETCH(int, maxRating);
    QFETCH(bool, refused);
    Player& ann = *m_Ann;
    Player& bob = *m_Bob;
    auto* filterOn = qobject_cast<QCheckBox*>(bob.Lobby()->Control(CLobbyView::IDC_FILTER_ON));
    auto* refuse = qobject_cast<QCheckBox*>(bob.Lobby()->Control(CLobbyView::IDC_REFUSE_ALL));
    // Refuse-all is off until the filter itself is turned on.
    QVERIFY(filterOn->isEnabled());
    QVERIFY(!refuse->isEnabled());
    QTest::mouseClick(filterOn, Qt::LeftButton);
    QVERIFY(CLobbyView::s_Filter.filterOn);
    QVERIFY(refuse->isEnabled());
    auto* minEdit = qobject_cast<QLineEdit*>(bob.Lobby()->Control(CLobbyView::IDC_MIN_EDIT));
    auto* maxEdit = qobject_cast<QLineEdit*>(bob.Lobby()->Control(CLobbyView::IDC_MAX_EDIT));
    QVERIFY(minEdit->isEnabled());
    // Setting the text stores nothing; the rating is clamped and stored by the leave handlers,
    // called here directly. The checks below confirm the chosen limits came through unchanged.
    maxEdit->setText(QString::number(maxRating));
    bob.Lobby()->OnMaxEditLeft();
    minEdit->setText(QString::number(minRating));
    bob.Lobby()->OnMinEditLeft();
    QCOMPARE(CLobbyView::s_Filter.minRating, minRating);
    QCOMPARE(CLobbyView::s_Filter.maxRating, maxRating);
    if (refuseAll) {
        // Refuse-all overrides the limits and disables their edits.
        QTest::mouseClick(refuse, Qt::LeftButton);
        QVERIFY(!minEdit->isEnabled());
    }
    ann.SelectPlayer(bob.name);
    ann.Click(CLobbyView::IDC_OFFER);
    if (refused) {
        // The offer first appears in Ann's sent list and is removed when the refusal comes back,
        // hence the wait.
        QVERIFY(WaitFor([&] { return ann.Lobby()->SentOffers()->topLevelItemCount() == 0; }));
        QVERIFY(ann.Chat().endsWith("Offer to [" + bob.name + " ] rejected via their filter"));
        // Bob's side shows no trace of a refused offer.
        QCOMPARE(bob.Lobby()->RcvdOffers()->topLevelItemCount(), 0);
        QVERIFY(!bob.Chat().contains("Offer recieved"));
    } else {
        QVERIFY(WaitFor([&] { return bob.Lobby()->RcvdOffers()->topLevelItemCount() == 1; }));
        QCOMPARE(ann.Lobby()->SentOffers()->topLevelItemCount(), 1);
    }
}

// The limits run from 1000 to 3000 with the minimum at least 20 below the maximum: a minimum of
// 9999 becomes 3000 - 20 = 2980; 2000 over a maximum of 1990 becomes 1970; a maximum of 1 becomes
// 1000 + 20 = 1020; 1200 under a minimum of 1500 becomes 1520. In every row the other limit stays
// as it was.
void LobbyTest::ratingLimits_data() {
    QTest::addColumn<bool>("editMinimum");
    QTest::addColumn<int>("minBefore");
    QTest::addColumn<int>("maxBefore");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("minAfter");
    QTest::addColumn<int>("maxAfter");
    QTest::newRow("min 1 -> 1000") << true << 1000 << 3000 << "1" << 1000 << 3000;
    QTest::newRow("min 9999 -> 2980") << true << 1000 << 3000 << "9999" << 2980 << 3000;
    QTest::newRow("min 2000 over max 1990") << true << 1000 << 1990 << "2000" << 1970 << 1990;
    QTest::newRow("min equal to max") << true << 1000 << 1500 << "1500" << 1480 << 1500;
    QTest::newRow("max 1 -> 1020") << false << 1000 << 3000 << "1" << 1000 << 1020;
    QTest::newRow("max 9999 -> 3000") << false << 1000 << 2000 << "9999" << 1000 << 3000;
    QTest::newRow("max 1200 under min 1500") << false << 1500 << 3000 << "1200" << 1500 << 1520;
}

// Leaving a rating edit clamps its value and keeps the minimum 20 below the maximum.
void LobbyTest::ratingLimits() {
    QFETCH(bool, editMinimum);
    QFETCH(int, minBefore);
    QFETCH(int, maxBefore);
    QFETCH(QString, typed);
    QFETCH(int, minAfter);
    QFETCH(int, maxAfter);
    // Set before the new form is built, since the form shows the static values when created.
    CLobbyView::s_Filter.minRating = minBefore;
    CLobbyView::s_Filter.maxRating = maxBefore;
    // A fresh form shows the limits kept for the run.
    m_Ann->frame->OnPractice();
    QVERIFY(WaitFor([&] { return m_Ann->frame->CurrentForm() == CMainFrame::kGameForm; }));
    m_Ann->frame->OnLobby();
    // Fetched after the switch, since the old form's pointer no longer applies.
    CLobbyView* lobby = m_Ann->Lobby();
    QVERIFY(lobby != nullptr);
    auto* minEdit = qobject_cast<QLineEdit*>(lobby->Control(CLobbyView::IDC_MIN_EDIT));
    auto* maxEdit = qobject_cast<QLineEdit*>(lobby->Control(CLobbyView::IDC_MAX_EDIT));
    QCOMPARE(minEdit->text(), QString::number(minBefore));
    QCOMPARE(maxEdit->text(), QString::number(maxBefore));
    // Four characters at most, so 9999 is the largest value that can be typed.
    QCOMPARE(minEdit->maxLength(), 4);
    if (editMinimum) {
        minEdit->setText(typed);
        lobby->OnMinEditLeft();
    } else {
        maxEdit->setText(typed);
        lobby->OnMaxEditLeft();
    }
    QCOMPARE(CLobbyView::s_Filter.minRating, minAfter);
    QCOMPARE(CLobbyView::s_Filter.maxRating, maxAfter);
    // The edits are rewritten with the clamped values, not left as typed.
    QCOMPARE(minEdit->text(), QString::number(minAfter));
    QCOMPARE(maxEdit->text(), QString::number(maxAfter));
}

// The spin arrows clamp like typed values: 1000 + 500 reaches the maximum 1500 and stops at 1480;
// 3000 - 1500 meets the minimum 1500 and stops at 1520; a single step moves by exactly 1.
void LobbyTest::ratingSpinArrows_data() {
    QTest::addColumn<bool>("minimumSpin");
    QTest::addColumn<int>("minBefore");
    QTest::addColumn<int>("maxBefore");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("minAfter");
    QTest::addColumn<int>("maxAfter");
    QTest::newRow("min up to the max") << true << 1000 << 1500 << 500 << 1480 << 1500;
    QTest::newRow("min up to the top") << true << 1000 << 3000 << 2000 << 2980 << 3000;
    QTest::newRow("min one step") << true << 1000 << 3000 << 1 << 1001 << 3000;
    QTest::newRow("max down to the min") << false << 1500 << 3000 << -1500 << 1500 << 1520;
    QTest::newRow("max down to the bottom") << false << 1000 << 3000 << -2000 << 1000 << 1020;
    QTest::newRow("max one step") << false << 1000 << 2000 << -1 << 1000 << 1999;
}

// The spin arrows obey the same limits as typed values.
void LobbyTest::ratingSpinArrows() {
    QFETCH(bool, minimumSpin);
    QFETCH(int, minBefore);
    QFETCH(int, maxBefore);
    QFETCH(int, steps);
    QFETCH(int, minAfter);
    QFETCH(int, maxAfter);
    CLobbyView::s_Filter.minRating = minBefore;
    CLobbyView::s_Filter.maxRating = maxBefore;
    m_Ann->frame->OnPractice();
    QVERIFY(WaitFor([&] { return m_Ann->frame->CurrentForm() == CMainFrame::kGameForm; }));
    m_Ann->frame->OnLobby();
    CLobbyView* lobby = m_Ann->Lobby();
    QVERIFY(lobby != nullptr);
    auto* spin = qobject_cast<QSpinBox*>(
        lobby->Control(minimumSpin ? CLobbyView::IDC_MIN_SPIN : CLobbyView::IDC_MAX_SPIN));
    // stepBy applies all the steps in one call, and the lobby clamps the result.
    spin->stepBy(steps);
    QCOMPARE(CLobbyView::s_Filter.minRating, minAfter);
    QCOMPARE(CLobbyView::s_Filter.maxRating, maxAfter);
    auto text = [&](int id) { return qobject_cast<QLineEdit*>(lobby->Control(id))->text(); };
    QCOMPARE(text(CLobbyView::IDC_MIN_EDIT), QString::number(minAfter));
    QCOMPARE(text(CLobbyView::IDC_MAX_EDIT), QString::number(maxAfter));
    // The spin box itself is put back to the clamped value.
    QCOMPARE(spin->value(), minimumSpin ? minAfter : maxAfter);
}

// Player Info asks the server and shows the record in the player information dialog.
void LobbyTest::playerInfo() {
    // The dialog is modal and closed inside the handler, so its fields are copied there while it
    // still exists.
    QString shownName;
    int shownRating = -1, shownWon = -1, shownLost = -1;
    Qt::TextFormat nameFormat = Qt::AutoText;
    m_Watcher->SetHandler([&](QDialog* dialog) {
        if (auto* info = qobject_cast<CPlyrInfoDlg*>(dialog)) {
            shownName = info->m_Name;
            shownRating = info->m_Rating;
            shownWon = info->m_Won;
            shownLost = info->m_Lost;
            // The label's text format is read while the dialog is still alive.
            nameFormat =
                qobject_cast<QLabel*>(info->GetDlgItem(CPlyrInfoDlg::IDC_NAME))->textFormat();
        }
        dialog->accept();
    });
    m_Ann->SelectPlayer(m_Bob->name);
    m_Ann->Click(CLobbyView::IDC_PLAYER_INFO);
    // The status bar changes as soon as the request goes out, before any reply.
    QCOMPARE(m_Ann->frame->StatusText(0), QString("Recieving Player Information..."));
    QVERIFY(m_Ann->Lobby()->IsInfoPending());
    // While a request is pending the button is off, so no second request can be made.
    QVERIFY(!m_Ann->Button(CLobbyView::IDC_PLAYER_INFO)->isEnabled());
    // Pending clears only once the reply has been shown and the box closed, which the handler
    // does.
    QVERIFY(WaitFor([&] { return !m_Ann->Lobby()->IsInfoPending(); }));
    // Back to the plain accepting handler, so later tests are not affected.
    m_Watcher->SetHandler([](QDialog* dialog) { dialog->accept(); });
    QCOMPARE(shownName, m_Bob->name);
    // A new account: rated 1500 and no games.
    QCOMPARE(shownRating, 1500);
    QCOMPARE(shownWon, 0);
    QCOMPARE(shownLost, 0);
    QCOMPARE(nameFormat, Qt::PlainText); // another player's name is never markup
    // The status bar returns to Ready after the reply.
    QCOMPARE(m_Ann->frame->StatusText(0), QString("Ready"));
}

// Written into the watcher's settings through Join.
void LobbyTest::joinsAndLeavesAnnounced_data() {
    QTest::addColumn<int>("chatOnly");
    QTest::newRow("announced") << 0;
    QTest::newRow("chat only") << 1;
}

// Joins and leaves appear in red in the chat unless the chat-only preference is on.
void LobbyTest::joinsAndLeavesAnnounced() {
    QFETCH(int, chatOnly);
    // A third client holds the preference; m_Registered is incremented so the name is never
    // reused.
    auto watcherPlayer = Join(QStringLiteral("Wat%1").arg(m_Registered++), chatOnly);
    QVERIFY(watcherPlayer);
    const QString name = QStringLiteral("Cid%1").arg(m_Registered++);
    auto cid = Join(name);
    QVERIFY(cid);
    // Cid must be on the watcher's list before leaving, so both the join and the leave pass
    // through the watcher's lobby.
    QVERIFY(WaitFor([&] { return watcherPlayer->RowOf(name) >= 0; }));
    cid.reset();
    QVERIFY(WaitFor([&] { return watcherPlayer->RowOf(name) < 0; }));
    const QString chat = watcherPlayer->Chat();
    // The exact text, with two spaces after the bracket.
    const bool joined = chat.contains("[ " + name + " ]  has entered the games lobby");
    const bool left = chat.contains("[ " + name + " ]  disconnected");
    // Both lines appear when the preference is off, and neither when it is on.
    QCOMPARE(joined, chatOnly == 0);
    QCOMPARE(left, chatOnly == 0);
}

// A player who goes into a game drops out of both offer lists of the others.
void LobbyTest::playerEnteringAGameLeavesTheOfferLists() {
    // Offers in both directions, so Ann has one sent and one received offer.
    Player& ann = *m_Ann;
    Player& bob = *m_Bob;
    ann.SelectPlayer(bob.name);
    ann.Click(CLobbyView::IDC_OFFER);
    bob.SelectPlayer(ann.name);
    bob.Click(CLobbyView::IDC_OFFER);
    QVERIFY(WaitFor([&] {
        return ann.Lobby()->RcvdOffers()->topLevelItemCount() == 1 &&
               bob.Lobby()->RcvdOffers()->topLevelItemCount() == 1;
    }));
    // OnPractice asks a question; Yes keeps the connection, and the answer goes back to Ok for
    // later boxes.
    m_Recorder->setAnswer(QMessageBox::Yes); // keep the connection
    bob.frame->OnPractice();
    m_Recorder->setAnswer(QMessageBox::Ok);
    // Both of Ann's offer lists empty once Bob is in a game.
    QVERIFY(WaitFor([&] {
        return ann.Lobby()->RcvdOffers()->topLevelItemCount() == 0 &&
               ann.Lobby()->SentOffers()->topLevelItemCount() == 0;
    }));
    const int row = ann.RowOf(bob.name);
    // Bob stays on the list but shows the in-game image.
    QCOMPARE(ann.Lobby()->Players()->ImageOf(row), int(CGmrLstCtrl::IMAGE_IN_GAME));
}

void LobbyTest::removedOfferLeavesNoRowHighlighted_data() {
    QTest::addColumn<bool>("sentList");
    QTest::newRow("sent offers") << true;
    QTest::newRow("received offers") << false;
}

// After Remove, no row of the list stays highlighted with its buttons off: the user picks
// again, and the row he picks gets its buttons.
void LobbyTest::removedOfferLeavesNoRowHighlighted() {
    QFETCH(bool, sentList);
    // A third player, so the list holds two offers and one remains after the removal.
    auto cid = Join(QStringLiteral("Cid%1").arg(m_Registered++));
    QVERIFY(cid);
    Player& ann = *m_Ann;
    QVERIFY(WaitFor([&] { return ann.RowOf(cid->name) >= 0 && cid->RowOf(m_Bob->name) >= 0; }));
    // Either Ann offers to both others, or both others offer to Ann.
    for (Player* other : {m_Bob.get(), cid.get()}) {
        if (sentList) {
            ann.SelectPlayer(other->name);
            ann.Click(CLobbyView::IDC_OFFER);
        } else {
            other->SelectPlayer(ann.name);
            other->Click(CLobbyView::IDC_OFFER);
        }
    }
    COfrLstCtrl* list = sentList ? ann.Lobby()->SentOffers() : ann.Lobby()->RcvdOffers();
    QVERIFY(WaitFor([&] { return list->topLevelItemCount() == 2; }));
    // The buttons a selected row turns on: Remove for a sent offer, Accept and Remove for a
    // received one.
    const QList<int> buttons =
        sentList ? QList<int>{CLobbyView::IDC_REMOVE_SENT}
                 : QList<int>{CLobbyView::IDC_ACCEPT, CLobbyView::IDC_REMOVE_RCVD};
    // True only when every button of the list is on.
    auto buttonsOn = [&] {
        bool on = true;
        for (int id : buttons) {
            on = on && ann.Button(id)->isEnabled();
        }
        return on;
    };
    ann.SelectOffer(list, 0);
    QVERIFY(buttonsOn());
    // Removes the selected offer, leaving one row.
    ann.Click(sentList ? CLobbyView::IDC_REMOVE_SENT : CLobbyView::IDC_REMOVE_RCVD);
    QCOMPARE(list->topLevelItemCount(), 1);
    // No row stays selected after the removal, and the buttons are off to match.
    QVERIFY(list->selectedItems().isEmpty());
    for (int id : buttons) {
        QVERIFY(!ann.Button(id)->isEnabled());
    }
    // Picking the remaining row gives it its buttons and a single selection.
    ann.SelectOffer(list, 0);
    QVERIFY(buttonsOn());
    QCOMPARE(list->selectedItems().size(), 1);
}

// An "R" that answers no request of this lobby form opens no box and leaves the status bar
// alone; the reply to a request opens the box once, with the name asked about.
void LobbyTest::playerInfoReplyNobodyAskedForIsIgnored() {
    // A player record: the name, a zero byte, two 16-bit fields (index, then rating) and a closing
    // zero byte.
    auto gamer = [](const QByteArray& name, int index, int rating) {
        return name + QByteArray(1, '\0') + U16(index) + U16(rating) + QByteArray(1, '\0');
    };
    // A server the test scripts by hand, sending raw frames the real one would not.
    ScriptedServer server;
    CMainFrame frame(nullptr, NewSettingsFile(QStringLiteral("scripted")));
    frame.show();
    frame.Session().SetServerPort(server.Port());
    frame.Session().SetShutDownPauseMs(0);
    QVERIFY(frame.ConnectSession(QStringLiteral("Eve"), QStringLiteral("pwEve"),
                                 QStringLiteral("127.0.0.1"), true));
    ScriptedPeer* peer = server.WaitForPeer();
    QVERIFY(peer != nullptr);
    // Waits for four packets from the client, the log-in, before answering.
    QVERIFY(WaitFor([&] { return peer->Packets().size() >= 4; })); // the log-in
    // Lists Eve herself with rating 1500 and Kim with 1620; the lobby connects once these arrive.
    server.Send(Frame('A', "2-10") + Frame('G', gamer("Eve", 1, 1500)) +
                Frame('G', gamer("Kim", 2, 1620)));
    QVERIFY(WaitFor([&] { return frame.IsLobbyConnected(); }));
    CLobbyView* lobby = frame.LobbyForm();
    // Boxes stay open, so the test can count them and read their fields.
    m_Watcher->SetPaused(true); // boxes stay open to be looked at
    int marker = 0;
    // Appends an F frame carrying a numbered line and waits for that line in the chat. Frames are
    // handled in order, so when it shows, every frame before it has been handled; mid(1) drops the
    // leading newline.
    auto sendAndDrain = [&](const QByteArray& packets) {
        const QByteArray line = "\nhandled " + QByteArray::number(++marker);
        server.Send(packets + Frame('F', line));
        return WaitFor([&] { return lobby->ChatDisplay()->toPlainText().endsWith(line.mid(1)); });
    };
    // Captured before the stray reply, to show the reply leaves it unchanged.
    const QString status = frame.StatusText(0);

    // An R with no request pending opens no box and leaves the status bar as it was.
    QVERIFY(sendAndDrain(Frame('R', U16(3) + U16(4))));
    QVERIFY(lobby->PlayerInfoBox() == nullptr);
    QVERIFY(lobby->findChildren<CPlyrInfoDlg*>().isEmpty());
    QCOMPARE(frame.StatusText(0), status);

    CGmrLstCtrl* list = lobby->Players();
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        // Finds Kim's row by its raw name and clicks it, so Player Info asks about her.
        if (qstrcmp(list->RecordAt(row)->m_UserName, "Kim") == 0) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->topLevelItem(row)).center());
        }
    }
    QTest::mouseClick(lobby->Control(CLobbyView::IDC_PLAYER_INFO), Qt::LeftButton);
    QVERIFY(lobby->IsInfoPending());
    // Games lost, then games won.
    QVERIFY(sendAndDrain(Frame('R', U16(4) + U16(3)) + Frame('R', U16(5) + U16(6))));
    QCOMPARE(lobby->findChildren<CPlyrInfoDlg*>().size(), 1);
    // A QPointer becomes null when the box is deleted, which the wait below watches for.
    QPointer<CPlyrInfoDlg> box = lobby->PlayerInfoBox();
    QVERIFY(box != nullptr);
    QCOMPARE(box->m_Name, QString("Kim"));
    // The rating comes from Kim's G record, not from the reply.
    QCOMPARE(box->m_Rating, 1620);
    QCOMPARE(box->m_Won, 3);
    QCOMPARE(box->m_Lost, 4);
    QCOMPARE(frame.StatusText(0), QString("Ready"));
    box->accept();
    // Closing the box deletes it and ends the pending request.
    QVERIFY(WaitFor([&] { return box.isNull() && !lobby->IsInfoPending(); }));

    // Once the request is over, a further R again opens nothing.
    QVERIFY(sendAndDrain(Frame('R', U16(7) + U16(8))));
    QVERIFY(lobby->findChildren<CPlyrInfoDlg*>().isEmpty());
    m_Watcher->SetPaused(false);
}

// A main of its own, so the environment and process preparation run before the QApplication is
// built.
int main(int argc, char** argv) {
    PrepareTestEnvironment();
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    LobbyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lobby.moc"
