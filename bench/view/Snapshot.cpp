// Plays a CPU game's opening with the mouse and saves the form, mid-game, to a PNG file:
// the table with the balls spread after the break, the aim arrow and line, the power bar,
// the spin picker, the commentary panel and the chat.

#include "CStaticCueSpin.h"
#include "CStaticPwrBar.h"
#include "GameTestSupport.h"
#include "render/StaticTable.h"
#include "shell/ColourEdit.h"

#include <QApplication>
#include <QTest>
#include <cstdio>

using namespace quellin;
using namespace quellin::test;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gameview_snapshot <file.png>\n");
        return 2;
    }
    TestGameHost host;
    host.userName = "Quellin Player";
    host.skill = 2;
    CGameView view(host);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    view.OnInitialUpdate();
    PlaceCueBallWithMouse(view);
    PlayVisitWithMouse(view, AimChoice{QPoint(366, 301), 100});
    // Wait for the person's turn to come back, then show an aim in progress.
    ProcessUntil([&] { return view.IsMyTurn() || view.Referee().GameOver(); }, 200000);
    if (view.Referee().BallInHand())
        PlaceCueBallWithMouse(view);
    const AimChoice aim = ChooseAim(view.Engine(), view.MyGroup());
    const QPoint cue(static_cast<int>(view.Engine().balls[0].x / 100000),
                     static_cast<int>(view.Engine().balls[0].y / 100000));
    LeftDownOnTable(view, cue);
    MoveOnTable(view, aim.aim, Qt::LeftButton);
    LeftUpOnTable(view, aim.aim);
    view.PowerBar()->m_Power = 72;
    view.SpinPicker()->ShowSpin(30, 40);
    view.ChatEdit()->setText("nice break");
    QTest::keyClick(view.ChatEdit(), Qt::Key_Return);
    QTest::qWait(300);
    const bool saved = CStaticTable::GrabWithTables(&view).save(QString::fromLocal8Bit(argv[1]));
    view.DestroyWindow();
    return saved ? 0 : 1;
}
