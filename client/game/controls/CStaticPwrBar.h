#pragma once
// The cue-power bar: a rounded grey bar whose blue fill shows the shot power, with the
// embossed caption "Power N%" below the fill. Clicking or dragging sets the power.

#include <QWidget>
#include <cstdint>

namespace quellin {

class CStaticPwrBar : public QWidget {
    Q_OBJECT
public:
    explicit CStaticPwrBar(QWidget* parent = nullptr);

    // Power back to 50 and repaint (after a practice shot).
    void ResetPower();

    // Shot power in percent, 1..100. The game form reads it when the local player shoots and
    // writes it (then calls update()) to show another player's shot or start a new turn.
    int32_t m_Power = 50;

    bool IsDragging() const { return m_Dragging; }
    bool IsInitialised() const { return m_Initialised; }
    // The client width measured on the first paint; 1 before it.
    int32_t MeasuredWidth() const { return m_Width; }
    // The power a pointer x (client pixels, taken as unsigned 16-bit) selects.
    static int32_t PowerForPointer(uint16_t x, int32_t width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetPowerFromPointer(uint16_t x);

    int32_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
    int32_t m_LastX = 0, m_LastY = 0;
    bool m_Dragging = false;
    bool m_Initialised = false;
    int32_t m_Width = 1;
};

} // namespace quellin
