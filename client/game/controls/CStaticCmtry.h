#pragma once
// The commentary panel below the table: the two players' rows with turn and group markers,
// the commentary line and the shot clock. It owns no game state; it reads a snapshot from
// the game form at every paint.

#include <QString>
#include <QWidget>
#include <cstdint>

class QPainter;

namespace quellin {

// Group codes as the panel shows them.
constexpr int32_t CMTRY_GROUP_OPEN = -1;    // table still open: red-over-yellow square
constexpr int32_t CMTRY_GROUP_REDS = 10;    // red ball
constexpr int32_t CMTRY_GROUP_YELLOWS = 20; // yellow ball
                                            // anything else (40, on the black): black ball

// What the panel shows, as the game form sees it at the moment of painting.
struct CmtryState {
    bool practice = false;       // practice game: only the heading "Practice Game"
    bool online = false;         // online game
    bool gameRunning = true;     // the game has not been abandoned or ended
    bool opponentJoined = false; // the online partner has started the game
    bool localTurn = true;       // the first row's player (the local one) is to play
    QString player1Name;         // the local player
    QString player2Name;         // the opponent, or the CPU label
    int32_t player1Group = CMTRY_GROUP_OPEN;
    int32_t player2Group = CMTRY_GROUP_OPEN;
    int32_t secondsLeft = 60; // shot clock, 0..60
};

// Implemented by the game form; the panel keeps a non-owning pointer to it.
class CCmtrySource {
public:
    virtual ~CCmtrySource() = default;
    virtual CmtryState CommentaryState() const = 0;
};

class CStaticCmtry : public QWidget {
    Q_OBJECT
public:
    explicit CStaticCmtry(QWidget* parent = nullptr);

    // The game form attaches itself before the panel is first shown. Without a source the
    // panel paints only its face and edge.
    void SetSource(const CCmtrySource* source) { m_Source = source; }

    // Repaints the shot clock alone (the one-second timer calls this after updating the
    // seconds left).
    void UpdateClock();
    // Draws the shot clock with an open painter on this panel.
    void UpdateClock(QPainter& painter, int32_t secondsLeft);

    // The commentary line. Assign it, then call update().
    QString m_Commentary;

    bool IsInitialised() const { return m_Initialised; }
    // The clock's square, in client pixels.
    static QRect ClockRect() { return QRect(8, 9, 42, 42); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawPanel(QPainter& painter, const CmtryState& state);
    void DrawHeading(QPainter& painter, const QString& text);
    void DrawPlayerRow(QPainter& painter, int32_t y0, const QString& name, const QString& other,
                       int32_t group, bool toPlay);
    void DrawGroupMarker(QPainter& painter, int32_t y0, int32_t group);

    const CCmtrySource* m_Source = nullptr;
    bool m_Initialised = false;
    int32_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
};

} // namespace quellin
