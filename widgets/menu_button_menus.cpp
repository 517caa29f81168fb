/*
 * Turns a button's control id and a snapshot of the page's state into a plain description of its
 * right-click menu: the menu id, the receiver of its commands and the rows with their greying.
 * Nothing is kept between calls, so the result depends only on the two arguments. Conditions
 * shared by several menus are worked out first, then one switch picks the menu.
 */
#include "widgets/menu_button_menus.h"

namespace sparvik {

MenuButtonMenu BuildMenuButtonMenu(int buttonId, const MenuButtonState& s) {
    using O = MenuOwner;
    // Code types from 2 upwards count as ISO. The faces test below uses the same border, so the
    // two flags are never true together.
    const bool iso = s.viewCodeType > 1;
    // The two face items of the send menus need a two-face taper track in a
    // 3B dialect with its code written.
    const bool faces = s.taperProgramming && s.viewCodeType < 2 && s.viewTwoFaces && !s.firstTrackTextEmpty;
    switch (buttonId) {
        case 1155: return {284, O::PowerPage, {{32901, "显示设备端当前高频参数"}}};
        case 1175: return {252, O::Parent, {{32869, "删除所有异型轨迹"}}};
        case 1176: return {248, O::Parent, {{32864, "切割仿真", !iso}}};
        case 1178: return {237, O::Parent, {{32849, "读取图形列表区程序文件", !s.fileNameEmpty}}};
        case 1179: {
            // Flags are compared as whole values, not as bits: 1 or 2 greys the end point alone,
            // while 3 leaves both points open.
            bool start = true, end = true;
            if (s.trackEmpty && (s.pickState == 0 || s.pickState == 1)) start = end = false;
            else if (s.lastMoveFlags == 1 || s.lastMoveFlags == 2) end = false;
            return {242, O::Parent, {{32852, "选择起始对刀点", start}, {32853, "选择终止对刀点", end}}};
        }
        case 1180: return {241, O::Parent, {{32851, "导出为DXF文件"}}};
        case 1189:
            return {262, O::Parent,
                    {{32883, iso ? "保存辅助行计数代码" : "保存暂停计数代码"},
                     {32888, "保存HL中丝代码", !iso},
                     {32900, "保存去除注解代码"},
                     {32914, "保存3B带参数代码"}}};
        // The second row has id 0 yet is no separator: its filled submenu makes it a pop-up, so
        // the submenu has to be looked at before the id.
        case 1191:
            return {240, O::Parent,
                    {{32850, "保存全部图形及轨迹"},
                     {0, "保存自动穿丝用轨迹", true, {{32915, "在留台暂停位置跳步"}, {32916, "切割留台和剩余修刀"}}}}};
        case 1192:
            return {256, O::ProgrammingView,
                    {{32845, "发送删除暂停代码"},
                     {32847, "发送局部选择代码"},
                     {32884, "发送异型顶面程序", faces},
                     {32885, "发送异型底面程序", faces}}};
        case 1193:
            return {257, O::ProgrammingView,
                    {{32844, "发送删除暂停代码"},
                     {32846, "发送局部选择代码"},
                     {32886, "发送异型顶面程序", faces},
                     {32887, "发送异型底面程序", faces}}};
        case 1194: return {261, O::ProgrammingView, {{32881, "X轴对称处理"}, {32882, "Y轴对称处理"}}};
        case 1196: {
            // With 3 records, cursor -1 allows only redo, cursor 1 allows both and cursor 2 only
            // undo.
            const bool undo = s.undoCount > 0 && s.undoCursor >= 0;
            const bool redo = s.undoCount > 0 && s.undoCursor != s.undoCount - 1;
            return {253, O::ProgrammingView,
                    {{32870, "删除线段  (E+右键)"},
                     {32877, "补画线段  (L+右键)"},
                     {32875, "撤消操作  (Ctrl+Z)", undo},
                     {32873, "重做操作  (Ctrl+Y)", redo}}};
        }
        case 1198: return {258, O::ProgrammingView, {{32880, "查询轨迹整体信息"}, {32898, "导出EXCEL计价表"}}};
        case 1199:
            return {254, O::ProgrammingView,
                    {{32889, "删除局部跳步轨迹"},
                     {32891, "替换局部跳步轨迹"},
                     {32890, "插入局部跳步轨迹"},
                     {32895, "重新编排跳步顺序"},
                     {32904, "最短路径重排跳步"},
                     {32896, "设置或取消暂停段"},
                     {32903, "插入或取消参数段"},
                     {32907, "设置或取消空走段"},
                     {32909, "删除指定清角轨迹"},
                     {32920, "修改自动穿丝不切断宽度"}}};
        case 1207:
            return {281, O::TrackProgPage, {{32892, "发送当前轨迹-无高频参数"}, {32893, "发送QTK文件-无高频参数"}}};
        // An unknown id gives menuId 0 and no rows, which means no menu.
        default: return {};
    }
}

}  // namespace sparvik
