/*
 * Drives the whole main window against real folders on disk and checks that the file list, the
 * name and code boxes, the folder tree and the disk agree. The environment is pointed at temporary
 * folders once; then init() builds a fresh application, settings object and dialog for each test,
 * and cleanup() tears them down. Tests act through synthetic mouse and key events, direct calls on
 * the controls, or files changed under the watched folders. Watcher reports and background parses
 * arrive through the event loop, so their results are polled with a long timeout, while direct
 * effects are compared at once.
 */
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "config/system_info.h"
#include "control/ui/monitor_view.h"
#include "platform/codepage.h"
#include "platform/dir_watch.h"
#include "platform/paths.h"
#include "programming/track_file.h"

using namespace sparvik;
namespace fs = std::filesystem;

namespace {
// 54 bytes in all, three records of 16 characters plus CR LF each; the size column has to show
// this as "1 KB".
const char* const k3B = "B1000B0B1000GXL1\r\nB0B1000B1000GYL2\r\nB1000B0B1000GXL3\r\n";

// The temporary stream closes at the end of the statement, so the text is flushed before the next
// step of a test runs. Binary mode keeps the CR LF pairs as given.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A stored track of three lines (a 10 x 5 cut, offset 0.09), as the
// programming view saves it.
void WriteTrack(const fs::path& p) {
    // Only a is filled; b and drawing go to the encoder as default-constructed tracks.
    CEntityData a, b, drawing;
    a.SetOffset(0.09f);
    a.m_fThickness = 20.0f;
    // Four corners give three lines, each from pts[i] to pts[i + 1]. Their lengths are 10, 5 and
    // 10, so the total is 25, and the side back to the start stays open.
    const double pts[][2] = {{0, 0}, {10, 0}, {10, 5}, {0, 5}};
    for (int i = 0; i < 3; ++i) {
        PathElement e = ZeroElement();
        e.kind = kKindLine;
        e.start = {pts[i][0], pts[i][1], 0};
        e.end = {pts[i + 1][0], pts[i + 1][1], 0};
        e.length = std::hypot(e.end.x - e.start.x, e.end.y - e.start.y);
        e.sourceId = -1;
        a.m_arrElements.push_back(e);
        a.m_dTotalLength += e.length;
    }
    a.m_dLength2 = a.m_dTotalLength;
    const std::vector<uint8_t> bytes = EncodeTrackFile(a, b, drawing, true);
    // The explicit byte count matters: encoded data may contain zero bytes, which would end a C
    // string early.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Names come in the core's row order, so comparing the result checks the sorting as well as the
// content.
std::vector<std::string> RowNames(CFileListCtrl* list) {
    std::vector<std::string> out;
    for (const FileRow& r : list->Core().Rows()) out.push_back(r.name);
    return out;
}
}  // namespace

// The temporary folders are members and live for the whole run. Only m_files is emptied between
// tests; what the program stores under the home and runtime folders carries over from one test to
// the next.
class FileManagerTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime, m_files;
    // The dialog is constructed with references to the other two objects, so it is declared last
    // and goes first on destruction.
    std::unique_ptr<CMainApp> m_app;
    std::unique_ptr<CSystemInfo> m_system;
    std::unique_ptr<CMainDlg> m_dlg;

    fs::path Progs() const { return fs::path(m_files.path().toStdString()) / "progs"; }
    fs::path Other() const { return fs::path(m_files.path().toStdString()) / "other"; }

    // Lets the watcher's worker and the classifier report, and the posted
    // results arrive.
    void Settle(int ms = 150) {
        // The first wait lets pending events run, the sync catches up with the watcher's engine if
        // there is one, and the second wait delivers what was posted meanwhile. With the default
        // this takes at least 300 ms.
        QTest::qWait(ms);
        if (DirWatch* w = m_dlg->m_folderTree->m_watcher.Engine()) w->SyncForTest();
        QTest::qWait(ms);
    }

private slots:
    void initTestCase() {
        // Runs once, before the first init() creates an application object, so that startup
        // already sees the temporary folders instead of the user's own.
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
    }

