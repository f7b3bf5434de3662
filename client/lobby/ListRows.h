#pragma once
// Shared by the players list and the offer lists: the name comparison of their sorts, and
// re-ordering a list's rows in place while the current row and the selection stay with their
// rows.

#include <QItemSelectionModel>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

namespace quellin {

// Grid lines around every cell. A selected row is painted in the highlight colours, so that its
// text stays readable: with a style sheet on the items, the style would otherwise paint the
// highlight over the text.
inline const QString kListRowStyle =
    QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }"
                   "QTreeView::item:selected { background: palette(highlight); color: "
                   "palette(highlighted-text); }");

// Names compare as lowered bytes, like the server's spelling of them: negative, 0 or
// positive.
inline int CompareNamesNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const auto ca = static_cast<unsigned char>((*a >= 'A' && *a <= 'Z') ? *a - 'A' + 'a' : *a);
        const auto cb = static_cast<unsigned char>((*b >= 'A' && *b <= 'Z') ? *b - 'A' + 'a' : *b);
        if (ca != cb || ca == 0) {
            return static_cast<int>(ca) - static_cast<int>(cb);
        }
    }
}

// After the picked row is removed. A list that allows one selection moves the current row
// and the selection to the next row by itself, without the notification that tells the lobby
// form: that row would show as picked while the form's buttons say nothing is, and a click on
// it would change nothing. So no row stays picked; the user picks again.
inline void LeaveNoRowPicked(QTreeWidget& list) {
    list.selectionModel()->clear();
}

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
