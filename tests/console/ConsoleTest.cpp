/*
 * Drives the server console dialog against a real CGmsSvr on a free port, with its database in a
 * fresh temporary folder. Each test gets a new server and a shown dialog built on it from SetUp.
 * Raw clients connect straight to the server's socket, register, and find their own index in the
 * 'G' list. Sync then acts as a barrier: it sends 'R' carrying that index and returns every packet
 * that came before the 'R' reply. So a count taken from Sync covers everything the server sent up
 * to that point.
 */
#include "ServerTestSupport.h"
#include "VorlaneDlg.h"

#include "MessageBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place and returns null on failure, so each run gets its
        // own folder that TearDown removes.
        char tmpl[] = "/tmp/vorlane-console-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dbDir = tmpl;
        port = FreePort();
        ASSERT_NE(port, 0);
        svr = std::make_unique<CGmsSvr>();
        svr->SetPort(port);
        // The database lives in a subfolder; the first test expects the dialog to have created it
        // by the time it is open.
        svr->SetDbDir(dbDir / "Tovel Database");
        dlg = std::make_unique<CVorlaneDlg>(*svr);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    void TearDown() override {
        // Clients close first, then the dialog, then the server. The dialog was built on *svr, so
        // it must not outlive it.
        clients.clear();
        dlg.reset();
        svr.reset();
        std::error_code ec;
        std::filesystem::remove_all(dbDir, ec);
    }
    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(dlg->Control(id)); }
    void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }
    // Every new connection must greet with a packet of type 'A' before anything else is sent.
    RawClient& Connect() {
        clients.push_back(std::make_unique<RawClient>());
        EXPECT_TRUE(clients.back()->Connect(port));
        EXPECT_EQ(clients.back()->Next().type, 'A');
        return *clients.back();
    }
    RawClient& Player(const std::string& name) {
        RawClient& c = Connect();
        // Sends one registration message of framed fields. It then reads 'G' packets until one
        // parses and carries this user name, and keeps its index. A packet of another type or one
        // that fails to parse ends the loop with idx left at its old value.
        c.SendRaw(Frame('B', "REG1") + Frame('D', name) + Frame('E', "pass1") + Frame('K', "A"));
        for (;;) {
            Packet p = c.Next();
            EXPECT_EQ(p.type, 'G');
            GamerId g{};
            if (p.type != 'G' ||
                !GamerIdFromBuf(nullptr, p.payload.data(), static_cast<int>(p.payload.size()), &g))
                break;
            if (name == g.UserName) {
                c.idx = g.GmrIdx;
                break;
            }
        }
        return c;
    }
    std::vector<Packet> Sync(RawClient& c) {
        c.Send('R', U16(c.idx));
        Packet last;
        // Until collects packets up to the 'R' reply and stores that reply in last. A missing
        // reply shows as a type other than 'R'.
        std::vector<Packet> before = c.Until('R', &last);
        EXPECT_EQ(last.type, 'R');
        return before;
    }

    std::filesystem::path dbDir;
    unsigned short port = 0;
    std::unique_ptr<CGmsSvr> svr;
    std::unique_ptr<CVorlaneDlg> dlg;
    std::vector<std::unique_ptr<RawClient>> clients;
};

TEST_F(ConsoleTest, ControlsCaptionsAndTitleBeforeAndAfterTheStart) {
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Tovel Games Server.  PORT: %1").arg(port));
    EXPECT_TRUE(std::filesystem::is_directory(dbDir / "Tovel Database")) << "made on opening";
    struct Caption {
        int id;
        const char* text;
    } captions[] = {{CVorlaneDlg::IDC_START_GS, "START GS"},
                    {CVorlaneDlg::IDC_UPDATE, "Update"},
                    {CVorlaneDlg::IDC_SEND, "Send"},
                    {CVorlaneDlg::IDC_INFO, "Info"},
                    {CVorlaneDlg::IDC_TEST, "Test"}};
    for (const Caption& c : captions)
        EXPECT_EQ(Button(c.id)->text(), QString::fromLatin1(c.text));
    auto* err = qobject_cast<QCheckBox*>(dlg->Control(CVorlaneDlg::IDC_ERROR_CHECK));
    auto* cmt = qobject_cast<QCheckBox*>(dlg->Control(CVorlaneDlg::IDC_COMMENTARY_CHECK));
    ASSERT_TRUE(err && cmt);
    EXPECT_EQ(err->text(), "Error");
    EXPECT_EQ(cmt->text(), "Commentary");
    EXPECT_TRUE(err->isChecked());
    EXPECT_FALSE(cmt->isChecked());
    EXPECT_FALSE(cmt->isEnabled());
    EXPECT_FALSE(Button(CVorlaneDlg::IDC_TEST)->isEnabled());
    // Group boxes keep their caption in "title" and labels in "text", so each widget is checked
    // for either.
    for (const char* label :
         {"Error logging:", "Commentary logging:", "Total Clients:", "Max Clients:", "Logging",
          "Statistics", "Send chat text to all clients in lobby"}) {
        bool found = false;
        for (QWidget* w : dlg->findChildren<QWidget*>()) {
            QString text = w->property("title").toString();
            if (text.isEmpty())
                text = w->property("text").toString();
            found = found || text == QString::fromLatin1(label);
        }
        EXPECT_TRUE(found) << label;
    }

    Click(CVorlaneDlg::IDC_START_GS);
    EXPECT_TRUE(dlg->Started());
    EXPECT_FALSE(Button(CVorlaneDlg::IDC_START_GS)->isEnabled());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Tovel Games Server Active.  PORT: %1").arg(port));
}