    void init() {
        for (const auto& e : fs::directory_iterator(m_files.path().toStdString())) fs::remove_all(e.path());
        fs::create_directories(Progs() / "sub" / "deeper");
        fs::create_directories(Other());
        // b is written before a, so the expected order a, b cannot simply be the order of
        // creation. The text file must not show up among the programs.
        Write(Progs() / "b.3B", k3B);
        Write(Progs() / "a.3B", k3B);
        Write(Progs() / "notes.txt", "x");
        // A global outlives the objects that cleanup() destroys, so it is set back for each test.
        g_closing = 0;
        m_app = std::make_unique<CMainApp>();
        m_app->m_nSplashMs = 0;
        m_app->m_bWantVoice = false;
        QVERIFY(m_app->InitInstance({QStringLiteral("Sparvik")}) == CMainApp::Start::Run);
        m_system = std::make_unique<CSystemInfo>();
        m_system->m_arrFolderLinks.push_back({"progs", Progs().string(), 0});
        m_system->m_arrFolderLinks.push_back({"other", Other().string(), 0});
        m_dlg = std::make_unique<CMainDlg>(*m_app, *m_system);
        // Replaces message boxes for the test, as a modal one would wait for a click that never
        // comes. It is set before OnInitDialog so that messages during startup are covered too.
        m_dlg->m_messageBoxHook = [](const QString&, const QString&) {};
        // The configuration file is missing: the links above are kept by
        // the defaults, which leave the list empty.
        QVERIFY(m_dlg->OnInitDialog());
        // Assigned as a whole, not appended, so link 0 is "progs" and link 1 is "other" whatever
        // the startup left. The tree is then rebuilt from these links, and making link 0 current
        // is what fills the list.
        m_system->m_arrFolderLinks = {{"progs", Progs().string(), 0}, {"other", Other().string(), 0}};
        m_system->m_nFileViewMode = kViewDetails;
        m_dlg->m_fileList->SetViewMode(kViewDetails);
        m_dlg->m_folderTree->InitTree();
        m_dlg->m_folderTree->setCurrentItem(m_dlg->m_folderTree->LinkItem(0));
        QCOMPARE(m_dlg->ShownFolder(), Progs().string() + "/");
    }

    // Reverse order of creation, since the dialog refers to the other two until it is gone.
    void cleanup() {
        m_dlg.reset();
        m_system.reset();
        m_app.reset();
    }

    void selectingALinkListsItsPrograms() {
        QCOMPARE(RowNames(m_dlg->m_fileList), (std::vector<std::string>{"a.3B", "b.3B"}));
        QTreeView* view = m_dlg->m_fileList->DetailsView();
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名称"));
        QCOMPARE(view->model()->index(0, 2).data().toString(), QStringLiteral("1 KB"));
        // A click on a row shows the file.
        const QRect r = view->visualRect(view->model()->index(1, 0));
        // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
        // view itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(m_dlg->m_editFileName->text(), QStringLiteral("b.3B"));
        QCOMPARE(m_dlg->m_editCode[0]->toPlainText().left(8), QStringLiteral("B1000B0B"));
        QCOMPARE(m_system->m_strCurrentFile, Progs().string() + "/b.3B");
    }

