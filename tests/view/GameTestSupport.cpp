/*
 * Test doubles and drivers for game-view tests. TestGameHost stands in for the network and sound
 * host: it builds each outgoing packet with the wire builders and records it, together with the
 * volume in force at each PlaySound. Loopback joins two hosts so that a packet recorded by one is
 * queued and later delivered, from the event loop, to the other view through DeliverPacket, which
 * parses the payload and calls the matching view method. The mouse helpers, ChooseAim and
 * PlayVisitWithMouse play a visit as a user would, ServeUntil pumps events until a condition
 * holds, and SameBallStates compares two engines.
 */
#include "GameTestSupport.h"

#include "CStaticPwrBar.h"
#include "net/Packets.h"
#include "render/StaticTable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstring>

namespace quellin::test {

// --- Host ---------------------------------------------------------------------------------

int TestGameHost::Count(char type) const {
    int n = 0;
    // Counts every recorded packet of this type; the bool adds 0 or 1.
    for (const SentPacket& p : sent)
        n += p.type == type;
    return n;
}

bool TestGameHost::SetSoundVolume(int32_t id, int32_t volume) {
    (void)id;
    m_PendingVolume = volume;
    return true;
}

bool TestGameHost::PlaySound(int32_t id) {
    volumes.emplace_back(id, m_PendingVolume);
    return true;
}

void TestGameHost::Record(char type, std::string payload) {
    sent.push_back({type, std::move(payload)});
    // onSend gets the packet just appended; Loopback uses this hook to queue it for the other
    // view.
    if (onSend)
        onSend(sent.back());
}

bool TestGameHost::SendMoveData(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                                int32_t top) {
    char buf[MOVE_DATA_SZ];
    // The payload is the whole MOVE_DATA_SZ buffer exactly as BuildMoveData filled it, so
    // receivers parse the same bytes a real send would carry.
    BuildMoveData({aimX, aimY, power, side, top}, buf);
    Record(Pckt::MoveData, std::string(buf, sizeof buf));
    return true;
}

bool TestGameHost::SendCueBallPos(int32_t x, int32_t y) {
    char buf[PIXEL_POINT_SZ];
    BuildPixelPoint({x, y}, buf);
    Record(Pckt::CueBallPos, std::string(buf, sizeof buf));
    return true;
}

bool TestGameHost::SendArrowPosition(int32_t x, int32_t y) {
    char buf[PIXEL_POINT_SZ];
    BuildPixelPoint({x, y}, buf);
    Record(Pckt::ArrowPosition, std::string(buf, sizeof buf));
    return true;
}

bool TestGameHost::SendPlyrTimeOut() {
    // DeliverPacket ignores the payload for this type and applies the foul alone.
    Record(Pckt::PlyrTimeOut, "A");
    return true;
}

bool TestGameHost::SendChatTextP2P(const std::string& line) {
    // The terminating NUL is part of the payload, so the receiver can read the text as a C string.
    Record(Pckt::ChatTextP2P, line + '\0');
    return true;
}

bool TestGameHost::SendEndGame(char code) {
    Record(Pckt::EndGame, std::string(1, code));
    return true;
}

bool TestGameHost::SendInGame(int32_t value) {
    // Kept apart from sent, so it never reaches onSend or a Loopback.
    inGameSent.push_back(value);
    return true;
}

void TestGameHost::LeaveGame() {
    ++leaveCalls;
    if (onLeave)
        onLeave();
}

// --- Loopback -----------------------------------------------------------------------------

Loopback::Loopback(TestGameHost& hostA, TestGameHost& hostB) {
    // Host A's packets go to slot 1 (view B) and host B's to slot 0. The lambdas capture this, so
    // the Loopback must outlive any send through these hosts.
    hostA.onSend = [this](const SentPacket& p) { Enqueue(1, p); };
    hostB.onSend = [this](const SentPacket& p) { Enqueue(0, p); };
}

void Loopback::Attach(CGameView* viewA, CGameView* viewB) {
    m_Views[0] = viewA;
    m_Views[1] = viewB;
}

int Loopback::Delivered(char type) const {
    int n = 0;
    for (char t : m_Delivered)
        n += t == type;
    return n;
}

void Loopback::Enqueue(int toB, const SentPacket& packet) {
    // Each Enqueue schedules exactly one DeliverNext and each DeliverNext pops one item, so
    // packets arrive one per event-loop pass in the order sent. Calls still pending when m_Context
    // is destroyed are dropped.
    m_Queue.push_back({toB, packet});
    // Like a socket notification: handled from the event loop, never inside the send.
    QTimer::singleShot(0, &m_Context, [this] { DeliverNext(); });
}

void Loopback::DeliverNext() {
    if (m_Queue.empty())
        return;
    const Item item = m_Queue.front();
    m_Queue.pop_front();
    // A packet the receiving view sends while handling this one is only queued, not delivered
    // inside this call.
    m_Delivering = true;
    Deliver(m_Views[item.toB], item.packet);
    m_Delivering = false;
}

void Loopback::Deliver(CGameView* to, const SentPacket& packet) {
    // Before Attach, or for a null view, the packet is dropped and not counted in m_Delivered.
    if (!to)
        return;
    m_Delivered.push_back(packet.type);
    DeliverPacket(*to, packet);
}

void DeliverPacket(CGameView& view, const SentPacket& packet) {
    CGameView* to = &view;
    const char* p = packet.payload.data();
    const int len = static_cast<int>(packet.payload.size());
    // A payload that fails to parse or validate is silently dropped, unknown types are ignored,
    // and the EndGame code byte is not read.
    switch (packet.type) {
    case Pckt::MoveData: {
        MoveDataMsg m{};
        if (ParseMoveData(p, len, &m))
            to->PlayOpponentShot(m.AimX, m.AimY, m.Power, m.SideSpin, m.TopSpin);
        break;
    }
    case Pckt::CueBallPos: {
        PixelPoint pt{};
        if (ParsePixelPoint(p, len, &pt))
            to->PlaceOpponentCueBall(pt.X, pt.Y);
        break;
    }
    case Pckt::ArrowPosition: {
        PixelPoint pt{};
        if (ParsePixelPoint(p, len, &pt))
            to->ShowOpponentAim(pt.X, pt.Y);
        break;
    }
    case Pckt::PlyrTimeOut:
        to->ApplyTimeOutFoul();
        break;
    case Pckt::ChatTextP2P:
        if (IsValidChatTextP2P(p, len))
            to->AppendOpponentChat(QString::fromLatin1(p)); // as the session reads it
        break;
    case Pckt::EndGame:
        to->OnOpponentGone();
        break;
    default:
        break;
    }
}

// --- Forms and the event loop -------------------------------------------------------------

CGameView* MakeShownView(TestGameHost& host) {
    // The view has no parent, so the caller deletes it. If the window is not exposed in time, the
    // view is returned without OnInitialUpdate.
    auto* view = new CGameView(host);
    view->show();
    if (!QTest::qWaitForWindowExposed(view))
        return view;
    view->OnInitialUpdate();
    QCoreApplication::processEvents();
    return view;
}

bool ProcessUntil(const std::function<bool()>& pred, int attempts) {
    // Checks up to attempts times with up to 5 ms of event processing between checks, then checks
    // once more, so attempts of 0 still tests the condition once.
    for (int i = 0; i < attempts; ++i) {
        if (pred())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return pred();
}

// --- Mouse --------------------------------------------------------------------------------

// QTest moves the X pointer for a widget move and the motion event arrives whenever the
// server sends it, so the move is delivered here as the event the window system would send.
void MoveOnTable(CGameView& view, QPoint t, Qt::MouseButtons held) {
    QWidget* table = view.TableControl();
    // Held buttons go in the buttons state while the cause is NoButton, as a drag reports them.
    QMouseEvent move(QEvent::MouseMove, QPointF(t), QPointF(table->mapToGlobal(t)), Qt::NoButton,
                     held, Qt::NoModifier);
    QCoreApplication::sendEvent(table, &move);
}

void LeftDownOnTable(CGameView& view, QPoint t) {
    QTest::mousePress(view.TableControl(), Qt::LeftButton, {}, t);
}

void LeftUpOnTable(CGameView& view, QPoint t) {
    QTest::mouseRelease(view.TableControl(), Qt::LeftButton, {}, t);
}

void RightClickOnTable(CGameView& view, QPoint t) {
    QTest::mouseClick(view.TableControl(), Qt::RightButton, {}, t);
}

namespace {

// Engine coordinates are in hundred-thousandths of a pixel: an x of 12300000 is pixel 123.
constexpr double kUnits = 100000.0;

struct PointF {
    double x, y;
};

PointF BallPixels(const TableEngine& e, int i) {
    return {e.balls[i].x / kUnits, e.balls[i].y / kUnits};
}

bool BallAllowed(int slot, int32_t group) {
    const int32_t g = GroupOfSlot(slot);
    // Group 0 allows any slot; undecided allows reds or yellows; any other group allows only its
    // own slots.
    switch (group) {
    case 0:
        return true;
    case kGroupUndecided:
        return g == kGroupReds || g == kGroupYellows;
    default:
        return g == group;
    }
}

double DistanceToSegment(PointF p, PointF a, PointF b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // The projection parameter is clamped to [0, 1] so the nearest point lies on the segment. For
    // a=(0,0), b=(10,0), p=(15,3): t=1.5 becomes 1, giving sqrt(25+9)≈5.83. A zero-length segment
    // measures from a.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double cx = a.x + t * dx - p.x, cy = a.y + t * dy - p.y;
    return std::sqrt(cx * cx + cy * cy);
}

bool PathClear(const TableEngine& e, PointF a, PointF b, int skipA, int skipB, double width) {
    for (int i = 0; i < kBallCount; ++i) {
        if (i == skipA || i == skipB || e.balls[i].OffTable())
            continue;
        // A ball whose centre lies within one width of the line would be touched by a ball
        // travelling it, so the path counts as blocked.
        if (DistanceToSegment(BallPixels(e, i), a, b) < width)
            return false;
    }
    return true;
}

} // namespace

AimChoice ChooseAim(const TableEngine& e, int32_t group) {
    const double diameter = e.ballDiameter / kUnits;
    const PointF cue = BallPixels(e, 0);
    double bestScore = -2;
    AimChoice best;
    double nearest = 1e9;
    // Falls back to the centre of the nearest allowed ball at power 55. Each pocketable shot aims
    // at the ghost position one diameter behind the ball on the pocket line and needs a cut of at
    // least 0.35 and clear paths. If no allowed ball is on the table, the default AimChoice is
    // returned.
    for (int i = 1; i < kBallCount; ++i) {
        if (e.balls[i].OffTable() || !BallAllowed(i, group))
            continue;
        const PointF ball = BallPixels(e, i);
        const double toBall = std::hypot(ball.x - cue.x, ball.y - cue.y);
        if (toBall < nearest) {
            nearest = toBall;
            best.aim = QPoint(static_cast<int>(std::lround(ball.x)),
                              static_cast<int>(std::lround(ball.y)));
            best.power = 55;
        }
        for (const Pocket& pocket : e.pockets) {
            const PointF hole{pocket.x / kUnits, pocket.y / kUnits};
            const double d = std::hypot(hole.x - ball.x, hole.y - ball.y);
            if (d < 1)
                continue;
            const PointF u{(hole.x - ball.x) / d, (hole.y - ball.y) / d};
            const PointF ghost{ball.x - u.x * diameter, ball.y - u.y * diameter};
            const double g = std::hypot(ghost.x - cue.x, ghost.y - cue.y);
            if (g < 1)
                continue;
            // The cosine between the cue-to-ghost and ball-to-pocket directions: 1 for a straight
            // pot, lower as the cut grows.
            const double cut = ((ghost.x - cue.x) * u.x + (ghost.y - cue.y) * u.y) / g;
            if (cut < 0.35 || !PathClear(e, cue, ghost, 0, i, diameter) ||
                !PathClear(e, ball, hole, 0, i, diameter))
                continue;
            // Straightness dominates, and total travel breaks near ties. Power grows with
            // distance: g+d=600 gives 30+24=54, clamped to 35–80.
            const double score = cut - (g + d) / 4000.0;
            if (score > bestScore) {
                bestScore = score;
                best.aim = QPoint(static_cast<int>(std::lround(ghost.x)),
                                  static_cast<int>(std::lround(ghost.y)));
                best.power = std::clamp(static_cast<int32_t>(30 + (g + d) / 25), 35, 80);
            }
        }
    }
    return best;
}

bool PlaceCueBallWithMouse(CGameView& view) {
    const TableEngine& e = view.Engine();
    const int bx = static_cast<int>(e.baulkX / 100000);
    const int cy = static_cast<int>(e.dCentreY / 100000);
    const int r = static_cast<int>(e.dRadius / 100000);
    // Scans rows 7 pixels apart outward from the D's centre line, below and then above, and points
    // 11 pixels apart across the D. The pointer hovers over each point until the view accepts a
    // spot, then clicks there. Success means ball-in-hand has ended.
    for (int dy = 0; dy <= r; dy += 7) {
        for (int sign : {1, -1}) {
            for (int dx = 20; dx < r; dx += 11) {
                const QPoint t(bx + dx, cy + sign * dy);
                MoveOnTable(view, t);
                if (view.IsCueBallValid()) {
                    QTest::mouseClick(view.TableControl(), Qt::LeftButton, {}, t);
                    return !view.Referee().BallInHand();
                }
            }
        }
    }
    return false;
}

bool ServeUntil(const std::function<bool()>& pred, int timeoutMs) {
    // Blocks for events instead of sleeping between passes, so that a shot's frames (one per
    // pass) run at full rate; the wake-up timer bounds each wait.
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    // Without this timer, WaitForMoreEvents could block with nothing arriving and the deadline and
    // predicate would go unchecked; it wakes the loop at least every 20 ms.
    wake.start(20);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return pred();
}

bool WaitForTableAtRest(CGameView& view, int timeoutMs) {
    // The view may be deleted while waiting; a deleted view counts as at rest.
    QPointer<CGameView> alive(&view);
    return ServeUntil(
        [&] { return !alive || (!alive->IsShotRunning() && !alive->IsCpuVisitPending()); },
        timeoutMs);
}

void PlayVisitWithMouse(CGameView& view, const AimChoice& choice, bool waitForRest) {
    const TableEngine& e = view.Engine();
    const QPoint cue(static_cast<int>(e.balls[0].x / 100000),
                     static_cast<int>(e.balls[0].y / 100000));
    // Set the power with a click on the bar: power = (x + 1) * 100 / width.
    CStaticPwrBar* bar = view.PowerBar();
    const int width = bar->width();
    // Inverts the bar's formula. For power 54 and a width of 200, x=107, and (107+1)*100/200 gives
    // 54 back. x is never below 2.
    const int x = std::max(2, (choice.power * width) / 100 - 1);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
    // The drag starts on the cue ball and passes through the midpoint, so the table sees motion
    // with the button held before the release at the aim.
    LeftDownOnTable(view, cue);
    MoveOnTable(view, (cue + choice.aim) / 2, Qt::LeftButton);
    MoveOnTable(view, choice.aim, Qt::LeftButton);
    LeftUpOnTable(view, choice.aim);
    // The shot uses the aim fixed at the release, wherever the pointer goes after it.
    MoveOnTable(view, cue);
    RightClickOnTable(view, cue);
    if (waitForRest)
        WaitForTableAtRest(view);
}

int ObjectBallsOnTable(const TableEngine& e) {
    int n = 0;
    // Slot 0, the cue ball, is excluded.
    for (int i = 1; i < kBallCount; ++i)
        n += !e.balls[i].OffTable();
    return n;
}

bool SameBallStates(const TableEngine& a, const TableEngine& b, QString* firstDifference) {
    for (int i = 0; i < kObjectSlots; ++i) {
        const BallState& p = a.balls[i];
        const BallState& q = b.balls[i];
        // Fields are compared exactly and the first differing slot stops the loop. The message
        // reports only that slot's positions, even when another field differs.
        if (p.x != q.x || p.y != q.y || p.speed != q.speed || p.dir != q.dir || p.vx != q.vx ||
            p.vy != q.vy || p.dropScale != q.dropScale || p.falling != q.falling ||
            p.sideSpin != q.sideSpin || p.spinStore != q.spinStore) {
            if (firstDifference)
                *firstDifference = QString("slot %1: (%2, %3) vs (%4, %5)")
                                       .arg(i)
                                       .arg(p.x)
                                       .arg(p.y)
                                       .arg(q.x)
                                       .arg(q.y);
            return false;
        }
    }
    return a.errorCode == b.errorCode;
}

} // namespace quellin::test