TEST_F(ConsoleTest, AFailedStartLeavesTheButtonAndTitleAndShowsWhy) {
    // Holding the port with a listening socket first makes the console's own bind fail.
    NetSocket holder;
    ASSERT_TRUE(holder.Create() && holder.Bind(port) && holder.Listen());
    Click(CVorlaneDlg::IDC_START_GS);
    EXPECT_FALSE(dlg->Started());
    EXPECT_TRUE(Button(CVorlaneDlg::IDC_START_GS)->isEnabled());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Tovel Games Server.  PORT: %1").arg(port));
    const QString log =
        qobject_cast<QPlainTextEdit*>(dlg->Control(CVorlaneDlg::IDC_ERROR_LOG))->toPlainText();
    EXPECT_TRUE(log.contains("Server bind failed: 98")) << log.toStdString();
    // The restart banner must appear exactly once, so a failed start is not retried in a loop.
    EXPECT_EQ(log.count("********AUTOMATIC SERVER RESTART********"), 1);
}

TEST_F(ConsoleTest, SendReachesLobbyPlayersOnlyAfterTheStartAndEnterNeverSendsOrCloses) {
    auto* chat = qobject_cast<QLineEdit*>(dlg->Control(CVorlaneDlg::IDC_CHAT_TEXT));
    chat->setText("server going down at noon");
    Click(CVorlaneDlg::IDC_SEND); // not started: nothing happens, nothing breaks
    EXPECT_FALSE(dlg->Started());

    Click(CVorlaneDlg::IDC_START_GS);
    RawClient& lobby = Player("lobbyist");
    RawClient& playing = Player("playing");
    // This sets "playing" apart from the lobby, and the test later expects it to be skipped.
    // Syncing it next ensures the server has handled the packet before the lobby is checked.
    playing.Send('Q', std::string(1, '\1'));
    Sync(playing);
    // The Send pressed before the start must have left nothing queued that a later start could
    // deliver.
    EXPECT_EQ(CountType(Sync(lobby), 'F'), 0) << "the press before the start sent nothing";

    chat->setFocus();
    // Return goes to the line edit and Escape to the dialog; the window must stay open and nothing
    // may be sent.
    QTest::keyClick(chat, Qt::Key_Return);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible()) << "neither Enter nor Escape closes the console";
    EXPECT_EQ(CountType(Sync(lobby), 'F'), 0) << "Enter does not send";

    Click(CVorlaneDlg::IDC_SEND);
    std::vector<Packet> got = Sync(lobby);
    ASSERT_EQ(CountType(got, 'F'), 1);
    // The broadcast payload is the text with a leading newline.
    EXPECT_EQ(got.back().payload, "\nserver going down at noon");
    EXPECT_EQ(CountType(Sync(playing), 'F'), 0) << "players in a game are skipped";
    EXPECT_EQ(chat->text(), "server going down at noon") << "the text is kept";

    chat->clear();
    Click(CVorlaneDlg::IDC_SEND);
    EXPECT_EQ(CountType(Sync(lobby), 'F'), 0) << "empty text is not sent";
}

