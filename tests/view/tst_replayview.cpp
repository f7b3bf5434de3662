// The replay window: a game recorded on a real engine and table is watched with key presses
// (play, pause, jump back and forth, speed); the table after the last shot must be
// pixel-identical to the table at the end of the original game. Files that do not verify get
// their box through the launcher, and a bad file opens nothing.

#include "CReplayView.h"
#include "CStaticPwrBar.h"
#include "MessageBox.h"
#include "RecordedGames.h"
#include "ReplayLauncher.h"
#include "render/StaticTable.h"
#include "render/TableRenderer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quellin;

namespace {

// The original game: an online game played on a real engine drawn by a real table, the
// balls starting with the orientations the renderer gives them.
struct OriginalGame {
    TableEngine shown{};
    CStaticTable table;
    CTableRenderer renderer{shown};
    testing::LiveGame game{GameMode::Online, true};
    int32_t lastPower = 0;

    OriginalGame() {
        shown.Setup(CStaticTable::kWidth, CStaticTable::kHeight);
        table.show();
        renderer.Init(&table);
        for (int k = 0; k < kBallCount; ++k) {
            for (int i = 0; i < 16; ++i)
                game.engine.balls[k].orientation[i] = shown.balls[k].orientation[i];
        }
        for (int visit = 0; visit < 4 && !game.referee.GameOver(); ++visit) {
            if (game.referee.BallInHand())
                game.PlaceWhereItLies();
            lastPower = 45 + visit * 10;
            game.ShootAtFirstLegalBall(lastPower, visit * 15 - 20, visit % 2 ? 40 : -30);
        }
        game.End(ReplayEnd::Concession);
    }

    QImage FinalTable() {
        shown = game.engine;
        renderer.PlainFrame();
        return table.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
};

QImage TablePixels(CReplayView& view) {
    return view.TableControl()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestReplayView : public QObject {
    Q_OBJECT

private slots:
    void watchedWithKeysEndsPixelIdentical();
    void filesThatDoNotVerifyGetTheirBox();
};

void TestReplayView::watchedWithKeysEndsPixelIdentical() {
    OriginalGame original;
    const int shots = static_cast<int>(original.game.Game().ShotCount());
    QCOMPARE(shots, 4);
    const QImage expected = original.FinalTable();

    CReplayView view;
    QString message;
    const std::string text = FormatReplay(original.game.Game());
    QVERIFY(view.Load(text, message));
    QVERIFY(message.isEmpty());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    view.setFocus();
    QCOMPARE(view.ShotCount(), shots);
    QCOMPARE(view.CurrentShot(), 0);

    QTest::keyClick(&view, Qt::Key_4); // four times the speed
    QCOMPARE(view.Speed(), 400);
    QTest::keyClick(&view, Qt::Key_Space); // play
    QVERIFY(view.IsPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(view.IsShotRunning(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(view.CurrentShot() == 1, 60000);
    QTest::keyClick(&view, Qt::Key_Space); // pause
    QVERIFY(!view.IsPlaying());
    const int paused = view.CurrentShot();
    QTest::qWait(300);
    QCOMPARE(view.CurrentShot(), paused);
    QVERIFY(!view.IsShotRunning());

    // Jump forward to the end, back two, forward one.
    for (int i = 0; i < shots + 2; ++i)
        QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.CurrentShot(), shots);
    QCOMPARE(TablePixels(view), expected);
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    QCOMPARE(view.CurrentShot(), shots - 2);
    QVERIFY(TablePixels(view) != expected);
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.CurrentShot(), shots - 1);

    // The last shot played out, frame by frame, ends on the original table.
    QTest::keyClick(&view, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(view.IsShotRunning(), 10000);
    QCOMPARE(view.PowerBar()->m_Power, original.lastPower);
    QTRY_VERIFY_WITH_TIMEOUT(view.CurrentShot() == shots && !view.IsPlaying(), 60000);
    QCOMPARE(TablePixels(view), expected);
    QVERIFY(!view.Commentary().isEmpty());
    QVERIFY(!view.PowerBar()->isEnabled());
}

void TestReplayView::filesThatDoNotVerifyGetTheirBox() {
    testing::LiveGame game(GameMode::Practice, true);
    game.Place(static_cast<int32_t>((game.engine.baulkX + game.engine.dRadius / 2) / 100000),
               static_cast<int32_t>(game.engine.dCentreY / 100000));
    for (int i = 0; i < 3; ++i) {
        if (game.referee.BallInHand())
            game.PlaceWhereItLies();
        game.ShootAtFirstLegalBall(60 + i * 10, 0, 0);
    }
    game.End(ReplayEnd::Left);
    Replay altered = game.Game();
    int seen = 0;
    for (ReplayEvent& e : altered.events) {
        if (e.kind == ReplayEventKind::Shot && ++seen == 3)
            e.shot.hash ^= 1;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto write = [&dir](const char* name, const std::string& text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text.data(), static_cast<qint64>(text.size()));
        return dir.filePath(name);
    };
    QWidget frame;
    CReplayLauncher launcher(&frame);
    MessageRecorder boxes;

    // A mismatch opens the shots before it and says which shot differs.
    QVERIFY(launcher.OpenFile(write("mismatch.replay", FormatReplay(altered))));
    QVERIFY(launcher.View() != nullptr);
    QCOMPARE(launcher.View()->ShotCount(), 2);
    QCOMPARE(boxes.messages().size(), 1);
    QCOMPARE(boxes.messages()[0].text,
             QString("This replay does not match this version's physics (shot 3)."));

    // A newer file opens nothing.
    boxes.clear();
    std::string newer = FormatReplay(game.Game());
    newer.replace(0, newer.find('\n'), "quellin-replay 3");
    QVERIFY(!launcher.OpenFile(write("newer.replay", newer)));
    QCOMPARE(boxes.messages().size(), 1);
    QCOMPARE(boxes.messages()[0].text,
             QString("Line 1: made by a newer version (format 3); this version reads format 1"));
    QVERIFY(launcher.View() == nullptr);
}

QTEST_MAIN(TestReplayView)
#include "tst_replayview.moc"
