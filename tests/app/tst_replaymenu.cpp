// The frame's replay commands: Undo Shot only while a practice shot can be taken back,
// Record Replays deciding whether a left game is saved (and remembered in the settings), and
// Watch Replay only from the lobby.

#include "CGameView.h"
#include "CMainFrame.h"
#include "ClientTestSupport.h"
#include "GameTestSupport.h"
#include "MessageBox.h"
#include "ReplayLauncher.h"
#include "replay/ReplayStore.h"
#include "shell/QuellinApp.h"
#include "shell/QuellinSettings.h"

#include <QAction>
#include <QApplication>
#include <QTest>

using namespace quellin;
using namespace quellin::test;

class ReplayMenuTest : public QObject {
    Q_OBJECT

private slots:
    void practiceUndoAndRecording();
};

namespace {

size_t SavedReplays() {
    return ListReplays(CReplayLauncher::ReplaysFolder().toStdString()).size();
}

// Practice from the lobby, one shot, then back to the lobby.
void PlayOnePracticeShot(CMainFrame& frame) {
    frame.OnPractice();
    QVERIFY(frame.GameForm() != nullptr);
    CGameView& game = *frame.GameForm();
    QVERIFY(QTest::qWaitForWindowExposed(&game));
    frame.UpdateCommandStates();
    QVERIFY(!frame.CommandAction(CMainFrame::ID_UNDO_SHOT)->isEnabled());
    QVERIFY(!frame.CommandAction(CMainFrame::ID_WATCH_REPLAY)->isEnabled());
    QVERIFY(PlaceCueBallWithMouse(game));
    const TableEngine before = game.Engine();
    PlayVisitWithMouse(game, ChooseAim(game.Engine(), 0));
    QVERIFY(!SameBallStates(game.Engine(), before, nullptr));
    frame.UpdateCommandStates();
    QAction* undo = frame.CommandAction(CMainFrame::ID_UNDO_SHOT);
    QVERIFY(undo->isEnabled());
    QCOMPARE(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    undo->trigger();
    QVERIFY(SameBallStates(game.Engine(), before, nullptr));
    frame.UpdateCommandStates();
    QVERIFY(!undo->isEnabled());
    PlayVisitWithMouse(game, ChooseAim(game.Engine(), 0));
    frame.OnLobby();
    QVERIFY(WaitFor([&] { return frame.LobbyForm() != nullptr; }));
}

} // namespace

void ReplayMenuTest::practiceUndoAndRecording() {
    TestClock clock;
    clock.milliseconds = 5000;
    clock.stepPerRead = 250;
    ScopedClock pinned(clock);
    MessageRecorder boxes;
    const QString settingsFile = NewSettingsFile(QStringLiteral("replays"));
    auto frame = std::make_unique<CMainFrame>(nullptr, settingsFile);
    MakeActive(frame.get());
    QVERIFY(frame->IsRecordingReplays()); // on by default
    QVERIFY(frame->CommandAction(CMainFrame::ID_WATCH_REPLAY)->isEnabled());
    const size_t before = SavedReplays();

    PlayOnePracticeShot(*frame);
    QCOMPARE(SavedReplays(), before + 1);

    // Off: the next game is not saved, and the choice is remembered.
    frame->CommandAction(CMainFrame::ID_RECORD_REPLAYS)->trigger();
    QVERIFY(!frame->IsRecordingReplays());
    PlayOnePracticeShot(*frame);
    QCOMPARE(SavedReplays(), before + 1);
    frame.reset();
    {
        CQuellinSettings settings(settingsFile, CPasswordProtector());
        QCOMPARE(settings.ReadInt(QStringLiteral("Prefs"), QStringLiteral("Replays"), 1), 0);
    }
    auto again = std::make_unique<CMainFrame>(nullptr, settingsFile);
    QVERIFY(!again->IsRecordingReplays());
    QVERIFY(!again->CommandAction(CMainFrame::ID_RECORD_REPLAYS)->isChecked());
    QVERIFY(boxes.messages().isEmpty());
}

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    ReplayMenuTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replaymenu.moc"
