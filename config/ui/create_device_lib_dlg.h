// Dialog 279 "复制并创建新的设备工艺库": gives a device a library file of its
// own, copied from the system table or from another library file, and
// loads it. A file is replaced only after the user agreed, "art.lib" is
// never a target, and the new file is written whole or not at all.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sparvik {

class CDeviceInfo;
class CSystemInfo;

class CCreateDeviceLibDlg : public QDialog {
    Q_OBJECT
public:
    CCreateDeviceLibDlg(CSystemInfo& system, CDeviceInfo* device, QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog();

    CDeviceInfo* m_pDevice = nullptr;
    int m_bCopySystem = 1;

    // Message boxes and the replace question; tests set them.
    std::function<void(const QString& text, const QString& title)> m_messageHook;
    std::function<bool(const QString& text, const QString& title)> m_questionHook;
    // The file picker (filter "LIB工艺库文件 (*.lib)"); tests set it.
    std::function<QString(const QString& startDir)> m_pickFileHook;

public slots:
    void accept() override;

private:
    void OnCopySystemChanged();
    void Pick(QLineEdit* edit, const QString& startDir);
    void Message(const QString& text, const QString& title);
    bool Ask(const QString& text, const QString& title);

    CSystemInfo& m_system;
    QCheckBox* m_chkCopySystem;
    QLabel* m_lblSource;
    QLineEdit *m_edSource, *m_edTarget;
    QPushButton *m_btnSource, *m_btnTarget;
};

}  // namespace sparvik
