// The table: setting up the engine and the renderer on the table control, the frame
// sequences, and tearing them down.

#include "CGameView.h"

#include "render/StaticTable.h"
#include "render/TableRenderer.h"

namespace quellin {

void CGameView::SetUpTable() {
    m_Renderer = std::make_unique<CTableRenderer>(m_Core.MutableEngine());
    m_Table->SetRenderer(m_Renderer.get());
    const QSize size = m_Table->size();
    if (size.height() != CStaticTable::kHeight || size.width() != CStaticTable::kWidth) {
        ShowError("Pool table size error (H %d, W %d)", size.height(), size.width());
        return;
    }
    m_Core.SetUpTable(size.width(), size.height());
    m_EngineReady = true;
    if (!m_Renderer->Init(m_Table))
        ShowError("Pool game graphics initialization error: %d", m_Renderer->ErrorNumber());
}

void CGameView::TearDownTable() {
    if (!m_Renderer)
        return;
    m_Renderer->Teardown();
    if (m_Table)
        m_Table->SetRenderer(nullptr);
}

// Engine errors outside the shot loop (an automatic re-spot that found no room); the core
// has already cleared them.
void CGameView::ReportEngineError(int32_t code) {
    if (code != 0)
        ShowError("Pool game engine error: %d", code);
}

void CGameView::DrawPlainFrame() {
    if (m_Renderer)
        m_Renderer->PlainFrame();
}

void CGameView::DrawAimFrame(QPoint tablePoint, bool withLine) {
    if (m_Renderer)
        m_Renderer->AimFrame(tablePoint.x(), tablePoint.y(), withLine);
}

void CGameView::DrawShotFrame() {
    if (m_Renderer)
        m_Renderer->ShotFrame();
}

} // namespace quellin
