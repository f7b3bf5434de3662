/*
 * Shows the session's player records in a three-column list without owning them: each row keeps
 * its record's address as an integer, plus the number of its image, in the first column's item
 * data. Rows map back to records through RecordAt, and records are found again by a linear scan in
 * FindRow. A selection reaches the lobby form through PlayerSelected only when a row is both
 * current and selected. While rows are removed, sorted or cleared, m_Rearranging silences those
 * notifications. A header click flips that column's flag, which all instances share, and re-sorts
 * the rows in place through SortTopLevelRows.
 */
#include "GmrLstCtrl.h"

#include "ListRows.h"

#include "GamerNode.h"
#include "shell/Resources.h"

#include <QHeaderView>
#include <algorithm>
#include <cstring>
#include <vector>

namespace quellin {

std::array<bool, CGmrLstCtrl::COLUMN_COUNT> CGmrLstCtrl::s_Ascending = {true, true, true};

namespace {

constexpr int RECORD_ROLE = Qt::UserRole;
constexpr int IMAGE_ROLE = Qt::UserRole + 1;
constexpr int FIXED_COLUMNS_WIDTH = 160;

// Reads at most 15 bytes, so a name with no terminator in its first 15 bytes shows its first 15
// characters.
QString NameText(const char* name) {
    return QString::fromLatin1(name, qstrnlen(name, 15));
}

} // namespace

CGmrLstCtrl::CGmrLstCtrl(QWidget* parent) : QTreeWidget(parent) {
    // Every column's first click after a new list is built therefore sorts descending.
    s_Ascending.fill(true);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(false);
    setUniformRowHeights(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    // Both signals go to one handler, since either one can be the first to see the row both
    // current and selected.
    connect(header(), &QHeaderView::sectionClicked, this, &CGmrLstCtrl::OnColumnClick);
    connect(this, &QTreeWidget::currentItemChanged, this,
            &CGmrLstCtrl::OnCurrentOrSelectionChanged);
    connect(this, &QTreeWidget::itemSelectionChanged, this,
            &CGmrLstCtrl::OnCurrentOrSelectionChanged);
}

CGmrLstCtrl::~CGmrLstCtrl() {
    // Mutes the selection signals that clear() raises, so nothing is emitted while the list is
    // torn down.
    m_Rearranging = true;
    clear(); // the records stay with the session
}

void CGmrLstCtrl::Init() {
    m_Images[IMAGE_IN_GAME] = QIcon(LoadMaskedBitmap(132));
    m_Images[IMAGE_IN_LOBBY] = QIcon(LoadMaskedBitmap(131));
    setIconSize(QSize(16, 16));
    setStyleSheet(kListRowStyle);
    setHeaderLabels({QStringLiteral("Lby"), QStringLiteral("User Name"), QStringLiteral("Rating")});
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        headerItem()->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The widths 35 + 125 make FIXED_COLUMNS_WIDTH (160), so Rating takes the rest of the
    // viewport: a 300-pixel viewport gives it 140.
    setColumnWidth(COL_LBY, 35);
    setColumnWidth(COL_NAME, 125);
    FitLastColumn();
}

void CGmrLstCtrl::FitLastColumn() {
    setColumnWidth(COL_RATING, viewport()->width() - FIXED_COLUMNS_WIDTH);
}

void CGmrLstCtrl::SetRowImage(QTreeWidgetItem* item, const GamerNode* node) {
    // An m_InGame of 0 gets the lobby image, and any other value the in-game image; the number is
    // stored so that ImageOf can report it without comparing icons.
    const int image = node->m_InGame == 0 ? IMAGE_IN_LOBBY : IMAGE_IN_GAME;
    item->setData(COL_LBY, IMAGE_ROLE, image);
    item->setIcon(COL_LBY, m_Images[image]);
}

void CGmrLstCtrl::AddPlayer(GamerNode* node) {
    if (node == nullptr) {
        return;
    }
    auto* item = new QTreeWidgetItem;
    SetRowImage(item, node);
    item->setText(COL_NAME, NameText(node->m_UserName));
    item->setText(COL_RATING, QString::number(node->m_Rating));
    // The record stays with its owner, so it must be removed here before it is freed, or RecordAt
    // hands back a stale address.
    item->setData(COL_LBY, RECORD_ROLE, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    addTopLevelItem(item);
    FitLastColumn();
}

GamerNode* CGmrLstCtrl::RecordAt(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr
               ? reinterpret_cast<GamerNode*>(item->data(COL_LBY, RECORD_ROLE).value<quintptr>())
               : nullptr;
}

int CGmrLstCtrl::FindRow(const GamerNode* node) const {
    for (int row = 0; row < topLevelItemCount(); ++row) {
        if (RecordAt(row) == node) {
            return row;
        }
    }
    return -1;
}

int CGmrLstCtrl::ImageOf(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr ? item->data(COL_LBY, IMAGE_ROLE).toInt() : -1;
}

void CGmrLstCtrl::UpdatePlayer(GamerNode* node) {
    const int row = FindRow(node);
    if (row < 0) {
        return;
    }
    QTreeWidgetItem* item = topLevelItem(row);
    SetRowImage(item, node);
    item->setText(COL_RATING, QString::number(node->m_Rating));
}

void CGmrLstCtrl::RemovePlayer(GamerNode* node) {
    const int row = FindRow(node);
    if (row < 0) {
        return;
    }
    m_Rearranging = true;
    QTreeWidgetItem* item = topLevelItem(row);
    // Qt would move the pick to the next row by itself; LeaveNoRowPicked clears it instead.
    const bool picked = item == currentItem() || item->isSelected();
    delete takeTopLevelItem(row);
    if (picked) {
        LeaveNoRowPicked(*this);
    }
    m_Rearranging = false;
    if (m_pSelectedPlayer == node) {
        m_pSelectedPlayer = nullptr; // never keep a pointer to a record that left the list
    }
}

void CGmrLstCtrl::ClearSelection() {
    // Unselecting leaves m_pSelectedPlayer as it was, because the handler stops at the current row
    // that is no longer selected.
    for (QTreeWidgetItem* item : selectedItems()) {
        item->setSelected(false);
    }
}

void CGmrLstCtrl::OnCurrentOrSelectionChanged() {
    if (m_Rearranging) {
        return;
    }
    QTreeWidgetItem* item = currentItem();
    if (item == nullptr || !item->isSelected()) {
        return;
    }
    m_pSelectedPlayer = RecordAt(indexOfTopLevelItem(item));
    emit PlayerSelected(m_pSelectedPlayer);
}

int CGmrLstCtrl::Compare(const GamerNode* a, const GamerNode* b, int column) {
    switch (column) {
    case COL_LBY:
        // Lby and Rating return only 1 or 0, never a negative value. Two ratings of 1500 give 0,
        // so the stable sort keeps those rows in their order.
        return a->m_InGame > b->m_InGame ? 1 : 0;
    case COL_NAME:
        return CompareNamesNoCase(a->m_UserName, b->m_UserName);
    case COL_RATING:
        return a->m_Rating > b->m_Rating ? 1 : 0;
    default:
        return 0;
    }
}

void CGmrLstCtrl::OnColumnClick(int column) {
    if (column < 0 || column >= COLUMN_COUNT) {
        return;
    }
    // The flag starts true, so the first click makes it false and sorts descending; the second
    // click sorts ascending.
    s_Ascending[column] = !s_Ascending[column];
    const bool ascending = s_Ascending[column];

    m_Rearranging = true;
    auto record = [](const QTreeWidgetItem* item) {
        return reinterpret_cast<const GamerNode*>(
            item->data(COL_LBY, RECORD_ROLE).value<quintptr>());
    };
    SortTopLevelRows(*this, [&](QTreeWidgetItem* x, QTreeWidgetItem* y) {
        const GamerNode* a = record(x);
        const GamerNode* b = record(y);
        // When descending, the records are swapped, so the greater rating moves in front.
        return (ascending ? Compare(a, b, column) : Compare(b, a, column)) > 0;
    });
    m_Rearranging = false;
}

} // namespace quellin