    // A track file's code is rebuilt from its stored track: selecting its
    // row shows the code once the rebuild is done; in the thumbnail views
    // the pointer resting on a row starts it.
    void aSelectedTrackFileShowsItsRebuiltCode() {
        WriteTrack(Progs() / "cut.QTK");
        WriteTrack(Progs() / "hover.QTK");
        // The watcher's reports of the new files are over; the list is
        // read afresh, nothing of the two files parsed yet.
        Settle();
        m_dlg->RelistShownFolder();
        // A precondition: were the entry already parsed, the code could appear without the rebuild
        // that the click has to start.
        QVERIFY(!m_dlg->m_fileList->Core().EntryByName("cut.QTK")->IsLoaded());
        QTreeView* view = m_dlg->m_fileList->DetailsView();
        const int row = m_dlg->m_fileList->Core().RowOf("cut.QTK");
        QVERIFY(row >= 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
        QCOMPARE(m_dlg->m_editFileName->text(), QStringLiteral("cut.QTK"));
        // The file name is shown at once, but the code only after the rebuild. The stored offset
        // of 0.09 appears with three decimals.
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->m_editCode[0]->toPlainText().contains(QStringLiteral("Offset F=    0.090")), 60000);
        const QString code = m_dlg->m_editCode[0]->toPlainText();
        // Lengths are written in thousandths: the line from (0, 0) to (10, 0) becomes 10000 along
        // X, the one up to (10, 5) becomes 5000 along Y. The offset is stated separately and does
        // not change these figures.
        QVERIFY2(code.contains(QStringLiteral("B  10000 B      0 B   10000 GX   L1")), qPrintable(code));
        QVERIFY2(code.contains(QStringLiteral("B      0 B   5000 B    5000 GY   L2")), qPrintable(code));
        // Filling the box from the program must not count as an edit by the user.
        QVERIFY(!m_dlg->m_monitor->m_bCodeEdited);

        m_dlg->m_fileList->SetViewMode(kViewLargeThumbs);
        QListView* icons = m_dlg->m_fileList->IconView();
        const int hovered = m_dlg->m_fileList->Core().RowOf("hover.QTK");
        const CEntityData* e = m_dlg->m_fileList->Core().EntryByName("hover.QTK");
        // Neither selecting the other file nor switching the view may have parsed this one, or the
        // hover below would prove nothing.
        QVERIFY(e && !e->IsLoaded());
        // Forces the layout now, because visualRect needs the item positions and the view may
        // otherwise put off computing them.
        icons->doItemsLayout();
        QMouseEvent move(QEvent::MouseMove, QPointF(icons->visualRect(icons->model()->index(hovered, 0)).center()),
                         QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so the hovered row can be compared straight away;
        // only the parse it starts needs waiting for.
        QApplication::sendEvent(icons->viewport(), &move);
        QCOMPARE(m_dlg->m_fileList->m_nHovered, hovered);
        // Waits for the worker to stop as well as for the loaded state, so m_strText is not read
        // while the worker may still be busy with the entry.
        QTRY_VERIFY_WITH_TIMEOUT(e->IsLoaded() && !e->WorkerRunning(), 60000);
        QVERIFY(e->m_strText.find("GX   L1") != std::string::npos);
    }

    void theNameHeaderTogglesTheOrderAndTheArrowFollows() {
        QHeaderView* header = m_dlg->m_fileList->DetailsView()->header();
        // Ten pixels in from the section's edge, since a press right at a border would grab the
        // resize handle instead of sorting.
        const int x = header->sectionViewportPosition(0) + 10;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QCOMPARE(RowNames(m_dlg->m_fileList), (std::vector<std::string>{"b.3B", "a.3B"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QCOMPARE(RowNames(m_dlg->m_fileList), (std::vector<std::string>{"a.3B", "b.3B"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(header->sortIndicatorSection(), 0);
    }

    void aProgramWrittenInTheShownFolderAppearsOnceAndIsSelected() {
        Write(Progs() / "new.3B", k3B);
        Write(Other() / "elsewhere.3B", k3B);  // watched, not shown, no capture
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->m_editFileName->text(), QStringLiteral("new.3B"), 60000);
        const auto names = RowNames(m_dlg->m_fileList);
        // Creating and then filling a file can raise several notices, which together must give a
        // single row.
        QCOMPARE(std::count(names.begin(), names.end(), "new.3B"), 1);
        QCOMPARE(std::count(names.begin(), names.end(), "elsewhere.3B"), 0);
        QVERIFY(m_dlg->m_strIncomingFile.find("elsewhere") == std::string::npos);
        QCOMPARE(m_dlg->m_fileList->SelectedRow(), m_dlg->m_fileList->Core().RowOf("new.3B"));
        QVERIFY(!m_dlg->m_editCode[0]->toPlainText().isEmpty());
    }

    void aFileSavedByRenameAppears() {
        QVERIFY(WriteFileAtomic(Progs() / "saved.3B", k3B, std::strlen(k3B)));
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->m_fileList->Core().RowOf("saved.3B") >= 0, 60000);
    }

    void deletingTheSelectedFileEmptiesTheBoxes() {
        m_dlg->m_fileList->SelectRow(0);
        QCOMPARE(m_dlg->m_editFileName->text(), QStringLiteral("a.3B"));
        fs::remove(Progs() / "a.3B");
        // The row and the boxes are awaited separately, as the boxes may be emptied in a later
        // event than the one that removes the row.
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->m_fileList->Core().RowOf("a.3B") < 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->m_editFileName->text().isEmpty(), 60000);
        QVERIFY(m_dlg->m_editCode[0]->toPlainText().isEmpty());
        QCOMPARE(RowNames(m_dlg->m_fileList), std::vector<std::string>{"b.3B"});
        // The entry keeps its own row number, which must follow the removal: b.3B moves from row 1
        // to row 0.
        QCOMPARE(m_dlg->m_fileList->Core().EntryByName("b.3B")->m_nListItem, 0);
    }

    void theExchangeFileCountsOnlyInThePrivateFolder() {
        const std::string elsewhere = (Other() / "exh.tlexh").string();
        Write(elsewhere, "53559987\r\nplanted drawing");
        // Nothing is expected to happen, so there is no condition to poll; the watcher gets time
        // to report before the absence is checked. The two files share name and first line,
        // leaving the folder as the difference that counts.
        Settle();
        QVERIFY(m_dlg->m_strIncomingFile != elsewhere);
        // m_strIncomingFile is compared as CP936, so the path is built in that code page and
        // converted back only for writing the file.
        const std::string mine = PathToCp936(PrivateTempFolder()) + "/exh.tlexh";
        Write(PathFromCp936(mine), "53559987\r\nthe plug-in's drawing");
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->m_strIncomingFile, mine, 60000);
        QVERIFY(m_dlg->TimerPeriod(kTimerIncomingFile) == 200);
    }

    void aRenameOntoAnotherFilesNameIsRefused() {
        std::string error;
        const int row = m_dlg->m_fileList->Core().RowOf("a.3B");
        QVERIFY(!m_dlg->m_fileList->RenameFile(row, "b.3B", &error));
        QVERIFY(!error.empty());
        // A name with a path in it would move the file out of the shown folder, so it is refused
        // like a name already taken.
        QVERIFY(!m_dlg->m_fileList->RenameFile(row, "../escape.3B", &error));
        QVERIFY(fs::exists(Progs() / "a.3B"));
        // Succeeds on the same row number, which shows that the two refusals left the row as it
        // was. Afterwards the file sorts behind b.3B, so its row moves from 0 to 1.
        QVERIFY(m_dlg->m_fileList->RenameFile(row, "c.3B", &error));
        QVERIFY(fs::exists(Progs() / "c.3B"));
        QCOMPARE(RowNames(m_dlg->m_fileList), (std::vector<std::string>{"b.3B", "c.3B"}));
    }

    void aLabelEditedInPlaceRenamesTheFile() {
        QTreeView* view = m_dlg->m_fileList->DetailsView();
        // Late watcher notices of the files just written may still refresh
        // the list and close an open editor; a user would type the name again.
        for (int attempt = 0; attempt < 5 && !fs::exists(Progs() / "z.3B"); ++attempt) {
            QTRY_VERIFY_WITH_TIMEOUT(m_dlg->m_fileList->Core().RowOf("a.3B") >= 0, 60000);
            // Looked up afresh on each attempt, because a refresh in between may have moved the
            // row.
            const int row = m_dlg->m_fileList->Core().RowOf("a.3B");
            m_dlg->m_fileList->SelectRow(row);
            view->edit(view->model()->index(row, 0));
            auto* editor = view->findChild<QLineEdit*>();
            QVERIFY(editor);
            QCOMPARE(editor->maxLength(), 20);
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("z.3B"));
            // Return commits the editor. The outcome of the wait below is dropped on purpose: the
            // loop condition looks at the disk and decides whether to type again.
            QTest::keyClick(editor, Qt::Key_Return);
            (void)QTest::qWaitFor([&] { return fs::exists(Progs() / "z.3B"); }, 60000);
        }
        QVERIFY(fs::exists(Progs() / "z.3B"));
        QVERIFY(!fs::exists(Progs() / "a.3B"));
        QTRY_COMPARE_WITH_TIMEOUT(RowNames(m_dlg->m_fileList), (std::vector<std::string>{"b.3B", "z.3B"}), 60000);
    }

    void treePathsAndFoldersThatWentAway() {
        CFolderTree* tree = m_dlg->m_folderTree;
        QTreeWidgetItem* link = tree->LinkItem(0);
        link->setExpanded(true);
        // Only folders become items: the programs and the text file are not counted, and "deeper"
        // belongs under "sub".
        QCOMPARE(link->childCount(), 1);
        QTreeWidgetItem* sub = link->child(0);
        QCOMPARE(tree->GetItemPath(sub), Progs().string() + "/sub");
        fs::remove_all(Progs() / "sub");
        // Expanding an item whose folder is gone removes the item, so sub must not be used after
        // this; the check goes through its parent.
        sub->setExpanded(true);
        QCOMPARE(link->childCount(), 0);  // the folder's item went with it
        // The second link's folders start with its own folder.
        fs::create_directory(Other() / "x");
        QTreeWidgetItem* second = tree->LinkItem(1);
        second->setExpanded(true);
        QCOMPARE(tree->GetItemPath(second->child(0)), Other().string() + "/x");
        QVERIFY(tree->m_watcher.IsWatching(Progs().string()));
        QVERIFY(tree->m_strPatterns.find("*.3B") != std::string::npos);
    }

    void screenshots() {
        const QByteArray dir = qgetenv("SPARVIK_SHOTS");
        if (dir.isEmpty()) QSKIP("set SPARVIK_SHOTS to a folder to save the pictures");
        // A 10 mm square with a rounded corner and a lead-in, in a few sizes.
        for (int i = 0; i < 12; ++i) {
            // Sides run from 10000 for the first file to 21000 for the twelfth, in steps of 1000.
            const std::string side = std::to_string(10000 + 1000 * i);
            Write(Progs() / ("p" + std::to_string(i) + ".3B"),
                  "B2000B0B2000GXL1\r\nB" + side + "B0B" + side + "GXL1\r\nB0B" + side + "B" + side +
                      "GYL2\r\nB" + side + "B0B" + side + "GXL3\r\nB0B5000B5000GYL4\r\nB5000B0B5000GYNR4\r\n");
        }
        m_dlg->m_folderTree->ShowFolder(Progs().string());
        m_dlg->m_fileList->SelectRow(1);
        QTest::qWait(200);
        m_dlg->grab().save(QString::fromUtf8(dir) + QStringLiteral("/file_manager_details.png"));
        m_dlg->m_fileList->SetViewMode(kViewLargeThumbs);
        // Painted twice with a pause between, so that thumbnails which become ready after the
        // first paint are in the saved picture.
        m_dlg->m_fileList->IconView()->viewport()->update();
        QTest::qWait(600);
        m_dlg->m_fileList->IconView()->viewport()->repaint();
        QTest::qWait(300);
        m_dlg->grab().save(QString::fromUtf8(dir) + QStringLiteral("/file_manager_thumbs.png"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(FileManagerTest)
#include "file_manager_uitest.moc"
