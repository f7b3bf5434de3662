// Takes the README's pictures: two players meet in the lobby of a real server, one offers a
// game, the other accepts, and the break is played with the mouse. Run it under Xvfb
// through scripts/screenshots.sh, which starts the server.
//   quellin_screenshots <server port> <output folder>

#include "CGameView.h"
#include "CLobbyView.h"
#include "CMainFrame.h"
#include "ClientTestSupport.h"
#include "GameTestSupport.h"
#include "GmrLstCtrl.h"
#include "MessageBox.h"
#include "OfrLstCtrl.h"
#include "engine/Clock.h"
#include "render/StaticTable.h"
#include "shell/ColourEdit.h"
#include "shell/QuellinApp.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <cstdio>
#include <memory>

using namespace quellin;
using namespace quellin::test;

namespace {

// Joins the lobby at port with a fresh settings file for the name, at the screen corner and made
// active. Returns null when the connection or the lobby does not come up.
std::unique_ptr<CMainFrame> Join(const QString& name, quint16 port) {
    auto frame = std::make_unique<CMainFrame>(nullptr, NewSettingsFile(name));
    frame->move(0, 0);
    MakeActive(frame.get());
    frame->Session().SetServerPort(port);
    if (!frame->ConnectSession(name, QStringLiteral("pw") + name, QStringLiteral("127.0.0.1"),
                               false) ||
        !WaitFor([&] { return frame->IsLobbyConnected(); })) {
        return nullptr;
    }
    return frame;
}

// Puts text in the chat input and calls the Enter handler directly.
void Say(CMainFrame& frame, const QString& text) {
    frame.LobbyForm()->ChatInput()->setText(text);
    frame.LobbyForm()->OnChatEnter();
}

void ClickRow(QTreeWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(row)).center());
}

// Raises the window, waits for drawing, then grabs it with its tables, and prints whether the file
// was written.
bool Save(QWidget& window, const QString& path) {
    window.raise();
    Settle(1500); // let the noticeboard page and the table finish drawing
    const bool saved = CStaticTable::GrabWithTables(&window).save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    // Exactly two arguments are needed; otherwise it exits with status 2.
    if (argc != 3) {
        std::fprintf(stderr, "usage: quellin_screenshots <server port> <output folder>\n");
        return 2;
    }
    // Both preparations run before the QApplication exists.
    PrepareTestEnvironment();
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    // toUInt gives 0 for a non-number, and the cast keeps only the low 16 bits of a larger value.
    const quint16 port = static_cast<quint16>(QString(argv[1]).toUInt());
    const QDir out(QString::fromLocal8Bit(argv[2]));
    // Every message box is answered Yes and every other modal dialog is accepted, so the run needs
    // no input.
    MessageRecorder recorder(QMessageBox::Yes);
    ModalWatcher watcher([](QDialog* dialog) { dialog->accept(); });

    // Quincy joins and chats but never takes part in the game.
    auto guest = Join(QStringLiteral("Tess"), port);
    auto other = Join(QStringLiteral("Quincy"), port);
    auto host = Join(QStringLiteral("Marlowe"), port);
    if (!guest || !other || !host) {
        std::fprintf(stderr, "could not join the lobby on port %u\n", port);
        return 1;
    }
    Say(*guest, QStringLiteral("Evening all. Anyone for a frame?"));
    Settle(1000);
    Say(*other, QStringLiteral("Not me, I'm watching the noticeboard."));
    Settle(1000);
    // Tess offers Marlowe a game.
    CGmrLstCtrl* players = guest->LobbyForm()->Players();
    // If no row is Marlowe, nothing is selected and OnOffer still runs.
    for (int row = 0; row < players->topLevelItemCount(); ++row) {
        if (QString::fromLatin1(players->RecordAt(row)->m_UserName) == "Marlowe") {
            ClickRow(players, row);
        }
    }
    guest->LobbyForm()->OnOffer();
    // These lobby waits are not checked; the lobby picture is saved whatever they returned.
    WaitFor([&] { return host->LobbyForm()->RcvdOffers()->topLevelItemCount() == 1; });
    Say(*host, QStringLiteral("Go on then, Tess."));
    WaitFor([&] { return guest->LobbyForm()->ChatDisplay()->toPlainText().endsWith("Tess."); });
    bool ok = Save(*host, out.filePath(QStringLiteral("screenshot-lobby.png")));

    // Marlowe accepts and breaks.
    ClickRow(host->LobbyForm()->RcvdOffers(), 0);
    host->LobbyForm()->OnAccept();
    if (!WaitFor([&] {
            return host->GameForm() && guest->GameForm() && host->GameForm()->HasOpponentJoined() &&
                   guest->GameForm()->HasOpponentJoined();
        })) {
        std::fprintf(stderr, "the game did not start\n");
        return 1;
    }
    // The test clock is set up only after both game forms exist.
    TestClock clock;
    clock.milliseconds = 5000;
    clock.stepPerRead = 40;
    ScopedClock scopedClock(clock);
    CGameView& game = *host->GameForm();
    // If the cue ball cannot be placed, no shot is played, but the game picture is still saved.
    if (PlaceCueBallWithMouse(game)) {
        PlayVisitWithMouse(game, ChooseAim(game.Engine(), game.Referee().MyGroup()));
        WaitFor([&] { return !game.IsShotRunning() && !guest->GameForm()->IsShotRunning(); });
    }
    // Save is called before && is evaluated, so the second picture is written even when the first
    // failed.
    ok = Save(*host, out.filePath(QStringLiteral("screenshot-game.png"))) && ok;
    return ok ? 0 : 1;
}
