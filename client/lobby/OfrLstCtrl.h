#pragma once
// A game-offers list (sent or received). Each row owns its offer record.

#include <QTreeWidget>
#include <array>
#include <cstdint>

namespace quellin {

struct OfferRecord {
    char m_Name[16] = {}; // the other player's user name, at most 15 significant characters
    int32_t m_Rating = 0;
    uint16_t m_Index = 0; // the other player's lobby index: the key of an offer
};

class COfrLstCtrl : public QTreeWidget {
    Q_OBJECT
public:
    enum Column { COL_NAME = 0, COL_RATING = 1 };
    static constexpr int COLUMN_COUNT = 2;

    explicit COfrLstCtrl(QWidget* parent = nullptr);
    ~COfrLstCtrl() override;

    // The lobby form calls this when it is constructed: both lists' flags become true.
    static void ResetSortFlags();
    static std::array<bool, COLUMN_COUNT> s_Ascending;

    // Styles and the columns "User Name" and "Rating"; listKind comes back with every
    // selection change.
    void Init(int32_t listKind);

    void AddOffer(const char* name, uint16_t index, int32_t rating);
    bool HasOffer(uint16_t index) const;
    // Removes the offer of that player; the selected row index follows the rows that move.
    void RemoveOffer(uint16_t index);
    // Removes the row at the selected row index (which the removal leaves unchanged), or
    // shows "COfrLstCtrl error 101" when there is no such row.
    void RemoveSelected();
    void RemoveAll();

    int32_t SelectedRow() const { return m_SelectedRow; }
    int32_t ListKind() const { return m_ListKind; }
    const OfferRecord* RecordAt(int row) const;

    void OnColumnClick(int column);
    static int Compare(const OfferRecord* a, const OfferRecord* b, int column);

signals:
    // A row became selected and focused.
    void OfferSelected(int32_t listKind);

private:
    void OnCurrentOrSelectionChanged();
    void DeleteRow(int row);
    void FitLastColumn();

    int32_t m_SelectedRow = -1;
    int32_t m_ListKind = 0;
    bool m_Rearranging = false;
};

} // namespace quellin
