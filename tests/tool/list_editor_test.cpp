// The list editor (CDeviceListDlg with its cell buttons) and the list line edits of the pages.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "device_list_dlg.h"
#include "pages_harness.h"

using tool_test::MessageBoxAnswer;
using tool_test::OnModal;
using tool_test::Pages;
using tool_test::TempFiles;

namespace
{
// Tests CDeviceListDlg, a dialog that shows a list of IDs in a two-column table, and the line
// edits on the pages that open it. Each table row carries a QCellPushButton in column 1 whose
// cellData type is 1 for a remove button and 0 for the add button on the last row; OK reads the
// rows into idList(). ListEditor drives the dialog directly. ListLineEdit builds the pages from
// the forms fixture through Pages, double-clicks a QDBClkLineEdit to open the dialog modally,
// answers it through OnModal, then checks the edit text and what saveAll writes.
const QList<QByteArray> kTwo = {"34020000002000000001", "34020000002000000002"};

QCellPushButton *cellButton(CDeviceListDlg &dialog, int row)
{
    // qobject_cast gives null when column 1 holds no QCellPushButton.
    return qobject_cast<QCellPushButton *>(dialog.table()->cellWidget(row, 1));
}

void clickOk(QWidget *dialog)
{
    dialog->findChild<QPushButton *>(QStringLiteral("pBtn_OK"))->click();
}

class ListEditor : public ::testing::Test
{
protected:
    // Widgets need an application object, so one must exist before any dialog is built.
    void SetUp() override { tool_test::ensureApp(); }
};

TEST_F(ListEditor, ShowsOneRemovableRowPerIdAndTheAddRowLast)
{
    CDeviceListDlg dialog(kTwo, QStringLiteral("title"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("title"));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("deviceidlist"));
    // Minimum equals maximum, so the dialog cannot be resized.
    EXPECT_EQ(dialog.size(), QSize(375, 335));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    QTableWidget *table = dialog.table();
    EXPECT_EQ(table->objectName(), QStringLiteral("devicetable"));
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("ID(格式:20位域国标ID)"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("操作"));
    // Two ID rows plus the add row.
    ASSERT_EQ(table->rowCount(), 3);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(table->item(row, 0)->text().toLatin1(), kTwo.at(row));
        EXPECT_TRUE(table->item(row, 0)->flags() & Qt::ItemIsEditable);
        ASSERT_NE(cellButton(dialog, row), nullptr);
        EXPECT_EQ(cellButton(dialog, row)->cellData().type, 1);
        EXPECT_EQ(cellButton(dialog, row)->cellData().id, kTwo.at(row));
    }
    EXPECT_TRUE(table->item(2, 0)->text().isEmpty());
    // The add row's cell cannot be edited.
    EXPECT_FALSE(table->item(2, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(cellButton(dialog, 2)->cellData().type, 0);
}

TEST_F(ListEditor, AddInsertsAPlaceholderRowAboveTheAddRowAndItIsTakenAsIs)
{
    CDeviceListDlg dialog(kTwo, QString());
    // Clicking add at row 2 inserts a placeholder there and pushes the add row to 3. Clicking it
    // again at row 3 gives five rows: two IDs, two placeholders, and the add row at 4.
    cellButton(dialog, 2)->click();
    cellButton(dialog, 3)->click();
    ASSERT_EQ(dialog.table()->rowCount(), 5);
    EXPECT_EQ(cellButton(dialog, 4)->cellData().type, 0);
    // Only the second placeholder is overwritten. The first keeps its placeholder text, which
    // idList returns in local 8-bit encoding as if it were an ID.
    dialog.table()->item(3, 0)->setText(QStringLiteral("34020000002000000009"));
    clickOk(&dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.idList(),
              (QList<QByteArray>{kTwo.at(0), kTwo.at(1), QStringLiteral("双击输入设备ID").toLocal8Bit(),
                                 "34020000002000000009"}));
}

TEST_F(ListEditor, RemoveDropsTheButtonsRow)
{
    CDeviceListDlg dialog(kTwo, QString());
    cellButton(dialog, 0)->click();
    // Runs any work the click posted to the event loop before the rows are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(dialog.table()->rowCount(), 2);
    // The remaining row's button still removes its own row.
    cellButton(dialog, 0)->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialog.table()->rowCount(), 1);
    clickOk(&dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Only the add row remains, so the accepted list is empty.
    EXPECT_TRUE(dialog.idList().isEmpty());
}

TEST_F(ListEditor, AnEmptyRowIsRefusedWithItsRowNumber)
{
    CDeviceListDlg dialog(QList<QByteArray>{"a", "b", "c"}, QString());
    // Row index 2 is the third row.
    dialog.table()->item(2, 0)->setText(QString());
    // Answers the next message box with Yes and records it.
    MessageBoxAnswer answer(QMessageBox::Yes);
    clickOk(&dialog);
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(answer.title(), QStringLiteral("提示"));
    // The message gives the 1-based row number, 3 for index 2.
    EXPECT_EQ(answer.text(), QStringLiteral("第3行设备ID为空，请检查"));
    EXPECT_EQ(answer.buttons(), QMessageBox::StandardButtons(QMessageBox::Yes));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // A refused OK leaves idList at the list given to the constructor.
    EXPECT_EQ(dialog.idList(), (QList<QByteArray>{"a", "b", "c"}));
}

TEST_F(ListEditor, TheAddRowIsNeverRead)
{
    CDeviceListDlg dialog(QList<QByteArray>{"a"}, QString());
    // Text typed into the add row is ignored by OK.
    dialog.table()->item(1, 0)->setText(QStringLiteral("typed into the add row"));
    clickOk(&dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.idList(), QList<QByteArray>{"a"});
}

class ListLineEdit : public tool_test::FormsFileTest
{
};

// The fixture's REGISTER_RSP_DATE_WITH_MILLISECOND holds two IDs (advanced page, index 1).
const char kEdit[] = "ledit_REGISTER_RSP_DATE_WITH_MILLISECOND";
const char kSection[] = "REGISTER_RSP_DATE_WITH_MILLISECOND";

TEST_F(ListLineEdit, AppliedUnchangedTheSeparatorLosesItsSpace)
{
    Pages pages(path);
    pages.build();
    auto *edit = pages.find<QDBClkLineEdit>(kEdit);
    ASSERT_NE(edit, nullptr);
    // The fixture's two IDs are shown joined by "; " with a trailing separator.
    EXPECT_EQ(edit->text(), QStringLiteral("34020000001320000001; 34020000001320000002; "));
    // The callback runs while the modal dialog is open; ran() afterwards proves the double-click
    // opened it.
    OnModal<CDeviceListDlg> apply([](CDeviceListDlg *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("注册应答的Date字段精确到毫秒列表"));
        // Two ID rows plus the add row.
        EXPECT_EQ(dialog->table()->rowCount(), 3);
        clickOk(dialog);
    });
    QTest::mouseDClick(edit, Qt::LeftButton);
    EXPECT_TRUE(apply.ran());
    // After OK the text is rebuilt with ";" and no space, even though nothing changed.
    EXPECT_EQ(edit->text(), QStringLiteral("34020000001320000001;34020000001320000002;"));
}

TEST_F(ListLineEdit, AnEditReachesTheOperatorOnSave)
{
    Pages pages(path);
    pages.build();
    auto *edit = pages.find<QDBClkLineEdit>(kEdit);
    OnModal<CDeviceListDlg> edit1([](CDeviceListDlg *dialog) {
        // Remove the first ID and rewrite the one that is left.
        cellButton(*dialog, 0)->click();
        // After the removal the second ID sits at row 0, so this rewrites it.
        dialog->table()->item(0, 0)->setText(QStringLiteral("X1"));
        clickOk(dialog);
    });
    QTest::mouseDClick(edit, Qt::LeftButton);
    ASSERT_TRUE(edit1.ran());
    EXPECT_EQ(edit->text(), QStringLiteral("X1;"));
    pages.saveAll();
    // saveAll writes the edited list and its entry count.
    EXPECT_EQ(pages.list(kSection), CfgTextList{"X1"});
    EXPECT_EQ(pages.value(kSection, "EntryNum"), "1");
}

TEST_F(ListLineEdit, CancelLeavesTheTextAndTheListUnchanged)
{
    Pages pages(path);
    pages.build();
    auto *edit = pages.find<QDBClkLineEdit>(kEdit);
    const QString before = edit->text();
    OnModal<CDeviceListDlg> cancel([](CDeviceListDlg *dialog) {
        cellButton(*dialog, 0)->click();
        cellButton(*dialog, 0)->click();
        // Cancel discards the two removals made in the dialog.
        dialog->findChild<QPushButton *>(QStringLiteral("pbtn_Cancel"))->click();
    });
    QTest::mouseDClick(edit, Qt::LeftButton);
    ASSERT_TRUE(cancel.ran());
    EXPECT_EQ(edit->text(), before);
    pages.saveAll();
    EXPECT_EQ(pages.list(kSection), (CfgTextList{"34020000001320000001", "34020000001320000002"}));
}

TEST_F(ListLineEdit, AnEmptiedListSavesACountOfZero)
{
    Pages pages(path);
    pages.build();
    auto *edit = pages.find<QDBClkLineEdit>(kEdit);
    OnModal<CDeviceListDlg> empty([](CDeviceListDlg *dialog) {
        // Row 1 is removed first, so index 0 still points at an ID row when it is clicked.
        cellButton(*dialog, 1)->click();
        cellButton(*dialog, 0)->click();
        QCoreApplication::processEvents();
        clickOk(dialog);
    });
    QTest::mouseDClick(edit, Qt::LeftButton);
    ASSERT_TRUE(empty.ran());
    EXPECT_TRUE(edit->text().isEmpty());
    pages.saveAll();
    // An emptied list saves EntryNum 0 and no entries.
    EXPECT_EQ(pages.value(kSection, "EntryNum"), "0");
    EXPECT_TRUE(pages.list(kSection).empty());
}

TEST_F(ListLineEdit, ARightDoubleClickOpensNothing)
{
    Pages pages(path);
    pages.build();
    auto *edit = pages.find<QDBClkLineEdit>(kEdit);
    int opened = 0;
    QObject::connect(edit, &QDBClkLineEdit::doubleclicked, [&opened](QDBClkLineEdit *) { ++opened; });
    // Only a left-button double-click emits doubleclicked.
    QTest::mouseDClick(edit, Qt::RightButton);
    EXPECT_EQ(opened, 0);
}
} // namespace
