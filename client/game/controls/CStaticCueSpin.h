#pragma once
// The cue-spin picker: a grey ball with cross-hairs and a blue marker showing where the cue
// strikes the cue ball. Dragging the marker inside the inner 90% of the ball sets the spin.

#include <QWidget>
#include <cstdint>

namespace quellin {

class CStaticCueSpin : public QWidget {
    Q_OBJECT
public:
    explicit CStaticCueSpin(QWidget* parent = nullptr);

    // Marker back to the centre, both spins 0, repaint. Used after a practice shot and at the
    // start of each local turn.
    void ResetSpin();
    // Shows the spin of a shot played by the other side: moves the marker only; m_SpinSide and
    // m_SpinTop keep their values.
    void ShowSpin(int32_t side, int32_t top);

    // Side spin, -100..100, positive when the marker is right of the centre.
    int32_t m_SpinSide = 0;
    // Top spin, -100..100, positive above the centre (top spin), negative below (back spin).
    int32_t m_SpinTop = 0;

    // Geometry, fixed on the first paint. Before that every value is 0.
    QPoint MarkerPos() const { return QPoint(m_MarkerX, m_MarkerY); }
    QPoint Centre() const { return QPoint(m_CentreX, m_CentreY); }
    int32_t BallRadius() const { return m_BallRadius; }
    int32_t ActiveRadius() const { return m_ActiveRadius; }
    bool IsDragging() const { return m_Dragging; }
    bool IsInitialised() const { return m_Initialised; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Measure();
    // True when the pointer lies within the active disc; sets the spins from it then.
    bool SpinFromPointer(uint16_t x, uint16_t y);
    void MoveMarker(uint16_t x, uint16_t y);

    int32_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
    int32_t m_MarkerX = 0, m_MarkerY = 0;
    bool m_Dragging = false;
    bool m_Initialised = false;
    int32_t m_Width = 0, m_Height = 0;
    int32_t m_CentreX = 0, m_CentreY = 0;
    int32_t m_ActiveRadius = 0;
    int32_t m_BallRadius = 0;
};

} // namespace quellin
