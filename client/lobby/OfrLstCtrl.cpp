/*
 * Keeps a list of game offers whose rows each own a heap OfferRecord, stored as an integer on the
 * row's first column. DeleteRow frees the record and its item together, and the destructor removes
 * every row. m_SelectedRow holds the row index the user last picked: RemoveOffer and OnColumnClick
 * move it as rows shift, and RemoveSelected deletes the row it names. Every selection emits
 * OfferSelected with the list kind given to Init, so the lobby form can tell the sent list from
 * the received one. The sort flags are shared by both lists and are reset only by ResetSortFlags.
 */
#include "OfrLstCtrl.h"

#include "ListRows.h"

#include "MessageBox.h"

#include <QHeaderView>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace quellin {

// Shared by both lists, so a header click in one list flips the flag that the other list uses
// next.
std::array<bool, COfrLstCtrl::COLUMN_COUNT> COfrLstCtrl::s_Ascending = {true, true};

namespace {

constexpr int RECORD_ROLE = Qt::UserRole;
constexpr int FIXED_COLUMN_WIDTH = 115;

OfferRecord* RecordOf(const QTreeWidgetItem* item) {
    return item != nullptr
               ? reinterpret_cast<OfferRecord*>(item->data(0, RECORD_ROLE).value<quintptr>())
               : nullptr;
}

void ShowListError(QWidget* parent, const QString& text) {
    ShowMessageBox(parent, text, QStringLiteral("Quellin"), QMessageBox::NoIcon);
}

} // namespace

COfrLstCtrl::COfrLstCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(false);
    setUniformRowHeights(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionClicked, this, &COfrLstCtrl::OnColumnClick);
    connect(this, &QTreeWidget::currentItemChanged, this,
            &COfrLstCtrl::OnCurrentOrSelectionChanged);
    connect(this, &QTreeWidget::itemSelectionChanged, this,
            &COfrLstCtrl::OnCurrentOrSelectionChanged);
}

COfrLstCtrl::~COfrLstCtrl() {
    RemoveAll();
}

void COfrLstCtrl::ResetSortFlags() {
    s_Ascending.fill(true);
}

void COfrLstCtrl::Init(int32_t listKind) {
    m_ListKind = listKind;
    setStyleSheet(kListRowStyle);
    setHeaderLabels({QStringLiteral("User Name"), QStringLiteral("Rating")});
    setColumnWidth(COL_NAME, FIXED_COLUMN_WIDTH);
    FitLastColumn();
}

void COfrLstCtrl::FitLastColumn() {
    setColumnWidth(COL_RATING, viewport()->width() - FIXED_COLUMN_WIDTH);
}

