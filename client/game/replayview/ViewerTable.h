#pragma once
// What the replay viewer and the watch window share: the game form's table, cue ball group,
// power bar, spin and commentary, placed as on the form and taking no input; a status label;
// and the engine copy that the renderer draws.

#include "CStaticCmtry.h"
#include "GameFormLayout.h"
#include "engine/TableEngine.h"

#include <memory>

class QLabel;
class QWidget;

namespace quellin {

class CStaticCueSpin;
class CStaticPwrBar;
class CStaticTable;
class CTableRenderer;

class CViewerTable {
public:
    // Builds the controls on `form`, the status label over `statusRect`, and the renderer.
    CViewerTable(QWidget* form, const CCmtrySource* source, gameform::DialogRect statusRect);
    // The renderer lets go of its resources while the table control still exists.
    ~CViewerTable();
    CViewerTable(const CViewerTable&) = delete;
    CViewerTable& operator=(const CViewerTable&) = delete;

    TableEngine& Engine() { return m_Engine; }
    const TableEngine& Engine() const { return m_Engine; }
    CTableRenderer& Renderer() { return *m_Renderer; }
    CStaticTable* TableControl() const { return m_Table; }
    CStaticPwrBar* PowerBar() const { return m_PwrBar; }
    CStaticCueSpin* SpinPicker() const { return m_CueSpin; }
    CStaticCmtry* CommentaryPanel() const { return m_Cmtry; }
    QLabel* Status() const { return m_Status; }

    // A shot's power and spin on the (disabled) cue controls.
    void ShowCue(int power, int side, int top);
    void SetCommentary(const QString& text);

private:
    TableEngine m_Engine{};
    std::unique_ptr<CTableRenderer> m_Renderer;
    CStaticTable* m_Table = nullptr;
    CStaticPwrBar* m_PwrBar = nullptr;
    CStaticCueSpin* m_CueSpin = nullptr;
    CStaticCmtry* m_Cmtry = nullptr;
    QLabel* m_Status = nullptr;
};

} // namespace quellin
