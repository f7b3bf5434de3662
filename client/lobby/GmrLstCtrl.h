#pragma once
// The players-online list: one row per player record of the session (not owned), with a
// tick for a player in the lobby and a cross for one in a game. Clicking a column header
// sorts by that column, alternating descending and ascending.

#include <QTreeWidget>
#include <array>

namespace quellin {

struct GamerNode;

class CGmrLstCtrl : public QTreeWidget {
    Q_OBJECT
public:
    enum Image { IMAGE_IN_GAME = 0, IMAGE_IN_LOBBY = 1 };
    enum Column { COL_LBY = 0, COL_NAME = 1, COL_RATING = 2 };
    static constexpr int COLUMN_COUNT = 3;

    // Sets every column's ascending flag true (the flags are shared by all instances).
    explicit CGmrLstCtrl(QWidget* parent = nullptr);
    ~CGmrLstCtrl() override;

    // Image list, styles and the columns "Lby", "User Name" and "Rating".
    void Init();

    void AddPlayer(GamerNode* node);
    void UpdatePlayer(GamerNode* node); // nothing when the record has no row
    void RemovePlayer(GamerNode* node); // nothing when the record has no row
    void ClearSelection();              // unselects every row
    GamerNode* SelectedPlayer() const { return m_pSelectedPlayer; }

    // What a header click does: invert the column's flag, then sort by it.
    void OnColumnClick(int column);

    // The record shown in a row, and the row showing a record (-1 when none).
    GamerNode* RecordAt(int row) const;
    int FindRow(const GamerNode* node) const;
    int ImageOf(int row) const;
    const QIcon& ImageIcon(int image) const { return m_Images[image]; }

    // The comparison of the sort (A and B already swapped when the flag is false).
    static int Compare(const GamerNode* a, const GamerNode* b, int column);
    static std::array<bool, COLUMN_COUNT> s_Ascending;

signals:
    // A row became selected and focused.
    void PlayerSelected(GamerNode* node);

private:
    void OnCurrentOrSelectionChanged();
    void SetRowImage(QTreeWidgetItem* item, const GamerNode* node);
    void FitLastColumn();

    std::array<QIcon, 2> m_Images;
    GamerNode* m_pSelectedPlayer = nullptr;
    bool m_Rearranging = false;
};

} // namespace quellin
