/*
 * Builds the shared read-only table view on a given form. Each control sits at its game-form
 * position, the power bar and spin picker are disabled, and the status label takes the rect the
 * caller passes. The renderer draws m_Engine, which the owner overwrites with a copy of its own
 * table before each frame.
 */
#include "ViewerTable.h"

#include "CStaticCueSpin.h"
#include "CStaticPwrBar.h"
#include "render/StaticTable.h"
#include "render/TableRenderer.h"

#include <QGroupBox>
#include <QLabel>

namespace quellin {

using namespace gameform;

CViewerTable::CViewerTable(QWidget* form, const CCmtrySource* source, DialogRect statusRect) {
    auto* cueGroup = new QGroupBox("Cue Ball Control", form);
    cueGroup->setGeometry(ToPixels(kCueGroup));
    m_Table = PlaceControl(new CStaticTable(form), kTable, kIdTable);
    m_PwrBar = PlaceControl(new CStaticPwrBar(form), kPower, kIdPower);
    m_CueSpin = PlaceControl(new CStaticCueSpin(form), kSpin, kIdSpin);
    // They show each shot's values and take no input.
    m_PwrBar->setEnabled(false);
    m_CueSpin->setEnabled(false);
    m_Cmtry = PlaceControl(new CStaticCmtry(form), kCommentary, kIdCommentary);
    m_Cmtry->SetSource(source);
    m_Status = PlaceControl(new QLabel(form), statusRect, kIdChatLog);
    m_Status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_Status->setWordWrap(true);
    // The renderer keeps m_Engine, which is declared before it, and is initialised only after the
    // engine has its table size.
    m_Renderer = std::make_unique<CTableRenderer>(m_Engine);
    m_Engine.Setup(CStaticTable::kWidth, CStaticTable::kHeight);
    // The renderer gives the balls their starting orientations.
    m_Renderer->Init(m_Table);
}

CViewerTable::~CViewerTable() {
    m_Renderer->Teardown();
}

void CViewerTable::ShowCue(int power, int side, int top) {
    // The power is written straight into the bar, so update() is needed to repaint it.
    m_PwrBar->m_Power = power;
    m_PwrBar->update();
    m_CueSpin->ShowSpin(side, top);
}

void CViewerTable::SetCommentary(const QString& text) {
    m_Cmtry->m_Commentary = text;
    m_Cmtry->update();
}

} // namespace quellin