TEST_F(ConsoleTest, UpdateShowsTotalAndMaximumAsOfThePress) {
    Click(CVorlaneDlg::IDC_START_GS);
    RawClient& a = Player("first");
    Player("second");
    RawClient& c = Player("third");
    auto* total = qobject_cast<QLabel*>(dlg->Control(CVorlaneDlg::IDC_TOTAL_CLIENTS));
    auto* max = qobject_cast<QLabel*>(dlg->Control(CVorlaneDlg::IDC_MAX_CLIENTS));
    Click(CVorlaneDlg::IDC_UPDATE);
    EXPECT_EQ(total->text(), "3");
    EXPECT_EQ(max->text(), "3");
    c.Close();
    // Closing a client is seen only once the server runs, so it is pumped up to 2000 times until
    // the count drops to 2.
    for (int i = 0; i < 2000 && svr->TotClients() != 2; ++i)
        PumpServer();
    // The labels show the counts as of the last Update press: total follows the drop to 2, while
    // max stays at the peak of 3.
    EXPECT_EQ(total->text(), "3") << "not refreshed until Update";
    Click(CVorlaneDlg::IDC_UPDATE);
    EXPECT_EQ(total->text(), "2");
    EXPECT_EQ(max->text(), "3");
    (void)a;
}

TEST_F(ConsoleTest, InfoShowsTheDescription) {
    quellin::MessageRecorder recorder;
    Click(CVorlaneDlg::IDC_INFO);
    ASSERT_EQ(recorder.messages().size(), 1);
    const quellin::ShownMessage& m = recorder.messages().front();
    EXPECT_EQ(m.caption, "Tovel Games Server");
    EXPECT_EQ(m.icon, QMessageBox::Information);
    EXPECT_TRUE(m.text.startsWith("What is this program for:\n\nThis program is the Tovel Games "
                                  "Server. It facilitates multiplayer gaming over the internet\n"));
    EXPECT_TRUE(m.text.contains("and can service up to 150 clients simultaneously.\n\n"));
    EXPECT_TRUE(m.text.contains("Server port - See main window title bar.\n"));
    const QString folder = QString::fromStdString((dbDir / "Tovel Database").string());
    EXPECT_TRUE(m.text.contains("Client database is stored in - " + folder + "/\n\n"));
    EXPECT_TRUE(m.text.endsWith("Version 1.0 (build 277)."));
}

TEST_F(ConsoleTest, LogsKeepTheirNewestTextAndFollowTheCheckBox) {
    Click(CVorlaneDlg::IDC_START_GS);
    auto* edit = qobject_cast<QPlainTextEdit*>(dlg->Control(CVorlaneDlg::IDC_ERROR_LOG));
    for (int i = 0; i < 300; ++i)
        svr->Log().LogError("\r\nerror line number %d", i);
    const QString shown = edit->toPlainText();
    EXPECT_TRUE(shown.endsWith("error line number 299"));
    EXPECT_LE(shown.size(), 3000 + 25);
    EXPECT_FALSE(shown.contains("error line number 100\n"));

    auto* err = qobject_cast<QCheckBox*>(dlg->Control(CVorlaneDlg::IDC_ERROR_CHECK));
    // The click lands at x=5 so that it hits the check box's indicator rather than only its label.
    QTest::mouseClick(err, Qt::LeftButton, {}, QPoint(5, err->height() / 2));
    EXPECT_FALSE(svr->Log().ErrorOn());
    svr->Log().LogError("\r\nhidden");
    // With the box unchecked, errors are neither logged nor shown.
    EXPECT_FALSE(edit->toPlainText().contains("hidden"));
}

TEST_F(ConsoleTest, ClosingShutsTheServiceDownAndKeepsTheRecords) {
    Click(CVorlaneDlg::IDC_START_GS);
    RawClient& w = Player("winner");
    RawClient& l = Player("loser");
    // The loser starts a game with the winner, and the winner waits for the request before the
    // concession.
    l.Send('h', U16(w.idx));
    w.Until('h');
    l.Send('f', "3"); // the loser concedes, and the winner's client claims the game
    w.Until('f');
    w.Send('f', "2");
    // Syncing the winner makes sure the claim has been handled before the console closes.
    Sync(w);
    dlg->close();
    EXPECT_FALSE(svr->IsRunning());
    std::vector<Packet> got;
    EXPECT_TRUE(l.WaitClosed(&got));
    // Closing the dialog stops the server. The loser sees the connection close without a
    // RemoveGamer packet.
    EXPECT_EQ(CountType(got, 'H'), 0) << "no RemoveGamer at shutdown";
    NetLog log;
    PlayerRecord rec{};
    ASSERT_TRUE(CDatabase(log, dbDir / "Tovel Database").GetPlayerRecord("winner", &rec));
    // The rating is read back from the database on disk, so the result survived the shutdown.
    EXPECT_EQ(rec.Rating, 1510);
}

} // namespace
