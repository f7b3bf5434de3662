#pragma once
// A single-line edit drawn in its own text and background colours (the chat inputs: white
// on black).

#include <QBrush>
#include <QColor>
#include <QLineEdit>

namespace quellin {

class CColourEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CColourEdit(QWidget* parent = nullptr);

    void SetTextColour(const QColor& colour);
    void SetBkColour(const QColor& colour); // also makes the background brush

    QColor TextColour() const { return m_TextColour; }
    QColor BkColour() const { return m_BkColour; }

private:
    void ApplyColours();

    QColor m_TextColour = Qt::black;
    QColor m_BkColour = Qt::white;
    QBrush m_BkBrush;
};

} // namespace quellin