void COfrLstCtrl::AddOffer(const char* name, uint16_t index, int32_t rating) {
    // If allocation fails, a message box is shown and no row is added.
    auto* record = new (std::nothrow) OfferRecord;
    if (record == nullptr) {
        ShowListError(this, QStringLiteral("COfrLstCtrl Allocation Error"));
        return;
    }
    if (name != nullptr) {
        // Copies at most 15 bytes into the zeroed array, so byte 15 stays the terminator. A null
        // name leaves the name empty, and a 20-character name keeps its first 15.
        std::strncpy(record->m_Name, name, sizeof(record->m_Name) - 1);
    }
    record->m_Index = index;
    record->m_Rating = rating;
    auto* item = new QTreeWidgetItem;
    item->setText(COL_NAME, QString::fromLatin1(record->m_Name));
    item->setText(COL_RATING, QString::number(rating));
    item->setData(0, RECORD_ROLE, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
    addTopLevelItem(item);
    FitLastColumn();
}

const OfferRecord* COfrLstCtrl::RecordAt(int row) const {
    return RecordOf(topLevelItem(row));
}

bool COfrLstCtrl::HasOffer(uint16_t index) const {
    for (int row = 0; row < topLevelItemCount(); ++row) {
        // Every row that AddOffer adds carries a record. The scan stops at the first row with that
        // lobby index.
        if (RecordAt(row)->m_Index == index) {
            return true;
        }
    }
    return false;
}

void COfrLstCtrl::DeleteRow(int row) {
    // Mutes the selection signals raised while Qt moves the current row.
    m_Rearranging = true;
    QTreeWidgetItem* item = topLevelItem(row);
    const bool picked = item == currentItem() || item->isSelected();
    // The record's address is read from the item before the item is deleted; reversing these two
    // deletes would read freed memory.
    takeTopLevelItem(row);
    delete RecordOf(item);
    delete item;
    if (picked) {
        LeaveNoRowPicked(*this);
    }
    m_Rearranging = false;
}

void COfrLstCtrl::RemoveOffer(uint16_t index) {
    for (int row = 0; row < topLevelItemCount(); ++row) {
        if (RecordAt(row)->m_Index == index) {
            DeleteRow(row);
            // The selected row index keeps naming the row the user picked: rows above it
            // going move it up; its own removal leaves nothing selected.
            if (row < m_SelectedRow) {
                --m_SelectedRow;
            } else if (row == m_SelectedRow) {
                m_SelectedRow = -1;
            }
            // Only the first row with that index is removed.
            return;
        }
    }
}

void COfrLstCtrl::RemoveSelected() {
    // After its own row is removed the index is -1, so this check shows the error instead of
    // deleting a row.
    if (m_SelectedRow < 0 || m_SelectedRow >= topLevelItemCount()) {
        ShowListError(this, QStringLiteral("COfrLstCtrl error 101"));
        return;
    }
    // Afterwards the index names the row that moved into that place, or lies past the end when the
    // last row went.
    DeleteRow(m_SelectedRow);
}

void COfrLstCtrl::RemoveAll() {
    while (topLevelItemCount() > 0) {
        // Removing from the last row down means no remaining row shifts during the loop.
        DeleteRow(topLevelItemCount() - 1);
    }
}

void COfrLstCtrl::OnCurrentOrSelectionChanged() {
    if (m_Rearranging) {
        return;
    }
    QTreeWidgetItem* item = currentItem();
    if (item == nullptr || !item->isSelected()) {
        return;
    }
    // Only the row index is kept; the form reads the record through RecordAt.
    m_SelectedRow = indexOfTopLevelItem(item);
    emit OfferSelected(m_ListKind);
}

int COfrLstCtrl::Compare(const OfferRecord* a, const OfferRecord* b, int column) {
    switch (column) {
    case COL_NAME:
        return CompareNamesNoCase(a->m_Name, b->m_Name);
    case COL_RATING:
        return a->m_Rating > b->m_Rating ? 1 : 0;
    default:
        return 0;
    }
}

void COfrLstCtrl::OnColumnClick(int column) {
    if (column < 0 || column >= COLUMN_COUNT) {
        return;
    }
    s_Ascending[column] = !s_Ascending[column];
    const bool ascending = s_Ascending[column];

    m_Rearranging = true;
    // The selected row index follows its row, so a later removal takes the offer the user
    // picked rather than whichever one the sort moved into that place.
    QTreeWidgetItem* selectedRow = topLevelItem(m_SelectedRow);
    SortTopLevelRows(*this, [&](QTreeWidgetItem* x, QTreeWidgetItem* y) {
        const OfferRecord* a = RecordOf(x);
        const OfferRecord* b = RecordOf(y);
        return (ascending ? Compare(a, b, column) : Compare(b, a, column)) > 0;
    });
    // topLevelItem returns null for -1 or an index out of range, so with nothing picked
    // m_SelectedRow stays as it was.
    if (selectedRow != nullptr) {
        m_SelectedRow = indexOfTopLevelItem(selectedRow);
    }
    m_Rearranging = false;
}

} // namespace quellin
