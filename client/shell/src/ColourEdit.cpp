/*
 * A line edit whose text and background colours are set through its palette. Each setter stores
 * the colour and reapplies both colours at once.
 */
#include "shell/ColourEdit.h"

#include <QPalette>

namespace quellin {

// The brush starts from the stored background colour, so ApplyColours has a brush before any
// SetBkColour call.
CColourEdit::CColourEdit(QWidget* parent) : QLineEdit(parent), m_BkBrush(m_BkColour) {}

void CColourEdit::SetTextColour(const QColor& colour) {
    m_TextColour = colour;
    ApplyColours();
}

void CColourEdit::SetBkColour(const QColor& colour) {
    m_BkColour = colour;
    m_BkBrush = QBrush(colour, Qt::SolidPattern);
    ApplyColours();
}

void CColourEdit::ApplyColours() {
    QPalette palette = this->palette();
    // All three groups get the same colours, so the edit looks alike when focused, unfocused or
    // disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Text, m_TextColour);
        palette.setBrush(group, QPalette::Base, m_BkBrush);
        palette.setBrush(group, QPalette::Window, m_BkBrush);
    }
    setPalette(palette);
    // Without auto fill, the Window brush set above would not be painted behind the widget.
    setAutoFillBackground(true);
}

} // namespace quellin
