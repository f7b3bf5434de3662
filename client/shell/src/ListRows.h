#pragma once
// Shared by the players list and the offer lists: re-orders a list's rows in place while the
// current row and the selection stay with their rows.

#include <QTreeWidget>
#include <algorithm>
#include <vector>

namespace quellin {

// `greater(x, y)` says whether row x goes after row y. Rows move only when a comparison says
// "greater", so a stable sort is needed for comparisons that never report "less".
template <typename Greater> void SortTopLevelRows(QTreeWidget& list, Greater greater) {
    QTreeWidgetItem* current = list.currentItem();
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    std::vector<QTreeWidgetItem*> rows;
    while (list.topLevelItemCount() > 0) {
        rows.push_back(list.takeTopLevelItem(0));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [&](QTreeWidgetItem* x, QTreeWidgetItem* y) { return greater(y, x); });
    for (QTreeWidgetItem* item : rows) {
        list.addTopLevelItem(item);
    }
    if (current != nullptr) {
        list.setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    }
    for (QTreeWidgetItem* item : selected) {
        item->setSelected(true);
    }
}

} // namespace quellin
