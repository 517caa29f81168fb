// The column of layout cells beside the device area: one cell per layout of
// the configuration, a click shows that layout's devices, and in the layout
// edit mode a double click on the current cell renames the layout in place.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "widgets/edit_ex.h"

namespace sparvik {

class CSystemInfo;

inline constexpr int ID_COMMIT_LAYOUT_RENAME = 1026;
inline constexpr int ID_RENAME_EDIT = 3000;

// The cell of `count` layouts under a point of a bar of size w x h; -1 on
// the border, beside the cells and below the last one.
int LayoutCellAt(int w, int h, int count, int x, int y);

// The in-place name box: losing the focus ends the rename.
class CRenameEdit : public CEditEx {
    Q_OBJECT
public:
    explicit CRenameEdit(QWidget* parent);
    int32_t m_nLayout = 0;

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class CLayoutBar : public QWidget {
    Q_OBJECT
public:
    CLayoutBar(CSystemInfo& system, QWidget* parent = nullptr);
    ~CLayoutBar() override;

    // Shows a layout's devices in the main window.
    std::function<void(int layout)> m_onShowLayout;
    // The main window's background, the current cell's colour.
    COLORREF m_clrCurrent = 0xC1C1C1;

    // The main window's WM_COMMAND 1026: the box's text becomes the name.
    void CommitLayoutRename();

    int32_t m_nCurrent = 0;
    int32_t m_nHover = -1;
    int32_t m_nHeight = 0;
    CRenameEdit* m_pRenameEdit = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int LayoutCount() const;
    QRect CellRect(int i) const;
    void UpdateCell(int i);

    CSystemInfo& m_system;
};

}  // namespace sparvik
